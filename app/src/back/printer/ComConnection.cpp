/*
 * Runs one printer connection from connect to close on its own thread. connect() starts run(),
 * where runCom() opens the transport, makes the first queries and then executes queued commands
 * until a disconnect request or too many failures. Other threads reach it through putCmd(), the
 * m_disconnect flag and the few calls that take m_comLock. Only the connection thread sets m_com
 * while it runs, so it uses the pointer without the lock, while other threads must hold it.
 */
#include "ComConnection.h"

#include "ComSession.h"
#include "PrinterUsb.h"
#include "TextMgr.h"
#include "com/ComFact.h"

#include <cstdio>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

com::Com* defaultTransport(const ComConnectionInfo& info, const std::string& logDir)
{
    com::ComFact fact(printerUsbApi());
    if (info.isUsb)
        return fact.create_com(info.usbDev, logDir, true);
    return fact.create_com(info.ip.toStdString(), info.port, logDir, true);
}

ComConnection::TransportFactory& factory()
{
    // A local static is built on first use, so it is ready even for a caller that runs during
    // static initialization.
    static ComConnection::TransportFactory f = defaultTransport;
    return f;
}

} // namespace

// An empty function restores the default transport. The factory has no lock, so set it before
// connection threads run.
void ComConnection::setTransportFactory(TransportFactory f)
{
    factory() = f ? std::move(f) : TransportFactory(defaultTransport);
}

com::Com* ComConnection::createTransport(const ComConnectionInfo& info, const std::string& logDir)
{
    return factory()(info, logDir);
}

ComConnection::ComConnection(const com::usb_dev& device)
{
    m_info.isUsb = true;
    m_info.usbDev = device;
    init();
}

ComConnection::ComConnection(const QString& address, unsigned short port)
{
    m_info.isUsb = false;
    m_info.ip = address;
    m_info.port = port;
    init();
}

void ComConnection::init()
{
    m_logDir = prepareTransportOwner();
    m_pollClock.start();
    // A QThread object belongs to the thread that created it; this gives it to the thread it runs.
    moveToThread(this);
}

ComConnection::~ComConnection()
{
    // Never destroy a running thread; owners wait for `finished` first.
    Q_ASSERT(!isRunning());
    // Commands left over when the loop ended are dropped here, and an upload among them then
    // reports through its signals that it never ran.
    m_queue.clear();
    QMutexLocker lock(&m_comLock);
    delete m_com;
    m_com = nullptr;
}

void ComConnection::connect()
{
    start();
}

// Only sets a flag that cmdLoop() checks between commands, so a running command finishes first. If
// it is set while connecting, the connection is still completed and the loop then ends at once.
void ComConnection::disconnect()
{
    m_disconnect.set(true);
}

bool ComConnection::isConnected()
{
    QMutexLocker lock(&m_comLock);
    return m_com != nullptr;
}

void ComConnection::getProtocolVersion(QString& version)
{
    QMutexLocker lock(&m_comLock);
    if (!m_com) {
        version.clear();
        return;
    }
    std::string v;
    m_com->get_proto_version(v);
    version = QString::fromStdString(v);
}

// Calls the transport straight from the caller's thread, because a queued command would wait
// behind the very upload it should stop. True means only that a transport existed, not that an
// upload was running.
bool ComConnection::abortStartPrint()
{
    QMutexLocker lock(&m_comLock);
    if (!m_com)
        return false;
    m_com->abort_send_print();
    return true;
}

bool ComConnection::putCmd(ComCmd* cmd, int priority, bool dupCheck)
{
    // Owns the command from the start, so the early return deletes it, and does so after the lock
    // is released.
    QSharedPointer<ComCmd> owned(cmd);
    {
        QMutexLocker lock(&m_comLock);
        if (!m_com)
            return false;
    }
    m_queue.pushBack(owned, priority, dupCheck);
    return true;
}

// An exception must not leave run(), as that would end the whole program; it becomes a
// connectionError instead.
void ComConnection::run()
{
    const QString prefix = TextMgr::text(kTextNetworkError) + " : ";
    try {
        runCom();
    } catch (const std::bad_alloc&) {
        emit connectionError(prefix + TextMgr::text(kTextOutOfMemory));
    } catch (const std::exception& e) {
        emit connectionError(prefix + QString::fromUtf8(e.what()));
    } catch (...) {
        emit connectionError(prefix + TextMgr::text(kTextUnknownError));
    }
}

// Each attempt emits connectFinished once. Only after a success do connectStateChanged(true) and
// later connectStateChanged(false) follow, with disconnectFinished before the latter if a
// disconnect was requested.
void ComConnection::runCom()
{
    bool occupied = false;
    bool ok;
    try {
        ok = initConection(occupied) && initMachineState();
    } catch (...) {
        emit connectFinished(false, false);
        uninitConnection();
        throw;
    }
    if (!ok) {
        uninitConnection();
        emit connectFinished(false, occupied);
        return;
    }
    emit connectFinished(true, false);
    emit connectStateChanged(true);
    try {
        if (!cmdLoop())
            emit connectionError(TextMgr::text(kTextNetworkError));
    } catch (...) {
        if (m_disconnect.get())
            emit disconnectFinished();
        emit connectStateChanged(false);
        uninitConnection();
        throw;
    }
    if (m_disconnect.get())
        emit disconnectFinished();
    emit connectStateChanged(false);
    uninitConnection();
}

bool ComConnection::initConection(bool& occupied)
{
    occupied = false;
    // The transport is made and connected without the lock, so callers on
    // the user-interface thread never wait for a printer that is slow to
    // answer; it is published only once it is connected.
    com::Com* com = createTransport(m_info, m_logDir);
    if (!com)
        return false;
    const int rc = com->connect(5000, true, false);
    // Code 17 alone counts as occupied, so it ends in connectFinished(false, true); other failures
    // give (false, false).
    occupied = rc == 17;
    if (rc != 0) {
        std::printf("printer %s:%u: connect failed (%d)\n", qPrintable(m_info.ip), unsigned(m_info.port), rc);
        delete com;
        return false;
    }
    QMutexLocker lock(&m_comLock);
    m_com = com;
    return true;
}

// The results pass through disposeRet(), so the first updates can be emitted before
// connectFinished(true).
bool ComConnection::initMachineState()
{
    return runFirstQueries([this](ComCmd* cmd) {
        const int rc = disposeRet(cmd, cmd->exec(m_com));
        if (rc != 0)
            std::printf("printer %s:%u: first query failed (%d)\n", qPrintable(m_info.ip),
                        unsigned(m_info.port), rc);
        return rc == 0;
    });
}

// Returns true on a disconnect request and false when failures pass their limit. A network printer
// survives five other failures in a row and is given up at the sixth, a USB printer at the fourth.
// A code 13 resets failedOther, but other failures leave failed13 as it is; only a success or an
// abort (15) clears both.
bool ComConnection::cmdLoop()
{
    int failed13 = 0;
    int failedOther = 0;
    for (;;) {
        if (m_disconnect.get())
            return true;
        QSharedPointer<ComCmd> cmd = m_queue.popFront(100);
        if (!cmd) {
            checkStatus();
            continue;
        }
        const int code = disposeRet(cmd.data(), cmd->exec(m_com));
        // The result record dies with the command, so only the code is kept from here on.
        cmd.reset();
        if (code == 0 || code == 15) {
            failed13 = failedOther = 0;
        } else if (code == 13) {
            failedOther = 0;
            if (failed13 >= kMaxCmdFailures)
                return false;
            ++failed13;
        } else {
            const int limit = m_info.isUsb ? kMaxUsbFailures : kMaxNetworkFailures;
            if (failedOther >= limit)
                return false;
            ++failedOther;
        }
        checkStatus();
    }
}

void ComConnection::checkStatus()
{
    pollStatus(*this, m_pollClock);
}

// Print control and upload results are emitted even when they failed, so the receiver must check
// the code. Query results are emitted only on success, which keeps half-filled records from the
// receivers. The exact class is compared, so a subclass would not match.
int ComConnection::disposeRet(ComCmd* cmd, ComRet* ret)
{
    ComRet plain;
    plain.code = ret->code;
    const std::type_info& kind = typeid(*cmd);
    if (kind == typeid(ComAbortPrint)) {
        emit abortPrintDone(plain);
    } else if (kind == typeid(ComContinuePrint)) {
        emit continePrintDone(plain);
    } else if (kind == typeid(ComPausePrint)) {
        emit pausePrintDone(plain);
    } else if (kind == typeid(ComStartPrint)) {
        emit sendGcodeDone(plain);
    } else if (ret->code == 0) {
        emitStateUpdate(*this, ret);
    }
    return ret->code;
}

void ComConnection::uninitConnection()
{
    closeTransport(m_com, m_comLock);
}
