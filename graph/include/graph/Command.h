#pragma once

#include <array>
#include <cstddef>
#include <deque>

namespace graph {

// One undoable edit. start() applies it (first run and every redo), cancel()
// takes it back (every undo); the two must be exact inverses when called
// alternately. The flags tell the history which commands keep objects alive
// that are no longer in the scene: doLimit for the done state (deleted
// models), undoLimit for the undone state (added models).
class Command {
public:
    Command(bool doLimit, bool undoLimit) : m_doLimit(doLimit), m_undoLimit(undoLimit) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual void start() = 0;
    virtual void cancel() = 0;
    virtual bool doLimit() const { return m_doLimit; }
    virtual bool undoLimit() const { return m_undoLimit; }

protected:
    bool m_doLimit;
    bool m_undoLimit;
};

// One undo/redo history. Newest entries sit at the front of each side. The
// undo side holds at most kUndoLimit commands that count (doLimit); a new
// counting command beyond that drops the oldest counting command together
// with everything older than it. The stack owns every command it holds.
class CommandStack {
public:
    static constexpr int kUndoLimit = 30;

    CommandStack() = default;
    ~CommandStack();
    CommandStack(const CommandStack&) = delete;
    CommandStack& operator=(const CommandStack&) = delete;

    // Records a new edit (running it first when `start`); discards the redo
    // side. False for a null command.
    bool callCommand(Command* cmd, bool start);
    void pushUndoCommand(Command* cmd);
    // Ownership passes to the caller.
    Command* popUndoCommand();
    Command* frontUndoCommand() const;
    // Takes one given command off the undo side wherever it sits; ownership
    // passes to the caller. False when the side does not hold it.
    bool takeUndoCommand(Command* cmd);
    void pushRedoCommand(Command* cmd);
    Command* popRedoCommand();
    Command* frontRedoCommand() const;
    bool undo();
    bool redo();
    bool canUndo() const { return !m_undoCommands.empty(); }
    bool canRedo() const { return !m_redoCommands.empty(); }
    void clearUndoCommand();
    void clearRedoCommand();
    void clearCommand();
    void removeBackLimitUndoCommand();
    void removeBackLimitRedoCommand();

    int limitCount() const { return m_limitCount; }
    int undoCount() const { return static_cast<int>(m_undoCommands.size()); }
    int redoCount() const { return static_cast<int>(m_redoCommands.size()); }

private:
    int m_limitCount = 0;
    std::deque<Command*> m_undoCommands;
    std::deque<Command*> m_redoCommands;
};

// The process-wide set of histories, one per render mode of the scene. Every
// call except clearAllCommand works on the history of the scene's current
// render mode, or on history 0 when the scene shares one history. Recording,
// undoing and redoing a command marks the scene changed.
class CommandManager {
public:
    static constexpr int kStackCount = 5;

    bool callCommand(Command* cmd, bool start);
    bool undo();
    bool redo();
    bool canUndo();
    bool canRedo();
    Command* frontUndoCommand();
    Command* popUndoCommand();
    Command* frontRedoCommand();
    CommandStack* commandStack();
    void clearCommand();
    void clearAllCommand();

    // The history of one render mode, whatever the scene's mode.
    CommandStack& stack(int index) { return m_stacks[static_cast<std::size_t>(index)]; }

private:
    static bool changed(bool done);

    std::array<CommandStack, kStackCount> m_stacks;
};

}  // namespace graph
