/*
 * Packs files and folders into zip archives and unpacks them, using minizip for the container.
 * Packing walks folders recursively in compress and ends in compressFile for each entry; unpacking
 * steps through the archive and handles one entry at a time in uncompressFile. Entries with a
 * password branch off to compressEncrypted and uncompressEncrypted, which pass raw bytes through
 * minizip and do the deflating, ciphering and checksums here. An opened entry has to be closed
 * before the next one or the archive, so the error paths close it too.
 */
#include "ZipImpl.h"

#include "Utils.h"

#include <QDir>
#include <QFileInfo>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

namespace {

constexpr unsigned long kBufSize = 16384;
// Room for 255 name bytes and the terminator; uncompressFile refuses longer names.
constexpr int kNameBuf = 256;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Accepts both slash kinds, since entry names may use either; npos when there is none.
std::string::size_type lastSeparator(const std::string& s) { return s.find_last_of("/\\"); }

// The traditional zip encryption (the PKWARE stream cipher). The minizip of
// the platform packages cannot be relied on for it (its reader may be built
// without decryption), so entries with a password are written and read raw
// through minizip and ciphered here.
class ZipCrypto {
public:
    // Runs the password through the keys. They then change with every byte, so each entry needs a
    // new object, and its bytes must be handled in order and without gaps.
    explicit ZipCrypto(const std::string& password)
    {
        for (char c : password)
            update(static_cast<unsigned char>(c));
    }
    unsigned char encode(unsigned char plain)
    {
        // The stream byte is taken before the keys move on, and the keys are fed the plain byte,
        // not the ciphered one.
        const unsigned char c = plain ^ streamByte();
        update(plain);
        return c;
    }
    unsigned char decode(unsigned char cipher)
    {
        const unsigned char p = cipher ^ streamByte();
        // Feeds the recovered plain byte, as encode does, which keeps both sides in step. After
        // one wrong byte the rest would come out wrong too.
        update(p);
        return p;
    }
    static constexpr int kHeaderSize = 12;

private:
    // A bare CRC-32 table step; zlib's crc32 would also invert the value before and after, which
    // this cipher does not do.
    uint32_t crcByte(uint32_t crc, unsigned char b) const { return m_table[(crc ^ b) & 0xff] ^ (crc >> 8); }
    void update(unsigned char c)
    {
        m_k0 = crcByte(m_k0, c);
        m_k1 = (m_k1 + (m_k0 & 0xff)) * 134775813u + 1;
        m_k2 = crcByte(m_k2, static_cast<unsigned char>(m_k1 >> 24));
    }
    unsigned char streamByte() const
    {
        // Cut to 16 bits, so that the product below still fits into 32 bits.
        const uint32_t t = (m_k2 | 2) & 0xffff;
        return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
    }

    const z_crc_t* m_table = get_crc_table();
    // Starting keys fixed by the zip format; other values would make the entries unreadable for
    // other zip programs.
    uint32_t m_k0 = 0x12345678u, m_k1 = 0x23456789u, m_k2 = 0x34567890u;
};

// Deflates the open file f into the raw entry, ciphered; false when a read
// or a write fails.
bool writeEncryptedEntry(zipFile zip, FILE* f, ZipCrypto& crypt, unsigned long crc, uLong& size)
{
    std::vector<unsigned char> out(kBufSize);
    // Ciphers the buffer in place, so its plain content is gone afterwards. Everything in the
    // entry must go through here in order, the header first.
    auto sendOut = [&](unsigned char* data, size_t n) {
        for (size_t i = 0; i < n; ++i)
            data[i] = crypt.encode(data[i]);
        return zipWriteInFileInZip(zip, data, static_cast<unsigned>(n)) == ZIP_OK;
    };
    unsigned char header[ZipCrypto::kHeaderSize];
    std::random_device random;
    // The random bytes make the ciphered data differ even for the same file and password.
    for (int i = 0; i < ZipCrypto::kHeaderSize - 1; ++i)
        header[i] = static_cast<unsigned char>(random());
    // Lets the reader recognize a wrong password: for a CRC of 0xA1B2C3D4 the byte is 0xA1. This
    // is why the CRC must be known before the data is written.
    header[ZipCrypto::kHeaderSize - 1] = static_cast<unsigned char>(crc >> 24);
    if (!sendOut(header, sizeof header))
        return false;

    z_stream zs {};
    // Negative window bits give a bare deflate stream without the zlib header and trailer, as zip
    // entries require.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::vector<unsigned char> in(kBufSize);
    bool ok = true;
    size = 0;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        const size_t n = std::fread(in.data(), 1, kBufSize, f);
        if (std::ferror(f)) {
            ok = false;
            break;
        }
        size += n;
        // A short block marks the end of the file. A file of exactly 16384 bytes takes a second,
        // empty read, which then finishes the stream.
        flush = n < kBufSize ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        int r = Z_OK;
        // A full output buffer means that more may be pending. On the last block the loop goes on
        // until deflate reports the end of the stream; otherwise the entry would lack its tail.
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(kBufSize);
            r = deflate(&zs, flush);
            const size_t produced = kBufSize - zs.avail_out;
            if (produced && !sendOut(out.data(), produced))
                ok = false;
        } while (ok && (zs.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END)));
    }
    deflateEnd(&zs);
    return ok;
}

} // namespace

// Gives 1 for a folder, 2 for a regular file and 0 for anything else, including a missing path.
// stat follows links, so a link counts as what it points to.
int ZipImpl::getFileType(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return 1;
    if (S_ISREG(st.st_mode))
        return 2;
    return 0;
}

int ZipImpl::readDir(const std::string& dir, std::vector<std::string>& names)
{
    if (getFileType(dir) != 1)
        return -1;
    // Links are left out, so packing cannot run in circles through a linked folder. Hidden entries
    // are not listed either, as QDir::Hidden is not set. The names are appended to what the
    // caller's list already holds.
    const QStringList entries = QDir(QString::fromLocal8Bit(dir.c_str()))
                                    .entryList(QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                               QDir::Name | QDir::IgnoreCase);
    for (const QString& e : entries)
        names.push_back(e.toLocal8Bit().toStdString());
    return 0;
}

// Computes the CRC-32 block by block, with buf as scratch space. bufSize must be above zero, since
// only a block shorter than it ends the loop.
int ZipImpl::getFileCrc(const std::string& path, unsigned char* buf, unsigned long bufSize, unsigned long& crc)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return -1;
    unsigned long running = 0;
    for (;;) {
        const size_t n = std::fread(buf, 1, bufSize, f.get());
        running = ::crc32(running, buf, static_cast<uInt>(n));
        // Also true at a read error, so ferror has to tell that apart from the end of the file.
        if (n < bufSize) {
            crc = running;
            return std::ferror(f.get()) ? -1 : 0;
        }
    }
}

// Returns 1 on success and 0 on failure, unlike the methods here that return 0 for success. When
// stat fails, the time is filled from time zero, so the fields are set in either case.
int ZipImpl::fileTime(const std::string& path, tm_zip_s& time)
{
    struct stat st {};
    const bool ok = ::stat(path.c_str(), &st) == 0;
    const std::time_t t = ok ? st.st_mtime : 0;
    std::tm local {};
    localtime_r(&t, &local);
    time.tm_sec = local.tm_sec;
    time.tm_min = local.tm_min;
    time.tm_hour = local.tm_hour;
    time.tm_mday = local.tm_mday;
    time.tm_mon = local.tm_mon;
    time.tm_year = local.tm_year;
    return ok ? 1 : 0;
}

int ZipImpl::mkdir(const std::string& path)
{
    const QString p = QString::fromLocal8Bit(path.c_str());
    // An existing path counts as success, so several entries may ask for the same folder.
    if (QFileInfo::exists(p))
        return 0;
    return QDir().mkpath(p) ? 0 : 1;
}

std::string ZipImpl::getFilePath(const std::string& path)
{
    const auto i = lastSeparator(path);
    // "a/b.txt" gives "a"; a name without a separator gives the current folder.
    return i == std::string::npos ? std::string("./") : path.substr(0, i);
}

std::string ZipImpl::getFileName(const std::string& path)
{
    const auto i = lastSeparator(path);
    return i == std::string::npos ? std::string("./") : path.substr(i + 1);
}

// --- Packing ---

int ZipImpl::compress(const std::string& src, const std::string& zipPath, const std::string& password)
{
    if (src.empty() || zipPath.empty())
        return -1;
    std::string source = src;
    // With "/tmp/a/" the last separator would be the final character and the entry name would come
    // out empty. Cut to "/tmp/a", it splits into "/tmp" and "a". A lone "/" is kept.
    if (source.size() > 1 && source.back() == '/')
        source.pop_back();
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return -1;
    int r = compress(zip, source, "", password);
    // Closed whatever the packing returned; an error from packing takes precedence over one from
    // closing.
    const int closed = zipClose(zip, nullptr);
    if (r == 0 && closed != ZIP_OK)
        r = closed;
    return r;
}

int ZipImpl::compress(const std::vector<std::string>& srcs, const std::string& zipPath, const std::string& password)
{
    if (srcs.empty() || zipPath.empty())
        return -1;
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return -1;
    // Copied, because a trailing slash may be removed. Each source goes in under its own last
    // name, without the path leading to it.
    for (std::string source : srcs) {
        if (source.size() > 1 && source.back() == '/')
            source.pop_back();
        const int r = compress(zip, source, "", password);
        // The first source that fails ends the packing; the archive is still closed to release it.
        if (r != 0) {
            zipClose(zip, nullptr);
            return r;
        }
    }
    // The central directory is written on closing; a failure there leaves
    // no usable archive.
    return zipClose(zip, nullptr) == ZIP_OK ? 0 : -1;
}

// Adds a file or, by calling itself, a whole folder. The callers above pass an empty relName; the
// recursive calls keep the base and lengthen the relative name.
int ZipImpl::compress(void* zip, const std::string& baseDir, const std::string& relName, const std::string& password)
{
    if (!zip)
        return -1;
    const std::string full = Utils::combine(baseDir, relName);
    const int type = getFileType(full);
    if (type == 0)
        return -1;
    std::string base, rel;
    // Splits the source into the folder that holds it and its own name: "/tmp/a" becomes base
    // "/tmp" and rel "a", so entry names start at "a" and not at the root.
    if (relName.empty()) {
        const auto i = lastSeparator(baseDir);
        if (i == std::string::npos) {
            base = "./";
            rel = "./";
        } else {
            base = baseDir.substr(0, i);
            rel = baseDir.substr(i + 1);
        }
    } else {
        base = baseDir;
        rel = relName;
    }
    if (type == 1) {
        std::vector<std::string> names;
        if (readDir(full, names) == 0 && !names.empty()) {
            int r = 0;
            for (const std::string& name : names)
                r = compress(zip, base, Utils::combine(rel, name), password);
            return r;
        }
        // A folder without listed entries gets an entry of its own, or it would be lost on
        // unpacking. The trailing slash is what uncompressFile recognizes it by, and with no
        // content there is nothing to encrypt.
        return compressFile(zip, base, rel + "/", "", true);
    }
    return compressFile(zip, base, rel, password, false);
}

int ZipImpl::compressFile(void* zip, const std::string& baseDir, const std::string& nameInZip,
                          const std::string& password, bool isFolder)
{
    if (!zip)
        return -1;
    const std::string full = Utils::combine(baseDir, nameInZip);
    std::vector<unsigned char> buf(kBufSize);
    unsigned long crc = 0;
    // The CRC goes into the encryption header at the start of the entry, so it costs a separate
    // pass over the file beforehand. Without a password minizip computes it while writing.
    if (!password.empty())
        getFileCrc(full, buf.data(), kBufSize, crc);
    zip_fileinfo info {};
    fileTime(full, info.tmz_date);
    if (!isFolder && !password.empty())
        return compressEncrypted(zip, full, nameInZip, info.tmz_date, password, crc);
    const int opened = zipOpenNewFileInZip3(zip, nameInZip.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                            Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                            Z_DEFAULT_STRATEGY, password.empty() ? nullptr : password.c_str(), crc);
    if (opened != ZIP_OK)
        return -1;
    // A folder entry consists of its name and date only.
    if (isFolder)
        return zipCloseFileInZip(zip);
    FilePtr f(std::fopen(full.c_str(), "rb"));
    if (!f) {
        zipCloseFileInZip(zip);
        return -1;
    }
    bool failed = false;
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, kBufSize, f.get());
        // Zero means the end of the file or a read error; ferror after the loop tells which.
        if (n == 0)
            break;
        if (zipWriteInFileInZip(zip, buf.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            failed = true;
            break;
        }
    }
    failed = failed || std::ferror(f.get());
    const int closed = zipCloseFileInZip(zip);
    // A short entry must not pass for the whole file.
    return failed ? -1 : closed;
}

// Writes one ciphered entry. The crc must be that of the file's plain content, since it serves
// both for the header's check byte and for the closing record.
int ZipImpl::compressEncrypted(void* zip, const std::string& full, const std::string& nameInZip,
                               const tm_zip_s& date, const std::string& password, unsigned long crc)
{
    zip_fileinfo info {};
    info.tmz_date = date;
    // Raw entry (our own deflate stream, ciphered here) with the
    // encryption flag set.
    const int opened = zipOpenNewFileInZip4(zip, nameInZip.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                            Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                            Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1);
    if (opened != ZIP_OK)
        return -1;
    FilePtr f(std::fopen(full.c_str(), "rb"));
    if (!f) {
        zipCloseFileInZipRaw(zip, 0, 0);
        return -1;
    }
    ZipCrypto crypt(password);
    uLong size = 0;
    const bool ok = writeEncryptedEntry(zip, f.get(), crypt, crc, size);
    // Minizip sees only ciphered bytes of a raw entry, so the plain size and CRC have to be handed
    // to it. The entry is closed even after a failure, which is then reported as -1.
    const int closed = zipCloseFileInZipRaw(zip, size, crc);
    return ok ? closed : -1;
}

// Reads the raw bytes of an entry already opened, deciphers them, skips the encryption header, and
// then inflates or copies the rest into target. It closes the entry on every path, so the caller
// must not do so again.
int ZipImpl::uncompressEncrypted(void* unz, const std::string& target, const std::string& password,
                                 unsigned long crc, int method, int check)
{
    FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        unzCloseCurrentFile(unz);
        return -1;
    }
    ZipCrypto crypt(password);
    std::vector<unsigned char> in(kBufSize), plain(kBufSize);
    z_stream zs {};
    const bool deflated = method == Z_DEFLATED;
    // Stored entries need no inflater. The negative window bits match the bare deflate stream
    // inside a zip entry.
    bool ok = !deflated || inflateInit2(&zs, -MAX_WBITS) == Z_OK;
    bool writeFailed = false;
    bool complete = false;
    // Counts the header bytes still to come and lives outside the loop, as the header may be
    // spread over several reads. In a first block of 16384 bytes, 12 are header and 16372 are
    // content.
    int header = ZipCrypto::kHeaderSize;
    unsigned long running = 0;
    auto put = [&](const unsigned char* data, size_t len) {
        // The CRC covers the inflated content, not the bytes stored in the archive.
        running = ::crc32(running, data, static_cast<uInt>(len));
        if (len && std::fwrite(data, 1, len, out) != len)
            writeFailed = true;
    };
    while (ok && !complete && !writeFailed) {
        const int n = unzReadCurrentFile(unz, in.data(), static_cast<unsigned>(kBufSize));
        if (n < 0)
            break;  // a read error ends the data like the end of the entry
        if (n == 0) {
            // Stored data has no end mark of its own, so the end of the entry completes it,
            // provided the whole header was read. Deflated data is complete only when inflate
            // reports the end of its stream.
            complete = !deflated && header == 0;
            break;
        }
        int start = 0;
        // The whole block is deciphered, header included, because the header bytes move the keys
        // on as well.
        for (int i = 0; i < n; ++i)
            in[i] = crypt.decode(in[i]);
        for (; header > 0 && start < n; ++start) {
            // The last header byte repeats a known byte (see the caller):
            // another password shows here, before any content is written.
            if (--header == 0 && in[start] != static_cast<unsigned char>(check))
                ok = false;
        }
        if (!ok)
            break;
        if (!deflated) {
            put(in.data() + start, size_t(n - start));
            continue;
        }
        zs.next_in = in.data() + start;
        // May be zero when the block held nothing but header; inflate then asks for more input and
        // the outer loop reads on.
        zs.avail_in = static_cast<uInt>(n - start);
        // Until this input is used up and no output is pending.
        do {
            zs.next_out = plain.data();
            zs.avail_out = static_cast<uInt>(kBufSize);
            const int r = inflate(&zs, Z_NO_FLUSH);
            put(plain.data(), kBufSize - zs.avail_out);
            if (r == Z_STREAM_END) {
                complete = true;
                break;
            }
            if (r == Z_BUF_ERROR)
                break;  // needs more input
            if (r != Z_OK) {
                ok = false;
                break;
            }
        } while (!writeFailed && (zs.avail_in > 0 || zs.avail_out == 0));
    }
    if (deflated)
        inflateEnd(&zs);
    // Compared only for complete data, as a partial sum says nothing about the content.
    const bool crcBad = complete && running != crc;
    // Data that fails its checks (another password, a damaged stream) is
    // not left behind as if it were the entry's content.
    if (!ok || crcBad)
        writeFailed = (std::fflush(out) != 0 || ::ftruncate(fileno(out), 0) != 0) || writeFailed;
    // fclose stands first in the condition so that the file is closed even when a write has
    // already failed.
    writeFailed = std::fclose(out) != 0 || writeFailed;
    const int closed = unzCloseCurrentFile(unz);
    if (writeFailed)
        return -1;
    if (crcBad)
        return UNZ_CRCERROR;
    return closed;
}

// --- Unpacking ---

bool ZipImpl::isUnsafeEntryName(const std::string& name)
{
    // An absolute name would not be relative to the destination folder.
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return true;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only a whole component counts: "a/../b" is refused, while "a..b/c" passes.
        if (part == "..")
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

int ZipImpl::uncompress(const std::string& zipPath, const std::string& destDir, const std::string& password)
{
    // The destination must already exist as a folder; it is not created here.
    if (zipPath.empty() || destDir.empty() || getFileType(destDir) != 1)
        return -1;
    unzFile unz = unzOpen(zipPath.c_str());
    if (!unz)
        return -1;
    const int r = uncompress(unz, destDir, password);
    unzClose(unz);
    return r;
}

int ZipImpl::uncompress(void* unz, const std::string& destDir, const std::string& password)
{
    if (!unz)
        return -1;
    unz_global_info global {};
    if (unzGetGlobalInfo(unz, &global) != UNZ_OK)
        return -1;
    // A freshly opened archive stands on its first entry, so the loop handles an entry before it
    // moves on.
    for (uLong i = 0; i < global.number_entry; ++i) {
        if (uncompressFile(unz, destDir, password) != 0)
            break;
        // Moving on from the last entry would return an end-of-list error, so the step is skipped
        // there.
        if (i + 1 < global.number_entry) {
            const int moved = unzGoToNextFile(unz);
            if (moved != UNZ_OK)
                return moved;
        }
    }
    return 0;
}

// Unpacks the entry the archive stands on, creating folders as needed. The name is checked before
// any path is built from it.
int ZipImpl::uncompressFile(void* unz, const std::string& destDir, const std::string& password)
{
    unz_file_info info {};
    char nameBuf[kNameBuf] = {};
    if (unzGetCurrentFileInfo(unz, &info, nameBuf, kNameBuf, nullptr, 0, nullptr, 0) != UNZ_OK)
        return -1;
    if (info.size_filename >= static_cast<uLong>(kNameBuf))
        return -1;  // the name does not fit; it would be cut short
    const std::string name(nameBuf);
    if (isUnsafeEntryName(name))
        return -1;

    const auto sep = lastSeparator(name);
    // A name ending in a separator stands for a folder: in "a/b/" the separator is at 3 and the
    // length is 4. Such an entry has no data to read.
    if (sep != std::string::npos && sep + 1 == name.size())
        return mkdir(Utils::combine(destDir, name)) == 0 ? 0 : -1;

    // Encrypted entries are opened raw, so minizip returns their bytes as stored; the others are
    // inflated by minizip itself.
    const bool encrypted = (info.flag & 1) != 0;
    int method = 0, level = 0;
    const int opened = encrypted ? unzOpenCurrentFile2(unz, &method, &level, 1) : unzOpenCurrentFilePassword(unz, nullptr);
    if (opened != UNZ_OK)
        return opened;
    // An archive need not hold entries for the parent folders of its files.
    if (sep != std::string::npos && mkdir(Utils::combine(destDir, name.substr(0, sep))) != 0) {
        unzCloseCurrentFile(unz);
        return -1;
    }
    const std::string target = Utils::combine(destDir, name);
    if (encrypted) {
        // Stored and deflated data are the only kinds that uncompressEncrypted can turn back into
        // content.
        if (method != 0 && method != Z_DEFLATED) {
            unzCloseCurrentFile(unz);
            return -1;
        }
        // The header's check byte is the CRC's high byte, or the high byte
        // of the entry's time when the sizes follow the data (flag bit 3).
        const int check = (info.flag & 8) ? int((info.dosDate >> 8) & 0xff) : int((info.crc >> 24) & 0xff);
        return uncompressEncrypted(unz, target, password, info.crc, method, check);
    }
    FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        unzCloseCurrentFile(unz);
        return -1;
    }
    std::vector<char> buf(kBufSize);
    bool writeFailed = false;
    for (;;) {
        const int n = unzReadCurrentFile(unz, buf.data(), static_cast<unsigned>(kBufSize));
        if (n <= 0)
            break;
        if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            writeFailed = true;
            break;
        }
    }
    // A full disk shows at the latest when the file is closed.
    writeFailed = std::fclose(out) != 0 || writeFailed;
    // Minizip reports a CRC mismatch only on closing an entry that was read to its end, so this
    // result must not be dropped.
    const int closed = unzCloseCurrentFile(unz);
    return writeFailed ? -1 : closed;
}
