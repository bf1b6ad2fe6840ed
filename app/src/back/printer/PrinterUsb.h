#pragma once
// Which libusb the printer layer's device listings and USB transports use:
// the process's own unless tests put a scripted bus behind it.
namespace com {
class UsbApi;
}

// Null means the process's libusb.
com::UsbApi* printerUsbApi();
void setPrinterUsbApi(com::UsbApi* usb);
