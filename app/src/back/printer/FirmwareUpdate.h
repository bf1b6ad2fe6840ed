#pragma once
// Firmware update of the maker's older printers over USB: the file goes to a
// target path that depends on the product id, is checked by its MD5 digest
// and applied by the printer. Shared by the single-printer manager and the
// device utilities.
#include <QString>

#include <functional>
#include <string>

namespace com {
class Com;
}

// The USB vendor ids a firmware update opens printers with. Product id 1 is
// also sold under a second vendor id, which is tried first.
struct UsbVendorIds {
    unsigned short maker = 0;
    unsigned short alternative = 0;
};

// Defaults: the maker's id from the known-device table and the second id.
UsbVendorIds firmwareVendorIds();
void setFirmwareVendorIds(const UsbVendorIds& ids);

// The printer path a product id's firmware goes to ("0:/sys/…" or
// "1:/sys/…"); empty when the product has no firmware update.
QString firmwareTarget(int productId);

// Makes the (unconnected) USB transport for a vendor and product id; tests
// put other transports behind it. An empty function restores the default,
// which goes through the device factory with logging on.
using FirmwareTransportFactory =
    std::function<com::Com*(unsigned short vid, unsigned short pid, const std::string& logDir)>;
void setFirmwareTransportFactory(FirmwareTransportFactory factory);

using FirmwareProgressFn = void (*)(int percent, float kbPerSecond, void* user);

// Connects the USB printer of this product id, uploads the file to its
// target with the digest, has the printer apply it and releases the printer.
// 0 on success; 1 when no printer could be connected, the file cannot be
// read or the product has no target; otherwise the transport's com_errno.
// Blocks the calling thread; progress comes up to 99 during the upload and
// 100 once the printer confirmed.
int updateUsbFirmware(const QString& file, int productId, FirmwareProgressFn progress, void* user);
