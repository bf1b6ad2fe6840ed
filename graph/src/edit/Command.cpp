/*
 * Keeps the undo and redo history and bounds its length. CommandStack owns its commands in two
 * deques with the newest at the front: undo cancels the front command and moves it to the redo
 * side, redo starts it and moves it back. CommandManager picks the stack for the current mode,
 * forwards to it and marks the scene as changed after each successful call, undo or redo.
 */
#include "graph/Command.h"

#include "edit/EditSceneLink.h"
#include "graph/Scene.h"

namespace graph {

namespace {

// Deletes from the back up to and including the first command for which
// `counts` holds; true when such a command was found.
template <typename Counts>
bool dropOldestCounting(std::deque<Command*>& side, Counts counts)
{
    while (!side.empty()) {
        Command* oldest = side.back();
        side.pop_back();
        // Asked before the delete, since the test calls into the command.
        const bool counted = counts(oldest);
        delete oldest;
        if (counted)
            return true;
    }
    return false;
}

void deleteAll(std::deque<Command*>& side)
{
    while (!side.empty()) {
        Command* cmd = side.front();
        side.pop_front();
        delete cmd;
    }
}

}  // namespace

CommandStack::~CommandStack() { clearCommand(); }

// Takes ownership of cmd unless it is null. With start false the command is recorded without being
// run. A new command discards what was undone before, as those commands no longer follow from the
// present state.
bool CommandStack::callCommand(Command* cmd, bool start)
{
    if (!cmd)
        return false;
    if (start)
        cmd->start();
    pushUndoCommand(cmd);
    clearRedoCommand();
    return true;
}

void CommandStack::pushUndoCommand(Command* cmd)
{
    if (!cmd)
        return;
    m_undoCommands.push_front(cmd);
    if (!cmd->doLimit())
        return;
    // m_limitCount is the number of counting commands on the undo side. At the limit it stays
    // unchanged, because one comes in and one goes out; uncounted commands older than the dropped
    // one are deleted with it.
    if (m_limitCount < kUndoLimit) {
        ++m_limitCount;
        return;
    }
    // One counting command came in, the oldest counting one goes out (the
    // new command itself is at the front and is never reached first).
    dropOldestCounting(m_undoCommands, [](Command* c) { return c->doLimit(); });
}

// The caller owns the returned command, which no longer counts towards the limit.
Command* CommandStack::popUndoCommand()
{
    if (m_undoCommands.empty())
        return nullptr;
    Command* cmd = m_undoCommands.front();
    m_undoCommands.pop_front();
    if (cmd && cmd->doLimit())
        --m_limitCount;
    return cmd;
}

Command* CommandStack::frontUndoCommand() const { return m_undoCommands.empty() ? nullptr : m_undoCommands.front(); }

// Removes cmd from any depth without deleting it, so ownership passes to the caller; false means
// it was not on the undo side.
bool CommandStack::takeUndoCommand(Command* cmd)
{
    for (auto it = m_undoCommands.begin(); it != m_undoCommands.end(); ++it) {
        if (*it != cmd)
            continue;
        m_undoCommands.erase(it);
        if (cmd && cmd->doLimit())
            --m_limitCount;
        return true;
    }
    return false;
}

void CommandStack::pushRedoCommand(Command* cmd)
{
    if (cmd)
        m_redoCommands.push_front(cmd);
}

Command* CommandStack::popRedoCommand()
{
    if (m_redoCommands.empty())
        return nullptr;
    Command* cmd = m_redoCommands.front();
    m_redoCommands.pop_front();
    return cmd;
}

Command* CommandStack::frontRedoCommand() const { return m_redoCommands.empty() ? nullptr : m_redoCommands.front(); }

bool CommandStack::undo()
{
    Command* cmd = popUndoCommand();
    if (!cmd)
        return false;
    cmd->cancel();
    m_redoCommands.push_front(cmd);
    return true;
}

bool CommandStack::redo()
{
    Command* cmd = popRedoCommand();
    if (!cmd)
        return false;
    cmd->start();
    // Not callCommand, which would delete the remaining redo commands.
    pushUndoCommand(cmd);
    return true;
}

void CommandStack::clearUndoCommand()
{
    deleteAll(m_undoCommands);
    m_limitCount = 0;
}

void CommandStack::clearRedoCommand() { deleteAll(m_redoCommands); }

void CommandStack::clearCommand()
{
    clearUndoCommand();
    clearRedoCommand();
}

void CommandStack::removeBackLimitUndoCommand()
{
    // Nothing replaces the dropped command here, so the count goes down, but only if a counting
    // one was found. Without one, the whole undo side has been deleted.
    if (dropOldestCounting(m_undoCommands, [](Command* c) { return c->doLimit(); }))
        --m_limitCount;
}

void CommandStack::removeBackLimitRedoCommand()
{
    // The redo side is judged by undoLimit() and keeps no counter.
    dropOldestCounting(m_redoCommands, [](Command* c) { return c->undoLimit(); });
}

CommandStack* CommandManager::commandStack()
{
    // Without per-mode undo, all modes share stack 0. Otherwise a change of render mode also
    // changes which history the calls below work on.
    const int index = EditSceneLink::perModeUndo() ? EditSceneLink::renderMode() : 0;
    return &m_stacks[static_cast<size_t>(index)];
}

bool CommandManager::callCommand(Command* cmd, bool start) { return changed(commandStack()->callCommand(cmd, start)); }

bool CommandManager::undo() { return changed(commandStack()->undo()); }

bool CommandManager::redo() { return changed(commandStack()->redo()); }

bool CommandManager::changed(bool done)
{
    // Every command edits the scene, whether or not the models' own change
    // flags noticed (a model whose bounds were already due for an update
    // does not flag a further move), so the project is marked here.
    if (done)
        EditSceneLink::scene()->setDirty(true);
    return done;
}

bool CommandManager::canUndo() { return commandStack()->canUndo(); }

bool CommandManager::canRedo() { return commandStack()->canRedo(); }

Command* CommandManager::frontUndoCommand() { return commandStack()->frontUndoCommand(); }

// Passes ownership to the caller and, unlike undo(), does not mark the scene.
Command* CommandManager::popUndoCommand() { return commandStack()->popUndoCommand(); }

Command* CommandManager::frontRedoCommand() { return commandStack()->frontRedoCommand(); }

void CommandManager::clearCommand() { commandStack()->clearCommand(); }

void CommandManager::clearAllCommand()
{
    for (auto& s : m_stacks)
        s.clearCommand();
}

}  // namespace graph
