#include "ThreeMfPackage.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <fstream>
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

// The archive at `path` with the entries of `replaced` (by index) holding
// new bytes, written to memory by the zip library: it copies the other
// entries as they are stored. Empty when that fails.
std::string rewritten(const std::string& path, const std::map<zip_uint64_t, std::string>& replaced)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return std::string();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return std::string();
    // The source outlives the archive, which writes the new archive into it.
    zip_source_keep(source);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> kept(source, &zip_source_free);
    zip_t* zip = zip_open_from_source(source, 0, nullptr);
    if (!zip) {
        zip_source_free(source);
        return std::string();
    }
    for (const auto& r : replaced) {
        zip_source_t* data = zip_source_buffer(zip, r.second.data(), r.second.size(), 0);
        if (!data || zip_file_replace(zip, r.first, data, 0) != 0) {
            zip_source_free(data);
            zip_discard(zip);
            return std::string();
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return std::string();
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(source) != 0)
        return std::string();
    std::string out(st.size, '\0');
    const zip_int64_t got = st.size ? zip_source_read(source, &out[0], st.size) : 0;
    zip_source_close(source);
    return got == static_cast<zip_int64_t>(st.size) ? out : std::string();
}

}  // namespace

void checkEntries(const std::string& path, const EntryLimits& limits)
{
    Zip zip = openZip(path);
    std::vector<Entry> entries;
    if (!zip || !entriesOf(zip.get(), entries))
        throw std::runtime_error("3MF package cannot be read as a zip archive");
    uint64_t total = 0;
    for (const Entry& e : entries) {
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
}

std::string withoutDanglingRelationships(const std::string& path, std::vector<std::string>& dropped)
{
    dropped.clear();
    Zip zip = openZip(path);
    std::vector<Entry> entries;
    if (!zip || !entriesOf(zip.get(), entries))
        return std::string();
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
        return std::string();
    zip.reset();
    std::string out = rewritten(path, replaced);
    if (out.empty())
        dropped.clear();
    return out;
}

}  // namespace threemf
}  // namespace graph
