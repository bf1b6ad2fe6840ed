#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The ordered stop of the workers when the main window closes. Each step is
// a stop with its own bounded wait in milliseconds; the steps run in the
// order they were added.
//
// The scene library must not be released while the task thread still runs a
// task (a save keeps writing from the scene): a step marked as needing the
// task thread idle first waits for the running task, in bounded slices up to
// taskGraceMs, and is skipped when the task is still running then.
class ShutdownSequence {
public:
    struct Step {
        QString name;
        int waitMs = 0;
        std::function<void(int ms)> stop;
        bool needsIdleTasks = false;
    };

    // Whether the task thread still runs a task, and one bounded wait for it.
    std::function<bool()> taskRunning = [] { return false; };
    std::function<void(int ms)> waitTask = [](int) {};
    int taskGraceMs = 30000;

    void add(const QString& name, int waitMs, std::function<void(int ms)> stop, bool needsIdleTasks = false);
    // Runs every step once; a second call does nothing. Returns the names of
    // the steps that ran, in order ("skipped: " before a skipped one).
    QStringList run();

private:
    std::vector<Step> m_steps;
    bool m_done = false;
};
