#pragma once
// The printer layer's device services: USB, network and serial listings
// limited to the printer models of the catalogue, the one-line descriptions
// of found printers and the USB firmware update. A process-wide single
// instance; the listings may be called from a scan thread.
#include "FirmwareUpdate.h"
#include "com/ComDevices.h"

#include <QMutex>
#include <QString>

#include <vector>

class ComUtils {
public:
    ComUtils();
    static ComUtils* instance();

    // Each empties the vector and fills it with the printers found whose
    // product id belongs to a catalogue model (serial devices unfiltered).
    // The listings never overlap; a failed listing leaves fewer entries.
    void listDev(std::vector<com::usb_dev>& devices);
    void listDev(std::vector<com::wifi_dev>& devices);
    void listDev(std::vector<com::serial_dev>& devices);

    static bool isValidPid(int pid);
    static QString getDevDescription(const com::usb_dev& device);
    static QString getDevDescription(const com::wifi_dev& device);

    // See updateUsbFirmware.
    int updateFirmware(const QString& file, int productId, FirmwareProgressFn progress, void* user);

private:
    QMutex m_mutex;
};
