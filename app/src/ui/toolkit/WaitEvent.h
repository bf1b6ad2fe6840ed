#pragma once

#include <QReadWriteLock>
#include <QWaitCondition>

// One-flag hand-off between threads: waiters sleep until the flag becomes
// true. The flag stays true until somebody calls set(false); resetting is the
// waiter's business. Time-outs are in milliseconds; ULONG_MAX (callers pass
// -1) waits without a time-out.
class WaitEvent {
public:
    explicit WaitEvent(bool initial);
    WaitEvent(const WaitEvent&) = delete;
    WaitEvent& operator=(const WaitEvent&) = delete;

    bool get() const;
    void set(bool value);
    // True when the flag is true or became true while waiting; false when the
    // time-out elapsed. A wake-up of the wait condition that no set(true)
    // caused does not end the wait.
    bool waitTrue(unsigned long ms);

private:
    friend class WaitEventProbe; // tests wake the condition without a set()
    mutable QReadWriteLock m_lock;
    QWaitCondition m_cond;
    bool m_flag;
    // Counts changes to true, so a waiter tells a real wake-up (even one
    // whose flag was already reset again) from a spurious one.
    quint64 m_raised = 0;
};
