/*
 * Talks to a printer over a serial port. connect opens the port, switches it to raw 115200 baud
 * and, if asked, claims control with a command whose three reply lines must match. Reads and
 * writes then wait for the descriptor with waitReady before they touch it, except com_read without
 * a time limit. Everything depends on m_fd, which is -1 while closed; closing also drops received
 * bytes.
 */
#include "com/ComSerial.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace com {

ComSerial::ComSerial(const std::string& path, const std::string& logFolder, bool logging)
    : Com(logFolder, logging), m_path(path)
{
    std::memset(&m_applied, 0, sizeof m_applied);
    std::memset(&m_saved, 0, sizeof m_saved);
}

ComSerial::~ComSerial()
{
    closeDevice();
}

// May be called in any state, as m_fd goes back to -1. Dropping the received bytes keeps the next
// connection from reading leftovers of this one.
void ComSerial::closeDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    dropReceived();
}


// An open port gives COM_OK at once, without new settings or a control request, whatever
// takeControl says. Every failure after the open closes the port again, so a failed call can be
// repeated.
int ComSerial::connect(int timeout, bool takeControl, bool)
{
    if (m_fd >= 0)
        return COM_OK;
    std::printf("com dev: %s\n", m_path.c_str());
    // O_NONBLOCK keeps the open from waiting for a modem carrier; it is taken off again once
    // CLOCAL is set. O_NOCTTY stops the port from becoming the process's controlling terminal.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        std::printf("open com dev: %s failed: %s\n", m_path.c_str(), std::strerror(errno));
        return COM_CONNECT;
    }
    std::printf("open com: %s success\n", m_path.c_str());
    // The pattern needs two %s, path then error. The message is printed before closeDevice because
    // close may change errno.
    auto fail = [this](const char* pattern) {
        std::printf(pattern, m_path.c_str(), std::strerror(errno));
        closeDevice();
        return COM_CONNECT;
    };
    if (::tcgetattr(m_fd, &m_saved) != 0)
        return fail("get com dev: %s attr failed: %s\n");

    // Starting from the current settings leaves flags not named below as they were.
    m_applied = m_saved;
    // 8 data bits, receiver on, hang up on last close, modem lines ignored,
    // one stop bit, no parity. Linux joins CTS and RTS flow control into
    // CRTSCTS; it is the nearest to waiting for CTS before sending.
    m_applied.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB);
    m_applied.c_cflag |= CS8 | CREAD | HUPCL | CLOCAL | CRTSCTS;
    // Raw bytes both ways: the protocol's "\r\n" must reach the printer and
    // come back unchanged, without echo, line editing or signals.
    m_applied.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL
                                   | IXON | IXOFF | IXANY);
    m_applied.c_oflag &= ~tcflag_t(OPOST);
    m_applied.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
    // A blocking read returns once one byte is there. VTIME counts tenths of a second but starts
    // only after a first byte, so it does not limit the wait for a silent device; waitReady does
    // that.
    m_applied.c_cc[VMIN] = 1;
    m_applied.c_cc[VTIME] = 10;
    ::cfsetispeed(&m_applied, B115200);
    ::cfsetospeed(&m_applied, B115200);
    if (::tcsetattr(m_fd, TCSANOW, &m_applied) != 0)
        return fail("set com dev: %s attr failed: %s\n");

    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0) {
        std::printf("fcntl F_GETFL failed: %s\n", std::strerror(errno));
        closeDevice();
        return COM_CONNECT;
    }
    if (::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        std::printf("fcntl F_SETFL failed: %s\n", std::strerror(errno));
        closeDevice();
        return COM_CONNECT;
    }
    std::fflush(stdout);
    if (!takeControl)
        return COM_OK;

    int written = 0;
    // The length 10 is eight visible characters plus "\r\n", without the terminating zero.
    if (com_write("~M601 S0\r\n", 10, written, timeout) != COM_OK) {
        closeDevice();
        return COM_CONNECT;
    }
    // The lines must come in this order and match exactly. A time-out or read error here also ends
    // as COM_CMD_FAILED, and the time limit is passed anew for each line.
    for (const char* expect : {"CMD M601 Received.", "Control Success.", "ok"}) {
        std::string line;
        if (readReplyLine(line, timeout) != COM_OK || line != expect) {
            closeDevice();
            return COM_CMD_FAILED;
        }
    }
    return COM_OK;
}

int ComSerial::disconnect()
{
    closeDevice();
    return COM_OK;
}

// Gives 1 when closed and 0 when open. It looks only at the descriptor, so a device that hung up
// counts as open until closeDevice runs.
int ComSerial::get_com_stat()
{
    return m_fd < 0 ? 1 : 0;
}

// Sends all bytes or fails. written becomes len only at the end, so after an error it is 0
// although some bytes may have gone out. The time limit applies to each wait, not to the whole
// call.
int ComSerial::com_write(const char* data, int len, int& written, int timeout)
{
    static const char* prefix = "com_write: ";
    written = 0;
    if (m_fd < 0) {
        logf(prefix, "%s: com is not opened");
        return COM_UNKNOWN;
    }
    if (len <= 0)
        return COM_OK;
    int done = 0;
    while (done < len) {
        if (const int rc = waitReady(m_fd, true, timeout, prefix, "%s: selecet com failed: %s"))
            return rc;
        // The port may take only part: if 6 of 10 bytes go out, the next round sends 4 from offset
        // 6.
        ssize_t n = ::write(m_fd, data + done, size_t(len - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            logf(prefix, "%s: write com failed: %s", std::strerror(errno));
            return COM_UNKNOWN;
        }
        logBytes(prefix, data + done, int(n));
        done += int(n);
    }
    written = len;
    return COM_OK;
}

int ComSerial::com_read(char* buf, int size, int& got, int timeout)
{
    static const char* prefix = "com_read: ";
    got = 0;
    if (m_fd < 0) {
        logf(prefix, "%s: com is not opened");
        return COM_UNKNOWN;
    }
    // With a timeout of zero or less there is no wait with a limit, and the read blocks until a
    // byte comes.
    if (timeout > 0) {
        if (const int rc = waitReady(m_fd, false, timeout, prefix, "%s: select com failed: %s"))
            return rc;
    }
    // A negative size is turned into 0, since as size_t it would become a huge length.
    ssize_t n = ::read(m_fd, buf, size_t(size > 0 ? size : 0));
    if (n < 0) {
        logf(prefix, "%s: read com failed: %s", std::strerror(errno));
        return COM_UNKNOWN;
    }
    if (n == 0) {
        logf(prefix, "%s: timeout");
        return COM_TIMEOUT;
    }
    got = int(n);
    logBytes(prefix, buf, got);
    return COM_OK;
}

int ComSerial::com_readline(char* line, int size, int& len, int timeout)
{
    static const char* prefix = "com_readline: ";
    len = 0;
    if (m_fd < 0) {
        logf(prefix, "%s: invalid socket");
        return COM_UNKNOWN;
    }
    // readLineWith builds the line and calls this function for more bytes. It must store at most
    // room bytes at dest and set n to the count; an interrupted read gives n = -1 with COM_OK, so
    // that it does not count as a failure.
    return readLineWith(line, size, len, prefix, [&](char* dest, int room, int& n) -> int {
        if (const int rc = waitReady(m_fd, false, timeout, prefix, "%s: selecet com failed: %s"))
            return rc;
        const ssize_t got = ::read(m_fd, dest, size_t(room));
        if (got < 0 && errno == EINTR) {
            n = -1;
            return COM_OK;
        }
        if (got < 0) {
            logf(prefix, "%s: recv failure");
            return COM_UNKNOWN;
        }
        if (got == 0) {
            // The line hung up. An empty "line" here would have every reader
            // that waits for "ok" spin until its time-out; say it instead.
            line[0] = '\0';
            dropReceived();
            return COM_DISCONNECTED;
        }
        n = int(got);
        return COM_OK;
    });
}

// Discards held bytes, then reads and drops one byte at a time. The usual end is waitReady's
// result once no more bytes come, so a result other than COM_OK does not mean that clearing
// failed.
int ComSerial::com_clear_buffer(int timeout)
{
    static const char* prefix = "com_clear_buffer: ";
    dropReceived();
    if (m_fd < 0) {
        logf(prefix, "%s: com is not opened");
        return COM_UNKNOWN;
    }
    // A device that never falls quiet must not hold the caller forever.
    for (int discarded = 0; discarded < kClearLimit; ++discarded) {
        if (const int rc = waitReady(m_fd, false, timeout, prefix, "%s: selecet com failed: %s"))
            return rc;
        char byte;
        ssize_t n = ::read(m_fd, &byte, 1);
        // An interrupted read also uses up one of the kClearLimit rounds.
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1) {
            logf(prefix, "%s: read failure");
            return COM_UNKNOWN;
        }
    }
    logf(prefix, "%s: receive buf too small");
    return COM_OVERFLOW;
}

int ComSerial::com_send_file(const std::string&, const std::string&, ProgressFn, void*, int,
                             const std::string&, int)
{
    return COM_UNKNOWN;
}

} // namespace com
