/*
 * Turns each printer command into calls on the transport it is handed. exec() blocks until the
 * transport answers and stores the code in the command's own m_ret, where 0 means success. The
 * returned pointer aims into the command, so the record must be read before the command is
 * released. Uploads also report through signals, because whoever queued them does not get the
 * return value.
 */
#include "ComCmd.h"

#include "DataMgr.h"
#include "PrinterRules.h"
#include "TextMgr.h"
#include "com/Com.h"

#include <typeinfo>

namespace {
// Texts of the table shown when a file could not be sent.
constexpr TextId kTextSendFailed = 465;
constexpr TextId kTextNoSpace = 472;
} // namespace

// Lets Qt copy these records into queued signals that cross threads, so it has to run before the
// first such signal is delivered.
void registerComRecordTypes()
{
    qRegisterMetaType<ComRet>("ComRet");
    qRegisterMetaType<ComInfo>("ComInfo");
    qRegisterMetaType<ComStatus>("ComStatus");
    qRegisterMetaType<ComPos>("ComPos");
    qRegisterMetaType<ComPrintInfo>("ComPrintInfo");
    qRegisterMetaType<ComPopup>("ComPopup");
}

// Static, so one value serves every connection; ComMgr::initCom() overwrites it with its own
// m_cmdTimeout on each connection attempt.
int ComCmd::defTimeout = 3000;

// typeid looks at the dynamic class, so two renames with different names still count as
// duplicates.
bool ComCmd::isDup(ComCmd* other)
{
    return typeid(*this) == typeid(*other);
}

// An unknown type gives code 1 although the transport call succeeded. The callers treat that as a
// failed query, so the record is filled in but not published.
ComRet* ComGetInfo::exec(com::Com* com)
{
    std::string type, name, firmware, sn, mac;
    int updateFlag = 0;
    m_ret.code = com->get_machine_info(type, name, firmware, sn, m_ret.x, m_ret.y, m_ret.z,
                                       m_ret.toolCount, mac, updateFlag, m_ret.printerTime, defTimeout);
    if (m_ret.code != 0)
        return &m_ret;
    m_ret.machineId = machineIdOfType(DataMgr::instance()->m_machines, type);
    if (m_ret.machineId == -1)
        m_ret.code = 1; // a printer the program does not know cannot be used
    m_ret.machineType = QString::fromStdString(type);
    m_ret.machineName = QString::fromStdString(name);
    m_ret.firmware = QString::fromStdString(firmware);
    m_ret.serialNumber = QString::fromStdString(sn);
    m_ret.updateFlag = updateFlag == 1;
    return &m_ret;
}

ComRet* ComGetPos::exec(com::Com* com)
{
    m_ret.code = com->get_current_position(m_ret.x, m_ret.y, m_ret.z, m_ret.a, m_ret.b, defTimeout);
    return &m_ret;
}

ComRet* ComGetPrintInfo::exec(com::Com* com)
{
    int done = 0, total = 0;
    m_ret.code = com->get_print_progress(done, total, defTimeout);
    if (m_ret.code == 0)
        m_ret.percent = progressPercent(done, total);
    return &m_ret;
}

// The locals have no starting values, so they may be read only after the code has been checked.
ComRet* ComGetStatus::exec(com::Com* com)
{
    int x, y, z, s, l, j, f;
    std::string status, move, file;
    m_ret.code = com->get_machine_status(x, y, z, status, move, file, s, l, j, f, defTimeout);
    if (m_ret.code != 0)
        return &m_ret;
    m_ret.currentFile = QString::fromStdString(file);
    m_ret.xStop = x == 1;
    m_ret.yStop = y == 1;
    m_ret.zStop = z == 1;
    m_ret.sFlag = s == 1;
    m_ret.state = machineState(status, move);
    return &m_ret;
}

ComRet* ComGetPopup::exec(com::Com* com)
{
    m_ret.code = com->get_popup_info(m_ret.subject, m_ret.percent, defTimeout);
    return &m_ret;
}

ComRet* ComAbortPrint::exec(com::Com* com)
{
    m_ret.code = com->abort_print(defTimeout);
    return &m_ret;
}

ComRet* ComContinuePrint::exec(com::Com* com)
{
    m_ret.code = com->continue_print(defTimeout);
    return &m_ret;
}

ComRet* ComPausePrint::exec(com::Com* com)
{
    m_ret.code = com->pause_print(defTimeout);
    return &m_ret;
}

ComRet* ComStopJog::exec(com::Com* com)
{
    m_ret.code = com->stop_jog(defTimeout);
    return &m_ret;
}

ComRet* ComRename::exec(com::Com* com)
{
    m_ret.code = com->set_printer_name(m_name, m_timeout);
    return &m_ret;
}

ComRet* ComClosePopup::exec(com::Com* com)
{
    m_ret.code = com->close_popup_info(m_subject, m_answer, m_timeout);
    return &m_ret;
}

// Reopens the same transport object in place, so pointers held to it stay valid.
ComRet* ComReconnect::exec(com::Com* com)
{
    com->disconnect();
    m_ret.code = com->connect(m_timeout, true, false);
    return &m_ret;
}

ComStartPrint::ComStartPrint(const QString& localFile, const QString& fileName, bool startPrint,
                             ProgressFn progress, void* user)
    : m_localFile(localFile), m_fileName(fileName), m_startPrint(startPrint), m_progress(progress),
      m_user(user)
{
}

// m_executed is also still false when exec() was left by an exception, so that case reports an
// error here too. The QObject base is intact at this point, so connected slots still receive the
// signals.
ComStartPrint::~ComStartPrint()
{
    if (!m_executed) {
        // Whoever waits for this upload must learn that it never ran.
        emit execErrored(TextMgr::text(kTextSendFailed));
        emit execStoped();
    }
}

// Code 15 is an abort, 16 has its own text, and other non-zero codes share the general one. For
// example, 16 gives execStarted, execErrored with the kTextNoSpace text, then execStoped.
ComRet* ComStartPrint::exec(com::Com* com)
{
    emit execStarted();
    const std::string local = m_localFile.toStdString();
    const std::string name = m_fileName.toStdString();
    m_ret.code = m_startPrint ? com->send_print(local, name, m_progress, m_user, "", 10000)
                              : com->send_file(local, name, m_progress, m_user, "", 10000);
    if (m_ret.code == 16)
        emit execErrored(TextMgr::text(kTextNoSpace));
    else if (m_ret.code == 15)
        emit execAborted();
    else if (m_ret.code != 0)
        emit execErrored(TextMgr::text(kTextSendFailed));
    // Set before execStoped, so a slot that runs directly sees executed() as true.
    m_executed = true;
    emit execStoped();
    return &m_ret;
}
