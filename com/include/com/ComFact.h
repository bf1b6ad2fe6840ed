#pragma once
// Finds printers (USB bus, local networks, serial devices) and makes the
// transport for one. Holds no state of its own.
#include "com/Com.h"
#include "com/ComDevices.h"

#include <string>
#include <vector>

namespace com {

class UsbApi;

class ComFact {
public:
    // `usb` defaults to the process's libusb; tests pass a scripted bus.
    explicit ComFact(UsbApi* usb = nullptr);
    ~ComFact();

    // Supported printers on the USB bus. 3: libusb cannot start; 4: no
    // device list; 8: a descriptor could not be read (the walk stops);
    // 5: a supported printer could not be opened. What was found stays.
    int list_dev(std::vector<usb_dev>& devices);
    // Printers answering a discovery request on the local IPv4 networks,
    // 500 ms after the requests went out. 1: a socket could not be set up.
    int list_dev(std::vector<wifi_dev>& devices);
    // Serial printers under /dev ("ttyACM*", the modem-class devices).
    int list_dev(std::vector<serial_dev>& devices);
    // The same in another folder.
    int list_dev(std::vector<serial_dev>& devices, const std::string& folder);

    // New transports, not connected; the caller owns them. Constructor
    // exceptions pass through.
    Com* create_com(const usb_dev& device, std::string logFolder, bool logging);
    Com* create_com(unsigned short vid, unsigned short pid, std::string logFolder, bool logging);
    Com* create_com(const std::string& address, unsigned short port, std::string logFolder,
                    bool logging);
    Com* create_com(const serial_dev& device, std::string logFolder, bool logging);

    // Discovery on the wire.
    static constexpr const char* kMulticastGroup = "225.0.0.9";
    static constexpr unsigned short kMulticastPort = 19000;
    static constexpr unsigned short kBroadcastPort = 48899;
    static constexpr unsigned short kFirstLocalPort = 18000; // 2 per network
    static constexpr int kAnswerSize = 140;
    static constexpr int kDiscoveryWaitMs = 500;
    // Name prefix of serial printers under /dev on this system.
    static constexpr const char* kSerialPrefix = "ttyACM";

private:
    UsbApi* m_usb;
};

} // namespace com
