#include "ThreeMfPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <QDir>
#include <QDomDocument>
#include <QString>
#include <QUrl>

namespace graph {
namespace threemf {

namespace {

// Relationship parts are a few hundred bytes; a larger one is left alone.
constexpr uint64_t kMaxRelsSize = 16u << 20;
// Entries this small are not held to the ratio of inflated to stored size:
// whatever they inflate to is harmless, and short texts compress little.
constexpr uint64_t kRatioFloor = 1u << 20;

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Zip openZip(const std::string& path)
{
    int error = 0;
    return Zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
}

struct Entry {
    std::string name;
    uint64_t size = 0;
    uint64_t stored = 0;
};

// The entries as the central directory states them; false when one cannot
// be read.
bool entriesOf(zip_t* zip, std::vector<Entry>& out)
{
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return false;
        out.push_back({st.name, st.size, st.comp_size});
    }
    return true;
}

bool readEntry(zip_t* zip, zip_uint64_t index, uint64_t size, std::string& out)
{
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(zip, index, 0), &zip_fclose);
    if (!file)
        return false;
    out.assign(size, '\0');
    return size == 0 || zip_fread(file.get(), &out[0], size) == static_cast<zip_int64_t>(size);
}

// Part names compare without case, as packages name them.
QString partKey(const QString& name) { return QDir::cleanPath(name.startsWith('/') ? name : "/" + name).toLower(); }

// The parts a relationship target may name, resolved against `base` unless
// absolute: the target as written and as it reads decoded, since either may
// be the part the library opens.
std::array<QString, 2> targetKeys(const QString& raw, const QString& base)
{
    auto key = [&](const QString& t) { return partKey(t.startsWith('/') ? t : base + t); };
    return {key(raw), key(QUrl::fromPercentEncoding(raw.toUtf8()))};
}

// The folder that the targets of a relationship part are relative to: the
// folder of the part they belong to ("_rels/.rels" the package root,
// "3D/_rels/3dmodel.model.rels" the folder "3D").
bool relationshipBase(const QString& entry, QString& base)
{
    if (!entry.endsWith(".rels", Qt::CaseInsensitive))
        return false;
    const int folder = entry.lastIndexOf('/');
    if (folder < 5 || entry.mid(folder - 5, 5).compare("_rels", Qt::CaseInsensitive) != 0)
        return false;
    if (folder > 5 && entry.at(folder - 6) != '/')
        return false;
    base = "/" + entry.left(folder - 5);
    return true;
}

// Drops the relationships of `xml` whose targets the package does not hold;
// the new bytes when it dropped any.
bool dropDangling(const std::string& xml, const QString& base, const std::set<QString>& parts, std::string& out,
                  std::vector<std::string>& dropped)
{
    QDomDocument doc;
    if (!doc.setContent(QByteArray::fromRawData(xml.data(), static_cast<int>(xml.size())), false))
        return false;
    const QDomElement root = doc.documentElement();
    std::vector<QDomElement> gone;
    const QString tag = "Relationship";
    for (QDomElement r = root.firstChildElement(tag); !r.isNull(); r = r.nextSiblingElement(tag)) {
        if (r.attribute("TargetMode").compare("External", Qt::CaseInsensitive) == 0)
            continue;
        // Dangling when the package holds the target neither as written nor
        // as it reads decoded.
        const auto keys = targetKeys(r.attribute("Target").section('#', 0, 0), base);
        if (parts.count(keys[0]) == 0 && parts.count(keys[1]) == 0)
            gone.push_back(r);
    }
    for (QDomElement& r : gone) {
        dropped.push_back(r.attribute("Target").toStdString());
        doc.documentElement().removeChild(r);
    }
    if (gone.empty())
        return false;
    out = doc.toByteArray(-1).toStdString();
    return true;
}

// A zip source that reads the package file and writes the new archive to
// another file, so that the zip library streams the copy from one to the
// other: it copies the entries it is not asked to change as they are stored.
class CopySource {
public:
    CopySource(int in, int out, uint64_t size) : m_in(in), m_out(out), m_size(size) { zip_error_init(&m_error); }
    ~CopySource() { zip_error_fini(&m_error); }

    static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<CopySource*>(self)->handle(data, len, cmd);
    }

    bool written() const { return m_committed; }

private:
    zip_int64_t fail(int code)
    {
        zip_error_set(&m_error, code, errno);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            m_offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t n = std::min<zip_uint64_t>(len, m_size - std::min(m_offset, m_size));
            if (n == 0)
                return 0;
            ssize_t got;
            do
                got = ::pread(m_in, data, n, static_cast<off_t>(m_offset));
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return fail(ZIP_ER_READ);
            m_offset += static_cast<zip_uint64_t>(got);
            return got;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m_error);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = m_size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(m_offset, m_size, data, len, &m_error);
            if (at < 0)
                return -1;
            m_offset = static_cast<zip_uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(m_offset);
        case ZIP_SOURCE_BEGIN_WRITE:
            m_written = 0;
            return ::ftruncate(m_out, 0) == 0 ? 0 : fail(ZIP_ER_WRITE);
        case ZIP_SOURCE_WRITE: {
            const char* p = static_cast<const char*>(data);
            for (zip_uint64_t done = 0; done < len;) {
                const ssize_t n = ::pwrite(m_out, p + done, len - done, static_cast<off_t>(m_written + done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return fail(ZIP_ER_WRITE);
                done += static_cast<zip_uint64_t>(n);
            }
            m_written += len;
            m_writtenEnd = std::max(m_writtenEnd, m_written);
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t at = zip_source_seek_compute_offset(m_written, m_writtenEnd, data, len, &m_error);
            if (at < 0)
                return -1;
            m_written = static_cast<zip_uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(m_written);
        case ZIP_SOURCE_COMMIT_WRITE:
            m_committed = true;
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            m_committed = false;
            return 0;
        case ZIP_SOURCE_REMOVE:
            return fail(ZIP_ER_OPNOTSUPP);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            return fail(ZIP_ER_OPNOTSUPP);
        }
    }

    int m_in, m_out;
    uint64_t m_size;
    zip_uint64_t m_offset = 0, m_written = 0, m_writtenEnd = 0;
    bool m_committed = false;
    zip_error_t m_error;
};

// An unnamed file in the temporary folder, open for reading and writing.
int temporaryFile()
{
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir && *dir ? dir : "/tmp";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = folder + "/bvthreemf-XXXXXX";
    const int named = ::mkostemp(&name[0], O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

// The archive at `path` with the entries of `replaced` (by index) holding
// new bytes, written to a temporary file; not valid when that fails.
TemporaryPackage rewritten(const std::string& path, const std::map<zip_uint64_t, std::string>& replaced)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return TemporaryPackage();
    struct stat st;
    TemporaryPackage out(temporaryFile());
    const int outFd = out.fd();
    bool ok = false;
    if (outFd >= 0 && ::fstat(in, &st) == 0) {
        CopySource copy(in, outFd, static_cast<uint64_t>(st.st_size));
        zip_error_t error;
        zip_error_init(&error);
        // The archive takes the source over, and frees it with itself.
        zip_source_t* source = zip_source_function_create(&CopySource::call, &copy, &error);
        zip_error_fini(&error);
        zip_t* zip = source ? zip_open_from_source(source, 0, nullptr) : nullptr;
        if (!zip && source)
            zip_source_free(source);
        ok = zip != nullptr;
        for (auto r = replaced.begin(); ok && r != replaced.end(); ++r) {
            // The bytes stay in `replaced` until the archive is written.
            zip_source_t* data = zip_source_buffer(zip, r->second.data(), r->second.size(), 0);
            ok = data && zip_file_replace(zip, r->first, data, 0) == 0;
            if (!ok && data)
                zip_source_free(data);
        }
        if (zip) {
            if (ok && zip_close(zip) == 0)
                ok = copy.written();
            else {
                zip_discard(zip);
                ok = false;
            }
        }
    }
    ::close(in);
    return ok ? std::move(out) : TemporaryPackage();
}

}  // namespace

uint64_t checkEntries(const std::string& path, const ThreeMfLimits& limits)
{
    Zip zip = openZip(path);
    std::vector<Entry> entries;
    if (!zip || !entriesOf(zip.get(), entries))
        throw std::runtime_error("3MF package cannot be read as a zip archive");
    uint64_t total = 0, models = 0;
    for (const Entry& e : entries) {
        const QString name = QString::fromStdString(e.name);
        if (name.endsWith(".model", Qt::CaseInsensitive))
            models = addCapped(models, e.size);
        if (e.size > limits.entryBytes)
            throw std::runtime_error("3MF part " + e.name + " inflates to more than " +
                                     std::to_string(limits.entryBytes) + " bytes");
        total = addCapped(total, e.size);
        if (total > limits.packageBytes)
            throw std::runtime_error("3MF package inflates to more than " + std::to_string(limits.packageBytes) +
                                     " bytes");
        if (e.size > kRatioFloor && e.size / std::max<uint64_t>(limits.ratio, 1) > e.stored)
            throw std::runtime_error("3MF part " + e.name + " inflates to more than " +
                                     std::to_string(limits.ratio) + " times its stored size");
    }
    return models;
}

TemporaryPackage::~TemporaryPackage()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TemporaryPackage& TemporaryPackage::operator=(TemporaryPackage&& other) noexcept
{
    std::swap(m_fd, other.m_fd);
    return *this;
}

std::string TemporaryPackage::path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

TemporaryPackage withoutDanglingRelationships(const std::string& path, std::vector<std::string>& dropped)
{
    dropped.clear();
    Zip zip = openZip(path);
    std::vector<Entry> entries;
    if (!zip || !entriesOf(zip.get(), entries))
        return TemporaryPackage();
    std::set<QString> parts;
    for (const Entry& e : entries)
        parts.insert(partKey(QString::fromStdString(e.name)));

    std::map<zip_uint64_t, std::string> replaced;
    for (size_t i = 0; i < entries.size(); ++i) {
        QString base;
        if (!relationshipBase(QString::fromStdString(entries[i].name), base) || entries[i].size > kMaxRelsSize)
            continue;
        std::string xml, repaired;
        if (readEntry(zip.get(), i, entries[i].size, xml) && dropDangling(xml, base, parts, repaired, dropped))
            replaced[i] = repaired;
    }
    if (replaced.empty())
        return TemporaryPackage();
    zip.reset();
    TemporaryPackage out = rewritten(path, replaced);
    if (!out.valid())
        dropped.clear();
    return out;
}

}  // namespace threemf
}  // namespace graph
