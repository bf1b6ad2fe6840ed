#pragma once

#include <QReadWriteLock>
#include <QWaitCondition>

// Two-state hand-off between threads: waiters sleep until the flag becomes
// true (waitTrue) or false (waitFlse). Time-outs are in milliseconds;
// ULONG_MAX (callers pass -1) waits without a time-out. A wait ends at a
// change to the awaited state or at the time-out, never at a spurious
// wake-up; callers that need a particular state re-read it with get().
class DblEvent {
public:
    explicit DblEvent(bool initial);
    DblEvent(const DblEvent&) = delete;
    DblEvent& operator=(const DblEvent&) = delete;

    bool get() const;
    void set(bool value);
    void waitTrue(unsigned long ms);
    void waitFlse(unsigned long ms);

private:
    friend class DblEventProbe; // tests wake the conditions without a set()
    void waitFor(bool state, unsigned long ms);

    mutable QReadWriteLock m_lock;
    QWaitCondition m_becameTrue;
    QWaitCondition m_becameFalse;
    bool m_flag;
    quint64 m_raised = 0;  // changes to true
    quint64 m_lowered = 0; // changes to false
};
