#include "WaitEvent.h"

#include "EventDeadline.h"

WaitEvent::WaitEvent(bool initial)
    : m_flag(initial)
{
}

bool WaitEvent::get() const
{
    QReadLocker lock(&m_lock);
    return m_flag;
}

void WaitEvent::set(bool value)
{
    QWriteLocker lock(&m_lock);
    if (value == m_flag)
        return;
    if (value) {
        ++m_raised;
        m_cond.wakeAll();
    }
    m_flag = value;
}

bool WaitEvent::waitTrue(unsigned long ms)
{
    QReadLocker lock(&m_lock);
    if (m_flag)
        return true;
    const quint64 seen = m_raised;
    const QDeadlineTimer deadline = eventDeadline(ms);
    // The platform may wake a waiter that nobody woke; only a change to true
    // counts, so the wait goes on until one happened or the time is up.
    while (m_raised == seen) {
        if (!m_cond.wait(&m_lock, deadline))
            return m_raised != seen;
    }
    return true;
}
