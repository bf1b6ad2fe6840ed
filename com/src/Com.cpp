/*
 * Carries what the transports share whatever wire they use: error texts, number parsing, the log
 * file, checksums, waiting on a descriptor and cutting received bytes into lines. Received bytes
 * wait in m_rbuf between m_rpos and m_rend; takeLine hands out one line per call and answers Need
 * when more bytes must first be appended at m_rend. The constructor removes old logs before it
 * creates its own, and throws when logging is asked for but no log can be opened. A failed log
 * write throws as well, so logging can end the operation around it.
 */
#include "com/Com.h"
#include "com/FileHandle.h"

#include <cerrno>
#include <poll.h>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace com {

// Indexed by the error code itself, so the order of the rows must not change. The last row, 17, is
// null and not a text.
const char* const com_error_str[18] = {
    "success",
    "unknown error",
    "invalid arguments",
    "init lib failure",
    "list devices failure",
    "connect to printer failure",
    "invalid info from device",
    "unknown usb device",
    "access printer failure",
    "access printer timeout",
    "device disconnected",
    "the usb endpoint halted",
    "the device offered more data, or receive buf is too small",
    "printer execute command failure",
    "open or access file failure",
    "operation be canceled",
    "disk out of space",
    nullptr,
};

const char* error_str(int code)
{
    if (code < 0 || code >= 18)
        return nullptr;
    return com_error_str[code];
}

// Reads a full stop as the decimal point in any locale and stops at the first character that does
// not fit, so "12.5 Y" gives 12.5 and text without a number gives 0. "-1.5e2" builds 1, then 1.5,
// then multiplies by 10 twice and negates: -150.
float Atof(const char* text)
{
    if (!text)
        return 0.0f;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    float value = 0.0f;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0f + float(*p++ - '0');
    if (*p == '.') {
        ++p;
        float factor = 0.1f;
        while (*p >= '0' && *p <= '9') {
            value += float(*p++ - '0') * factor;
            factor *= 0.1f;
        }
    }
    if (*p == 'e' || *p == 'E') {
        // Looks ahead with q, so an "e" without digits after it changes nothing: "2e" stays 2.
        const char* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-') {
            expNegative = *q == '-';
            ++q;
        }
        if (*q >= '0' && *q <= '9') {
            int exponent = 0;
            while (*q >= '0' && *q <= '9') {
                exponent = exponent * 10 + (*q++ - '0');
                // Stopping here keeps the int from overflowing on a long run of digits; the clamps
                // below then bound the scaling loop. "e999" ends up as 127 steps.
                if (exponent > 128)
                    break;
            }
            if (expNegative && exponent > 128)
                exponent = 128;
            if (!expNegative && exponent > 127)
                exponent = 127;
            for (int i = 0; i < exponent; ++i)
                value *= expNegative ? 0.1f : 10.0f;
        }
    }
    return negative ? -value : value;
}

namespace {

std::string localTime(const char* format)
{
    std::time_t now = std::time(nullptr);
    std::tm tmv;
    localtime_r(&now, &tmv);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tmv);
    return buf;
}

} // namespace

Com::Com(std::string logFolder, bool logging)
    : m_rbuf(new char[kRecvBufSize]), m_logFolder(std::move(logFolder)), m_logging(logging)
{
    clear_log(m_logFolder, 86400);
    if (m_logging) {
        // One file per transport: several transports opened within the same
        // second get "-1", "-2", ... so none writes into another's file.
        const std::string stamp = localTime("%F_%H-%M-%S");
        // Relies on errno as create_new leaves it: a name already taken tries the next number, any
        // other error ends the search at once.
        for (int n = 0; n < 1000 && m_logPath.empty(); ++n) {
            std::string name = "libcom-" + stamp + (n ? "-" + std::to_string(n) : "") + ".log";
            std::string path = m_logFolder + "/" + name;
            if (FileHandle::create_new(path))
                m_logPath = path;
            else if (errno != EEXIST)
                break;
        }
        if (!m_logPath.empty()) {
            m_logFile.reset(new FileHandle(m_logPath, false, true));
            if (!m_logFile->open())
                m_logFile.reset();
        }
        if (!m_logFile) {
            // The destructor does not run when a constructor throws, so the buffer has to be freed
            // here.
            delete[] m_rbuf;
            throw std::runtime_error("open log file failure");
        }
    }
}

Com::~Com()
{
    if (m_logFile)
        m_logFile->close();
    delete[] m_rbuf;
}

int Com::com_log(const char* message)
{
    if (!m_logging || !m_logFile)
        return 0;
    std::string line = localTime("%F_%T");
    line += ": ";
    line += message ? message : "";
    line += '\n';
    int written = 0;
    // A short write counts as a failure too.
    if (!m_logFile->write_data(line.data(), int(line.size()), written) || written != int(line.size()))
        throw std::runtime_error("It's not enough disk space");
    return 0;
}

void Com::logBytes(const char* prefix, const char* data, int n)
{
    if (m_logging)
        com_log((std::string(prefix) + std::string(data, size_t(n > 0 ? n : 0))).c_str());
}

// Judges age by last modification and gives -1 when the folder cannot be opened. Only names that
// begin with "libcom" and whose first ".log" is also their end qualify, so "libcom-a.log.1" stays.
// Because of lstat, symbolic links are passed over and not followed.
int Com::clear_log(const std::string& folder, int maxAgeSeconds)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return -1;
    const std::time_t now = std::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, 6, "libcom") != 0)
            continue;
        std::string::size_type dot = name.find(".log");
        if (dot == std::string::npos || name.substr(dot) != ".log")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_mtime < now - maxAgeSeconds)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
    return 0;
}

unsigned Com::crc32(const char* data, int len)
{
    if (!data || len <= 0)
        return 0;
    return static_cast<unsigned>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), static_cast<uInt>(len)));
}

// Gives the same value as crc32 over the whole content, but 4096 bytes at a time. crc is written
// only on success; an empty file gives 0.
bool Com::check_crc32(const std::string& path, unsigned& crc)
{
    FileHandle file(path, true, false);
    if (!file.open())
        return false;
    uLong value = ::crc32(0L, Z_NULL, 0);
    char chunk[4096];
    for (;;) {
        int got = 0;
        if (!file.read_data(chunk, sizeof chunk, got))
            return false;
        if (got == 0)
            break;
        value = ::crc32(value, reinterpret_cast<const Bytef*>(chunk), static_cast<uInt>(got));
    }
    crc = static_cast<unsigned>(value);
    return true;
}

// Strips the line end: "ok\r\n" has its '\n' at 3, loses the '\r' and comes out with len 2. A line
// too long for the caller stays in the buffer with its length in len, so the caller must drop it
// or come back with more room.
Com::LineStep Com::takeLine(char* line, int size, int& len, const char* prefix)
{
    char* begin = m_rbuf + m_rpos;
    char* end = m_rbuf + m_rend;
    char* lf = static_cast<char*>(std::memchr(begin, '\n', size_t(end - begin)));
    if (lf) {
        int n = int(lf - begin);
        if (n > 0 && begin[n - 1] == '\r')
            --n;
        len = n;
        if (n >= size) {
            logf(prefix, "%s: receive buf too small");
            return LineStep::Overflow;
        }
        std::memcpy(line, begin, size_t(n));
        line[n] = '\0';
        m_rpos = unsigned(lf - m_rbuf) + 1;
        if (m_rpos >= m_rend)
            m_rpos = m_rend = 0;
        return LineStep::Line;
    }
    // The incomplete line moves to the front to make room behind it: m_rpos 10 and m_rend 14
    // become 0 and 4. The ranges may overlap, hence memmove.
    if (m_rpos > 0) {
        std::memmove(m_rbuf, m_rbuf + m_rpos, m_rend - m_rpos);
        m_rend -= m_rpos;
        m_rpos = 0;
    }
    if (m_rend >= m_rbufSize) {
        // A full buffer without a line end is no reply of this protocol.
        logf(prefix, "%s: receive buf too small");
        dropReceived();
        return LineStep::Overflow;
    }
    return LineStep::Need;
}

int Com::abort_send_print()
{
    m_cancel.store(true);
    return 0;
}

// A timeout of 0 or less waits without limit, and a signal restarts the wait. Ready also covers a
// hang-up or socket error, which the caller's next read or write then meets.
Com::Wait Com::pollFd(int fd, bool write, int timeoutMs)
{
    for (;;) {
        pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
        int rc = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (rc > 0 && (p.revents & POLLNVAL)))
            return Wait::Failed;
        return rc == 0 ? Wait::Timeout : Wait::Ready;
    }
}

int Com::waitReady(int fd, bool write, int timeoutMs, const char* prefix, const char* failPattern,
                   const char* timeoutPattern)
{
    switch (pollFd(fd, write, timeoutMs)) {
    case Wait::Ready:
        return COM_OK;
    case Wait::Failed:
        logf(prefix, failPattern, std::strerror(errno));
        return COM_UNKNOWN;
    case Wait::Timeout:
        break;
    }
    logf(prefix, timeoutPattern);
    return COM_TIMEOUT;
}

} // namespace com
