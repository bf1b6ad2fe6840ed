/*
 * Keeps the stop steps in the order added and runs them once, skipping those whose wait for the
 * task thread runs out.
 */
#include "ShutdownSequence.h"

#include <algorithm>

void ShutdownSequence::add(const QString& name, int waitMs, std::function<void(int)> stop, bool needsIdleTasks)
{
    m_steps.push_back({name, waitMs, std::move(stop), needsIdleTasks});
}

QStringList ShutdownSequence::run()
{
    QStringList ran;
    if (m_done)
        return ran;
    // Set before the steps run, so a stop that calls run() again gets an empty list.
    m_done = true;
    for (const Step& step : m_steps) {
        if (step.needsIdleTasks) {
            const int slice = 100;
            // A grace of 250 ms gives waits of 100, 100 and 50.
            for (int waited = 0; taskRunning() && waited < taskGraceMs; waited += slice)
                waitTask(std::min(slice, taskGraceMs - waited));
            if (taskRunning()) {
                ran << "skipped: " + step.name;
                continue;
            }
        }
        step.stop(step.waitMs);
        ran << step.name;
    }
    return ran;
}
