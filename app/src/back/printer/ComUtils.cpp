/*
 * Runs device listings through a factory built for the call and keeps the USB and network printers
 * whose product id belongs to a catalogue model; serial devices pass unfiltered. One mutex spans
 * the three listings, so a second caller waits for the running scan. The descriptions and the
 * firmware update take no lock.
 */
#include "ComUtils.h"

#include "DataMgr.h"
#include "PrinterUsb.h"
#include "Singleton.h"
#include "com/ComFact.h"

#include <QByteArray>

namespace {

// A fixed-size text field, which need not be zero-terminated when full.
template <size_t N>
QString latin1(const char (&field)[N])
{
    // Stops at the first zero byte or at N: an 8-byte field holding "ABC" gives 3 characters, a
    // full one gives 8.
    return QString::fromLatin1(field, int(qstrnlen(field, N)));
}

} // namespace

ComUtils::ComUtils()
{
    // The catalogue is read by the scan thread; make it on the creating one.
    DataMgr::instance();
}

ComUtils* ComUtils::instance()
{
    return Singleton<ComUtils>::instance();
}

void ComUtils::listDev(std::vector<com::usb_dev>& devices)
{
    QMutexLocker lock(&m_mutex);
    std::vector<com::usb_dev> found;
    com::ComFact(printerUsbApi()).list_dev(found);
    // Emptied after the scan, so the caller's old entries stay until the new ones are known.
    devices.clear();
    for (const com::usb_dev& d : found)
        if (isValidPid(d.pid))
            devices.push_back(d);
}

void ComUtils::listDev(std::vector<com::wifi_dev>& devices)
{
    QMutexLocker lock(&m_mutex);
    std::vector<com::wifi_dev> found;
    com::ComFact(printerUsbApi()).list_dev(found);
    devices.clear();
    for (const com::wifi_dev& d : found)
        if (isValidPid(d.pid))
            devices.push_back(d);
}

void ComUtils::listDev(std::vector<com::serial_dev>& devices)
{
    QMutexLocker lock(&m_mutex);
    com::ComFact(printerUsbApi()).list_dev(devices);
}

bool ComUtils::isValidPid(int pid)
{
    for (const DatMachine& m : DataMgr::instance()->m_machines)
        if (m.pid == pid)
            return true;
    return false;
}

QString ComUtils::getDevDescription(const com::usb_dev& device)
{
    return QStringLiteral("USB: %1").arg(latin1(device.product));
}

QString ComUtils::getDevDescription(const com::wifi_dev& device)
{
    const QString name = latin1(device.name);
    const QString ip = latin1(device.ip);
    const QString port = QString::number(device.port);
    if (name.isEmpty())
        return QStringLiteral("IP: %1:%2").arg(ip, port);
    // The multi-argument form fills the places in one pass, so a "%2" inside a printer's name
    // stays plain text.
    return QStringLiteral("%1 - IP: %2:%3").arg(name, ip, port);
}

int ComUtils::updateFirmware(const QString& file, int productId, FirmwareProgressFn progress, void* user)
{
    return updateUsbFirmware(file, productId, progress, user);
}
