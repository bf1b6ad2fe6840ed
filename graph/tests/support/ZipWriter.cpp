#include "ZipWriter.h"

#include <QByteArray>

namespace testzip {

uint32_t crc32Of(const std::string& data)
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data)
        crc = table[(crc ^ c) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::string zipOf(const std::vector<Entry>& entries)
{
    std::string out, central;
    auto put16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    for (const Entry& e : entries) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = crc32Of(e.data);
        std::string data = e.data;
        if (e.deflate) {
            // qCompress gives a zlib stream behind a 4-byte length: its
            // 2-byte header and 4-byte checksum are cut off.
            const QByteArray z = qCompress(QByteArray::fromRawData(e.data.data(), static_cast<int>(e.data.size())), 9);
            data.assign(z.constData() + 6, static_cast<size_t>(z.size()) - 10);
        }
        const uint16_t method = e.deflate ? 8 : 0;
        const uint32_t size = e.stated ? e.stated : static_cast<uint32_t>(e.data.size());
        const uint32_t stored = static_cast<uint32_t>(data.size());
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, method), put16(out, 0), put16(out, 0x21);
        put32(out, crc), put32(out, stored), put32(out, size);
        put16(out, static_cast<uint16_t>(e.name.size())), put16(out, 0);
        out += e.name + data;
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, method), put16(central, 0);
        put16(central, 0x21);
        put32(central, crc), put32(central, stored), put32(central, size);
        put16(central, static_cast<uint16_t>(e.name.size()));
        put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
        put32(central, 0), put32(central, offset);
        central += e.name;
    }
    const uint32_t centralAt = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<uint16_t>(entries.size())), put16(out, static_cast<uint16_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size())), put32(out, centralAt);
    put16(out, 0);
    return out;
}

} // namespace testzip
