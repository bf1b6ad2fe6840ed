#pragma once

#include <string>
#include <vector>

struct tm_zip_s;

// Packs files and folder trees into zip archives (deflate, optionally with
// the traditional zip password) and unpacks them. Paths are local 8-bit
// strings. Results: 0 success, -1 bad arguments or a file or archive that
// cannot be opened, written or created, any other value a minizip code.
// Nothing is printed and nothing is thrown.
class ZipImpl {
public:
    int compress(const std::string& src, const std::string& zipPath, const std::string& password);
    int compress(const std::vector<std::string>& srcs, const std::string& zipPath, const std::string& password);
    int compress(void* zip, const std::string& baseDir, const std::string& relName, const std::string& password);
    int compressFile(void* zip, const std::string& baseDir, const std::string& nameInZip,
                     const std::string& password, bool isFolder);

    int uncompress(const std::string& zipPath, const std::string& destDir, const std::string& password);
    int uncompress(void* unz, const std::string& destDir, const std::string& password);
    // Entries with an absolute name or a ".." component are refused with -1
    // and write nothing.
    int uncompressFile(void* unz, const std::string& destDir, const std::string& password);

    int getFileType(const std::string& path);   // 1 folder, 2 file, 0 neither
    int readDir(const std::string& dir, std::vector<std::string>& names);
    int getFileCrc(const std::string& path, unsigned char* buf, unsigned long bufSize, unsigned long& crc);
    int fileTime(const std::string& path, tm_zip_s& time);
    int mkdir(const std::string& path);
    std::string getFilePath(const std::string& path);
    std::string getFileName(const std::string& path);

    // True when an entry name would land outside the folder it is unpacked into.
    static bool isUnsafeEntryName(const std::string& name);

private:
    int compressEncrypted(void* zip, const std::string& full, const std::string& nameInZip,
                          const tm_zip_s& date, const std::string& password, unsigned long crc);
    int uncompressEncrypted(void* unz, const std::string& target, const std::string& password, unsigned long crc,
                            int method, int check);
};
