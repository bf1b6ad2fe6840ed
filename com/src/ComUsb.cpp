/*
 * Drives a printer over USB bulk transfers through a UsbApi, with an endpoint pair for commands
 * and replies and a separate one for file data. Construction starts the USB library and
 * destruction shuts it down; in between, connect() opens and claims the device, picks the
 * endpoints from its product id and can take control with an M601 exchange. m_handle is the shared
 * state, and while it is null the read and write calls return COM_UNKNOWN. Held reply bytes are
 * dropped when a connection starts or ends.
 */
#include "com/ComUsb.h"
#include "com/ComDevices.h"
#include "com/FileHandle.h"
#include "UploadProgress.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace com {

namespace {

// Bit 7 of a USB endpoint address marks the device-to-host direction, so 0x81 is endpoint 1 as
// read by the host.
constexpr unsigned char kCommandIn = 0x81;

// Printers of these product ids take commands on 0x02 and data on 0x04.
bool usesSecondEndpoints(std::uint16_t pid)
{
    switch (pid) {
    case 4: case 6: case 7: case 9: case 12: case 238:
        return true;
    default:
        return false;
    }
}

} // namespace

ComUsb::ComUsb(const char* serial, std::string logFolder, bool logging, UsbApi* usb)
    : Com(std::move(logFolder), logging), m_usb(usb ? usb : &systemUsb())
{
    // Checked before initUsb(): a constructor that throws does not run ~ComUsb(), so exit() is not
    // called for a library this object has not started.
    if (!serial)
        throw std::runtime_error("not specify serial");
    // snprintf cuts a serial that does not fit and still terminates it. A non-empty m_serial makes
    // connect() search by serial.
    std::snprintf(m_serial, sizeof m_serial, "%s", serial);
    initUsb();
}

ComUsb::ComUsb(unsigned short vid, unsigned short pid, std::string logFolder, bool logging,
               UsbApi* usb)
    : Com(std::move(logFolder), logging), m_usb(usb ? usb : &systemUsb()), m_vid(vid), m_pid(pid)
{
    if (vid == 0 || pid == 0)
        throw std::runtime_error("not specify vid or pid");
    initUsb();
}

ComUsb::ComUsb(const char* serial, unsigned short vid, unsigned short pid, std::string logFolder,
               bool logging, UsbApi* usb)
    : Com(std::move(logFolder), logging), m_usb(usb ? usb : &systemUsb()), m_vid(vid), m_pid(pid)
{
    if (!serial || vid == 0 || pid == 0)
        throw std::runtime_error("not specify vid, pid or serial");
    std::snprintf(m_serial, sizeof m_serial, "%s", serial);
    initUsb();
}

void ComUsb::initUsb()
{
    if (m_usb->init() != 0)
        throw std::runtime_error("init libusb failed");
}

ComUsb::~ComUsb()
{
    // The handle belongs to the library, so the device is released before exit().
    disconnect();
    m_usb->exit();
}

// Leaves the first device whose serial equals m_serial open in handle and reports its pid; both
// are written on success only. A device that cannot be opened is skipped, a descriptor that cannot
// be read ends the search with COM_ACCESS, and no match gives COM_DISCONNECTED.
int ComUsb::openBySerial(UsbApi::Handle& handle, std::uint16_t& pid)
{
    std::vector<UsbApi::Device> devices;
    void* list = nullptr;
    if (m_usb->getDeviceList(devices, list) < 0) {
        m_usb->freeDeviceList(list);
        return COM_LIST_DEVICES;
    }
    int rc = COM_DISCONNECTED;
    for (UsbApi::Device device : devices) {
        UsbDescriptor d;
        if (m_usb->getDescriptor(device, d) < 0) {
            rc = COM_ACCESS;
            break;
        }
        // The ids are filtered first because reading the serial needs an opened device. A zero
        // m_vid or m_pid sets no condition on that id.
        if (!get_dev_info(d.vid, d.pid) || (m_vid && d.vid != m_vid) || (m_pid && d.pid != m_pid))
            continue;
        UsbApi::Handle h = nullptr;
        const int openRc = m_usb->open(device, h);
        if (openRc != 0) {
            std::fprintf(stderr, "libusb_open_device_with_vid_pid %X:%X failed: %s\n", d.vid, d.pid,
                         m_usb->errorText(openRc));
            continue;
        }
        unsigned char text[128] = {};
        const int n = m_usb->stringAscii(h, d.serialIndex, text, sizeof text);
        if (n < 1 || std::strcmp(reinterpret_cast<char*>(text), m_serial) != 0) {
            m_usb->close(h);
            continue;
        }
        handle = h;
        pid = d.pid;
        rc = COM_OK;
        break;
    }
    m_usb->freeDeviceList(list);
    return rc;
}

int ComUsb::connect(int timeout, bool takeControl, bool)
{
    disconnect();
    UsbApi::Handle handle = nullptr;
    // A search by serial replaces this with the pid of the device found, which then selects the
    // endpoints.
    std::uint16_t pid = m_pid;
    if (m_serial[0]) {
        int rc = openBySerial(handle, pid);
        if (rc != COM_OK)
            return rc;
    } else {
        if (m_vid == 0 || m_pid == 0 || !get_dev_info(m_vid, m_pid))
            return COM_DISCONNECTED;
        handle = m_usb->openVidPid(m_vid, m_pid);
        if (!handle)
            return COM_CONNECT;
    }
    // Detaching the kernel's driver only helps when it is switched on
    // before the claim, which fails while a driver holds the interface.
    m_usb->setAutoDetachKernelDriver(handle, 1);
    if (m_usb->claimInterface(handle, 0) != 0) {
        m_usb->close(handle);
        return COM_CONNECT;
    }
    // Stored after the claim succeeded, so disconnect() does not release an interface that was not
    // claimed. From here on a failed handshake leaves the device open until the next disconnect()
    // or connect().
    m_handle = handle;
    m_cmdIn = kCommandIn;
    m_cmdOut = usesSecondEndpoints(pid) ? 0x02 : 0x01;
    m_dataOut = usesSecondEndpoints(pid) ? 0x04 : 0x03;
    dropReceived();
    if (!takeControl)
        return COM_OK;

    int written = 0;
    int rc = com_write("~M601 S0\r\n", 10, written, timeout);
    if (rc != COM_OK)
        return rc;
    std::string line;
    if ((rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    if (line != "CMD M601 Received.")
        return discardAndFail();
    if ((rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    // The printer answers in three lines: the echo of the command, this verdict, then "ok". After
    // another verdict the remaining input is discarded so that it is not read as the answer to a
    // later command.
    if (line != "Control Success.") {
        com_clear_buffer(1000);
        return line == "Control failed." ? COM_CONTROL_REFUSED : COM_CMD_FAILED;
    }
    return readOk(timeout);
}

// Sends the release command even if control was not taken. A failed write or an unexpected reply
// just ends the exchange; the device is closed and COM_OK returned regardless.
int ComUsb::disconnect()
{
    if (!m_handle)
        return COM_OK;
    int written = 0;
    if (com_write("~M602\r\n", 7, written, 1000) == COM_OK) {
        for (const char* expect : {"CMD M602 Received.", "Control Release.", "ok"}) {
            std::string line;
            if (readReplyLine(line, 1000) != COM_OK)
                break;
            if (line != expect) {
                com_clear_buffer(1000);
                break;
            }
        }
    }
    m_usb->releaseInterface(m_handle, 0);
    m_usb->close(m_handle);
    m_handle = nullptr;
    m_cmdIn = m_cmdOut = m_dataOut = 0;
    dropReceived();
    return COM_OK;
}

int ComUsb::get_com_stat()
{
    return m_handle ? 0 : 1;
}

// Needs an open m_handle. With overflowIs12 false an overflow falls through to the general branch,
// so line reads and buffer clearing report it as COM_UNKNOWN.
int ComUsb::transferError(int rc, unsigned char endpoint, const char* prefix, bool overflowIs12)
{
    switch (rc) {
    case UsbApi::ErrorPipe:
        logf(prefix, "%s: device has halted");
        // A halted endpoint refuses transfers until the halt is cleared, so this must happen
        // before a caller can try again.
        m_usb->clearHalt(m_handle, endpoint);
        return COM_EP_HALTED;
    case UsbApi::ErrorOverflow:
        if (overflowIs12) {
            logf(prefix, "%s: device buffer overflow");
            return COM_OVERFLOW;
        }
        break;
    case UsbApi::ErrorTimeout:
        logf(prefix, "%s: timeout");
        return COM_TIMEOUT;
    case UsbApi::ErrorNoDevice:
        logf(prefix, "%s: no device");
        return COM_DISCONNECTED;
    default:
        break;
    }
    const std::string code = std::to_string(rc);
    logf(prefix, "%s: other error, error code: %s", code.c_str());
    return COM_UNKNOWN;
}

// Makes one transfer without a retry: COM_OK can come with written below len, and after an error
// written stays 0. A timeout of zero or less is passed as 0, which libusb takes as no limit.
int ComUsb::com_write(const char* data, int len, int& written, int timeout)
{
    static const char* prefix = "com_write: ";
    written = 0;
    if (!m_handle)
        return COM_UNKNOWN;
    int n = 0;
    const int rc = m_usb->bulkTransfer(m_handle, m_cmdOut,
                                       reinterpret_cast<unsigned char*>(const_cast<char*>(data)),
                                       len, n, unsigned(timeout > 0 ? timeout : 0));
    if (rc != 0)
        return transferError(rc, m_cmdOut, prefix, true);
    written = n;
    logBytes(prefix, data, n);
    return COM_OK;
}

int ComUsb::com_read(char* buf, int size, int& got, int timeout)
{
    got = 0;
    if (!m_handle)
        return COM_UNKNOWN;
    int n = 0;
    const int rc = m_usb->bulkTransfer(m_handle, m_cmdIn, reinterpret_cast<unsigned char*>(buf),
                                       size, n, unsigned(timeout > 0 ? timeout : 0));
    if (rc != 0)
        return transferError(rc, m_cmdIn, nullptr, true);
    got = n;
    return COM_OK;
}

int ComUsb::com_readline(char* line, int size, int& len, int timeout)
{
    static const char* prefix = "com_readline: ";
    len = 0;
    if (!m_handle)
        return COM_UNKNOWN;
    return readLineWith(line, size, len, prefix, [&](char* dest, int room, int& n) -> int {
        const int rc = m_usb->bulkTransfer(m_handle, m_cmdIn, reinterpret_cast<unsigned char*>(dest), room, n,
                                           unsigned(timeout > 0 ? timeout : 0));
        if (rc != 0)
            return transferError(rc, m_cmdIn, prefix, false);
        if (n < 0)
            n = 0; // nothing came: an empty line
        return COM_OK;
    });
}

int ComUsb::com_clear_buffer(int timeout)
{
    static const char* prefix = "com_clear_buffer: ";
    // Held bytes go first, even without a connection. The single transfer below then removes at
    // most 4096 more, and with a positive timeout a silent printer makes it return COM_TIMEOUT.
    dropReceived();
    if (!m_handle)
        return COM_UNKNOWN;
    unsigned char scratch[4096];
    int n = 0;
    const int rc = m_usb->bulkTransfer(m_handle, m_cmdIn, scratch, sizeof scratch, n,
                                       unsigned(timeout > 0 ? timeout : 0));
    if (rc != 0)
        return transferError(rc, m_cmdIn, prefix, false);
    logBytes(prefix, reinterpret_cast<char*>(scratch), n);
    return COM_OK;
}

// Sends the file as bare chunks on the data endpoint: with full reads, 10000 bytes go out as 4096,
// 4096 and 1808, and a read of 0 ends the loop. Once the opening has succeeded, each way out of
// the loop hands its outcome to uploadClosing().
int ComUsb::com_send_file(const std::string& localFile, const std::string& printerPath,
                          ProgressFn progress, void* user, int topPercent, const std::string& extra,
                          int timeout)
{
    static const char* prefix = "com_send_file: ";
    FileHandle file(localFile, true, false);
    long long size = 0;
    int rc = uploadOpening(file, size, printerPath, timeout, nullptr);
    if (rc != COM_OK)
        return rc;
    UploadProgress prog{progress, user, topPercent, size};
    unsigned char data[4096];
    int outcome = cancelled() ? COM_CANCELED : COM_OK;
    while (outcome == COM_OK) {
        int got = 0;
        if (!file.read_data(reinterpret_cast<char*>(data), sizeof data, got)) {
            outcome = COM_FILE;
            break;
        }
        if (got == 0)
            break;
        int n = 0;
        const int t = m_usb->bulkTransfer(m_handle, m_dataOut, data, got, n,
                                          unsigned(timeout > 0 ? timeout : 0));
        if (t != 0) {
            outcome = transferError(t, m_dataOut, prefix, true);
            break;
        }
        // Going on after a short transfer would leave a gap in the file, so it ends the upload.
        if (n < got) {
            outcome = COM_OVERFLOW;
            break;
        }
        prog.add(got);
        if (cancelled())
            outcome = COM_CANCELED;
    }
    return uploadClosing(UploadForm::Usb, outcome, extra, timeout);
}

} // namespace com
