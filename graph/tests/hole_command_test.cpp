/*
 * Tests the commands that add, remove, change and replace holes and labels, first directly and
 * then through the edit manager. The fixture puts two cubes, a and b, into the scene in hole mode;
 * tests place holes on them directly and then call enterHoleMode(), so that the cache takes those
 * holes as its starting point. Commands are run with start() and taken back with cancel(), while
 * edit manager calls go through undo() and redo(). Scene, cache, selection and command stack are
 * singletons shared by both ways.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edit/EditFixtures.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/HoleCommand.h"
#include "graph/PickContainer.h"

using namespace graph;
using namespace edittest;

namespace {

DataCache* cache() { return Singleton<DataCache>::instance(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// As a full record this describes a hole; as an update, a size of -1 or a shape of -1 means "leave
// as it is".
HoleParam param(int shape, float top, float bottom, float length, int direction = 0, bool through = false)
{
    HoleParam p;
    p.shape = shape;
    p.topDiameter = top;
    p.bottomDiameter = bottom;
    p.length = length;
    p.direction = direction;
    p.isPenetrating = through;
    return p;
}

// Puts the hole on the model without a command, so there is no undo step for it. The default
// position and the normal +z suit the top of cube a.
std::shared_ptr<HoleStructure> holeOn(const std::shared_ptr<Model>& model, const HoleParam& p,
                                      const Vector3& at = Vector3(0, 0, 10))
{
    auto h = std::make_shared<HoleStructure>(at, Vector3(0, 0, 1), p);
    h->setParentModel(model);
    model->addHole(h);
    return h;
}

// Everything a hole or label command may change, as text.
std::string state()
{
    std::string s = "scene:";
    for (const auto& m : Scene::instance()->getModel()) {
        // Addresses stand for identity: an undo has to bring back the same objects, and an equal
        // copy would show up as a difference. Only the last five digits are kept for short failure
        // messages.
        s += " [" + std::to_string(reinterpret_cast<uintptr_t>(m.get()) % 100000) + " holes";
        for (const auto& h : m->holes()) {
            const HoleParam p = h->param();
            s += " " + std::to_string(reinterpret_cast<uintptr_t>(h.get()) % 100000) + ":" +
                 std::to_string(p.shape) + "/" + std::to_string(p.topDiameter) + "/" +
                 std::to_string(p.bottomDiameter) + "/" + std::to_string(p.length);
        }
        s += " labels " + std::to_string(m->fontModels().size());
        if (auto mm = PublicFunc::modelToMeshModel(m))
            s += " mesh " + std::to_string(reinterpret_cast<uintptr_t>(mm->getModelMesh().get()) % 100000);
        s += "]";
    }
    // Only the numbers of added and removed holes go into the text, not which holes they are.
    std::vector<std::shared_ptr<HoleStructure>> added, removed;
    std::vector<std::shared_ptr<Model>> addedModels, removedModels;
    cache()->getCachedHole(added, removed, addedModels, removedModels);
    // The cache's model lists are left out: by their definition a model
    // taken back by an undo is listed as added.
    s += " cache " + std::to_string(added.size()) + "/" + std::to_string(removed.size()) + " labels " +
         std::to_string(cache()->fontModels().size());
    return s;
}

class HoleCommands : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        a = sceneCubeAt(10, Vector3(0, 0, 0));
        b = sceneCubeAt(10, Vector3(20, 0, 0));
        enterHoleMode();
    }
    void TearDown() override
    {
        // The cache outlives the test, so its holes and labels are emptied here.
        cache()->clearCachedHole();
        cache()->clearFontModels();
        EditTest::TearDown();
    }
    // Clearing before initializing makes the present holes the new baseline. Call it again after
    // holeOn(), or the cache's added and removed lists are not counted from the holes just placed.
    void enterHoleMode()
    {
        Scene::instance()->setRenderMode(HoleMode, true);
        cache()->clearCachedHole();
        cache()->initCachedHole();
    }
    void pickHoles(const std::vector<std::shared_ptr<HoleStructure>>& holes)
    {
        picks()->clearHole();
        // Add mode lets the holes gather into one selection; Single is set again afterwards.
        picks()->setPickMode(PickMode::Add);
        for (const auto& h : holes)
            picks()->addHole(h);
        picks()->setPickMode(PickMode::Single);
    }

    std::shared_ptr<MeshModel> a, b;
    EditManagerImpl edit;
};

}  // namespace

TEST_F(HoleCommands, RemovingAndUndoingGivesTheHoleBackToModelAndCache)
{
    auto h = holeOn(a, param(HoleCylinder, 2, 2, 3));
    enterHoleMode();
    // The hole is part of the cache's baseline by now, so its removal is listed as removed.
    HoleRemoveCommand remove({h});
    remove.start();
    EXPECT_TRUE(a->holes().empty());
    std::vector<std::shared_ptr<HoleStructure>> added, removed;
    std::vector<std::shared_ptr<Model>> am, rm;
    cache()->getCachedHole(added, removed, am, rm);
    EXPECT_EQ(removed.size(), 1u);
    remove.cancel();
    ASSERT_EQ(a->holes().size(), 1u);
    EXPECT_EQ(a->holes()[0], h);
    cache()->getCachedHole(added, removed, am, rm);
    // The hole is back at the baseline, so it counts neither as removed nor as newly added.
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(added.empty());
}

// Sizes below -0.001 (and shape -1) keep each hole's own value; direction
// and the penetrating flag always stay the hole's.
TEST_F(HoleCommands, UpdatesKeepWhatTheRecordLeavesOpen)
{
    struct Case {
        const char* name;
        HoleParam update;
        bool changes;
        std::vector<HoleParam> expected;
    };
    // Every size differs between the three holes, so a value copied from the wrong hole would be
    // noticed. The first has direction 3 and penetrates, unlike the update records.
    const std::vector<HoleParam> start = {param(HoleCuboid, 1, 2, 3, 3, true), param(HoleCuboid, 4, 5, 6, 1),
                                          param(HoleCuboid, 7, 8, 9, 0)};
    // In the first case bottom 4 replaces 2, 5 and 8, while the tops 1, 4, 7 and the lengths 3, 6,
    // 9 stay.
    const std::vector<Case> cases = {
        {"second size only", param(HoleCuboid, -1, 4, -1), true,
         {param(HoleCuboid, 1, 4, 3), param(HoleCuboid, 4, 4, 6), param(HoleCuboid, 7, 4, 9)}},
        {"mixed shapes keep theirs", param(-1, -1, -1, 5), true,
         {param(HoleCuboid, 1, 2, 5), param(HoleCuboid, 4, 5, 5), param(HoleCuboid, 7, 8, 5)}},
        {"shape applies to all", param(HoleCone, -1, -1, -1), true,
         {param(HoleCone, 1, 2, 3), param(HoleCone, 4, 5, 6), param(HoleCone, 7, 8, 9)}},
        {"-0.001 is a value", param(HoleCuboid, -0.001f, -1, -1), true,
         {param(HoleCuboid, -0.001f, 2, 3), param(HoleCuboid, -0.001f, 5, 6), param(HoleCuboid, -0.001f, 8, 9)}},
        {"nothing to do", param(HoleCuboid, -1, -1, -1), false, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<HoleStructure>> holes;
        for (const auto& p : start)
            holes.push_back(holeOn(a, p));
        HoleUpdateCommand update(holes, c.update);
        EXPECT_EQ(update.needUpdate(), c.changes);
        // Also run when needUpdate() is false: the holes must then come out unchanged.
        update.start();
        for (size_t i = 0; i < holes.size(); ++i) {
            // The expected records carry direction 0 and no penetration, while the first hole
            // keeps 3 and true. Equality of records therefore has to ignore both fields, and they
            // are checked separately below.
            EXPECT_EQ(holes[i]->param(), c.expected[i]) << i;
            EXPECT_EQ(holes[i]->param().direction, start[i].direction);
            EXPECT_EQ(holes[i]->param().isPenetrating, start[i].isPenetrating);
        }
        update.cancel();
        for (size_t i = 0; i < holes.size(); ++i)
            EXPECT_EQ(holes[i]->param(), start[i]);
        // The next case puts three fresh holes on the same model.
        a->clearHoles();
    }
    // Sizes compare exactly.
    auto h = holeOn(a, param(HoleCylinder, 2, 2, 3));
    EXPECT_FALSE(HoleUpdateCommand({h}, param(HoleCylinder, 2, 2, 3)).needUpdate());
    // A difference of 0.0001 already needs an update, although getPickedHoleParam() treats sizes
    // within 0.001 as equal.
    EXPECT_TRUE(HoleUpdateCommand({h}, param(HoleCylinder, 2.0001f, 2, 3)).needUpdate());
}

// Every hole and label command is undone exactly and redone exactly.
TEST_F(HoleCommands, UndoAndRedoAreExactInverses)
{
    struct Case {
        const char* name;
        // Places the holes the command needs and returns the command, which the caller owns. It is
        // run per case, so the setups do not mix.
        std::function<Command*()> make;
    };
    const std::vector<Case> cases = {
        {"add",
         [&] {
             auto h = std::make_shared<HoleStructure>(Vector3(0, 0, 10), Vector3(0, 0, 1), HoleParam());
             h->setParentModel(a);
             return new HoleAddCommand(h, a);
         }},
        {"remove", [&] { return new HoleRemoveCommand({holeOn(a, HoleParam()), holeOn(b, HoleParam())}); }},
        {"update", [&] { return new HoleUpdateCommand({holeOn(a, HoleParam())}, param(HoleCone, 3, 1, 2)); }},
        {"clear", [&] {
             holeOn(a, HoleParam());
             holeOn(a, param(HoleCuboid, 1, 1, 1));
             return new ModelHoleClearCommand({a, b});
         }},
        {"split", [&] {
             // The new models come first, then the ones they replace. Cube b stands in both lists,
             // as a model that was not split.
             holeOn(a, HoleParam());
             return new ReplaceHoleModelCommand({graphtest::cubeModel(3.0f), b}, {a, b});
         }},
        {"replace", [&] {
             auto gone = holeOn(a, HoleParam());
             auto fresh = std::make_shared<HoleStructure>();
             fresh->setParentModel(b);
             return new HoleReplaceCommand({fresh}, {gone}, {graphtest::cubeModel(2.0f)}, {b});
         }},
        {"label add", [&] { return new FontAddCommand(a, std::make_shared<FontModel>(Scene::instance())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Command> command(c.make());
        // Has to come after make(), which places holes, and before the first state(), so that the
        // text starts from a cache that knows them.
        enterHoleMode();
        const std::string before = state();
        command->start();
        const std::string after = state();
        // Without this check a command that does nothing would pass all the comparisons below.
        EXPECT_NE(after, before);
        command->cancel();
        EXPECT_EQ(state(), before);
        command->start();
        EXPECT_EQ(state(), after);
        // Leaves the command undone, so that the cleanup starts from the state before it.
        command->cancel();
        command.reset();
        a->clearHoles();
        b->clearHoles();
        a->clearFontModel();
        // Emptying the scene and adding a and b again gives the next case the same models in the
        // same order.
        graphtest::resetScene();
        Scene::instance()->addModel(a);
        Scene::instance()->addModel(b);
    }
    // Clearing models without holes changes nothing at all.
    enterHoleMode();
    // With no holes on a or b, start() and cancel() must both leave this text as it is.
    const std::string empty = state();
    ModelHoleClearCommand none({a, b});
    none.start();
    EXPECT_EQ(state(), empty);
    none.cancel();
    EXPECT_EQ(state(), empty);
}

TEST_F(HoleCommands, SelectionOperationsOfTheEditManager)
{
    // Top diameters of h1 and h2 differ by 0.0005, inside the tolerance, and their lengths by 1.
    // The top of h3 is 1 larger than that of h1.
    auto h1 = holeOn(a, param(HoleCylinder, 2, 2, 3));
    auto h2 = holeOn(a, param(HoleCylinder, 2.0005f, 2, 4));
    auto h3 = holeOn(b, param(HoleCylinder, 3, 2, 3));
    enterHoleMode();
    HoleParam got;
    EXPECT_EQ(edit.getPickedHoleParam(got), -1);  // nothing selected
    EXPECT_FALSE(edit.hasHoldPicked());
    pickHoles({h1, h2});
    EXPECT_TRUE(edit.hasHoldPicked());
    ASSERT_EQ(edit.getPickedHoleParam(got), 0);
    EXPECT_EQ(got.topDiameter, 2.0f);  // within 0.001: the first hole's value
    // Lengths 3 and 4 have no common value, which is reported as -1.
    EXPECT_EQ(got.length, -1.0f);
    pickHoles({h1, h3, h2});
    ASSERT_EQ(edit.getPickedHoleParam(got), 0);
    // Tops 2, 3 and 2.0005 do not agree either; h3 in the middle shows that not only the first two
    // or the last are compared.
    EXPECT_EQ(got.topDiameter, -1.0f);
    // Updating with that record keeps both the differing sizes.
    got.bottomDiameter = 1.5f;
    // The record now has top -1, bottom 1.5 and length -1, so only the bottom diameter changes.
    ASSERT_EQ(edit.updatePickedHole(got), 0);
    EXPECT_EQ(h1->param(), param(HoleCylinder, 2, 1.5f, 3));
    EXPECT_EQ(h3->param(), param(HoleCylinder, 3, 1.5f, 3));
    EXPECT_EQ(h2->param(), param(HoleCylinder, 2.0005f, 1.5f, 4));
    // All bottoms are 1.5 already and the other sizes are left open, so the undo count stays at 1.
    EXPECT_EQ(edit.updatePickedHole(got), -1);  // the same again: no command
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);

    // Mixed shapes report -1 and keep each hole's shape on update.
    h3->setParam(param(HoleCone, 3, 1.5f, 3));
    // The holes are still selected; changing h3 directly makes the shapes differ.
    ASSERT_EQ(edit.getPickedHoleParam(got), 0);
    EXPECT_EQ(got.shape, -1);
    got.length = 7;
    ASSERT_EQ(edit.updatePickedHole(got), 0);
    EXPECT_EQ(h3->param().shape, HoleCone);
    EXPECT_EQ(h1->param().shape, HoleCylinder);
    EXPECT_EQ(h1->param().length, 7.0f);

    picks()->clearModel();
    picks()->addModel(a);
    // Counts the holes on the selected models, here h1 and h2 on a, and not the three selected
    // holes.
    EXPECT_EQ(edit.getPickedModelHoleCount(), 2);
    // Acts on the selected holes, so h3 goes from b although only a is selected as a model.
    ASSERT_EQ(edit.removePickedHoles(), 0);
    EXPECT_EQ(a->holes().size(), 0u);
    EXPECT_EQ(b->holes().size(), 0u);
    EXPECT_TRUE(picks()->holes().empty());
    // One step brings back the holes of both models, but not their selection.
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(a->holes().size(), 2u);
    EXPECT_EQ(edit.removePickedHoles(), -1);  // the selection went with the holes

    Scene::instance()->setRenderMode(ModelMode, true);
    pickHoles({h1});
    // Outside hole mode reading, updating and removing all refuse with -1, even with a hole
    // selected.
    EXPECT_EQ(edit.getPickedHoleParam(got), -1);
    EXPECT_EQ(edit.updatePickedHole(param(HoleCuboid, 1, 1, 1)), -1);
    EXPECT_EQ(edit.removePickedHoles(), -1);
    EXPECT_TRUE(edit.hasHoldPicked());  // whatever the mode
    picks()->clearHole();
}

TEST_F(HoleCommands, RemovingAllHolesOfModels)
{
    EXPECT_EQ(edit.removeModelHoles({}, true), -1);
    EXPECT_EQ(edit.removeModelHoles({a, b}, true), -1);  // no hole at all
    auto h = holeOn(a, HoleParam());
    enterHoleMode();
    // One hole among the models is enough; b without holes does no harm.
    ASSERT_EQ(edit.removeModelHoles({a, b}, true), 0);
    EXPECT_TRUE(a->holes().empty());
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(a->holes().size(), 1u);

    // Without undo, outside hole mode the cache's lists stay as they were.
    Scene::instance()->setRenderMode(ModelMode, true);
    const std::string before = state();
    // The second argument false removes the holes without an undo step.
    ASSERT_EQ(edit.removeModelHoles({a}, false), 0);
    EXPECT_TRUE(a->holes().empty());
    std::vector<std::shared_ptr<HoleStructure>> added, removed;
    std::vector<std::shared_ptr<Model>> am, rm;
    cache()->getCachedHole(added, removed, am, rm);
    EXPECT_TRUE(removed.empty());
    // In hole mode they record the removal.
    holeOn(a, HoleParam());
    // Takes the new hole into the baseline, so that its removal is listed.
    enterHoleMode();
    ASSERT_EQ(edit.removeModelHoles({a}, false), 0);
    cache()->getCachedHole(added, removed, am, rm);
    EXPECT_EQ(removed.size(), 1u);
}

TEST_F(HoleCommands, ReplacingSplitModelsIsOneStep)
{
    auto h = holeOn(a, HoleParam());
    enterHoleMode();
    auto part = graphtest::cubeModel(10.0f);
    // Each inner list replaces the model at the same index: a gives way to part, and b to itself.
    edit.replaceSplitedHoleModels({a, b}, {{part}, {b}});
    // The order counts: part stands where a stood.
    EXPECT_EQ(Scene::instance()->getModel(), (EditModels{part, b}));
    EXPECT_TRUE(a->holes().empty());
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(Scene::instance()->getModel(), (EditModels{a, b}));
    ASSERT_EQ(a->holes().size(), 1u);
    // The undo has to restore the cache along with the model, or the hole would still be listed as
    // removed.
    EXPECT_TRUE(DataCache::isHoleCached(h, cache()->cachedHoles()));
    std::vector<std::shared_ptr<HoleStructure>> added, removed;
    std::vector<std::shared_ptr<Model>> am, rm;
    cache()->getCachedHole(added, removed, am, rm);
    EXPECT_TRUE(removed.empty());
    ASSERT_TRUE(edit.redo());
    EXPECT_EQ(Scene::instance()->getModel(), (EditModels{part, b}));
    // Nothing to replace: no step.
    const int steps = commands()->commandStack()->undoCount();
    // An empty inner list offers no replacement for a, so the undo count must not grow.
    edit.replaceSplitedHoleModels({a}, {{}});
    EXPECT_EQ(commands()->commandStack()->undoCount(), steps);
}

TEST_F(HoleCommands, PreviewResetAndLabelRemoval)
{
    Scene::instance()->setPreviewHole(std::make_shared<HoleStructure>());
    edit.resetPreviewHole();
    EXPECT_EQ(Scene::instance()->previewHole(), nullptr);

    auto label = std::make_shared<FontModel>(Scene::instance());
    a->addFontModel(label);
    cache()->addFontModel(label);
    // Removes the labels from the models and from the cache alike; b has none and does not make
    // the call fail.
    EXPECT_EQ(edit.removeFontModels({a, b}), 0);
    EXPECT_TRUE(a->fontModels().empty());
    EXPECT_TRUE(cache()->fontModels().empty());
    EXPECT_FALSE(edit.validFontModel());
    Scene::instance()->setPreviewFontModel(label);
    EXPECT_FALSE(edit.validFontModel());  // no host
    // Setting the position also names a as host, which is what was lacking for the preview label
    // to be valid.
    label->setPosition(Vector3(5, 0, 5), Vector3(1, 0, 0), a);
    EXPECT_TRUE(edit.validFontModel());
    // The scene is shared, so the preview label is taken out again.
    Scene::instance()->setPreviewFontModel(nullptr);
}
