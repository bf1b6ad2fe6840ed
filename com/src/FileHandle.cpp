/*
 * Wraps one POSIX file descriptor for a path and an access mode fixed at construction. open() must
 * succeed before read_data() or write_data(), which otherwise return false with a count of zero;
 * close() or the destructor gives the descriptor back. get_file_size() asks by path and so needs
 * no open file, while create_new() and get_filename() work on their arguments alone.
 */
#include "com/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace com {

FileHandle::FileHandle(const std::string& path, bool read, bool write)
    : m_path(path), m_read(read), m_write(write)
{
    if (!read && !write)
        throw std::runtime_error("Invalid file mode");
}

FileHandle::~FileHandle()
{
    close();
}

bool FileHandle::open()
{
    if (m_open)
        return true;
    int flags = O_CLOEXEC;
    // Without O_TRUNC an existing file keeps its bytes, and writing starts over them at offset 0.
    if (m_read && m_write)
        flags |= O_RDWR | O_CREAT;
    else if (m_write)
        flags |= O_WRONLY | O_CREAT;
    else
        flags |= O_RDONLY;
    int fd = ::open(m_path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_open = true;
    return true;
}

bool FileHandle::close()
{
    if (m_open) {
        ::close(m_fd);
        m_fd = -1;
        m_open = false;
    }
    return true;
}

long FileHandle::get_file_size()
{
    struct stat st;
    if (::stat(m_path.c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

bool FileHandle::read_data(char* buf, int count, int& got)
{
    got = 0;
    if (!m_open)
        return false;
    // Short reads are joined until count is reached; at end of file the result is still true, with
    // got below count.
    while (got < count) {
        ssize_t n = ::read(m_fd, buf + got, static_cast<size_t>(count - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<int>(n);
    }
    return true;
}

bool FileHandle::write_data(char* buf, int count, int& written)
{
    written = 0;
    if (!m_open)
        return false;
    while (written < count) {
        ssize_t n = ::write(m_fd, buf + written, static_cast<size_t>(count - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        written += static_cast<int>(n);
    }
    return true;
}

bool FileHandle::create_new(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool FileHandle::get_filename(const std::string& path, std::string& name)
{
    std::string::size_type slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Trailing spaces go only when a slash was found: "/a/b  " gives "b", but "b  " keeps its
    // spaces.
    if (slash != std::string::npos) {
        std::string::size_type end = name.find_last_not_of(' ');
        name.erase(end == std::string::npos ? 0 : end + 1);
    }
    return true;
}

} // namespace com
