/*
 * Finds printers over USB, the local network and serial ports, and makes the Com object that talks
 * to a chosen one. The list_dev overloads fill a vector with fixed-size records; create_com takes
 * such a record, or plain ids or an address, and returns a new object that the caller must delete.
 * USB listing opens and closes its library session within the call. Network discovery depends on
 * its order: choose interfaces, send requests from bound sockets, wait once, then drain the
 * answers.
 */
#include "com/ComFact.h"
#include "com/ComSerial.h"
#include "com/ComUsb.h"
#include "com/ComWifi.h"
#include "com/UsbApi.h"
#include "UploadProgress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace com {

namespace {

std::string dotted(in_addr a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

void printInterface(const interface& i)
{
    std::printf("name: %s\nip: %s\nbroadcast: %s\nsubnet: %s\nnetmask: %s\n\n", i.name.c_str(),
                i.ip.c_str(), i.broadcast.c_str(), i.subnet.c_str(), i.netmask.c_str());
}

// The bytes widen to int before the shift, so the high one is kept: 0x1F, 0x90 gives 0x1F90, or
// 8080.
unsigned short bigEndian16(const unsigned char* p)
{
    return static_cast<unsigned short>(p[0] << 8 | p[1]);
}

// Reads one string descriptor into a 132-byte field: at most 128 bytes with
// the terminating zero; empty when it cannot be read. Gives libusb's result.
int readString(UsbApi& usb, UsbApi::Handle h, std::uint8_t index, char* field)
{
    std::memset(field, 0, 132);
    const int n = usb.stringAscii(h, index, reinterpret_cast<unsigned char*>(field), 128);
    if (n < 0)
        std::memset(field, 0, 132);
    // Index 127 is the last byte offered to the call, so the text ends there even if all 128 were
    // filled.
    field[127] = '\0';
    return n;
}

// Owns the discovery sockets and closes them on every way out of list_dev, early error returns
// included. Must not be copied, as both copies would close the same descriptors.
struct Sockets {
    std::vector<int> multicast;
    std::vector<int> broadcast;
    ~Sockets()
    {
        for (int fd : multicast)
            ::close(fd);
        for (int fd : broadcast)
            ::close(fd);
    }
};

// The socket is non-blocking so that the later read loop stops at an empty queue instead of
// hanging. Gives -1 on failure with nothing left open; otherwise the caller owns the descriptor.
int boundSocket(in_addr address, unsigned short port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The request carries the sender's own address and port: four address bytes, the port with its
// high byte first, then two zero bytes. Port 18000 (0x4650) goes out as 0x46, 0x50.
void sendRequest(int fd, in_addr from, unsigned short port, in_addr to, unsigned short toPort)
{
    unsigned char request[8] = {};
    std::memcpy(request, &from.s_addr, 4); // already network order
    request[4] = static_cast<unsigned char>(port >> 8);
    request[5] = static_cast<unsigned char>(port & 0xff);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr = to;
    dest.sin_port = htons(toPort);
    ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
}

} // namespace

// Null selects systemUsb(). The pointer is also handed to each ComUsb made here, so an object
// passed in must outlive the factory.
ComFact::ComFact(UsbApi* usb) : m_usb(usb ? usb : &systemUsb()) {}

ComFact::~ComFact() = default;

// A result other than COM_OK can come with usable records: one device that cannot be opened is
// skipped and the rest are still listed. With several failures the last one decides the result.
int ComFact::list_dev(std::vector<usb_dev>& devices)
{
    UsbApi& usb = *m_usb;
    if (usb.init() != 0)
        return COM_INIT_LIB;
    std::vector<UsbApi::Device> list;
    void* token = nullptr;
    if (usb.getDeviceList(list, token) < 0) {
        usb.freeDeviceList(token);
        usb.exit();
        return COM_LIST_DEVICES;
    }
    // Cleared only once the list is there, so after COM_INIT_LIB or COM_LIST_DEVICES the caller's
    // vector is unchanged.
    devices.clear();
    int result = COM_OK;
    for (UsbApi::Device device : list) {
        usb_dev record;
        std::memset(&record, 0, sizeof record);
        record.bus = usb.busNumber(device);
        record.address = usb.deviceAddress(device);
        UsbDescriptor d;
        if (usb.getDescriptor(device, d) < 0) {
            std::fprintf(stderr, "libusb_get_device_descriptor fail\n");
            result = COM_ACCESS;
            break;
        }
        // Filtering before the open means that devices outside the table are never opened and
        // cannot cause a COM_CONNECT result.
        if (!get_dev_info(d.vid, d.pid))
            continue;
        record.vid = d.vid;
        record.pid = d.pid;
        UsbApi::Handle h = nullptr;
        const int rc = usb.open(device, h);
        if (rc != 0) {
            std::fprintf(stderr, "libusb_open_device_with_vid_pid %X:%X failed: %s\n", d.vid, d.pid,
                         usb.errorText(rc));
            result = COM_CONNECT;
            continue;
        }
        // A string that cannot be read leaves its field empty; the device is still listed and the
        // result does not change.
        int s;
        if ((s = readString(usb, h, d.manufacturerIndex, record.manufacturer)) < 0)
            std::fprintf(stderr, "libusb_get_string_descriptor_ascii manufacturer error: %s\n",
                         usb.errorText(s));
        if ((s = readString(usb, h, d.productIndex, record.product)) < 0)
            std::fprintf(stderr, "libusb_get_string_descriptor_ascii  product error: %s\n",
                         usb.errorText(s));
        if ((s = readString(usb, h, d.serialIndex, record.serial)) < 0)
            std::fprintf(stderr, "libusb_get_string_descriptor_ascii serial error: %s\n",
                         usb.errorText(s));
        usb.close(h);
        devices.push_back(record);
    }
    usb.freeDeviceList(token);
    usb.exit();
    return result;
}

// No answer at all gives COM_OK and an empty vector. COM_UNKNOWN means that a socket could not be
// set up; the call then ends before any answer is read.
int ComFact::list_dev(std::vector<wifi_dev>& devices)
{
    devices.clear();
    std::vector<interface> found;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        std::printf("getifaddrs failed: %s\n", std::strerror(errno));
        all = nullptr;
    }
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        // An entry may have no address or netmask, and both are dereferenced below.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
            continue;
        const in_addr address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        const in_addr mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr;
        in_addr subnet, broadcast;
        // Both are bitwise on network-order values, so no byte swapping is needed. With last
        // address byte 23 and last mask byte 0, the subnet ends in 0 and the broadcast address in
        // 255.
        subnet.s_addr = address.s_addr & mask.s_addr;
        broadcast.s_addr = address.s_addr | ~mask.s_addr;
        interface rec{i->ifa_name, dotted(address), dotted(mask), dotted(subnet), dotted(broadcast)};
        printInterface(rec);
        found.push_back(rec);
    }
    if (all)
        ::freeifaddrs(all);

    // One interface per network, the first met; networks in text order.
    std::map<std::string, interface> kept;
    for (const interface& i : found)
        kept.emplace(i.subnet, i);

    Sockets sockets;
    in_addr group;
    ::inet_pton(AF_INET, kMulticastGroup, &group);
    int k = 0;
    for (const auto& entry : kept) {
        const interface& i = entry.second;
        // Each network takes two neighbouring ports, the even offset for multicast and the odd one
        // for broadcast: the first network gets kFirstLocalPort + 0 and + 1, the second + 2 and +
        // 3.
        const unsigned short port = static_cast<unsigned short>(kFirstLocalPort + 2 * k++);
        printInterface(i);
        in_addr address, broadcast;
        ::inet_pton(AF_INET, i.ip.c_str(), &address);
        ::inet_pton(AF_INET, i.broadcast.c_str(), &broadcast);

        const int m = boundSocket(address, port);
        if (m < 0)
            return COM_UNKNOWN;
        sockets.multicast.push_back(m);
        sendRequest(m, address, port, group, kMulticastPort);

        const int b = boundSocket(address, static_cast<unsigned short>(port + 1));
        if (b < 0)
            return COM_UNKNOWN;
        sockets.broadcast.push_back(b);
        int on = 1;
        // Without this option the system refuses to send to a broadcast address.
        if (::setsockopt(b, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            std::printf("setsockopt SO_BROADCAST error\n");
            return COM_UNKNOWN;
        }
        sendRequest(b, address, static_cast<unsigned short>(port + 1), broadcast, kBroadcastPort);
    }
    std::fflush(stdout);
    // One wait serves all sockets; answers queue up in them meanwhile. An answer that arrives
    // after its socket has been drained is missed.
    sleepMs(kDiscoveryWaitMs);

    // A printer can answer both requests, so answers are told apart by sender address. Multicast
    // sockets are drained first, which means that a printer heard both ways is reported from its
    // multicast answer.
    std::set<std::string> seen;
    std::vector<int> order = sockets.multicast;
    order.insert(order.end(), sockets.broadcast.begin(), sockets.broadcast.end());
    for (int fd : order) {
        for (;;) {
            unsigned char answer[kAnswerSize];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(fd, answer, sizeof answer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            // An interrupted call is tried again; any other error, including the one for an empty
            // queue, moves on to the next socket.
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // A shorter datagram is no answer of a printer: its fields would
            // be whatever the buffer held before.
            if (n < kAnswerSize)
                continue;
            const std::string ip = dotted(from.sin_addr);
            if (!seen.insert(ip).second)
                continue;
            wifi_dev dev;
            std::memset(&dev, 0, sizeof dev);
            // At most 127 characters, also when the printer sends no zero.
            std::memcpy(dev.name, answer, sizeof dev.name - 1);
            std::snprintf(dev.ip, sizeof dev.ip, "%s", ip.c_str());
            // The four numbers follow the name area at offsets 132 to 139, high byte first. The
            // length check above guarantees that these bytes were received, provided kAnswerSize
            // is at least 140.
            dev.port = bigEndian16(answer + 132);
            dev.vid = bigEndian16(answer + 134);
            dev.pid = bigEndian16(answer + 136);
            dev.extra = bigEndian16(answer + 138);
            devices.push_back(dev);
        }
    }
    return COM_OK;
}

int ComFact::list_dev(std::vector<serial_dev>& devices)
{
    return list_dev(devices, "/dev");
}

// Lists the character devices in the folder whose names begin with kSerialPrefix, in the order
// readdir gives them. Ports are not opened, so a listed one may still fail to connect.
int ComFact::list_dev(std::vector<serial_dev>& devices, const std::string& folder)
{
    devices.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return COM_UNKNOWN;
    const size_t prefix = std::strlen(kSerialPrefix);
    while (dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kSerialPrefix, prefix) != 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        bool character = entry->d_type == DT_CHR;
        // The directory entry does not settle the type for a link or on file systems that report
        // none, so stat decides. It follows links, and a dangling one fails and is skipped.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            character = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
        }
        if (!character)
            continue;
        serial_dev dev;
        std::memset(&dev, 0, sizeof dev);
        if (std::snprintf(dev.path, sizeof dev.path, "%s", path.c_str()) >= int(sizeof dev.path))
            continue; // a path that does not fit would name another device
        devices.push_back(dev);
    }
    ::closedir(dir);
    return COM_OK;
}

Com* ComFact::create_com(const usb_dev& device, std::string logFolder, bool logging)
{
    // One byte longer than the field and zeroed, so the text is terminated even when the serial
    // fills the whole field.
    char serial[sizeof device.serial + 1] = {};
    std::memcpy(serial, device.serial, sizeof device.serial);
    return new ComUsb(serial, device.vid, device.pid, std::move(logFolder), logging, m_usb);
}

Com* ComFact::create_com(unsigned short vid, unsigned short pid, std::string logFolder, bool logging)
{
    return new ComUsb(vid, pid, std::move(logFolder), logging, m_usb);
}

Com* ComFact::create_com(const std::string& address, unsigned short port, std::string logFolder,
                         bool logging)
{
    return new ComWifi(address, port, std::move(logFolder), logging);
}

Com* ComFact::create_com(const serial_dev& device, std::string logFolder, bool logging)
{
    // The extra zero byte ends the path even if a caller's record has no terminator.
    char path[sizeof device.path + 1] = {};
    std::memcpy(path, device.path, sizeof device.path);
    return new ComSerial(path, logFolder, logging);
}

} // namespace com
