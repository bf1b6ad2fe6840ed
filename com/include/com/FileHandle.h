#pragma once
// A small POSIX file: the transports read upload files through it and the
// transport base writes its log through it, so the printer layer needs no
// widget toolkit.
#include <string>

namespace com {

class FileHandle {
public:
    // Throws std::runtime_error("Invalid file mode") when neither read nor write is asked.
    FileHandle(const std::string& path, bool read, bool write);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool open();
    bool close();
    long get_file_size();
    bool read_data(char* buf, int count, int& got);
    bool write_data(char* buf, int count, int& written);

    // Creates the file only when no file of that name exists (0644), so two
    // writers never share one file.
    static bool create_new(const std::string& path);
    static bool get_filename(const std::string& path, std::string& name);

    const std::string& path() const { return m_path; }
    bool isOpen() const { return m_open; }

private:
    std::string m_path;
    bool m_read;
    bool m_write;
    bool m_open = false;
    int m_fd = -1;
};

} // namespace com
