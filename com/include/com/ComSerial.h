#pragma once
// The printer command protocol over a serial device (a USB modem-class
// printer under /dev). No upload: the printers take files over TCP or USB.
#include "com/Com.h"

#include <termios.h>

namespace com {

class ComSerial : public Com {
public:
    ComSerial(const std::string& path, const std::string& logFolder, bool logging);
    ~ComSerial() override;

    // Takes control with "~M601 S0"; learns no protocol version.
    int connect(int timeout, bool takeControl, bool sameMac) override;
    int disconnect() override;
    int get_com_stat() override;
    int com_write(const char* data, int len, int& written, int timeout) override;
    int com_readline(char* line, int size, int& len, int timeout) override;
    // Serial printers take no files: always 1 (never a false success).
    int com_send_file(const std::string& localFile, const std::string& printerPath,
                      ProgressFn progress, void* user, int topPercent, const std::string& extra,
                      int timeout) override;
    int com_read(char* buf, int size, int& got, int timeout) override;
    int com_clear_buffer(int timeout) override;

    const std::string& path() const { return m_path; }

    // Most bytes com_clear_buffer discards before it gives up with 12.
    static constexpr int kClearLimit = 1 << 20;

private:
    void closeDevice();

    int m_fd = -1;
    termios m_applied;
    termios m_saved;
    std::string m_path;
};

} // namespace com
