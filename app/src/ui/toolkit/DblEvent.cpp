/*
 * Keeps a flag that threads read, set and wait on under one read-write lock. set() counts a change
 * and wakes the waiters for that direction; a waiter returns when the count has moved.
 */
#include "DblEvent.h"

#include "EventDeadline.h"

DblEvent::DblEvent(bool initial)
    : m_flag(initial)
{
}

bool DblEvent::get() const
{
    QReadLocker lock(&m_lock);
    return m_flag;
}

void DblEvent::set(bool value)
{
    QWriteLocker lock(&m_lock);
    if (value == m_flag)
        return;
    if (value) {
        ++m_raised;
        m_becameTrue.wakeAll();
    } else {
        ++m_lowered;
        m_becameFalse.wakeAll();
    }
    // Woken waiters need the lock before they go on, so they cannot see the old flag although it
    // is written after the wake-up.
    m_flag = value;
}

void DblEvent::waitTrue(unsigned long ms)
{
    waitFor(true, ms);
}

void DblEvent::waitFlse(unsigned long ms)
{
    waitFor(false, ms);
}

void DblEvent::waitFor(bool state, unsigned long ms)
{
    QReadLocker lock(&m_lock);
    if (m_flag == state)
        return;
    quint64 &changes = state ? m_raised : m_lowered;
    QWaitCondition &cond = state ? m_becameTrue : m_becameFalse;
    // Comparing counts instead of the flag catches short pulses: if 3 was seen and the flag goes
    // true and back to false before this thread runs, the count is 4 and the wait still ends.
    const quint64 seen = changes;
    const QDeadlineTimer deadline = eventDeadline(ms);
    while (changes == seen) {
        if (!cond.wait(&m_lock, deadline))
            return;
    }
}
