#pragma once
// What every owner of a printer transport does the same way: the first
// queries after connecting, the status poll, handing answers to the owner's
// update signals and closing the transport. Owners are ComConnection (one
// per printer of the registry) and ComMgr (the single-printer manager).
#include "ComCmd.h"
#include "ComRecords.h"
#include "DataMgr.h"
#include "PathMgr.h"
#include "TextMgr.h"
#include "com/Com.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <string>

constexpr TextId kTextNetworkError = 438;
constexpr TextId kTextOutOfMemory = 452;
constexpr TextId kTextUnknownError = 474;

// Readies the creating thread for an owner whose thread talks to a printer:
// registers the record types its queued signals carry and makes the managers
// that thread reads (they are made on first use, which must not happen on
// several threads at once). Gives the folder for the transport's log.
inline std::string prepareTransportOwner()
{
    registerComRecordTypes();
    const std::string logDir = PathMgr::instance()->m_userDir.toStdString();
    DataMgr::instance();
    TextMgr::instance();
    return logDir;
}

// Runs the queries that fill the printer's state after connecting, in order,
// each through run (which executes it and reports whether it went well);
// stops at the first failure.
template <class Run>
bool runFirstQueries(Run&& run)
{
    ComGetInfo info;
    ComGetPos pos;
    ComGetPrintInfo printInfo;
    ComGetStatus status;
    ComGetPopup popup;
    ComCmd* sequence[] = {&info, &pos, &printInfo, &status, &popup};
    for (ComCmd* cmd : sequence)
        if (!run(cmd))
            return false;
    return true;
}

// Queues the status queries when a second has passed since the last poll.
template <class Owner>
void pollStatus(Owner& owner, QElapsedTimer& clock)
{
    if (clock.elapsed() < 1000)
        return;
    owner.putCmd(new ComGetStatus, 5, true);
    owner.putCmd(new ComGetPopup, 5, true);
    owner.putCmd(new ComGetPrintInfo, 5, true);
    clock.restart();
}

// Emits the owner's update signal that matches the kind of answer.
template <class Owner>
void emitStateUpdate(Owner& owner, ComRet* ret)
{
    if (auto* r = dynamic_cast<ComInfo*>(ret))
        emit owner.infoUpdated(*r);
    else if (auto* r = dynamic_cast<ComPos*>(ret))
        emit owner.posUpdated(*r);
    else if (auto* r = dynamic_cast<ComPrintInfo*>(ret))
        emit owner.printInfoUpdated(*r);
    else if (auto* r = dynamic_cast<ComStatus*>(ret))
        emit owner.statusUpdated(*r);
    else if (auto* r = dynamic_cast<ComPopup*>(ret))
        emit owner.popupUpdated(*r);
}

// Takes the transport out of slot under lock (so no command picks it up
// again), then disconnects and deletes it outside the lock.
inline void closeTransport(com::Com*& slot, QMutex& lock)
{
    com::Com* com;
    {
        QMutexLocker locker(&lock);
        com = slot;
        slot = nullptr;
    }
    if (com) {
        com->disconnect();
        delete com;
    }
}
