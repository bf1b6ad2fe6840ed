/*
 * Keeps the chosen USB interface in one atomic pointer, null at first.
 */
#include "PrinterUsb.h"

#include <atomic>

namespace {
std::atomic<com::UsbApi*> g_usb{nullptr};
}

com::UsbApi* printerUsbApi()
{
    return g_usb.load();
}

void setPrinterUsbApi(com::UsbApi* usb)
{
    g_usb.store(usb);
}
