#pragma once
// The printer command protocol over one TCP connection to a printer.
#include "com/Com.h"

#include <signal.h>

namespace com {

class ComWifi : public Com {
public:
    ComWifi(std::string address, unsigned short port, std::string logFolder, bool logging);
    ~ComWifi() override;

    int connect(int timeout, bool takeControl, bool sameMac) override;
    int disconnect() override;
    int reconnect(int timeout);
    int get_com_stat() override;
    int com_write(const char* data, int len, int& written, int timeout) override;
    int com_readline(char* line, int size, int& len, int timeout) override;
    int com_send_file(const std::string& localFile, const std::string& printerPath,
                      ProgressFn progress, void* user, int topPercent, const std::string& extra,
                      int timeout) override;
    int com_send_file_v1(const std::string& localFile, const std::string& printerPath,
                         ProgressFn progress, void* user, int topPercent,
                         const std::string& extra, int timeout);
    int com_send_file_v2(const std::string& localFile, const std::string& printerPath,
                         ProgressFn progress, void* user, int topPercent, int timeout);
    int com_read(char* buf, int size, int& got, int timeout) override;
    int com_clear_buffer(int timeout) override;

    // The fixed waits of an upload, in milliseconds. They default to what
    // printers need; tests shorten them so failure paths take seconds.
    int m_uploadWaitMs = 5000;      // each wait for the socket during the data phase
    int m_resendPauseMs = 1500;     // before resending a packet whose send failed
    int m_reconnectPauseMs = 30000; // before reconnecting after a broken link
    int m_reconnectTimeoutMs = 30000;

private:
    int openSocket(int timeout, const char* logPrefix);
    void closeSocket();
    int sendAll(const char* data, int len, int timeout, const char* prefix, bool logData);

    std::string m_address;
    unsigned short m_port;
    int m_socket = -1;
    bool m_peerClosed = false;
};

} // namespace com
