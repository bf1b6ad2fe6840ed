#include "bvmesh/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace bvmesh {

namespace {

// Why the latest save of this thread failed.
thread_local std::string t_lastError;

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

// Eight letters and digits that differ between the processes and calls of a
// moment; a name that is taken anyway is simply tried again.
std::string freshToken() {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(getpid()) << 40) ^ (static_cast<uint64_t>(now.tv_nsec) << 8) ^
                 static_cast<uint64_t>(now.tv_sec) ^ (static_cast<uint64_t>(counter++) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string token(8, '0');
    for (char& c : token) {
        c = kDigits[x % 36];
        x /= 36;
    }
    return token;
}

// A hidden name beside the target for the moment between linking the new
// file in and renaming it over the target (or, without unnamed files, for the
// whole save). It is shortened, on a character boundary, so that even a
// target name at the length limit leaves room for it.
std::string hiddenName(const std::string& target) {
    const std::string suffix = ".~" + freshToken();
    std::string name = nameOf(target);
    const size_t room = NAME_MAX - 1 - suffix.size();
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return folderOf(target) + "/." + name + suffix;
}

// Makes a rename durable: the folder's entry must reach the disk too.
void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The file system keeps no unnamed files (FAT, exFAT, some network shares).
bool noUnnamedFiles(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// The folder refuses a new entry from this user, while the file itself may
// still be written.
bool folderRefuses(int code) { return code == EACCES || code == EPERM || code == ENAMETOOLONG || code == EMLINK; }

// An unnamed file for the new bytes of a target whose folder cannot take
// one: in the usual temporary folders, or a temporary removed at once.
int unnamedElsewhere() {
    std::vector<std::string> folders;
    if (const char* tmp = std::getenv("TMPDIR")) {
        folders.emplace_back(tmp);
    }
    folders.emplace_back("/var/tmp");
    folders.emplace_back("/tmp");
    for (const std::string& folder : folders) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
    }
    for (const std::string& folder : folders) {
        std::string pattern = folder + "/.bvsave-XXXXXX";
        const int fd = mkostemp(&pattern[0], O_CLOEXEC);
        if (fd >= 0) {
            unlink(pattern.c_str());
            return fd;
        }
    }
    return -1;
}

// The start time of a process (clock ticks since boot), which tells a
// process from a later one with the same number; 0 when there is none.
unsigned long long startTimeOf(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // The fields after the name start with the state (field 3); the start
    // time is field 22.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    fields >> start;
    return start;
}

// Where the hidden temporaries of the saves running without unnamed files are
// recorded, one record per temporary: the process, the file's device and
// inode, and its path. A temporary that a killed save left is known for ours
// by its record, never by the shape of its name: it goes only while it is
// still the very file that was made (same path, device and inode, one link,
// ours) and the process that made it has ended. Empty when the folder cannot
// be had safely (not ours, a link).
std::string journalFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        std::string(runtime && *runtime ? runtime : "/tmp") + "/bvsave-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return std::string();
    }
    return folder;
}

// Removes the temporaries of ended saves, and their records.
void removeLeftTemporaries(const std::string& journal) {
    DIR* dir = opendir(journal.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> records;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            records.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string& record : records) {
        const std::string file = journal + "/" + record;
        std::ifstream in(file);
        std::string pid;
        unsigned long long start = 0;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        std::string path;
        in >> pid >> start >> device >> inode;
        in.ignore(1);
        std::getline(in, path);
        if (!in || pid.empty()) {
            continue;
        }
        if (startTimeOf(pid) == start) {
            continue;  // its save still runs
        }
        struct stat st;
        const bool there = lstat(path.c_str(), &st) == 0;
        if (!there && stat(folderOf(path).c_str(), &st) != 0) {
            continue;  // its folder is away (a stick not inserted): kept for later
        }
        if (there && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
            static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode) {
            unlink(path.c_str());
        }
        unlink(file.c_str());
    }
}

bool copyBytes(int from, int to, off_t size) {
    off_t in = 0;
    off_t out = 0;
    while (in < size) {
        const ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
        if (n > 0) {
            continue;
        }
        if (n == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        // No copy inside the kernel between these two files: through a buffer.
        std::vector<char> buffer(1 << 20);
        while (in < size) {
            const ssize_t r = pread(from, buffer.data(), buffer.size(), in);
            if (r <= 0) {
                if (r == 0) {
                    errno = EIO;
                }
                return false;
            }
            for (ssize_t done = 0; done < r;) {
                const ssize_t w = pwrite(to, buffer.data() + done, static_cast<size_t>(r - done), out);
                if (w < 0) {
                    return false;
                }
                done += w;
                out += w;
            }
            in += r;
        }
    }
    return true;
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

AtomicFile::AtomicFile(const std::string& target) : m_target(linkTarget(target)) {
    if (m_target.empty()) {
        fail("Cannot save " + target + ": its links go round in a circle", 0);
        return;
    }
    m_folder = folderOf(m_target);
    struct stat st;
    if (stat(m_target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fail("Cannot save " + m_target + ": it is not a file", 0);
        return;
    }
    if (openScratch()) {
        m_path = m_named.empty() ? "/proc/self/fd/" + std::to_string(m_fd) : m_named;
    }
}

AtomicFile::~AtomicFile() { discard(); }

std::string AtomicFile::lastError() { return t_lastError; }

void AtomicFile::clearLastError() { t_lastError.clear(); }

bool AtomicFile::fail(const std::string& what, int code) {
    m_error = code != 0 ? what + ": " + std::strerror(code) : what;
    t_lastError = m_error;
    std::printf("%s\n", m_error.c_str());
    return false;
}

bool AtomicFile::openScratch() {
    m_fd = open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    int code = errno;
    if (m_fd >= 0) {
        m_linkable = true;
        return true;
    }
    if (noUnnamedFiles(code)) {
        const std::string journal = journalFolder();
        if (!journal.empty()) {
            removeLeftTemporaries(journal);
        }
        // Created under a name nobody has, in one step; never a name that
        // some other file has already.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = hiddenName(m_target);
            m_fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd >= 0) {
                m_named = name;
                m_linkable = true;
                record(journal);
                return true;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        code = errno;
    }
    if (!folderRefuses(code)) {
        return fail("Cannot save " + m_target + " in the folder " + m_folder, code);
    }
    // The folder takes no new file, but the file itself may be writable:
    // it is then written in place.
    const int probe = open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) {
        const int missing = errno;
        return fail("Cannot save " + m_target + ": the folder " + m_folder + " may not be written" +
                        (missing == ENOENT ? std::string() : " and neither may the file"),
                    code);
    }
    close(probe);
    m_fd = unnamedElsewhere();
    if (m_fd < 0) {
        return fail("Cannot save " + m_target + ": no room for the new bytes before they replace the old", errno);
    }
    return true;
}

bool AtomicFile::commit(Progress progress, void* user) {
    if (m_fd < 0) {
        return false;
    }
    // Bytes written through path() by another descriptor are the same file's.
    if (fsync(m_fd) != 0) {
        const int code = errno;
        discard();
        return fail("Cannot write " + m_target, code);
    }
    if (progress) {
        progress(100, user);
    }
    const bool ok = m_linkable ? replaceByRename() : copyInPlace();
    discard();
    return ok;
}

bool AtomicFile::replaceByRename() {
    struct stat old;
    const bool exists = lstat(m_target.c_str(), &old) == 0;
    if (exists) {
        // A rename would part the file from its other links.
        if (old.st_nlink > 1) {
            return copyInPlace();
        }
        struct stat mine;
        if (fstat(m_fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            // Only the file in place keeps an owner this user cannot give.
            return copyInPlace();
        }
        // After the owner, since a change of owner drops the set-id bits.
        fchmod(m_fd, old.st_mode & 07777);
    }
    std::string link = m_named;
    if (link.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        int code = EEXIST;
        for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
            link = hiddenName(m_target);
            code = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        if (code != 0) {
            if (exists && folderRefuses(code)) {
                return copyInPlace();
            }
            return fail("Cannot save " + m_target + " in the folder " + m_folder, code);
        }
    }
    if (std::rename(link.c_str(), m_target.c_str()) != 0) {
        const int code = errno;
        unlink(link.c_str());
        m_named.clear();
        // A sticky folder lets only the owner replace a file.
        if (exists && folderRefuses(code)) {
            return copyInPlace();
        }
        return fail("Cannot replace " + m_target + " in the folder " + m_folder, code);
    }
    m_named.clear();
    if (!m_record.empty()) {
        unlink(m_record.c_str());
        m_record.clear();
    }
    // The new file is complete either way; a folder that cannot be synced
    // only leaves the rename less certain to outlive a power cut.
    syncFolder(m_folder);
    return true;
}

bool AtomicFile::copyInPlace() {
    struct stat st;
    if (fstat(m_fd, &st) != 0) {
        return fail("Cannot read the new bytes of " + m_target, errno);
    }
    const int out = open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0) {
        return fail("Cannot replace " + m_target + " in the folder " + m_folder, errno);
    }
    // The room is taken before the first old byte goes, so that a full disk
    // refuses the save with the old file whole.
    if (fallocate(out, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
        const int code = errno;
        close(out);
        return fail("Cannot replace " + m_target + ": no room on its disk", code);
    }
    const bool written = copyBytes(m_fd, out, st.st_size) && ftruncate(out, st.st_size) == 0 && fsync(out) == 0;
    const int code = errno;
    if (close(out) != 0 || !written) {
        return fail("Cannot write " + m_target, written ? errno : code);
    }
    return true;
}

void AtomicFile::writeFailed(int code) { fail("Cannot write " + m_target, code); }

void AtomicFile::HeldProgress::report(int percent, void* held) {
    const auto* h = static_cast<const HeldProgress*>(held);
    if (percent < 100) {
        h->progress(percent, h->user);
    }
}

void AtomicFile::record(const std::string& journal) {
    struct stat st;
    if (journal.empty() || fstat(m_fd, &st) != 0) {
        return;
    }
    const std::string pid = std::to_string(getpid());
    const std::string record = journal + "/" + pid + "." + freshToken();
    std::ofstream out(record);
    out << pid << ' ' << startTimeOf("self") << ' ' << static_cast<unsigned long long>(st.st_dev) << ' '
        << static_cast<unsigned long long>(st.st_ino) << '\n'
        << m_named << '\n';
    out.close();
    if (out) {
        m_record = record;
    } else {
        unlink(record.c_str());
    }
}

void AtomicFile::discard() {
    if (!m_named.empty()) {
        unlink(m_named.c_str());
        m_named.clear();
    }
    if (!m_record.empty()) {
        unlink(m_record.c_str());
        m_record.clear();
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace bvmesh
