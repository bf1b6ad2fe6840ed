/*
 * Checks the undo and redo history with commands that write what happens to them into a journal. A
 * stack owns the commands given to it: it starts or just records them, cancels them on undo,
 * starts them again on redo, and deletes them when they are trimmed, discarded or the stack is
 * destroyed. Commands that count towards the limit of 30 are told apart from those that do not.
 * The last test goes through the shared CommandManager, which picks a stack by the scene's render
 * mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/EditFixtures.h"
#include "graph/Command.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

using namespace graph;

namespace {

// A command that logs what happens to it.
struct Journal {
    // Entries have the form "start x", "cancel x" or "delete x", in the order in which they
    // happened.
    std::vector<std::string> events;
    // Probes constructed minus probes destroyed, so 0 at the end shows that none leaked.
    int alive = 0;
};

// Keeps a reference to the journal and writes to it even from the destructor. The journal must
// therefore outlive whatever owns the probe, which is why the tests declare it before the stack.
class Probe : public Command {
public:
    // doLimit makes the command count on the undo side; undoLimit is the mark that trimming of the
    // redo side looks for.
    Probe(Journal& j, std::string name, bool doLimit, bool undoLimit = false)
        : Command(doLimit, undoLimit), m_j(j), m_name(std::move(name))
    {
        ++m_j.alive;
    }
    ~Probe() override
    {
        --m_j.alive;
        m_j.events.push_back("delete " + m_name);
    }
    void start() override { m_j.events.push_back("start " + m_name); }
    void cancel() override { m_j.events.push_back("cancel " + m_name); }

private:
    Journal& m_j;
    std::string m_name;
};

// Compares whole entries, so a search for "delete1" does not match the entry of "delete10".
bool deleted(const Journal& j, const std::string& name)
{
    for (auto& e : j.events)
        if (e == "delete " + name)
            return true;
    return false;
}

}  // namespace

TEST(CommandStack, ThirtyCountingCommandsAreKeptAndTheOldestGoesWithEverythingOlder)
{
    Journal j;
    {
        // The inner scope destroys the stack before the last check, which then sees whether the
        // remaining commands were deleted.
        CommandStack stack;
        stack.callCommand(new Probe(j, "move-before", false), true);
        for (int i = 0; i < 30; ++i) {
            stack.callCommand(new Probe(j, "delete" + std::to_string(i), true), true);
            if (i == 0)
                stack.callCommand(new Probe(j, "move-after", false), true);
        }
        EXPECT_EQ(stack.limitCount(), 30);
        // 30 counting commands plus the two moves. From the oldest, the order is move-before,
        // delete0, move-after, delete1 and so on.
        EXPECT_EQ(j.alive, 32);

        // The 31st counting command pushes out delete0 and move-before, which is older still. Of
        // 33 commands 31 remain, and move-after stays because it is younger than delete0.
        stack.callCommand(new Probe(j, "delete30", true), true);
        EXPECT_EQ(stack.limitCount(), 30);
        EXPECT_TRUE(deleted(j, "delete0"));
        EXPECT_TRUE(deleted(j, "move-before"));
        EXPECT_FALSE(deleted(j, "move-after"));
        EXPECT_FALSE(deleted(j, "delete1"));
        EXPECT_EQ(stack.undoCount(), 31);
    }
    EXPECT_EQ(j.alive, 0);
}

TEST(CommandStack, CommandsThatDoNotCountAreNeverTrimmed)
{
    Journal j;
    CommandStack stack;
    for (int i = 0; i < 100; ++i)
        stack.callCommand(new Probe(j, "m", false), true);
    EXPECT_EQ(stack.undoCount(), 100);
    EXPECT_EQ(stack.limitCount(), 0);
    // Counting the undos shows that all 100 commands can really be reached, beyond what
    // undoCount() reports.
    int undone = 0;
    while (stack.undo())
        ++undone;
    EXPECT_EQ(undone, 100);
}

TEST(CommandStack, UndoAndRedoKeepTheCountAndOnlyANewCommandTrims)
{
    Journal j;
    CommandStack stack;
    for (int i = 0; i < 30; ++i)
        stack.callCommand(new Probe(j, "d" + std::to_string(i), true), true);
    // Undo takes d29 out of the count and redo puts it back, 30 to 29 to 30. The limit is reached
    // again but not passed, so d0 survives until d30 arrives.
    ASSERT_TRUE(stack.undo());
    EXPECT_EQ(stack.limitCount(), 29);
    EXPECT_EQ(j.events.back(), "cancel d29");
    ASSERT_TRUE(stack.redo());
    EXPECT_EQ(j.events.back(), "start d29");
    EXPECT_EQ(stack.limitCount(), 30);
    EXPECT_FALSE(deleted(j, "d0"));

    stack.callCommand(new Probe(j, "d30", true), true);
    EXPECT_TRUE(deleted(j, "d0"));
    EXPECT_EQ(stack.limitCount(), 30);
}

TEST(CommandStack, RecordingDiscardsWhatCouldBeRedone)
{
    Journal j;
    CommandStack stack;
    stack.callCommand(new Probe(j, "a", false), true);
    stack.callCommand(new Probe(j, "b", false), true);
    stack.undo();
    stack.undo();
    EXPECT_TRUE(stack.canRedo());
    // Both older commands are on the redo side by now. Recording c deletes them, since their redo
    // would no longer fit the state that c leaves.
    stack.callCommand(new Probe(j, "c", false), true);
    EXPECT_TRUE(deleted(j, "a"));
    EXPECT_TRUE(deleted(j, "b"));
    EXPECT_FALSE(stack.canRedo());
    EXPECT_FALSE(stack.redo());
}

TEST(CommandStack, ARecordedEditIsNotRunAgainAndItsFirstUndoCancels)
{
    Journal j;
    CommandStack stack;
    EXPECT_FALSE(stack.callCommand(nullptr, true));
    // With false as the second argument the command is stored without being started, for an edit
    // that has already taken place. The journal stays empty until the undo.
    ASSERT_TRUE(stack.callCommand(new Probe(j, "done", false), false));
    EXPECT_TRUE(j.events.empty());
    stack.undo();
    EXPECT_EQ(j.events, std::vector<std::string>{"cancel done"});
    EXPECT_FALSE(stack.undo());
}

TEST(CommandStack, PopHandsOverWithoutDeletingAndTrimsCountFromTheBack)
{
    Journal j;
    CommandStack stack;
    stack.callCommand(new Probe(j, "old-move", false), true);
    stack.callCommand(new Probe(j, "old-delete", true), true);
    stack.callCommand(new Probe(j, "move", false), true);
    stack.callCommand(new Probe(j, "delete", true), true);
    // The popped command leaves the count, 2 to 1, and belongs to the caller, who has to delete
    // it.
    Command* top = stack.popUndoCommand();
    EXPECT_EQ(stack.limitCount(), 1);
    EXPECT_FALSE(deleted(j, "delete"));
    delete top;

    // Deletes from the oldest end up to and including the first counting command: old-move, then
    // old-delete. The younger move stays.
    stack.removeBackLimitUndoCommand();
    EXPECT_TRUE(deleted(j, "old-move"));
    EXPECT_TRUE(deleted(j, "old-delete"));
    EXPECT_FALSE(deleted(j, "move"));
    EXPECT_EQ(stack.limitCount(), 0);

    stack.callCommand(new Probe(j, "r1", false, false), true);
    // r2 alone carries undoLimit. Trimming the redo side starts at the back, so r3 goes first, r2
    // ends the run, and r1 remains.
    stack.callCommand(new Probe(j, "r2", false, true), true);
    stack.callCommand(new Probe(j, "r3", false, false), true);
    stack.undo();
    stack.undo();
    stack.undo();  // redo side, front first: r1, r2, r3
    stack.removeBackLimitRedoCommand();
    EXPECT_TRUE(deleted(j, "r3"));
    EXPECT_TRUE(deleted(j, "r2"));
    EXPECT_FALSE(deleted(j, "r1"));
}

class CommandManagerTest : public edittest::EditTest {};

TEST_F(CommandManagerTest, EachRenderModeHasItsOwnHistoryUnlessTheSceneSharesOne)
{
    Journal j;
    auto* manager = Singleton<CommandManager>::instance();
    Scene* scene = Scene::instance();
    manager->callCommand(new Probe(j, "model-edit", false), true);
    // With true, mode 2 works on its own history, so the model edit cannot be seen or undone from
    // here.
    scene->setRenderMode(2, true);
    EXPECT_FALSE(manager->canUndo());
    EXPECT_FALSE(manager->undo());
    manager->callCommand(new Probe(j, "support-edit", false), true);
    scene->setRenderMode(0, true);
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(j.events.back(), "cancel model-edit");

    // Shared: support editing sees (and undoes) the model history.
    scene->setRenderMode(2, false);
    ASSERT_TRUE(manager->redo());
    EXPECT_EQ(j.events.back(), "start model-edit");
    EXPECT_EQ(manager->commandStack(), &manager->stack(0));

    scene->setRenderMode(0, true);
    // Mode 0 is current, so stack 0 is emptied and the support edit on stack 2 remains.
    manager->clearCommand();
    EXPECT_FALSE(manager->stack(0).canUndo());
    EXPECT_TRUE(manager->stack(2).canUndo());
    // The manager is a singleton and outlives this test, while the probes refer to the local
    // journal. They have to be deleted before the journal goes out of scope.
    manager->clearAllCommand();
    EXPECT_FALSE(manager->stack(2).canUndo());
    EXPECT_EQ(j.alive, 0);
}
