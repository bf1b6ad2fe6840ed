#pragma once
// The printer command protocol over USB bulk transfers: commands out on
// 0x01 or 0x02, replies in on 0x81, upload data out on 0x03 or 0x04.
#include "com/Com.h"
#include "com/UsbApi.h"

#include <cstdint>

namespace com {

class ComUsb : public Com {
public:
    // Each constructor throws std::runtime_error when an id it needs is
    // missing or libusb cannot be initialised. `usb` defaults to the
    // process's libusb.
    ComUsb(const char* serial, std::string logFolder, bool logging, UsbApi* usb = nullptr);
    ComUsb(unsigned short vid, unsigned short pid, std::string logFolder, bool logging,
           UsbApi* usb = nullptr);
    ComUsb(const char* serial, unsigned short vid, unsigned short pid, std::string logFolder,
           bool logging, UsbApi* usb = nullptr);
    ~ComUsb() override;

    // Takes control with "~M601 S0"; learns no protocol version.
    int connect(int timeout, bool takeControl, bool sameMac) override;
    int disconnect() override;
    int get_com_stat() override;
    int com_write(const char* data, int len, int& written, int timeout) override;
    int com_readline(char* line, int size, int& len, int timeout) override;
    int com_send_file(const std::string& localFile, const std::string& printerPath,
                      ProgressFn progress, void* user, int topPercent, const std::string& extra,
                      int timeout) override;
    int com_read(char* buf, int size, int& got, int timeout) override;
    int com_clear_buffer(int timeout) override;

    std::uint8_t commandOutEndpoint() const { return m_cmdOut; }
    std::uint8_t dataOutEndpoint() const { return m_dataOut; }

private:
    void initUsb();
    int openBySerial(UsbApi::Handle& handle, std::uint16_t& pid);
    // Maps a failed transfer on `endpoint` to a code, logging under prefix
    // (null: no log); a stalled endpoint has its halt cleared.
    int transferError(int rc, unsigned char endpoint, const char* prefix, bool overflowIs12);

    UsbApi* m_usb;
    UsbApi::Handle m_handle = nullptr;
    char m_serial[132] = {};
    std::uint8_t m_cmdIn = 0;
    std::uint8_t m_cmdOut = 0;
    std::uint8_t m_dataOut = 0;
    std::uint16_t m_vid = 0;
    std::uint16_t m_pid = 0;
};

} // namespace com
