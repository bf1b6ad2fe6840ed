/*
 * Talks to a printer over an IPv4 TCP socket and uploads files in one of two ways, chosen by the
 * protocol version the printer reports. connect() opens the socket, can take control with M601 and
 * learn that version, then reads the printer's identity; disconnect() hands control back and
 * closes. m_socket is -1 while closed, and m_peerClosed is set once a read finds that the printer
 * ended the stream. Bytes held in m_rbuf belong to the current connection, so raw reads drain them
 * first and a new socket starts without them.
 */
#include "com/ComWifi.h"
#include "com/FileHandle.h"
#include "UploadProgress.h"

#include <arpa/inet.h>
#include <boost/regex.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace com {

namespace {

// Writes the highest byte first whatever the host's byte order: 4096 is 0x00001000 and becomes 00
// 00 10 00.
void putBigEndian(unsigned char* p, unsigned v)
{
    p[0] = (v >> 24) & 0xff;
    p[1] = (v >> 16) & 0xff;
    p[2] = (v >> 8) & 0xff;
    p[3] = v & 0xff;
}

} // namespace

ComWifi::ComWifi(std::string address, unsigned short port, std::string logFolder, bool logging)
    : Com(std::move(logFolder), logging), m_address(std::move(address)), m_port(port)
{
}

ComWifi::~ComWifi()
{
    disconnect();
}


// Closes without telling the printer, and may be called with no socket open. The held bytes and
// the closed mark belong to the old connection and would otherwise be taken for the next one's.
void ComWifi::closeSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_peerClosed = false;
    dropReceived();
}

// Connects in nonblocking mode so that the timeout can be applied, then returns the socket to
// blocking mode. It overwrites m_socket, so callers close an old socket first. A null logPrefix
// keeps failures out of the log.
int ComWifi::openSocket(int timeout, const char* logPrefix)
{
    in_addr addr;
    // A malformed address is the caller's mistake, not a printer that cannot
    // be reached ("1..2.3" must not turn into 255.255.255.255).
    if (::inet_pton(AF_INET, m_address.c_str(), &addr) != 1)
        return COM_INVALID_ARGS;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return COM_CONNECT;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_port);
    sa.sin_addr = addr;
    int on = 1;
    ::ioctl(fd, FIONBIO, &on);
    // A nonblocking connect normally returns while the attempt is still pending. The socket turns
    // writable when the attempt ends, well or badly, and SO_ERROR then tells which.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        m_socket = fd;
        // The connect wait always has a time value: 0 polls once.
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, timeout > 0 ? timeout : 0);
        } while (rc < 0 && errno == EINTR);
        m_socket = -1;
        if (rc == 0) {
            if (logPrefix) logf(logPrefix, "%s: connect timeout");
            ::close(fd);
            return COM_TIMEOUT;
        }
        if (rc < 0) {
            if (logPrefix) logf(logPrefix, "%s: connect failed");
            ::close(fd);
            return COM_UNKNOWN;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // A connection error found here, such as a refusal, is also reported as COM_TIMEOUT; the
        // log line carries the actual error number.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            if (logPrefix) {
                std::string n = std::to_string(err);
                logf(logPrefix, "%s: getsockopt get error: %s", n.c_str());
            }
            ::close(fd);
            return COM_TIMEOUT;
        }
    }
    // The socket blocks again from here on, so the recv() calls and the v2 upload pass
    // MSG_DONTWAIT themselves.
    int off = 0;
    ::ioctl(fd, FIONBIO, &off);
    // A small send buffer limits how much data waits in the kernel, so v2 upload progress runs
    // less far ahead of the printer. TCP_NODELAY lets short commands leave without waiting for
    // earlier data to be acknowledged.
    int sndbuf = 8192;
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf) != 0) {
        ::close(fd);
        return COM_CONNECT;
    }
    m_socket = fd;
    m_peerClosed = false;
    dropReceived();
    return COM_OK;
}

// timeout covers opening the socket; the exchanges after it use 1000 instead. A failure after
// opening closes the socket again, and the identity members change only when all steps have
// passed. With sameMac, a printer whose mac differs from the remembered one is turned down.
int ComWifi::connect(int timeout, bool takeControl, bool sameMac)
{
    if (m_socket >= 0)
        closeSocket();
    int rc = openSocket(timeout, nullptr);
    if (rc != COM_OK)
        return rc;
    auto fail = [this](int code) {
        closeSocket();
        return code;
    };
    if (takeControl) {
        int written = 0;
        // The result is not examined here because a command that was not sent shows up as a
        // missing echo just below.
        com_write("~M601 S1\r\n", 10, written, 1000);
        std::string line;
        if (readReplyLine(line, 1000) != COM_OK || line != "CMD M601 Received.")
            return fail(COM_CMD_FAILED);
        if (readReplyLine(line, 1000) != COM_OK)
            return fail(COM_CMD_FAILED);
        static const boost::regex version("^Control Success V(\\d+.\\d+)");
        boost::smatch m;
        std::string newVersion = m_protoVersion;
        // A plain success line names no version, so the one known before is kept. "Control Success
        // V2.1." gives "2.1", which makes com_send_file() choose the v2 upload.
        if (line == "Control Success.") {
        } else if (boost::regex_search(line, m, version)) {
            newVersion = m[1];
        } else if (line == "Control failed.") {
            return fail(COM_CONTROL_REFUSED);
        } else {
            return fail(COM_CMD_FAILED);
        }
        if (readReplyLine(line, 1000) != COM_OK || line != "ok")
            return fail(COM_CMD_FAILED);
        m_protoVersion = newVersion;
    }
    std::string type, name, firmware, sn, mac;
    float x, y, z, printerTime;
    int tools, updateFlag;
    if (get_machine_info(type, name, firmware, sn, x, y, z, tools, mac, updateFlag, printerTime,
                         1000) != COM_OK)
        return fail(COM_CMD_FAILED);
    // Before the first successful connection there may be no mac to compare with, so an empty
    // m_mac passes.
    if (sameMac && !m_mac.empty() && mac != m_mac)
        return fail(COM_CMD_FAILED);
    m_machineType = type;
    m_machineName = name;
    m_firmware = firmware;
    m_serialNumber = sn;
    m_toolCount = tools;
    m_mac = mac;
    return COM_OK;
}

// Each step runs only if the one before it succeeded, so rc holds the first failure. The socket is
// closed whatever the outcome.
int ComWifi::disconnect()
{
    if (m_socket < 0)
        return COM_OK;
    int rc = COM_OK;
    int written = 0;
    std::string line;
    if ((rc = com_write("~M602\r\n", 7, written, 1000)) == COM_OK
        && (rc = readReplyLine(line, 1000)) == COM_OK) {
        if (line != "CMD M602 Received.")
            rc = COM_CMD_FAILED;
        else if ((rc = readReplyLine(line, 1000)) == COM_OK) {
            if (line != "Control Release.")
                rc = COM_CMD_FAILED;
            else if ((rc = readReplyLine(line, 1000)) == COM_OK && line != "ok")
                rc = COM_CMD_FAILED;
        }
    }
    closeSocket();
    return rc;
}

// Replaces the socket only: the M601 exchange and the identity check of connect() are not
// repeated, and bytes held from the old link are dropped.
int ComWifi::reconnect(int timeout)
{
    logf("reconnect: ", "%s: connect again");
    closeSocket();
    return openSocket(timeout, "reconnect: ");
}

int ComWifi::get_com_stat()
{
    return m_socket < 0 ? 1 : 0;
}

// send() may take fewer bytes than offered, so the loop resumes at data + sent. timeout applies to
// each wait for room, not to the whole call.
int ComWifi::sendAll(const char* data, int len, int timeout, const char* prefix, bool logData)
{
    int sent = 0;
    while (sent < len) {
        if (const int rc = waitReady(m_socket, true, timeout, prefix, "%s: selecet socket failure"))
            return rc;
        ssize_t n = ::send(m_socket, data + sent, size_t(len - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            logf(prefix, "%s: send failure");
            return COM_UNKNOWN;
        }
        if (logData)
            logBytes(prefix, data + sent, int(n));
        sent += int(n);
    }
    return COM_OK;
}

// written ends as either 0 or len: after a failure partway it is 0, though some bytes may already
// have left.
int ComWifi::com_write(const char* data, int len, int& written, int timeout)
{
    written = 0;
    if (m_socket < 0) {
        logf("com_write: ", "%s: invalid socket");
        return COM_UNKNOWN;
    }
    if (len <= 0)
        return COM_OK;
    int rc = sendAll(data, len, timeout, "com_write: ", true);
    if (rc == COM_OK)
        written = len;
    return rc;
}

int ComWifi::com_readline(char* line, int size, int& len, int timeout)
{
    static const char* prefix = "com_readline: ";
    len = 0;
    if (m_socket < 0) {
        logf(prefix, "%s: invalid socket");
        return COM_UNKNOWN;
    }
    return readLineWith(line, size, len, prefix, [&](char* dest, int room, int& n) -> int {
        // Once the printer has closed, this answers further reads without touching the socket,
        // until closeSocket() or openSocket() resets the mark.
        if (m_peerClosed) {
            dropReceived();
            return COM_DISCONNECTED;
        }
        if (const int rc = waitReady(m_socket, false, timeout, prefix, "%s: selecet socket failure"))
            return rc;
        const ssize_t got = ::recv(m_socket, dest, size_t(room), MSG_DONTWAIT);
        if (got < 0) {
            // A socket reported ready may still have nothing for recv(). This is passed on as -1
            // with COM_OK, which keeps it apart from the 0 that recv() returns at the end of the
            // stream.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                n = -1;
                return COM_OK;
            }
            logf(prefix, "%s: recv failure");
            return COM_UNKNOWN;
        }
        if (got == 0) {
            // The printer closed the connection: report it instead of handing
            // out empty lines that readers would loop over.
            m_peerClosed = true;
            dropReceived();
            return COM_DISCONNECTED;
        }
        n = int(got);
        return COM_OK;
    });
}

// For a positive size, COM_OK means that buf was filled completely. With 30 bytes held and a size
// of 100, the 30 are copied first and the loop fetches the other 70. A timeout or a close leaves
// the partial count in got, while a recv failure sets it to 0.
int ComWifi::com_read(char* buf, int size, int& got, int timeout)
{
    static const char* prefix = "com_read: ";
    got = 0;
    if (m_socket < 0) {
        logf(prefix, "%s: invalid socket");
        return COM_UNKNOWN;
    }
    if (size <= 0)
        return COM_OK;
    const unsigned held = m_rend - m_rpos;
    if (held > 0) {
        const unsigned take = held < unsigned(size) ? held : unsigned(size);
        std::memcpy(buf, m_rbuf + m_rpos, take);
        m_rpos += take;
        // With the buffer drained, both positions go back to the start so that its whole room can
        // be used again.
        if (m_rpos >= m_rend)
            m_rpos = m_rend = 0;
        got = int(take);
    }
    while (got < size) {
        if (m_peerClosed)
            return COM_DISCONNECTED;
        if (const int rc = waitReady(m_socket, false, timeout, prefix, "%s: selecet socket failure"))
            return rc;
        ssize_t n = ::recv(m_socket, buf + got, size_t(size - got), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            logf(prefix, "%s: recv failure");
            got = 0;
            return COM_UNKNOWN;
        }
        if (n == 0) {
            m_peerClosed = true;
            return COM_DISCONNECTED;
        }
        got += int(n);
    }
    return COM_OK;
}

// Drops the held bytes, then takes one batch of at most 4096 from the socket. If that read finds
// the connection closed, this call still returns COM_OK and the next one returns COM_DISCONNECTED.
int ComWifi::com_clear_buffer(int timeout)
{
    static const char* prefix = "com_clear_buffer: ";
    if (m_socket < 0) {
        logf(prefix, "%s: invalid socket");
        return COM_UNKNOWN;
    }
    dropReceived();
    if (m_peerClosed)
        return COM_DISCONNECTED;
    if (const int rc = waitReady(m_socket, false, timeout, prefix, "%s: select failure"))
        return rc;
    char scratch[4096];
    ssize_t n = ::recv(m_socket, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n < 0) {
        logf(prefix, "%s: recv failure");
        return COM_UNKNOWN;
    }
    if (n == 0)
        m_peerClosed = true;
    // recv() adds no terminating zero, so the length is given explicitly.
    std::string discarded(scratch, size_t(n));
    logf(prefix, "%s: %s", discarded.c_str());
    return COM_OK;
}

// ---------------------------------------------------------------- uploads

int ComWifi::com_send_file(const std::string& localFile, const std::string& printerPath,
                           ProgressFn progress, void* user, int topPercent,
                           const std::string& extra, int timeout)
{
    // atof() gives 0 for text that is not a number, which selects the acknowledged v1 upload.
    // extra is passed on to v1 only.
    if (std::atof(m_protoVersion.c_str()) < 2.0)
        return com_send_file_v1(localFile, printerPath, progress, user, topPercent, extra, timeout);
    return com_send_file_v2(localFile, printerPath, progress, user, topPercent, timeout);
}

// Works by stop and wait: a packet is 16 header bytes plus 4096 data bytes, 4112 in all, and the
// next chunk is not read until the printer has acknowledged the present index. A break out of the
// outer loop reaches uploadClosing() with its outcome; the returns inside the packet loop skip it.
int ComWifi::com_send_file_v1(const std::string& localFile, const std::string& printerPath,
                              ProgressFn progress, void* user, int topPercent,
                              const std::string& extra, int timeout)
{
    static const char* prefix = "com_send_file v1.0: ";
    static const boost::regex ackPattern("N(\\d+)\\s+(ok|error|cancel)");
    FileHandle file(localFile, true, false);
    long long size = 0;
    int rc = uploadOpening(file, size, printerPath, timeout, prefix);
    if (rc != COM_OK)
        return rc;

    UploadProgress prog{progress, user, topPercent, size};
    unsigned char header[16];
    char data[4096];
    unsigned index = 0;
    int outcome = COM_OK;
    for (;;) {
        if (cancelled()) {
            logf(prefix, "%s: be canceled");
            outcome = COM_CANCELED;
            break;
        }
        int got = 0;
        if (!file.read_data(data, sizeof data, got)) {
            logf(prefix, "%s: read file failed");
            outcome = COM_FILE;
            break;
        }
        if (got == 0)
            break;
        // The last packet has full size too: with 1808 bytes left, the other 2288 are zeros, while
        // the length and the checksum in the header cover just the 1808.
        std::memset(data + got, 0, sizeof data - size_t(got));
        header[0] = 0x5A; header[1] = 0x5A; header[2] = 0xA5; header[3] = 0xA5;
        putBigEndian(header + 4, index);
        putBigEndian(header + 8, unsigned(got));
        putBigEndian(header + 12, crc32(data, got));

        int reconnects = 0;
        // Reconnections after the acknowledgement wait broke; a successful
        // send does not reset them, so a printer that keeps dropping the link
        // ends the upload after the third one instead of looping forever.
        int ackReconnects = 0;
        // Counts repeats of the present packet after send errors, missing acknowledgements and
        // unsuitable replies. It starts over only with the next packet: after three repeats, one
        // more missing or unsuitable acknowledgement ends the upload.
        int resends = 0;
        auto resendLog = [&] {
            std::string n = std::to_string(index);
            logf(prefix, "%s: send %s again", n.c_str());
        };
        bool done = false;
        while (!done) {
            // (a) send the packet
            Wait w = pollFd(m_socket, true, m_uploadWaitMs);
            if (w != Wait::Ready) {
                logf(prefix, w == Wait::Failed ? "%s: select failed" : "%s: wait send data timeout");
                if (reconnects > 2)
                    return w == Wait::Failed ? COM_UNKNOWN : COM_TIMEOUT;
                sleepMs(m_reconnectPauseMs);
                if (reconnect(m_reconnectTimeoutMs) != COM_OK)
                    return COM_UNKNOWN;
                ++reconnects;
                continue;
            }
            iovec parts[2] = {{header, sizeof header}, {data, sizeof data}};
            msghdr msg;
            std::memset(&msg, 0, sizeof msg);
            msg.msg_iov = parts;
            msg.msg_iovlen = 2;
            ssize_t n = ::sendmsg(m_socket, &msg, MSG_NOSIGNAL);
            bool sentWhole = n == ssize_t(sizeof header + sizeof data);
            if (n > 0 && !sentWhole) {
                // Finish a partial send so the printer never sees half a packet.
                std::string rest;
                rest.append(reinterpret_cast<char*>(header), sizeof header);
                rest.append(data, sizeof data);
                // If the first call took 1000 of the 4112 bytes, the remaining 3112 go out here,
                // starting at offset 1000.
                sentWhole = sendAll(rest.data() + n, int(rest.size() - size_t(n)), m_uploadWaitMs,
                                    prefix, false) == COM_OK;
            }
            if (sentWhole) {
                reconnects = 0;
            } else {
                // Copied at once, because building the message and logging it may change errno.
                const int err = errno;
                if (logging()) {
                    std::string msgText = std::string(prefix) + ": " + std::strerror(err)
                                          + ", send size: " + std::to_string(prog.delivered);
                    com_log(msgText.c_str());
                }
                // With these errors the connection is gone, so repeating the packet on the same
                // socket could not succeed.
                if (err == ECONNRESET || err == EPIPE) {
                    if (reconnect(m_reconnectTimeoutMs) != COM_OK)
                        return COM_UNKNOWN;
                    reconnects = 1;
                }
                if (resends <= 2) {
                    sleepMs(m_resendPauseMs);
                    resendLog();
                    ++resends;
                    continue;
                }
            }
            // (b) wait for the acknowledgement
            w = pollFd(m_socket, false, m_uploadWaitMs);
            if (w == Wait::Failed) {
                logf(prefix, "%s: select failed");
                if (ackReconnects > 2)
                    return COM_UNKNOWN;
                sleepMs(m_reconnectPauseMs);
                if (reconnect(m_reconnectTimeoutMs) != COM_OK)
                    return COM_UNKNOWN;
                ++ackReconnects;
                resendLog();
                continue;
            }
            // The link itself has not failed here, so the packet is repeated on the same socket
            // without reconnecting.
            if (w == Wait::Timeout) {
                logf(prefix, "%s: wait for ack timeout");
                if (resends > 2)
                    return COM_TIMEOUT;
                resendLog();
                ++resends;
                continue;
            }
            std::string line;
            rc = readReplyLine(line, timeout);
            if (rc != COM_OK) {
                logf(prefix, "%s: recv data send ack failed");
                // Other codes, such as a timeout within the line, skip the reconnection and are
                // returned as they are.
                if ((rc == COM_DISCONNECTED || rc == COM_UNKNOWN) && ackReconnects <= 2) {
                    // The printer dropped the link mid-upload: reconnect and
                    // resend, bounded like the other link failures.
                    sleepMs(m_resendPauseMs);
                    if (reconnect(m_reconnectTimeoutMs) != COM_OK)
                        return COM_UNKNOWN;
                    ++ackReconnects;
                    resendLog();
                    continue;
                }
                // A link that keeps breaking ends like the other exhausted
                // link failures.
                return rc == COM_DISCONNECTED ? COM_UNKNOWN : rc;
            }
            // (c) the acknowledgement
            boost::smatch m;
            // With index 12, "N12 ok" completes the packet and "N12 cancel" ends the upload. "N12
            // error", a line for another index such as "N11 ok", or a line of another shape leads
            // to a resend while repeats remain.
            if (boost::regex_search(line, m, ackPattern)
                && std::strtoul(m[1].str().c_str(), nullptr, 10) == index) {
                if (m[2] == "ok") {
                    done = true;
                    break;
                }
                if (m[2] == "cancel")
                    return COM_CANCELED;
            }
            if (resends > 2)
                return COM_UNKNOWN;
            resendLog();
            ++resends;
        }
        // Index and progress advance only after the acknowledgement, and progress counts file
        // bytes without header or padding.
        ++index;
        prog.add(got);
    }
    return uploadClosing(UploadForm::Packets, outcome, extra, timeout);
}

// Sends the file as a plain byte stream without headers or acknowledgements, so progress counts
// what the kernel accepted, not what the printer confirmed. Cancelling and file read errors still
// go through uploadClosing(); a broken or stalled link returns directly.
int ComWifi::com_send_file_v2(const std::string& localFile, const std::string& printerPath,
                              ProgressFn progress, void* user, int topPercent, int timeout)
{
    static const char* prefix = "com_send_file v2: ";
    FileHandle file(localFile, true, false);
    long long size = 0;
    int rc = uploadOpening(file, size, printerPath, timeout, prefix);
    if (rc != COM_OK)
        return rc;
    UploadProgress prog{progress, user, topPercent, size};
    char data[4096];
    int outcome = COM_OK;
    if (cancelled()) {
        logf(prefix, "%s: be canceled");
        outcome = COM_CANCELED;
    }
    while (outcome == COM_OK) {
        int got = 0;
        if (!file.read_data(data, sizeof data, got)) {
            logf(prefix, "%s: read file failed");
            outcome = COM_FILE;
            break;
        }
        if (got == 0)
            break;
        int sent = 0;
        while (sent < got) {
            // Send first and wait only when the socket is full: the same
            // outcome as waiting before every send, one system call less
            // per chunk.
            ssize_t n = ::send(m_socket, data + sent, size_t(got - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const int rc = waitReady(m_socket, true, m_uploadWaitMs, prefix, "%s: select failed",
                                             "%s: select timeout"))
                    return rc;
                continue;
            }
            if (logging()) {
                std::string msgText = std::string(prefix) + ": " + std::strerror(errno)
                                      + ", send size: " + std::to_string(prog.delivered);
                com_log(msgText.c_str());
            }
            return COM_UNKNOWN;
        }
        prog.add(got);
        // Looked at after a whole chunk has been handed over, so cancelling does not cut the
        // stream inside a chunk.
        if (cancelled()) {
            logf(prefix, "%s: be canceled");
            outcome = COM_CANCELED;
        }
    }
    return uploadClosing(UploadForm::Stream, outcome, std::string(), timeout);
}

} // namespace com
