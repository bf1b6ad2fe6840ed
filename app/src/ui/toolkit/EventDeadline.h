#pragma once

#include <QDeadlineTimer>

#include <climits>

// The end of a wait of ms milliseconds; ULONG_MAX (callers pass -1) never
// ends.
inline QDeadlineTimer eventDeadline(unsigned long ms)
{
    return ms == ULONG_MAX ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(qint64(ms));
}
