#pragma once
// Plain records of printers found on the USB bus, on the network and as
// serial devices, and the table of USB printers this program supports.
// Fixed sizes, copied by value; text fields are zero-terminated and
// zero-filled beyond the text.
#include <cstdint>
#include <string>

namespace com {

struct usb_dev {
    std::uint8_t bus;
    std::uint8_t address;
    char manufacturer[132];
    char product[132];
    char serial[132];
    std::uint16_t vid;
    std::uint16_t pid;
};

struct wifi_dev {
    char name[128];
    char ip[16];
    std::uint16_t port;
    std::uint16_t vid;
    std::uint16_t pid;
    std::uint16_t extra; // carried, not interpreted
};

struct serial_dev {
    char path[132];
};

// One IPv4 network interface, addresses as dotted text.
struct interface {
    std::string name;
    std::string ip;
    std::string netmask;
    std::string subnet;    // address AND netmask
    std::string broadcast; // address OR inverted netmask
};

struct dev_info {
    char manufacturer[132];
    char product[264];
    std::uint16_t vid;
    std::uint16_t pid;
};

constexpr int kDeviceListRows = 20;
// Supported USB printers; rows after the last filled one are zero.
extern const dev_info bv_device_list[kDeviceListRows];

// The first row with both ids; null when there is none.
const dev_info* get_dev_info(unsigned short vid, unsigned short pid);

} // namespace com
