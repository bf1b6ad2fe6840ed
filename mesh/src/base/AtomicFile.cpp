#include "bvmesh/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace bvmesh {

namespace {

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary's name without the six characters mkstemp fills in.
std::string temporaryPrefix(const std::string& target) {
    return "." + nameOf(target) + ".";
}

bool isTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

// Makes a rename durable: the folder's entry must reach the disk too.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::string AtomicFile::linkTarget(const std::string& path) {
    std::string file = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return file;
        }
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = readlink(file.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) {
            return file;
        }
        const std::string link(buffer.data(), static_cast<size_t>(n));
        file = (link.empty() || link[0] == '/') ? link : folderOf(file) + "/" + link;
    }
    return std::string();
}

void AtomicFile::removeStale(const std::string& target) {
    if (target.empty()) {
        return;
    }
    const std::string folder = folderOf(target);
    const std::string prefix = temporaryPrefix(target);
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (isTemporaryName(entry->d_name, prefix)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string file = folder + "/" + name;
        const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A running save holds the lock on its temporary.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlink(file.c_str());
        }
        close(fd);
    }
}

AtomicFile::AtomicFile(const std::string& target) : m_target(linkTarget(target)) {
    if (m_target.empty()) {
        std::printf("Fail to open file(%s): its links go round in a circle\n", target.c_str());
        return;
    }
    removeStale(m_target);
    std::string pattern = folderOf(m_target) + "/" + temporaryPrefix(m_target) + "XXXXXX";
    m_fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (m_fd < 0) {
        std::printf("Fail to open file(%s): %s\n", target.c_str(), std::strerror(errno));
        return;
    }
    m_path = pattern;
    flock(m_fd, LOCK_EX | LOCK_NB);
    // mkstemp makes the file readable by its owner only; the new file takes
    // the old one's permissions, or those of any newly made file.
    struct stat st;
    const mode_t mode = stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    fchmod(m_fd, mode);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (!m_path.empty()) {
        unlink(m_path.c_str());
        m_path.clear();
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool AtomicFile::commit() {
    if (m_fd < 0) {
        return false;
    }
    // The writer may have replaced the file at the path (some libraries
    // write a new file instead of into the given one), so the bytes are made
    // durable through the path, not through the descriptor made here.
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!synced) {
        std::printf("Fail to write file(%s): %s\n", m_target.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    if (std::rename(m_path.c_str(), m_target.c_str()) != 0) {
        std::printf("Fail to replace file(%s): %s\n", m_target.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    m_path.clear();
    close(m_fd);
    m_fd = -1;
    // The new file is complete either way; a folder that cannot be synced
    // only leaves the rename less certain to outlive a power cut.
    syncFolder(folderOf(m_target));
    return true;
}

}  // namespace bvmesh
