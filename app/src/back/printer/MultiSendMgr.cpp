/*
 * Spreads one file over several printers. sendMultiGcode sorts the ids into skipped, running and
 * waiting, and startUpload hands an upload command to the registry. The registry's signals bring
 * back each outcome: the slot files it in m_info, settles the printer's share of the progress,
 * lets sendWaitConnection fill the free place and reports the end once nothing runs. Progress
 * takes another path, through the static updateCall, which finds the object by s_reporter; m_mutex
 * guards that pointer and the shared percentages.
 */
#include "MultiSendMgr.h"

#include "ComCmd.h"
#include "ConfigMgr.h"
#include "MultiComMgr.h"
#include "Singleton.h"

QMutex MultiSendMgr::m_mutex;
bool MultiSendMgr::m_multiSend = false;
QMap<int, int> MultiSendMgr::m_id_percent;
MultiSendMgr* MultiSendMgr::s_reporter = nullptr;

namespace {
std::function<int()>& machineSource()
{
    static std::function<int()> source = [] { return ConfigMgr::instance()->history.machineId; };
    return source;
}
} // namespace

void MultiSendMgr::setCurrentMachineSource(std::function<int()> source)
{
    machineSource() = std::move(source);
}

MultiSendMgr::MultiSendMgr(MultiComMgr* registry)
    : m_registry(registry ? registry : MultiComMgr::instance())
{
    qRegisterMetaType<MultiCmdExecInfo>("MultiCmdExecInfo");
    connect(m_registry, &MultiComMgr::connectStateChanged, this, &MultiSendMgr::onConnectStateChanged);
    connect(m_registry, &MultiComMgr::sendGcodeDone, this, &MultiSendMgr::onSendGcodeDone);
    QMutexLocker lock(&m_mutex);
    s_reporter = this;
}

MultiSendMgr::~MultiSendMgr()
{
    QMutexLocker lock(&m_mutex);
    // A sender made later, or one that has since begun a send, may have taken over the reports;
    // its registration must stay.
    if (s_reporter == this)
        s_reporter = nullptr;
}

MultiSendMgr* MultiSendMgr::instance()
{
    return Singleton<MultiSendMgr>::instance();
}

bool MultiSendMgr::startUpload(int id)
{
    // The callback's user pointer carries the id itself, not an object, so nothing has to outlive
    // the command; updateCall casts it back.
    auto* cmd = new ComStartPrint(m_filePath, m_fileName, m_startPrint, &MultiSendMgr::updateCall,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    // Entered before the command is queued, because onSendGcodeDone ignores an id that is not
    // running.
    m_running.insert(id);
    if (m_registry->putCmd(id, cmd))
        return true;
    // The printer went away between the check and the queue: its outcome is
    // known now, and its place goes to the next printer.
    m_running.remove(id);
    m_info.failed.insert(id);
    settleProgress(id, false);
    return false;
}

bool MultiSendMgr::sendMultiGcode(const QList<int>& ids, const QString& filePath,
                                  const QString& fileName, bool startPrint)
{
    m_startPrint = startPrint;
    m_filePath = filePath;
    m_fileName = fileName;
    m_info.skipped.clear();
    m_info.succeeded.clear();
    m_info.failed.clear();
    m_info.cancelled.clear();
    {
        QMutexLocker lock(&m_mutex);
        m_id_percent.clear();
        // Counts the requested ids, so two printers of which one is skipped still use the combined
        // percentage.
        m_multiSend = ids.size() > 1;
        s_reporter = this;
    }
    const int machine = machineSource()();
    for (int id : ids) {
        if (m_registry->dat(id).info.machineId != machine) {
            m_info.skipped.insert(id);
            continue;
        }
        bool queued = true;
        if (m_running.size() >= kMaxRunning)
            m_waiting.append(id);
        else
            queued = startUpload(id);
        emit sendPrecentChanged(id, 0, 0.0f);
        if (!queued)
            continue; // already failed: no part of the combined percentage
        // Locked only now: startUpload may call settleProgress, which takes the same non-recursive
        // mutex.
        QMutexLocker lock(&m_mutex);
        if (m_multiSend && !m_id_percent.contains(id))
            m_id_percent.insert(id, 0);
    }
    if (m_running.isEmpty())
        return false;
    emit sendMultiGcodeStart();
    return true;
}

bool MultiSendMgr::sendWaitConnection()
{
    while (!m_waiting.isEmpty()) {
        const int id = m_waiting.takeFirst();
        // The state is looked at again when a place comes free, since the printer may have become
        // busy while waiting.
        if (m_registry->dat(id).status.state != 0) {
            m_info.skipped.insert(id);
            settleProgress(id, false);
            continue;
        }
        if (startUpload(id))
            return true;
    }
    return false;
}

void MultiSendMgr::finishIfIdle()
{
    if (m_running.isEmpty())
        emit sendMultiGcodeDone(m_info);
}

void MultiSendMgr::onSendGcodeDone(int id, ComRet ret)
{
    // A lost connection may have settled this printer already; the first outcome counts and a
    // later one is dropped.
    if (m_running.isEmpty() || !m_running.contains(id))
        return;
    m_running.remove(id);
    if (ret.code == 15)
        m_info.cancelled.insert(id);
    else if (ret.code != 0)
        m_info.failed.insert(id);
    else
        m_info.succeeded.insert(id);
    settleProgress(id, ret.code == 0);
    // The next upload starts before the idle check, or the end would be reported with printers
    // still waiting.
    sendWaitConnection();
    finishIfIdle();
}

void MultiSendMgr::onConnectStateChanged(int id, bool connected)
{
    if (connected || m_running.isEmpty())
        return;
    if (m_running.contains(id)) {
        m_running.remove(id);
        m_info.failed.insert(id);
        settleProgress(id, false);
        sendWaitConnection();
        finishIfIdle();
    } else if (m_waiting.removeOne(id)) {
        m_info.failed.insert(id);
        settleProgress(id, false);
    }
}

void MultiSendMgr::abortMultiSend(int id)
{
    if (id == -1) {
        // The waiting list is emptied first, so the places freed by the aborted uploads are not
        // filled again. Running ids stay in m_running until their outcome arrives.
        for (int waiting : m_waiting)
            settleProgress(waiting, false);
        m_waiting.clear();
        for (int running : m_running)
            m_registry->abortStartPrint(running);
        return;
    }
    if (m_waiting.removeOne(id))
        settleProgress(id, false);
    m_registry->abortStartPrint(id);
}

void MultiSendMgr::updateCall(int percent, float speed, void* user)
{
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(user));
    QMutexLocker lock(&m_mutex);
    if (!s_reporter)
        return;
    if (!m_multiSend) {
        emit s_reporter->sendPrecentChanged(id, percent, speed);
        return;
    }
    // A late report from a printer already taken out must not bring it back into the average.
    if (m_id_percent.contains(id))
        m_id_percent[id] = percent;
    if (m_id_percent.isEmpty())
        return;
    // The combined value goes out under the smallest id still counted, whichever printer reported.
    emit s_reporter->sendPrecentChanged(m_id_percent.firstKey(), combinedPercent(), speed);
}

int MultiSendMgr::combinedPercent()
{
    int sum = 0;
    for (int p : m_id_percent)
        sum += p;
    // Printers at 100, 50 and 0 give 150 / 3 = 50. The zero test also keeps an empty map from
    // dividing by zero.
    return sum == 0 ? 0 : sum / m_id_percent.size();
}

void MultiSendMgr::settleProgress(int id, bool delivered)
{
    QMutexLocker lock(&m_mutex);
    if (!m_multiSend || !m_id_percent.contains(id))
        return;
    // With printers at 100 and 40 the bar shows 70; if the second fails, its entry goes and the
    // bar shows 100.
    if (delivered)
        m_id_percent[id] = 100;
    else
        m_id_percent.remove(id);
    if (!m_id_percent.isEmpty())
        emit sendPrecentChanged(m_id_percent.firstKey(), combinedPercent(), 0.0f);
}
