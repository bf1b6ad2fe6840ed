/*
 * Builds zip archives as byte strings in memory. partsOf walks the entries once, appending each
 * local header with its data to one string and making a matching central record that points back
 * to it. zipOf joins local part, records and end record in that order, while the ZIP64 functions
 * only make pieces for callers who assemble the end of an archive themselves.
 */
#include "ZipWriter.h"

#include <zlib.h>

namespace testzip {

namespace {

// Copies the number as it lies in memory. Zip fields are little-endian, so the three put functions
// need a little-endian host: 0x1234 becomes the bytes 34 12.
void put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put64(std::string& s, uint64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); }

// The raw deflate stream of the entry's bytes, and their checksum.
std::string deflated(const Entry& e, uint32_t& crc)
{
    z_stream z{};
    // Negative window bits select raw deflate without zlib's own header and checksum, as zip
    // entries hold it.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    char buffer[1 << 16];
    crc = crc32(0, nullptr, 0);
    const uint32_t times = e.repeat ? e.repeat : 1;
    // Round 0 feeds the prefix, the last round the suffix and those between the data. With repeat
    // = 3 there are five rounds.
    for (uint32_t k = 0; k < times + 2; ++k) {
        const std::string& data = k == 0 ? e.prefix : k == times + 1 ? e.suffix : e.data;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        // The stream is finished in the last round, which runs even when the suffix is empty.
        const int flush = k == times + 1 ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            deflate(&z, flush);
            out.append(buffer, sizeof(buffer) - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    return out;
}

} // namespace

uint32_t crc32Of(const std::string& data)
{
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size())));
}

Parts partsOf(const std::vector<Entry>& entries)
{
    Parts parts;
    std::string& out = parts.local;
    for (const Entry& e : entries) {
        // Taken before anything is appended: this is where the entry's local header starts.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t times = e.repeat ? e.repeat : 1;
        uint32_t crc = 0;
        std::string data;
        if (e.deflate) {
            data = deflated(e, crc);
        } else {
            data = e.prefix;
            for (uint32_t k = 0; k < times; ++k)
                data += e.data;
            data += e.suffix;
            crc = crc32Of(data);
        }
        const uint16_t method = e.deflate ? 8 : 0;
        // Only the stated size can differ from the content; the CRC and the stored length remain
        // the real ones. Without it, a prefix of 2, data of 5 taken three times and a suffix of 1
        // give 18.
        const uint32_t size = e.stated ? e.stated
                                       : static_cast<uint32_t>(e.prefix.size() + uint64_t(e.data.size()) * times +
                                                               e.suffix.size());
        const uint32_t stored = static_cast<uint32_t>(data.size());
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, method), put16(out, 0), put16(out, 0x21);
        // The data was made before its header, so checksum and sizes can stand here and no
        // descriptor has to follow the data.
        put32(out, crc), put32(out, stored), put32(out, size);
        put16(out, static_cast<uint16_t>(e.name.size())), put16(out, 0);
        out += e.name + data;
        std::string central;
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, method), put16(central, 0);
        put16(central, 0x21);
        put32(central, crc), put32(central, stored), put32(central, size);
        put16(central, static_cast<uint16_t>(e.name.size()));
        put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
        // The offset counts from the start of the local part, so that part has to come first in
        // the finished archive.
        put32(central, 0), put32(central, offset);
        central += e.name;
        parts.records.push_back(central);
    }
    return parts;
}

std::string endRecord(uint16_t count, uint32_t size, uint32_t offset, const std::string& comment)
{
    std::string out;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single file.
    put16(out, count), put16(out, count);
    put32(out, size), put32(out, offset);
    put16(out, static_cast<uint16_t>(comment.size()));
    return out + comment;
}

std::string zip64EndRecord(uint64_t count, uint64_t size, uint64_t offset)
{
    std::string out;
    put32(out, 0x06064b50);
    // The length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(out, 44);
    put16(out, 45), put16(out, 45);
    put32(out, 0), put32(out, 0);
    put64(out, count), put64(out, count);
    put64(out, size), put64(out, offset);
    return out;
}

std::string zip64Locator(uint64_t at)
{
    std::string out;
    put32(out, 0x07064b50);
    put32(out, 0);
    // The position of the ZIP64 end record in the archive, not of the directory it describes.
    put64(out, at);
    put32(out, 1);
    return out;
}

std::string zipOf(const std::vector<Entry>& entries)
{
    Parts parts = partsOf(entries);
    std::string central;
    for (const std::string& r : parts.records)
        central += r;
    // The records follow the local part directly, so its length is their offset.
    const uint32_t centralAt = static_cast<uint32_t>(parts.local.size());
    return parts.local + central +
           endRecord(static_cast<uint16_t>(entries.size()), static_cast<uint32_t>(central.size()), centralAt);
}

} // namespace testzip
