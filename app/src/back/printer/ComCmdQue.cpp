/*
 * Keeps the waiting commands sorted at insertion, so taking the next one is just removing the
 * front entry.
 */
#include "ComCmdQue.h"

void ComCmdQue::pushBack(QSharedPointer<ComCmd> cmd, int priority, bool dupCheck)
{
    QMutexLocker lock(&m_mutex);
    // A command that is already running has left the list and does not count as a duplicate.
    if (dupCheck)
        for (const auto& entry : m_entries)
            if (cmd->isDup(entry.first.data()))
                return;
    int at = m_entries.size();
    // Searches from the back and stops at an equal priority: adding 3 to 0, 3, 5 puts it at index
    // 2, behind the older 3.
    while (at > 0 && m_entries[at - 1].second > priority)
        --at;
    m_entries.insert(at, qMakePair(cmd, priority));
    m_wake.wakeOne();
}

QSharedPointer<ComCmd> ComCmdQue::popFront(unsigned long ms)
{
    QMutexLocker lock(&m_mutex);
    m_wake.wait(&m_mutex, ms);
    if (m_entries.isEmpty())
        return {};
    return m_entries.takeFirst().first;
}

void ComCmdQue::clear()
{
    QList<QPair<QSharedPointer<ComCmd>, int>> dropped;
    {
        QMutexLocker lock(&m_mutex);
        dropped.swap(m_entries);
    }
    // The commands go after the lock is released: a dropped upload tells its
    // waiters from its destructor.
}

int ComCmdQue::size()
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}
