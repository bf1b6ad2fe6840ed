/*
 * Parses two binary print file layouts, dqz and dqs, and decodes their layer records into pixel
 * rows. The parsers read fields through a ByteView, whose reads pass one bounds check, and compare
 * each stored offset with the position where the previous part ended, so a gap or overlap throws.
 * Layer records are only located during parsing. Decoding is a separate step that inflates the
 * zlib stream, expands the run-length pairs and checks the pixel count. ByteView refers to the
 * caller's bytes without copying them, so these must outlive it.
 */
#include "support/PackageReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace pkgread {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The message is built by the caller even when ok is true, so building it must not rely on the
// checked condition.
void expect(bool ok, const std::string& what)
{
    if (!ok)
        fail(what);
}

// The unsigned little-endian number in the n bytes at p.
uint64_t littleEndian(const uint8_t* p, int n)
{
    uint64_t v = 0;
    // Starting at the highest byte lets each step shift the earlier ones up: bytes 34 12 (hex)
    // give 0x12, then 0x1234. The result does not depend on the machine's byte order or on p being
    // aligned.
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ByteView::need(uint64_t off, uint64_t size) const
{
    // Comparing size with the bytes left, instead of testing off + size, keeps a huge offset from
    // a malformed file from wrapping around to a small sum. The first test must come first so that
    // the subtraction cannot go below zero. In a 100-byte file, 4 bytes at 96 pass and 4 bytes at
    // 97 throw.
    if (off > m_bytes.size() || size > m_bytes.size() - off)
        fail("read of " + std::to_string(size) + " bytes at " + std::to_string(off) +
             " beyond the end of a " + std::to_string(m_bytes.size()) + "-byte file");
}

uint8_t ByteView::u8(uint64_t off) const
{
    need(off, 1);
    return m_bytes[off];
}

uint16_t ByteView::u16(uint64_t off) const
{
    need(off, 2);
    return uint16_t(littleEndian(m_bytes.data() + off, 2));
}

uint32_t ByteView::u32(uint64_t off) const
{
    need(off, 4);
    return uint32_t(littleEndian(m_bytes.data() + off, 4));
}

uint64_t ByteView::u64(uint64_t off) const
{
    need(off, 8);
    return littleEndian(m_bytes.data() + off, 8);
}

float ByteView::f32(uint64_t off) const
{
    uint32_t bits = u32(off);
    float f;
    // Copies the bit pattern into the float; a cast would convert the integer's numeric value
    // instead.
    std::memcpy(&f, &bits, 4);
    return f;
}

Bytes ByteView::slice(uint64_t off, uint64_t size) const
{
    need(off, size);
    return Bytes(m_bytes.begin() + off, m_bytes.begin() + off + size);
}

std::string ByteView::text(uint64_t off, uint64_t size) const
{
    need(off, size);
    return std::string(reinterpret_cast<const char*>(m_bytes.data()) + off, size);
}

bool ByteView::allEqual(uint64_t off, uint64_t size, uint8_t value) const
{
    need(off, size);
    return std::all_of(m_bytes.begin() + off, m_bytes.begin() + off + size,
                       [value](uint8_t b) { return b == value; });
}

double LayerImage::litPixels() const
{
    double sum = 0;
    // The values are summed before the single division, so the sum stays a whole number: pixels of
    // 255 and 51 add up to 306 and give 1.2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += at(x, y);
    return sum / 255.0;
}

std::vector<uint8_t> LayerImage::distinctValues() const
{
    std::set<uint8_t> seen;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            seen.insert(at(x, y));
    // The set is ordered, so the values come out ascending.
    return std::vector<uint8_t>(seen.begin(), seen.end());
}

bool LayerImage::paddingIsZero() const
{
    for (int y = 0; y < height; ++y)
        for (int x = width; x < stride; ++x)
            if (at(x, y) != 0)
                return false;
    return true;
}

Bytes inflateLayerRecord(const uint8_t* record, size_t size)
{
    expect(size >= 4, "layer record shorter than its length field");
    // The top byte is widened to unsigned before the shift, because a value of 128 or more moved
    // up by 24 bits does not fit a signed int.
    uint32_t rleLength = record[0] | (record[1] << 8) | (record[2] << 16) | (uint32_t(record[3]) << 24);
    Bytes rle(rleLength);
    // uncompress takes the buffer's capacity in this variable and leaves the number of bytes
    // written in it. A stream longer than stated fails by its return code; a shorter one can
    // return Z_OK and is caught by the length comparison further down.
    uLongf outLength = rleLength;
    int rc = uncompress(rle.data(), &outLength, record + 4, uLong(size - 4));
    expect(rc == Z_OK, "layer record zlib stream does not inflate to its stated length (zlib " +
                           std::to_string(rc) + ")");
    expect(outLength == rleLength, "layer record inflates to " + std::to_string(outLength) +
                                       " bytes, not the stated " + std::to_string(rleLength));
    return rle;
}

Bytes runLengthDecode(const Bytes& rle)
{
    expect(rle.size() % 2 == 0, "run-length stream of odd length");
    Bytes out;
    // Each pair is a value and its repeat count less one: (255, 3) gives four bytes of 255, and a
    // count byte of 0 still gives one. A pair therefore covers 1 to 256 pixels. The even length
    // checked above keeps i + 1 inside the stream.
    for (size_t i = 0; i < rle.size(); i += 2)
        out.insert(out.end(), size_t(rle[i + 1]) + 1, rle[i]);
    return out;
}

LayerImage decodeLayerRecord(const uint8_t* record, size_t size, int width, int height)
{
    LayerImage img;
    img.width = width;
    img.height = height;
    // Integer division rounds the width up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    img.stride = (width + 3) / 4 * 4;
    img.pixels = runLengthDecode(inflateLayerRecord(record, size));
    // at() indexes the pixels without a check of its own, so the full stride * height bytes must
    // be there before the image is handed out.
    expect(img.pixels.size() == size_t(img.stride) * height,
           "layer image decodes to " + std::to_string(img.pixels.size()) + " bytes, expected " +
               std::to_string(size_t(img.stride) * height));
    return img;
}

DqzFile parseDqz(const Bytes& file)
{
    ByteView v(file);
    DqzFile d;
    expect(v.text(0, 8) == "dqz2.0.0", "bad dqz magic");
    expect(v.allEqual(8, 8, 0), "dqz bytes 8..15 not zero");
    d.layerCount = v.u32(16);
    d.width = v.u32(20);
    d.height = v.u32(24);
    expect(v.u32(28) == 0, "dqz field at 28 not zero");
    d.flipXy = v.u32(32);
    expect(d.flipXy <= 1, "dqz flip flag not 0 or 1");
    d.sizeX = v.f32(36);
    d.sizeY = v.f32(40);
    expect(v.allEqual(44, 244, 0), "dqz bytes 44..287 not zero");

    // The directory has five entries of 12 bytes, each a 64-bit offset followed by a 32-bit size.
    // They fill bytes 288 to 347, which is why the first part must start at 348. The sizes are
    // held in 64 bits so that the sums below do not wrap at 32.
    const uint64_t smallOff = v.u64(288), smallSize = v.u32(296);
    const uint64_t normalOff = v.u64(300), normalSize = v.u32(308);
    const uint64_t infoOff = v.u64(312), infoSize = v.u32(320);
    const uint64_t profOff = v.u64(324), profSize = v.u32(332);
    d.tableOffset = v.u64(336);
    const uint64_t tableSize = v.u32(344);

    expect(smallOff == 348, "small thumbnail not at 348");
    expect(normalOff == smallOff + smallSize, "normal thumbnail does not follow the small one");
    expect(infoOff == normalOff + normalSize, "job information does not follow the thumbnails");
    expect(profOff == infoOff + infoSize, "profile does not follow the job information");
    expect(d.tableOffset == profOff + profSize, "layer table does not follow the profile");
    // The ull factor makes the product 64 bits wide, so a large layer count cannot wrap to a
    // matching size.
    expect(tableSize == 12ull * d.layerCount, "layer table size is not 12 x layer count");

    d.smallThumb = v.slice(smallOff, smallSize);
    d.normalThumb = v.slice(normalOff, normalSize);
    d.jobInfo = v.text(infoOff, infoSize);
    d.encryptedProfile = v.slice(profOff, profSize);

    // The first record must start right after the table. With no layers this is also the required
    // end of the file.
    uint64_t next = d.tableOffset + tableSize;
    for (uint32_t k = 0; k < d.layerCount; ++k) {
        LayerRef ref;
        ref.offset = v.u64(d.tableOffset + 12ull * k);
        ref.size = v.u32(d.tableOffset + 12ull * k + 8);
        expect(ref.offset == next, "layer record " + std::to_string(k) + " not where the previous ended");
        // The copy is discarded; the call is made for its throw. It must come before next is
        // advanced, since a record within the file cannot make that sum wrap.
        v.slice(ref.offset, ref.size); // bounds
        next = ref.offset + ref.size;
        d.layers.push_back(ref);
    }
    expect(next == file.size(), "dqz has bytes after the last layer record");
    return d;
}

DqsFile parseDqs(const Bytes& file)
{
    ByteView v(file);
    DqsFile d;
    expect(v.text(0, 2) == "BV", "bad dqs magic");
    expect(v.u8(2) == 3 && v.u8(5) == 1 && v.u8(6) == 1, "bad dqs header bytes 2..6");
    expect(v.allEqual(3, 2, 0) && v.u8(7) == 0 && v.allEqual(8, 12, 0), "dqs reserved header bytes not zero");
    expect(v.u32(20) == 112, "dqs thumbnail directory not at 112");
    d.paramOffset = v.u32(24);
    d.tableOffset = v.u32(28);
    expect(v.allEqual(32, 80, 0), "dqs header bytes 32..111 not zero");

    // In this directory each thumbnail's size comes before its offset: sizes at 112 and 120,
    // offsets at 116 and 124.
    const uint32_t b = v.u32(112), c = v.u32(120);
    expect(v.u32(116) == 144, "small thumbnail not at 144");
    expect(v.u32(124) == 144 + b, "normal thumbnail does not follow the small one");
    expect(v.allEqual(128, 16, 0), "dqs directory bytes 128..143 not zero");
    d.smallThumb = v.slice(144, b);
    d.normalThumb = v.slice(144 + b, c);
    expect(d.paramOffset == 144 + b + c, "parameter block does not follow the thumbnails");
    expect(d.tableOffset == d.paramOffset + 436, "layer table does not follow the parameter block");

    const uint64_t p = d.paramOffset;
    d.params = v.slice(p, 436);
    d.width = v.u32(p + 0);
    d.height = v.u32(p + 4);
    for (int i = 0; i < 6; ++i)
        d.range[i] = v.f32(p + 8 + 4 * i);
    d.sizeX = v.f32(p + 32);
    d.sizeY = v.f32(p + 36);
    d.sizeZ = v.f32(p + 40);
    expect(v.f32(p + 44) == 1.0f && v.f32(p + 48) == 1.0f, "dqs constant 1.0 fields wrong");
    d.materialField = v.text(p + 52, 255);
    d.volume = v.f32(p + 308);
    expect(v.u32(p + 312) == 0, "dqs parameter field at 312 not zero");
    d.layerHeight = v.f32(p + 336);
    d.attachTime10ms = v.u16(p + 344);
    d.attachLayerCnt = v.i32(p + 348);
    d.gradualTimeLayerCnt = v.i32(p + 352);
    d.layerCount = v.i32(p + 356);
    d.baseTime10ms = v.u16(p + 404);
    expect(v.u16(p + 416) == 0, "dqs parameter field at 416 not zero");
    // These ranges and the fields read above cover the 436 bytes together. For example, the text
    // field ends at 52 + 255 = 307, one filler byte follows, and the volume starts at 308. A field
    // added or resized here needs its filler range changed to match.
    const struct { uint64_t off, size; } filler[] = {
        {307, 1}, {316, 20}, {340, 4}, {346, 2}, {360, 44}, {406, 10}, {418, 18}};
    for (const auto& f : filler)
        expect(v.allEqual(p + f.off, f.size, 0xFF),
               "dqs parameter bytes at " + std::to_string(f.off) + " are not 0xFF");

    // Must precede the multiplication below, where a negative count would be converted to a huge
    // unsigned number.
    expect(d.layerCount >= 0, "negative dqs layer count");
    uint64_t next = d.tableOffset + 80ull * d.layerCount;
    for (int32_t k = 0; k < d.layerCount; ++k) {
        const uint64_t e = d.tableOffset + 80ull * k;
        DqsLayerEntry entry;
        entry.index = v.i64(e);
        entry.specialOffset = v.i64(e + 8);
        // An entry stores the record's size before its offset, the reverse of the dqz table.
        entry.record.size = v.u64(e + 16);
        entry.record.offset = v.u64(e + 24);
        expect(v.allEqual(e + 32, 16, 0), "dqs layer entry bytes 32..47 not zero");
        entry.printMode = v.u16(e + 48);
        expect(v.allEqual(e + 50, 30, 0), "dqs layer entry bytes 50..79 not zero");
        expect(entry.record.offset == next, "dqs layer record " + std::to_string(k) + " not where the previous ended");
        v.slice(entry.record.offset, entry.record.size);
        next = entry.record.offset + entry.record.size;
        d.layers.push_back(entry);
    }
    expect(next == file.size(), "dqs has bytes after the last layer record");
    return d;
}

std::vector<LayerImage> dqsLayerImages(const Bytes& file)
{
    const DqsFile dqs = parseDqs(file);
    std::vector<LayerImage> layers;
    // parseDqs has already checked that each record lies inside the file, which the raw pointer
    // passed here depends on. One record that does not decode throws and no images are returned.
    for (const DqsLayerEntry& e : dqs.layers)
        layers.push_back(decodeLayerRecord(file.data() + e.record.offset, size_t(e.record.size), int(dqs.width),
                                           int(dqs.height)));
    return layers;
}

} // namespace pkgread
