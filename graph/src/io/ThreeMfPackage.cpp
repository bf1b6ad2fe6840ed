#include "ThreeMfPackage.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <QDir>
#include <QDomDocument>
#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

namespace graph {
namespace threemf {

namespace {

// Relationship parts are a few hundred bytes; a larger one is left alone.
constexpr uint64_t kMaxRelsSize = 16u << 20;

// A zip written into memory through minizip's file functions.
struct MemoryFile {
    std::string bytes;
    uint64_t pos = 0;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* f = static_cast<MemoryFile*>(stream);
    const uint64_t n = std::min<uint64_t>(size, f->bytes.size() - std::min<uint64_t>(f->pos, f->bytes.size()));
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK memWrite(voidpf, voidpf stream, const void* buf, uLong size)
{
    auto* f = static_cast<MemoryFile*>(stream);
    if (f->pos + size > f->bytes.size())
        f->bytes.resize(f->pos + size);
    std::memcpy(&f->bytes[f->pos], buf, size);
    f->pos += size;
    return size;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* f = static_cast<MemoryFile*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = f->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = f->bytes.size();
    f->pos = base + offset;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

struct UnzipCloser {
    void operator()(void* f) const { unzClose(f); }
};
using Unzip = std::unique_ptr<void, UnzipCloser>;

struct Entry {
    std::string name;
    unz_file_info64 info;
};

bool currentEntry(unzFile zip, Entry& e)
{
    if (unzGetCurrentFileInfo64(zip, &e.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    e.name.assign(e.info.size_filename, '\0');
    return unzGetCurrentFileInfo64(zip, &e.info, &e.name[0], static_cast<uLong>(e.name.size() + 1), nullptr, 0,
                                   nullptr, 0) == UNZ_OK;
}

bool readCurrent(unzFile zip, std::string& out)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    char buffer[16384];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0 && out.size() <= kMaxRelsSize)
        out.append(buffer, static_cast<size_t>(n));
    return unzCloseCurrentFile(zip) == UNZ_OK && n == 0;
}

// Part names compare without case, as packages name them.
QString partKey(const QString& name) { return QDir::cleanPath(name.startsWith('/') ? name : "/" + name).toLower(); }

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
        const QString target = QUrl::fromPercentEncoding(r.attribute("Target").toUtf8()).section('#', 0, 0);
        if (parts.count(partKey(target.startsWith('/') ? target : base + target)) == 0)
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

bool copyRaw(unzFile in, zipFile out, const Entry& e)
{
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(in, &method, &level, 1) != UNZ_OK)
        return false;
    zip_fileinfo zi{};
    zi.dosDate = e.info.dosDate;
    zi.internal_fa = e.info.internal_fa;
    zi.external_fa = e.info.external_fa;
    bool ok = zipOpenNewFileInZip2_64(out, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                                      e.info.uncompressed_size >= 0xFFFFFFFFu) == ZIP_OK;
    char buffer[65536];
    int n = 0;
    while (ok && (n = unzReadCurrentFile(in, buffer, sizeof(buffer))) > 0)
        ok = zipWriteInFileInZip(out, buffer, static_cast<unsigned>(n)) == ZIP_OK;
    ok = ok && n == 0 && zipCloseFileInZipRaw64(out, e.info.uncompressed_size, e.info.crc) == ZIP_OK;
    return unzCloseCurrentFile(in) == UNZ_OK && ok;
}

bool writeNew(zipFile out, const Entry& e, const std::string& bytes)
{
    zip_fileinfo zi{};
    zi.dosDate = e.info.dosDate;
    return zipOpenNewFileInZip64(out, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
           zipWriteInFileInZip(out, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
           zipCloseFileInZip(out) == ZIP_OK;
}

}  // namespace

std::string withoutDanglingRelationships(const std::string& path, std::vector<std::string>& dropped)
{
    dropped.clear();
    Unzip in(unzOpen64(path.c_str()));
    if (!in)
        return std::string();
    std::vector<Entry> entries;
    std::set<QString> parts;
    for (int at = unzGoToFirstFile(in.get()); at == UNZ_OK; at = unzGoToNextFile(in.get())) {
        Entry e;
        if (!currentEntry(in.get(), e))
            return std::string();
        parts.insert(partKey(QString::fromStdString(e.name)));
        entries.push_back(std::move(e));
    }

    std::map<std::string, std::string> replaced;
    for (const Entry& e : entries) {
        QString base;
        if (!relationshipBase(QString::fromStdString(e.name), base) || e.info.uncompressed_size > kMaxRelsSize)
            continue;
        std::string xml, repaired;
        if (unzLocateFile(in.get(), e.name.c_str(), 1) != UNZ_OK || !readCurrent(in.get(), xml))
            continue;
        if (dropDangling(xml, base, parts, repaired, dropped))
            replaced[e.name] = repaired;
    }
    if (replaced.empty())
        return std::string();

    MemoryFile memory;
    zlib_filefunc64_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &memory};
    zipFile out = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
    if (!out)
        return std::string();
    bool ok = true;
    for (int at = unzGoToFirstFile(in.get()); ok && at == UNZ_OK; at = unzGoToNextFile(in.get())) {
        Entry e;
        ok = currentEntry(in.get(), e);
        const auto repaired = replaced.find(e.name);
        ok = ok && (repaired != replaced.end() ? writeNew(out, e, repaired->second) : copyRaw(in.get(), out, e));
    }
    ok = zipClose(out, nullptr) == ZIP_OK && ok;
    if (!ok) {
        dropped.clear();
        return std::string();
    }
    return memory.bytes;
}

namespace {

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The objects of one model part as far as counting needs them.
struct PartObjects {
    struct Object {
        uint64_t triangles = 0;
        std::vector<std::string> children;
        int state = 0;  // 0 not counted, 1 being counted, 2 counted
        uint64_t objects = 0, expanded = 0;
    };
    std::unordered_map<std::string, Object> objects;
    std::vector<std::string> items;

    // Objects and triangles that one instance of `id` brings, capped.
    std::pair<uint64_t, uint64_t> count(const std::string& id, int depth)
    {
        auto found = objects.find(id);
        if (found == objects.end())
            return {0, 0};
        Object& o = found->second;
        if (o.state == 2)
            return {o.objects, o.expanded};
        if (o.state == 1 || depth > 64)
            throw std::runtime_error("3MF component tree refers back to itself or is nested too deep");
        o.state = 1;
        uint64_t n = 1, t = o.triangles;
        for (const std::string& child : std::vector<std::string>(o.children)) {
            const auto c = count(child, depth + 1);
            n = addCapped(n, c.first);
            t = addCapped(t, c.second);
        }
        Object& done = objects[id];
        done.state = 2;
        done.objects = n;
        done.expanded = t;
        return {n, t};
    }
};

// The offset of an entry's local header, from its central directory record
// at `central` (with the zip64 extra field where the record's own field is
// full).
bool localHeaderOffset(FILE* file, uint64_t central, uint64_t& offset)
{
    unsigned char r[46];
    if (fseeko(file, static_cast<off_t>(central), SEEK_SET) != 0 || std::fread(r, 1, sizeof(r), file) != sizeof(r) ||
        r[0] != 'P' || r[1] != 'K' || r[2] != 1 || r[3] != 2)
        return false;
    auto u16 = [](const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    auto u32 = [&](const unsigned char* p) { return u16(p) | u16(p + 2) << 16; };
    offset = u32(r + 42);
    if (offset != 0xFFFFFFFFu)
        return true;
    std::vector<unsigned char> extra(u16(r + 30));
    if (fseeko(file, u16(r + 28), SEEK_CUR) != 0 || std::fread(extra.data(), 1, extra.size(), file) != extra.size())
        return false;
    for (size_t i = 0; i + 4 <= extra.size();) {
        const uint32_t id = u16(&extra[i]), size = u16(&extra[i + 2]);
        if (id == 1) {
            // Only the fields that are full in the record are present.
            size_t at = i + 4;
            at += (u32(r + 24) == 0xFFFFFFFFu ? 8 : 0) + (u32(r + 20) == 0xFFFFFFFFu ? 8 : 0);
            if (at + 8 > i + 4 + size || at + 8 > extra.size())
                return false;
            offset = 0;
            for (int b = 7; b >= 0; --b)
                offset = offset << 8 | extra[at + b];
            return true;
        }
        i += 4 + size;
    }
    return false;
}

// Hands the bytes of the zip's current entry to `take` in chunks. The entry
// is read from its local header on: minizip refuses the local headers some
// writers (lib3mf among them) make, and a part left unread here would be
// left uncounted.
template <typename Take>
bool readEntry(const std::string& path, unzFile zip, const Entry& e, Take take)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    uint64_t at = 0;
    if (!file || !localHeaderOffset(file.get(), unzGetOffset64(zip), at))
        return false;
    unsigned char header[30];
    if (fseeko(file.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof(header), file.get()) != sizeof(header) || header[0] != 'P' || header[1] != 'K' ||
        header[2] != 3 || header[3] != 4)
        return false;
    const long skip = (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
    if (fseeko(file.get(), skip, SEEK_CUR) != 0)
        return false;
    const int method = e.info.compression_method;
    if (method != 0 && method != Z_DEFLATED)
        return false;
    z_stream z{};
    if (method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    std::vector<unsigned char> in(65536), out(65536);
    uint64_t left = e.info.compressed_size;
    bool ok = true, end = false;
    while (ok && !end && left > 0) {
        const size_t n = std::fread(in.data(), 1, static_cast<size_t>(std::min<uint64_t>(left, in.size())), file.get());
        if (n == 0)
            break;
        left -= n;
        if (method == 0) {
            ok = take(reinterpret_cast<const char*>(in.data()), n);
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        while (ok && z.avail_in > 0 && !end) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END)
                ok = false;
            end = r == Z_STREAM_END;
            if (ok && out.size() > z.avail_out)
                ok = take(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        }
    }
    if (method == Z_DEFLATED)
        inflateEnd(&z);
    return ok;
}

// Reads the current entry as a model part; false when it cannot be read.
bool readPart(const std::string& path, unzFile zip, const Entry& e, PartObjects& part)
{
    QXmlStreamReader xml;
    std::string current;
    auto scan = [&] {
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringRef name = xml.name();
            if (name == QLatin1String("triangle")) {
                if (!current.empty())
                    ++part.objects[current].triangles;
            } else if (name == QLatin1String("object")) {
                current = xml.attributes().value(QLatin1String("id")).toString().toStdString();
                part.objects[current];
            } else if (name == QLatin1String("component")) {
                const std::string child = xml.attributes().value(QLatin1String("objectid")).toString().toStdString();
                part.objects[current].children.push_back(child);
            } else if (name == QLatin1String("item")) {
                part.items.push_back(xml.attributes().value(QLatin1String("objectid")).toString().toStdString());
            }
        }
        return xml.error() == QXmlStreamReader::NoError || xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    };
    const bool read = readEntry(path, zip, e, [&](const char* bytes, size_t n) {
        xml.addData(QByteArray(bytes, static_cast<int>(n)));
        return scan();
    });
    return read && xml.error() == QXmlStreamReader::NoError;
}

}  // namespace

void checkBuildSize(const std::string& path, uint64_t maxObjects, uint64_t maxTriangles)
{
    Unzip in(unzOpen64(path.c_str()));
    if (!in)
        return;
    for (int at = unzGoToFirstFile(in.get()); at == UNZ_OK; at = unzGoToNextFile(in.get())) {
        Entry e;
        if (!currentEntry(in.get(), e))
            return;
        if (!QString::fromStdString(e.name).endsWith(".model", Qt::CaseInsensitive))
            continue;
        PartObjects part;
        if (!readPart(path, in.get(), e, part))
            continue;
        uint64_t objects = 0, triangles = 0;
        for (const std::string& item : part.items) {
            const auto c = part.count(item, 0);
            objects = addCapped(objects, c.first);
            triangles = addCapped(triangles, c.second);
        }
        if (objects > maxObjects)
            throw std::runtime_error("3MF build instantiates more than " + std::to_string(maxObjects) + " objects");
        if (triangles > maxTriangles)
            throw std::runtime_error("3MF build expands to more than " + std::to_string(maxTriangles) +
                                     " triangles");
    }
}

}  // namespace threemf
}  // namespace graph
