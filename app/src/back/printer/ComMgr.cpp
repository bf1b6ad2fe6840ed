/*
 * Runs the connection to one printer at a time on a long-lived thread and caches the latest
 * records it reports. connect() only stores the target, marks the manager busy and wakes run(),
 * which opens the transport, queries the printer, publishes m_com and works through m_queue until
 * a request or repeated failures end the loop. Callers on other threads reach m_com and m_busy
 * under m_lock. Results leave as signals; ComDatMgr stores them under its own mutex and signals
 * again without data, so readers fetch a copy.
 */
#include "ComMgr.h"

#include "ComCmd.h"
#include "ComSession.h"
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "PrinterUsb.h"
#include "Singleton.h"
#include "TextMgr.h"
#include "com/ComFact.h"

#include <QCoreApplication>

#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

namespace {

// Guards g_machineSwitch, which is set by one thread and may be read by another.
QMutex g_switchMutex;
std::function<void(int)> g_machineSwitch;

// An id that is already current costs no save, and one missing from the machine list leaves the
// history as it was.
void defaultMachineSwitch(int machineId)
{
    ConfigMgr* cfg = ConfigMgr::instance();
    if (cfg->history.machineId == machineId)
        return;
    for (const DatMachine& m : DataMgr::instance()->m_machines)
        if (m.id == machineId) {
            cfg->history.machineId = machineId;
            ConfigMgr::syncHistory();
            return;
        }
}

} // namespace

// ------------------------------------------------------------------ ComMgr

ComMgr::ComMgr()
{
    m_logDir = prepareTransportOwner();
    m_pollClock.start();
    moveToThread(this);
    // run() starts no event loop, so a slot queued to this thread would not be delivered by it.
    // With ComDatMgr living here, signals emitted from run() call its slots directly, and the
    // cache is up to date when emit returns.
    ComDatMgr::instance()->moveToThread(this);
    start(QThread::InheritPriority);
}

ComMgr* ComMgr::instance()
{
    return Singleton<ComMgr>::instance();
}

// True means the request was accepted; the outcome comes later through connectDone. m_busy turns
// away further requests until this one has run its course.
bool ComMgr::connect(const com::usb_dev& device)
{
    QMutexLocker lock(&m_lock);
    if (m_com || m_busy || m_exit) // the thread has ended after exit
        return false;
    m_target = ComConnectionInfo();
    m_target.isUsb = true;
    m_target.usbDev = device;
    m_busy = true;
    // Set last, because the woken thread reads m_target.
    m_connectReq.set(true);
    return true;
}

bool ComMgr::connect(const QString& address, unsigned short port)
{
    QMutexLocker lock(&m_lock);
    if (m_com || m_busy || m_exit) // the thread has ended after exit
        return false;
    const com::usb_dev lastUsb = m_target.usbDev;
    m_target = ComConnectionInfo();
    m_target.usbDev = lastUsb; // isConnectUsb hands back the last USB device
    m_target.ip = address;
    m_target.port = port;
    m_busy = true;
    m_connectReq.set(true);
    return true;
}

// While a connection is still being made m_com is null, so this returns false and does not cancel
// the attempt.
bool ComMgr::disconnect()
{
    QMutexLocker lock(&m_lock);
    if (!m_com)
        return false;
    m_disconnectReq.set(true);
    return true;
}

bool ComMgr::isConnect()
{
    QMutexLocker lock(&m_lock);
    return m_com != nullptr;
}

// The device is filled in even when the result is false.
bool ComMgr::isConnectUsb(com::usb_dev& device)
{
    QMutexLocker lock(&m_lock);
    device = m_target.usbDev;
    return m_com && m_target.isUsb;
}

com::com_errno ComMgr::listDev(std::vector<com::usb_dev>& devices)
{
    return static_cast<com::com_errno>(com::ComFact(printerUsbApi()).list_dev(devices));
}

com::com_errno ComMgr::listDev(std::vector<com::serial_dev>& devices)
{
    return static_cast<com::com_errno>(com::ComFact(printerUsbApi()).list_dev(devices));
}

bool ComMgr::putCmd(ComCmd* cmd, int priority, bool dupCheck)
{
    QSharedPointer<ComCmd> owned(cmd);
    {
        QMutexLocker lock(&m_lock);
        if (!m_com)
            return false; // the command goes with `owned`, outside the lock
    }
    m_queue.pushBack(owned, priority, dupCheck);
    return true;
}

// Acts from the caller's thread, since the manager's own thread is inside the upload and would not
// get to a queued command.
void ComMgr::abortStartPrint()
{
    QMutexLocker lock(&m_lock);
    if (m_com)
        m_com->abort_send_print();
}

// Gives 1 while a printer is connected or connecting. Otherwise it runs in the caller's thread
// until the update returns, without holding m_lock.
int ComMgr::updateFirmware(const QString& file, int productId, FirmwareProgressFn progress, void* user)
{
    {
        QMutexLocker lock(&m_lock);
        if (m_com || m_busy)
            return 1;
    }
    return updateUsbFirmware(file, productId, progress, user);
}

// m_exit comes first because the thread checks it as soon as either event wakes it. A negative ms
// waits without limit; false means the thread was still running when the time was up. The thread
// is not started again, so connect() is refused from then on.
bool ComMgr::exit(int ms)
{
    m_exit = true;
    m_disconnectReq.set(true);
    m_connectReq.set(true);
    return wait(ms < 0 ? ULONG_MAX : static_cast<unsigned long>(ms));
}

void ComMgr::run()
{
    while (!m_exit) {
        m_connectReq.waitTrue(ULONG_MAX);
        if (m_exit)
            break;
        m_connectReq.set(false);
        // A disconnect request that came too late for the last connection
        // must not end this one.
        m_disconnectReq.set(false);
        try {
            runCom();
        } catch (const std::bad_alloc&) {
            emit comErrored(TextMgr::text(kTextOutOfMemory));
        } catch (const std::exception& e) {
            emit comErrored(QString::fromLatin1(e.what()));
        } catch (...) {
            emit comErrored(TextMgr::text(kTextUnknownError));
        }
        setIdle();
    }
}

void ComMgr::setIdle()
{
    QMutexLocker lock(&m_lock);
    m_busy = false;
}

// A failed attempt goes idle before connectDone(false), so a slot may call connect() again at
// once. After a session the transport goes first, which makes putCmd() refuse commands, then the
// queue is emptied so that leftovers do not reach the next printer, and only then is the manager
// idle. A connect() made during disconnectDone is therefore still refused; connectChanged(false)
// is the signal to wait for.
void ComMgr::runCom()
{
    bool ok;
    try {
        ok = initCom();
    } catch (...) {
        releaseCom();
        setIdle();
        emit connectDone(false);
        throw;
    }
    if (!ok) {
        setIdle();
        emit connectDone(false);
        return;
    }
    emit connectDone(true);
    emit connectChanged(true);
    bool byRequest;
    try {
        byRequest = cmdLoop();
    } catch (...) {
        releaseCom();
        m_queue.clear();
        setIdle();
        emit connectChanged(false);
        throw;
    }
    releaseCom();
    if (byRequest)
        emit disconnectDone();
    m_queue.clear();
    setIdle();
    emit connectChanged(false);
}

// On each early return the unique_ptr deletes the transport, so m_com is set only for a printer
// that answered its first queries.
bool ComMgr::initCom()
{
    ComConnectionInfo target;
    {
        QMutexLocker lock(&m_lock);
        target = m_target;
    }
    // Made, connected and queried without the lock, so callers on the
    // user-interface thread never wait for a printer that is slow to answer;
    // the transport is published once the printer is ready.
    std::unique_ptr<com::Com> com(ComConnection::createTransport(target, m_logDir));
    ComCmd::defTimeout = m_cmdTimeout;
    if (!com)
        return false;
    if (com->connect(kConnectTimeoutMs, true, false) != 0)
        return false;
    if (!connectInit(com.get())) {
        com->disconnect();
        return false;
    }
    QMutexLocker lock(&m_lock);
    m_com = com.release();
    return true;
}

// Takes the transport as an argument because m_com is still null at this stage.
bool ComMgr::connectInit(com::Com* com)
{
    return runFirstQueries([this, com](ComCmd* cmd) { return disposeRet(cmd->exec(com)); });
}

// Returns true for a requested end and false after giving up. The first kMaxFailures failures in a
// row are only counted. After that a network printer gets a reconnect for each further failure, up
// to kMaxReconnects, and the next failure ends the loop; a USB printer ends without reconnects.
// With limits of 3 and 2, a network printer would be given up at the sixth failure and a USB
// printer at the fourth. A success, including a successful reconnect, clears both counters.
bool ComMgr::cmdLoop()
{
    const bool usb = m_target.isUsb; // written before the request woke us
    int failures = 0;
    int reconnects = 0;
    int pause = 0;
    for (;;) {
        if (m_disconnectReq.get() || m_exit) {
            m_disconnectReq.set(false);
            return true;
        }
        // The pause is slept in short steps so that a disconnect or exit request is still noticed,
        // and the queue is left alone meanwhile.
        if (pause > 0) {
            QThread::msleep(kLoopWaitMs);
            --pause;
            continue;
        }
        QSharedPointer<ComCmd> cmd = m_queue.popFront(kLoopWaitMs);
        if (!cmd) {
            checkStatus();
            continue;
        }
        // Announced before exec(), which blocks for the whole upload and leaves no chance to poll.
        // The cached status is copied so that its other fields keep their values.
        if (typeid(*cmd) == typeid(ComStartPrint)) {
            // The printer is busy receiving from now on.
            ComStatus busy = ComDatMgr::instance()->status();
            busy.state = 1;
            emit statusUpdated(busy);
        }
        const bool ok = disposeRet(cmd->exec(m_com));
        cmd.reset();
        if (ok) {
            failures = 0;
            reconnects = 0;
        } else if (failures < kMaxFailures) {
            ++failures;
        } else if (!usb && reconnects < kMaxReconnects) {
            // Priority 0 puts the reconnect ahead of waiting commands with larger numbers, so they
            // find a reopened transport.
            m_queue.pushBack(QSharedPointer<ComCmd>(new ComReconnect(kConnectTimeoutMs)), 0, false);
            pause = m_pauseSteps;
            ++reconnects;
            ++failures;
        } else {
            emit connectErrored(TextMgr::text(kTextNetworkError));
            return false;
        }
        checkStatus();
    }
}

void ComMgr::checkStatus()
{
    pollStatus(*this, m_pollClock);
}

// Tells the loop whether the command counts as a success. An aborted upload (15) does, as the
// connection itself is fine, but it has no record to publish.
bool ComMgr::disposeRet(ComRet* ret)
{
    if (ret->code == 15)
        return true;
    if (ret->code != 0)
        return false;
    emitStateUpdate(*this, ret);
    return true;
}

void ComMgr::releaseCom()
{
    closeTransport(m_com, m_lock);
}

// --------------------------------------------------------------- ComDatMgr

ComDatMgr::ComDatMgr()
{
    ComMgr* mgr = ComMgr::instance();
    QObject::connect(mgr, &ComMgr::infoUpdated, this, &ComDatMgr::onInfoUpdated);
    QObject::connect(mgr, &ComMgr::posUpdated, this, &ComDatMgr::onPosUpdated);
    QObject::connect(mgr, &ComMgr::printInfoUpdated, this, &ComDatMgr::onPrintInfoUpdated);
    QObject::connect(mgr, &ComMgr::statusUpdated, this, &ComDatMgr::onStatusUpdated);
    QObject::connect(mgr, &ComMgr::popupUpdated, this, &ComDatMgr::onPopupUpdated);
}

ComDatMgr* ComDatMgr::instance()
{
    return Singleton<ComDatMgr>::instance();
}

// Returns a copy made under the lock, so the fields belong to one update even while the printer
// thread stores the next; the other getters do the same.
ComInfo ComDatMgr::info() const
{
    QMutexLocker lock(&m_mutex);
    return m_info;
}

ComPos ComDatMgr::pos() const
{
    QMutexLocker lock(&m_mutex);
    return m_pos;
}

ComPrintInfo ComDatMgr::printInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_printInfo;
}

ComStatus ComDatMgr::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

ComPopup ComDatMgr::popup() const
{
    QMutexLocker lock(&m_mutex);
    return m_popup;
}

// An empty function brings back defaultMachineSwitch().
void ComDatMgr::setMachineSwitch(std::function<void(int)> fn)
{
    QMutexLocker lock(&g_switchMutex);
    g_machineSwitch = std::move(fn);
}

void ComDatMgr::onInfoUpdated(ComInfo info)
{
    {
        QMutexLocker lock(&m_mutex);
        m_info = info;
    }
    // Copied by value into the lambda, which runs after this call has returned.
    const int id = info.machineId;
    // The current model belongs to the user interface: switch it there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [id] {
            std::function<void(int)> fn;
            {
                QMutexLocker lock(&g_switchMutex);
                // Copied so that the function runs without the lock and may itself call
                // setMachineSwitch().
                fn = g_machineSwitch;
            }
            if (fn)
                fn(id);
            else
                defaultMachineSwitch(id);
        },
        Qt::QueuedConnection);
    // Emitted after the record is stored and the lock released, so a slot that runs directly can
    // call info() and gets the new data.
    emit infoUpdated();
}

void ComDatMgr::onPosUpdated(ComPos pos)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pos = pos;
    }
    emit posUpdated();
}

void ComDatMgr::onPrintInfoUpdated(ComPrintInfo printInfo)
{
    {
        QMutexLocker lock(&m_mutex);
        m_printInfo = printInfo;
    }
    emit printInfoUpdated();
}

void ComDatMgr::onStatusUpdated(ComStatus status)
{
    bool homingEnded;
    {
        QMutexLocker lock(&m_mutex);
        // Must be compared before m_status is overwritten. Going from state 3 to 0 asks for the
        // position; 3 to 3 or 1 to 0 does not.
        homingEnded = m_status.state == 3 && status.state != 3;
        m_status = status;
    }
    // The head has come to rest: ask where it is.
    if (homingEnded)
        ComMgr::instance()->putCmd(new ComGetPos, 3, false);
    emit statusUpdated();
}

void ComDatMgr::onPopupUpdated(ComPopup popup)
{
    {
        QMutexLocker lock(&m_mutex);
        m_popup = popup;
    }
    emit popupUpdated();
}
