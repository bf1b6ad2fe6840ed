/*
 * Updates a USB printer's firmware in one blocking call: it connects, computes the file's digest,
 * uploads the file and has the printer apply it. The product id selects a target path from a
 * table, and the start of that path decides between the transport's own update command and the
 * sequence written out here. The vendor ids and the transport factory are shared settings behind
 * one mutex; they are copied out first, so the lock is not held while a printer is opened or
 * written to.
 */
#include "FirmwareUpdate.h"

#include "ComCmd.h"
#include "PathMgr.h"
#include "PrinterUsb.h"
#include "com/Com.h"
#include "com/ComDevices.h"
#include "com/ComFact.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>

#include <exception>
#include <memory>

namespace {

struct Target {
    int pid;
    const char* path;
};

// A product id without a row has no update. The two rows on drive 1 take the route through
// sendToFullPath.
const Target kTargets[] = {
    {1, "0:/sys/varnel.bin"},       {2, "0:/sys/tosk.bin"},      {3, "0:/sys/pellow.bin"},
    {4, "0:/sys/pellow2.bin"},      {5, "0:/sys/marrick.bin"},   {6, "0:/sys/marrick2.bin"},
    {7, "0:/sys/toskPlus.bin"},     {9, "0:/sys/pellow2s.bin"},  {10, "0:/sys/varnelx.bin"},
    {14, "1:/sys/fennickp.bin"},    {17, "1:/sys/qx2.bin"},      {231, "0:/sys/fennickm.bin"},
    {238, "0:/sys/toskBrantmoor.bin"},
};

constexpr const char* kSystemFolder = "0:/sys/";
constexpr int kConnectTimeoutMs = 3000;
constexpr int kUploadTimeoutMs = 10000;

// The second vendor id of product 1.
constexpr unsigned short kAlternativeVid = 0x3185;

QMutex g_mutex;
UsbVendorIds g_ids{com::bv_device_list[0].vid, kAlternativeVid};
FirmwareTransportFactory g_factory;

com::Com* defaultTransport(unsigned short vid, unsigned short pid, const std::string& logDir)
{
    com::ComFact fact(printerUsbApi());
    return fact.create_com(vid, pid, logDir, true);
}

// A transport for the ids, connected; null when it cannot be made or
// connected. A transport that cannot even be built (libusb does not start)
// counts as no printer.
std::unique_ptr<com::Com> openPrinter(unsigned short vid, unsigned short pid, const std::string& logDir)
{
    FirmwareTransportFactory factory;
    {
        // The factory runs on a copy, outside the lock. The mutex is not recursive, so a factory
        // that called one of the setters here would otherwise deadlock.
        QMutexLocker lock(&g_mutex);
        factory = g_factory;
    }
    std::unique_ptr<com::Com> com;
    try {
        com.reset(factory ? factory(vid, pid, logDir) : defaultTransport(vid, pid, logDir));
    } catch (const std::exception&) {
        return nullptr;
    }
    // A transport that fails to connect is deleted here, so callers need to test just the pointer.
    if (com && com->connect(kConnectTimeoutMs, true, false) != 0)
        com.reset();
    return com;
}

int readLine(com::Com& com, std::string& line)
{
    char buf[com::Com::kCommandLineMax + 1];
    int len = 0;
    const int rc = com.com_readline(buf, int(sizeof buf), len, kUploadTimeoutMs);
    // On failure the line is left empty, so a partly received reply is not handed on as text.
    line.assign(buf, rc == 0 ? size_t(len) : 0);
    return rc;
}

// The firmware sequence for a target outside the system folder of drive 0,
// which the transport's own command would put behind "0:/sys/": the same
// upload with the digest, then "~M600" answered "succeed" and "ok".
int sendToFullPath(com::Com& com, const std::string& local, const std::string& target,
                   FirmwareProgressFn progress, void* user, const std::string& md5)
{
    int rc = com.com_send_file(local, target, progress, user, 99, md5, kUploadTimeoutMs);
    if (rc != 0)
        return rc;
    int written = 0;
    // The 7 is the length of the command: five characters plus carriage return and line feed.
    if ((rc = com.com_write("~M600\r\n", 7, written, kUploadTimeoutMs)) != 0)
        return rc;
    // The replies must arrive in this order and match as whole lines. An "ok" where "succeed" is
    // due ends the update with COM_CMD_FAILED.
    const char* expected[] = {"CMD M600 Received.", "succeed", "ok"};
    for (const char* want : expected) {
        std::string line;
        if ((rc = readLine(com, line)) != 0)
            return rc;
        if (line != want) {
            com.com_clear_buffer(100);
            return com::COM_CMD_FAILED;
        }
    }
    if (progress)
        progress(100, 0.0f, user);
    return 0;
}

} // namespace

UsbVendorIds firmwareVendorIds()
{
    QMutexLocker lock(&g_mutex);
    return g_ids;
}

void setFirmwareVendorIds(const UsbVendorIds& ids)
{
    QMutexLocker lock(&g_mutex);
    g_ids = ids;
}

QString firmwareTarget(int productId)
{
    for (const Target& t : kTargets)
        if (t.pid == productId)
            return QString::fromLatin1(t.path);
    return {};
}

void setFirmwareTransportFactory(FirmwareTransportFactory factory)
{
    QMutexLocker lock(&g_mutex);
    g_factory = std::move(factory);
}

int updateUsbFirmware(const QString& file, int productId, FirmwareProgressFn progress, void* user)
{
    // The id must fit 16 bits, or the cast below would cut it: 65537 would become 1 and address
    // another product.
    if (productId <= 0 || productId > 0xffff)
        return 1;
    const std::string logDir = PathMgr::instance()->m_userDir.toStdString();
    ComCmd::defTimeout = 3000;
    const UsbVendorIds ids = firmwareVendorIds();
    const auto pid = static_cast<unsigned short>(productId);
    std::unique_ptr<com::Com> com;
    // An alternative id of 0 skips this attempt. If the attempt fails, com stays null and the
    // maker's id is tried next.
    if (productId == 1 && ids.alternative != 0)
        com = openPrinter(ids.alternative, pid, logDir);
    if (!com)
        com = openPrinter(ids.maker, pid, logDir);
    if (!com)
        return 1;

    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 1; // the transport's destructor releases the printer
    // The digest needs the whole content in memory. The upload gets the path, not these bytes, so
    // the file must stay unchanged until it ends.
    const std::string md5 = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
    f.close();

    // Stays 1 when the product has no target path.
    int rc = 1;
    const QString target = firmwareTarget(productId);
    if (!target.isEmpty()) {
        const std::string local = file.toUtf8().toStdString();
        // The transport's command adds the folder itself, so the seven characters of "0:/sys/" are
        // cut off: "0:/sys/tosk.bin" is passed as "tosk.bin".
        if (target.startsWith(QLatin1String(kSystemFolder)))
            rc = com->update_firmware(local, target.mid(int(qstrlen(kSystemFolder))).toStdString(), progress, user,
                                      md5, kUploadTimeoutMs);
        else
            rc = sendToFullPath(*com, local, target.toStdString(), progress, user, md5);
    }
    com->disconnect();
    return rc;
}
