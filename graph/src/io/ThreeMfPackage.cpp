#include "ThreeMfPackage.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <zlib.h>

#include <algorithm>
#include <array>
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

// The scan holds one tag (with its attributes), comment or CDATA section at
// a time, of at most this much; text between tags is skipped unread.
constexpr size_t kMaxTag = 1u << 20;
// Entries this small are not held to the ratio of inflated to stored size:
// whatever they inflate to is harmless, and short texts compress little.
constexpr uint64_t kRatioFloor = 1u << 20;
// Objects are not nested in a valid part; a few levels keep the scan safe
// when a forged one does.
constexpr size_t kMaxOpenObjects = 8;
// Component trees deeper than this are refused (the library refuses trees
// that refer back to themselves; this keeps a forged deep one off the stack).
constexpr int kMaxNesting = 64;

const char* const kModelRelationship = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Replaces the references of the five predefined entities and character
// references; false for anything else after '&'.
bool decodeValue(const char* p, size_t n, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '&') {
            out.push_back(p[i]);
            continue;
        }
        const char* semi = static_cast<const char*>(std::memchr(p + i, ';', n - i));
        if (!semi)
            return false;
        const std::string ref(p + i + 1, semi);
        i = static_cast<size_t>(semi - p);
        if (ref == "lt")
            out.push_back('<');
        else if (ref == "gt")
            out.push_back('>');
        else if (ref == "amp")
            out.push_back('&');
        else if (ref == "quot")
            out.push_back('"');
        else if (ref == "apos")
            out.push_back('\'');
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits = ref.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                return false;
            const uint code = static_cast<uint>(std::stoul(digits, nullptr, hex ? 16 : 10));
            if (code == 0 || code > 0x10FFFF)
                return false;
            out += QString::fromUcs4(&code, 1).toStdString();
        } else
            return false;
    }
    return true;
}

// An object id as the library reads it: a decimal number, written with or
// without leading zeros and blanks, compares by its value.
std::string objectKey(const std::string& value)
{
    const size_t first = value.find_first_not_of(" \t\r\n");
    const size_t last = value.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    std::string id = value.substr(first, last - first + 1);
    if (id[0] == '+')
        id.erase(0, 1);
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
        return value;
    return std::to_string(std::stoull(id));
}

// One start or end tag, from '<' to '>'.
class Tag {
public:
    Tag(const std::string& text, const std::string& part) : m_text(text), m_part(part)
    {
        size_t i = 1;
        m_end = text.size() > 2 && text[1] == '/';
        if (m_end)
            ++i;
        m_nameEnd = i;
        while (m_nameEnd + 1 < text.size() && !isSpace(text[m_nameEnd]) && text[m_nameEnd] != '/' &&
               text[m_nameEnd] != '>')
            ++m_nameEnd;
        if (m_nameEnd == i)
            refuse("3MF part " + part + " is not well-formed XML");
        const size_t colon = text.find(':', i);
        m_localAt = colon < m_nameEnd ? colon + 1 : i;
        m_selfClosing = !m_end && text.size() >= 3 && text[text.size() - 2] == '/';
    }
    bool isEnd() const { return m_end; }
    bool isSelfClosing() const { return m_selfClosing; }
    // The element's name without its namespace prefix.
    bool is(const char* local) const
    {
        const size_t n = std::strlen(local);
        return m_nameEnd - m_localAt == n && m_text.compare(m_localAt, n, local) == 0;
    }
    // The decoded value of the attribute named `local`, with a namespace
    // prefix when `prefixed` (as the production extension's path) and
    // without one otherwise. Refuses a tag that names it twice.
    bool attribute(const char* local, bool prefixed, std::string& value) const
    {
        const size_t n = std::strlen(local);
        bool found = false;
        size_t i = m_nameEnd;
        const size_t stop = m_text.size() - (m_selfClosing ? 2 : 1);
        while (true) {
            while (i < stop && isSpace(m_text[i]))
                ++i;
            if (i >= stop)
                break;
            const size_t name = i;
            while (i < stop && m_text[i] != '=' && !isSpace(m_text[i]))
                ++i;
            const size_t nameEnd = i;
            while (i < stop && isSpace(m_text[i]))
                ++i;
            if (i >= stop || m_text[i] != '=')
                bad();
            ++i;
            while (i < stop && isSpace(m_text[i]))
                ++i;
            if (i >= stop || (m_text[i] != '"' && m_text[i] != '\''))
                bad();
            const size_t close = m_text.find(m_text[i], i + 1);
            if (close >= stop)
                bad();
            const size_t colon = m_text.find(':', name);
            const bool hasPrefix = colon < nameEnd;
            const size_t localAt = hasPrefix ? colon + 1 : name;
            if (hasPrefix == prefixed && nameEnd - localAt == n && m_text.compare(localAt, n, local) == 0) {
                if (found)
                    refuse("3MF part " + m_part + " names attribute " + local + " twice in one tag");
                if (!decodeValue(m_text.data() + i + 1, close - i - 1, value))
                    refuse("3MF part " + m_part + " holds a reference the check cannot read in " + local);
                found = true;
            }
            i = close + 1;
        }
        return found;
    }

private:
    [[noreturn]] void bad() const { refuse("3MF part " + m_part + " is not well-formed XML"); }

    const std::string& m_text;
    const std::string& m_part;
    size_t m_nameEnd = 0, m_localAt = 0;
    bool m_end = false, m_selfClosing = false;
};

// Splits XML that arrives in pieces into tags, holding no more than one tag
// at a time: text between tags is only measured.
class TagScanner {
public:
    explicit TagScanner(std::string part) : m_part(std::move(part)) {}

    template <typename OnTag>
    void feed(const char* p, size_t n, OnTag& onTag)
    {
        const char* const end = p + n;
        while (p < end) {
            if (!m_inMarkup) {
                const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
                if (!lt)
                    return;
                p = lt;
                m_inMarkup = true;
                m_special = false;
                m_quote = 0;
                m_tag.clear();
            }
            while (p < end) {
                const char c = *p++;
                m_tag.push_back(c);
                if (m_tag.size() > kMaxTag)
                    refuse("3MF part " + m_part + " holds a tag of more than " + std::to_string(kMaxTag) + " bytes");
                if (m_tag.size() == 2 && (c == '!' || c == '?'))
                    m_special = true;
                if (m_quote) {
                    if (c == m_quote)
                        m_quote = 0;
                } else if (!m_special && (c == '"' || c == '\'')) {
                    m_quote = c;
                } else if (c == '>' && complete()) {
                    m_inMarkup = false;
                    if (!m_special)
                        onTag(Tag(m_tag, m_part));
                    break;
                }
            }
        }
    }

    void finish() const
    {
        if (m_inMarkup)
            refuse("3MF part " + m_part + " ends inside a tag");
    }

private:
    bool endsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return m_tag.size() >= n && m_tag.compare(m_tag.size() - n, n, s) == 0;
    }
    bool startsWith(const char* s) const { return m_tag.compare(0, std::strlen(s), s) == 0; }

    // Whether the '>' just read ends the markup.
    bool complete() const
    {
        if (!m_special)
            return true;
        if (startsWith("<!--"))
            return m_tag.size() >= 7 && endsWith("-->");
        if (startsWith("<![CDATA["))
            return m_tag.size() >= 12 && endsWith("]]>");
        if (startsWith("<?"))
            return m_tag.size() >= 4 && endsWith("?>");
        // A document type could declare entities the check does not expand.
        refuse("3MF part " + m_part + " declares a document type");
    }

    std::string m_part;
    std::string m_tag;
    bool m_inMarkup = false, m_special = false;
    char m_quote = 0;
};

// A reference to an object: the part that holds it and its id.
struct Reference {
    QString part;
    std::string id;
};

// The objects of one model part as far as counting needs them.
struct ModelPart {
    struct Object {
        std::vector<Reference> children;
    };
    std::unordered_map<std::string, Object> objects;
    std::vector<Reference> items;
};

// Reads a model part's tags into `part`. Whatever it cannot place exactly is
// counted on the safe side: a component for every open object, and every
// item of every part.
class ModelReader {
public:
    // `records` counts the objects and component references of all parts
    // against `maxRecords`, which keeps the tables of a forged part small;
    // `items` the build items against `maxItems` (the limit on objects:
    // each item instantiates at least one).
    ModelReader(const QString& key, ModelPart& part, uint64_t& records, uint64_t& items, uint64_t maxItems,
                uint64_t maxRecords)
        : m_key(key), m_part(part), m_records(records), m_items(items), m_maxItems(maxItems), m_maxRecords(maxRecords)
    {
    }

    void operator()(const Tag& tag)
    {
        if (tag.isEnd()) {
            if (!m_open.empty() && m_open.back().first == m_depth)
                m_open.pop_back();
            --m_depth;
            return;
        }
        const int depth = m_depth + 1;
        if (tag.is("object")) {
            std::string id;
            tag.attribute("id", false, id);
            id = objectKey(id);
            record();
            m_part.objects[id];
            if (!tag.isSelfClosing()) {
                if (m_open.size() >= kMaxOpenObjects)
                    refuse("3MF part " + m_key.toStdString() + " nests objects in objects");
                m_open.emplace_back(depth, id);
            }
        } else if (tag.is("component") || tag.is("item")) {
            Reference ref{m_key, std::string()};
            tag.attribute("objectid", false, ref.id);
            ref.id = objectKey(ref.id);
            std::string path;
            if (tag.attribute("path", true, path))
                ref.part = partKey(QString::fromStdString(path));
            if (tag.is("item")) {
                // Each item instantiates at least one object.
                if (++m_items > m_maxItems)
                    refuse("3MF build instantiates more than " + std::to_string(m_maxItems) + " objects");
                m_part.items.push_back(ref);
            } else {
                for (auto& open : m_open) {
                    record();
                    m_part.objects[open.second].children.push_back(ref);
                }
            }
        }
        if (!tag.isSelfClosing())
            m_depth = depth;
    }

    void finish() const
    {
        if (m_depth != 0)
            refuse("3MF part " + m_key.toStdString() + " ends before its elements close");
    }

private:
    void record()
    {
        if (++m_records > m_maxRecords)
            refuse("3MF package defines more than " + std::to_string(m_maxRecords) + " objects and components");
    }

    QString m_key;
    ModelPart& m_part;
    uint64_t& m_records;
    uint64_t& m_items;
    const uint64_t m_maxItems, m_maxRecords;
    int m_depth = 0;
    std::vector<std::pair<int, std::string>> m_open;  // depth, id
};

// Collects the targets of the 3D-model relationships of one relationship
// part, as part names.
class RelationshipReader {
public:
    explicit RelationshipReader(const QString& base) : m_base(base) {}
    void operator()(const Tag& tag)
    {
        std::string type, target, mode;
        if (tag.isEnd() || !tag.is("Relationship") || !tag.attribute("Type", false, type) ||
            QString::fromStdString(type).trimmed().compare(kModelRelationship, Qt::CaseInsensitive) != 0 ||
            !tag.attribute("Target", false, target))
            return;
        if (tag.attribute("TargetMode", false, mode) && QString::fromStdString(mode).trimmed() == "External")
            return;
        const QString raw = QString::fromStdString(target).trimmed().section('#', 0, 0);
        for (const QString& key : targetKeys(raw, m_base))
            if (std::find(targets.begin(), targets.end(), key) == targets.end())
                targets.push_back(key);
    }
    std::vector<QString> targets;

private:
    QString m_base;
};

// What an entry's central directory record at `central` states, with the
// zip64 extra field read where the record's own fields are full (minizip
// leaves the sizes full for the records some writers, lib3mf among them,
// make).
struct Record {
    uint32_t flags = 0, method = 0, crc = 0;
    uint64_t compressed = 0, uncompressed = 0, offset = 0;
};

bool centralRecord(FILE* file, uint64_t central, Record& record)
{
    unsigned char r[46];
    if (fseeko(file, static_cast<off_t>(central), SEEK_SET) != 0 || std::fread(r, 1, sizeof(r), file) != sizeof(r) ||
        r[0] != 'P' || r[1] != 'K' || r[2] != 1 || r[3] != 2)
        return false;
    auto u16 = [](const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    auto u32 = [&](const unsigned char* p) { return u16(p) | u16(p + 2) << 16; };
    record.flags = u16(r + 8);
    record.method = u16(r + 10);
    record.crc = u32(r + 16);
    record.compressed = u32(r + 20);
    record.uncompressed = u32(r + 24);
    record.offset = u32(r + 42);
    // Only the fields that are full in the record are in the extra field, in
    // this order.
    uint64_t* const wide[] = {&record.uncompressed, &record.compressed, &record.offset};
    bool full = false;
    for (uint64_t* f : wide)
        full = full || *f == 0xFFFFFFFFu;
    if (!full)
        return true;
    std::vector<unsigned char> extra(u16(r + 30));
    if (fseeko(file, u16(r + 28), SEEK_CUR) != 0 || std::fread(extra.data(), 1, extra.size(), file) != extra.size())
        return false;
    for (size_t i = 0; i + 4 <= extra.size();) {
        const uint32_t id = u16(&extra[i]), size = u16(&extra[i + 2]);
        if (id == 1) {
            size_t at = i + 4;
            for (uint64_t* f : wide) {
                if (*f != 0xFFFFFFFFu)
                    continue;
                if (at + 8 > i + 4 + size || at + 8 > extra.size())
                    return false;
                *f = 0;
                for (int b = 7; b >= 0; --b)
                    *f = *f << 8 | extra[at + b];
                at += 8;
            }
            return true;
        }
        i += 4 + size;
    }
    return false;
}

// The entries of a package by part name, read straight from the archive.
class Package {
public:
    explicit Package(const std::string& path) : m_file(std::fopen(path.c_str(), "rb"), &std::fclose)
    {
        Unzip zip(unzOpen64(path.c_str()));
        if (!zip || !m_file)
            refuse("3MF package cannot be read as a zip archive");
        for (int at = unzGoToFirstFile(zip.get()); at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
            Located l;
            if (!currentEntry(zip.get(), l.entry))
                refuse("3MF package cannot be read as a zip archive");
            l.central = unzGetOffset64(zip.get());
            m_entries[partKey(QString::fromStdString(l.entry.name))].push_back(l);
        }
    }

    bool holds(const QString& key) const { return m_entries.count(key) != 0; }

    // Calls check(name, record) for every entry of the central directory,
    // then inflates each without keeping it: an entry that is not what its
    // record states (size, checksum) or cannot be read is refused.
    template <typename Check>
    void forEachEntry(Check check)
    {
        for (const auto& part : m_entries)
            for (const Located& l : part.second) {
                Record record;
                if (!centralRecord(m_file.get(), l.central, record))
                    refuse("3MF package cannot be read as a zip archive");
                check(l.entry.name, record);
            }
        auto ignore = [](const char*, size_t) {};
        for (const auto& part : m_entries)
            for (const Located& l : part.second)
                if (!readEntry(l, ignore))
                    refuse("3MF part " + l.entry.name + " is not what the archive states");
    }

    // Hands the inflated bytes of part `key` to `take` in pieces; refuses a
    // part that is missing, ambiguous or damaged.
    template <typename Take>
    void read(const QString& key, Take take)
    {
        const auto found = m_entries.find(key);
        const std::string name = key.toStdString();
        if (found == m_entries.end())
            refuse("3MF package lacks the part " + name);
        if (found->second.size() != 1)
            refuse("3MF package holds the part " + name + " more than once");
        if (!readEntry(found->second.front(), take))
            refuse("3MF part " + name + " cannot be read");
    }

private:
    struct Located {
        Entry entry;
        uint64_t central = 0;
    };

    struct Inflater {
        z_stream z{};
        bool open = false;
        ~Inflater()
        {
            if (open)
                inflateEnd(&z);
        }
    };

    // The entry is read from its local header on: minizip refuses the local
    // headers some writers (lib3mf among them) make.
    template <typename Take>
    bool readEntry(const Located& l, Take& take)
    {
        FILE* file = m_file.get();
        Record info;
        if (!centralRecord(file, l.central, info))
            return false;
        unsigned char header[30];
        if (fseeko(file, static_cast<off_t>(info.offset), SEEK_SET) != 0 ||
            std::fread(header, 1, sizeof(header), file) != sizeof(header) || header[0] != 'P' || header[1] != 'K' ||
            header[2] != 3 || header[3] != 4)
            return false;
        const long skip = (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
        if (fseeko(file, skip, SEEK_CUR) != 0 || (info.flags & 1) != 0)
            return false;
        const int method = static_cast<int>(info.method);
        if (method != 0 && method != Z_DEFLATED)
            return false;
        Inflater inflater;
        z_stream& z = inflater.z;
        if (method == Z_DEFLATED) {
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return false;
            inflater.open = true;
        }
        std::vector<unsigned char> in(65536), out(262144);
        uint64_t left = info.compressed, inflated = 0;
        uLong crc = crc32(0, nullptr, 0);
        // Inflating stops as soon as the entry passes its stated size.
        bool over = false;
        auto give = [&](const unsigned char* bytes, size_t n) {
            inflated += n;
            over = over || inflated > info.uncompressed;
            if (over)
                return;
            crc = crc32(crc, bytes, static_cast<uInt>(n));
            take(reinterpret_cast<const char*>(bytes), n);
        };
        bool end = method == 0;
        while (left > 0 && !over) {
            const size_t n = std::fread(in.data(), 1, static_cast<size_t>(std::min<uint64_t>(left, in.size())), file);
            if (n == 0)
                return false;
            left -= n;
            if (method == 0) {
                give(in.data(), n);
                continue;
            }
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            while (z.avail_in > 0 && !end && !over) {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                    return false;
                end = r == Z_STREAM_END;
                if (out.size() > z.avail_out)
                    give(out.data(), out.size() - z.avail_out);
                else if (r == Z_BUF_ERROR)
                    return false;
            }
        }
        // Output the last input left pending.
        while (method == Z_DEFLATED && !end && !over) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            end = r == Z_STREAM_END;
            if (out.size() == z.avail_out)
                break;
            give(out.data(), out.size() - z.avail_out);
        }
        // Some writers (lib3mf among them) end the deflate data without a
        // final block: the part is whole when its size and checksum are
        // those the directory states.
        return inflated == info.uncompressed && crc == info.crc;
    }

    std::unique_ptr<FILE, int (*)(FILE*)> m_file;
    std::map<QString, std::vector<Located>> m_entries;
};

// The relationship part of part `key` ("/3D/_rels/3dmodel.model.rels" for
// "/3D/3dmodel.model").
QString relationshipsOf(const QString& key)
{
    const int slash = key.lastIndexOf('/');
    return key.left(slash + 1) + "_rels/" + key.mid(slash + 1) + ".rels";
}

// Counts the objects the parts' builds instantiate, each object once.
class BuildCounter {
public:
    explicit BuildCounter(const std::map<QString, ModelPart>& parts) : m_parts(parts) {}

    // Objects that one instance of `ref` brings, capped.
    uint64_t count(const Reference& ref, int depth)
    {
        const auto part = m_parts.find(ref.part);
        const ModelPart::Object* object = nullptr;
        if (part != m_parts.end()) {
            const auto found = part->second.objects.find(ref.id);
            if (found != part->second.objects.end())
                object = &found->second;
        }
        if (!object)
            refuse("3MF build names object " + ref.id + " that part " + ref.part.toStdString() + " does not hold");
        State& s = m_state[object];
        if (s.state == 2)
            return s.objects;
        if (s.state == 1 || depth > kMaxNesting)
            refuse("3MF component tree refers back to itself or is nested too deep");
        s.state = 1;
        // A mesh is one object, an assembly what its components bring.
        uint64_t n = object->children.empty() ? 1 : 0;
        for (const Reference& child : object->children)
            n = addCapped(n, count(child, depth + 1));
        m_state[object] = State{2, n};
        return n;
    }

private:
    struct State {
        int state = 0;  // 0 not counted, 1 being counted, 2 counted
        uint64_t objects = 0;
    };
    const std::map<QString, ModelPart>& m_parts;
    std::unordered_map<const ModelPart::Object*, State> m_state;
};

}  // namespace

void checkEntries(const std::string& path, const EntryLimits& limits)
{
    Package package(path);
    uint64_t total = 0;
    package.forEachEntry([&](const std::string& name, const Record& record) {
        if (record.uncompressed > limits.entryBytes)
            refuse("3MF part " + name + " inflates to more than " + std::to_string(limits.entryBytes) + " bytes");
        total = addCapped(total, record.uncompressed);
        if (total > limits.packageBytes)
            refuse("3MF package inflates to more than " + std::to_string(limits.packageBytes) + " bytes");
        if (record.uncompressed > kRatioFloor &&
            record.uncompressed / std::max<uint64_t>(limits.ratio, 1) > record.compressed)
            refuse("3MF part " + name + " inflates to more than " + std::to_string(limits.ratio) +
                   " times its stored size");
    });
}

void checkExpansion(const std::string& path, uint64_t maxObjects, uint64_t maxDefinitions)
{
    Package package(path);

    // The parts the library reads: the start parts that the package's root
    // relationships name, the model parts that their own relationships name,
    // and every part a component or item refers to by path.
    std::vector<QString> queue;
    auto relationships = [&](const QString& relsKey, const QString& base, bool required) {
        if (!required && !package.holds(relsKey))
            return;
        RelationshipReader reader(base);
        TagScanner scanner(relsKey.toStdString());
        uint64_t size = 0;
        package.read(relsKey, [&](const char* bytes, size_t n) {
            size += n;
            if (size > kMaxRelsSize)
                refuse("3MF relationship part " + relsKey.toStdString() + " is larger than " +
                       std::to_string(kMaxRelsSize) + " bytes");
            scanner.feed(bytes, n, reader);
        });
        scanner.finish();
        // A target the package lacks is dropped before the library reads it;
        // the start part must be there in one of its spellings.
        size_t held = 0;
        for (const QString& target : reader.targets)
            if (package.holds(target)) {
                queue.push_back(target);
                ++held;
            }
        if (required && held == 0 && !reader.targets.empty())
            queue.push_back(reader.targets.front());
    };
    relationships(partKey("_rels/.rels"), "/", true);
    if (queue.empty())
        refuse("3MF package names no 3D model part");

    std::map<QString, ModelPart> parts;
    uint64_t records = 0, items = 0;
    while (!queue.empty()) {
        const QString key = queue.back();
        queue.pop_back();
        if (parts.count(key))
            continue;
        ModelPart& part = parts[key];
        ModelReader reader(key, part, records, items, maxObjects, maxDefinitions);
        TagScanner scanner(key.toStdString());
        package.read(key, [&](const char* bytes, size_t n) { scanner.feed(bytes, n, reader); });
        scanner.finish();
        reader.finish();
        relationships(relationshipsOf(key), key.left(key.lastIndexOf('/') + 1), false);
        for (const auto& object : part.objects)
            for (const Reference& child : object.second.children)
                queue.push_back(child.part);
        for (const Reference& item : part.items)
            queue.push_back(item.part);
    }

    BuildCounter counter(parts);
    uint64_t objects = 0;
    for (const auto& part : parts)
        for (const Reference& item : part.second.items)
            objects = addCapped(objects, counter.count(item, 0));
    if (objects > maxObjects)
        refuse("3MF build instantiates more than " + std::to_string(maxObjects) + " objects");
}

}  // namespace threemf
}  // namespace graph
