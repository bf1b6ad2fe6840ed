#pragma once
// A temporary file or folder under /tmp that removes itself.
#include <cstdlib>
#include <string>
#include <unistd.h>

struct TempFile {
    explicit TempFile(const std::string& data)
    {
        char name[] = "/tmp/comtestXXXXXX";
        int fd = ::mkstemp(name);
        path = name;
        size_t done = 0;
        while (fd >= 0 && done < data.size()) {
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~TempFile() { ::unlink(path.c_str()); }
    std::string path;
};

struct TempDir {
    TempDir()
    {
        char name[] = "/tmp/comdirXXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~TempDir()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

// Bytes that differ from one position to the next, so a shifted, dropped or
// repeated piece shows.
inline std::string patternBytes(size_t size)
{
    std::string s(size, '\0');
    unsigned x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}
