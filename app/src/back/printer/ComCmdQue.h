#pragma once
// The priority command queue of one printer: a smaller priority runs first,
// equal priorities in arrival order.
#include "ComCmd.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QWaitCondition>

class ComCmdQue {
public:
    // With dupCheck, a command whose class is already waiting is dropped.
    void pushBack(QSharedPointer<ComCmd> cmd, int priority, bool dupCheck);
    // Waits up to ms for a push (always, also when entries wait), then takes
    // the front entry or gives null.
    QSharedPointer<ComCmd> popFront(unsigned long ms);
    void clear();
    int size();

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    QList<QPair<QSharedPointer<ComCmd>, int>> m_entries;
};
