#pragma once

// A reader of the engine's binary print files written straight from their byte
// layouts, deliberately sharing no code with the writers, so that a writer and
// this reader cannot agree on the same mistake. Every read is bounds-checked;
// a malformed file throws std::runtime_error naming what was wrong.

#include <cstdint>
#include <string>
#include <vector>

namespace pkgread {

using Bytes = std::vector<uint8_t>;

Bytes readFileBytes(const std::string& path);

// Little-endian field access at absolute offsets, unaligned allowed.
class ByteView {
public:
    explicit ByteView(const Bytes& bytes) : m_bytes(bytes) {}
    uint8_t u8(uint64_t off) const;
    uint16_t u16(uint64_t off) const;
    uint32_t u32(uint64_t off) const;
    int32_t i32(uint64_t off) const { return static_cast<int32_t>(u32(off)); }
    uint64_t u64(uint64_t off) const;
    int64_t i64(uint64_t off) const { return static_cast<int64_t>(u64(off)); }
    float f32(uint64_t off) const;
    Bytes slice(uint64_t off, uint64_t size) const;
    std::string text(uint64_t off, uint64_t size) const;
    // True when every byte of [off, off + size) equals value.
    bool allEqual(uint64_t off, uint64_t size, uint8_t value) const;
    uint64_t size() const { return m_bytes.size(); }

private:
    void need(uint64_t off, uint64_t size) const;
    const Bytes& m_bytes;
};

// One decoded layer image: rows top to bottom, stride bytes per row.
struct LayerImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    Bytes pixels;

    uint8_t at(int x, int y) const { return pixels[size_t(y) * stride + x]; }
    // Sum over the visible pixels of value / 255: the lit area in pixels,
    // with anti-aliased edges counted by their coverage.
    double litPixels() const;
    // Distinct values among the visible pixels.
    std::vector<uint8_t> distinctValues() const;
    // True when every padding byte at the end of every row is 0.
    bool paddingIsZero() const;
};

// Decodes a layer record: uint32 run-length stream length, then the zlib
// stream of the run-length pairs (value, count - 1). The decoded image must
// hold exactly stride * height bytes, with stride the width rounded up to 4.
LayerImage decodeLayerRecord(const uint8_t* record, size_t size, int width, int height);
// Only the first step: the run-length stream out of the record.
Bytes inflateLayerRecord(const uint8_t* record, size_t size);
// Only the second step.
Bytes runLengthDecode(const Bytes& rle);

struct LayerRef {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct DqzFile {
    uint32_t layerCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flipXy = 0;
    float sizeX = 0;
    float sizeY = 0;
    Bytes smallThumb;
    Bytes normalThumb;
    std::string jobInfo;
    Bytes encryptedProfile;
    uint64_t tableOffset = 0;
    std::vector<LayerRef> layers;
};

// Checks the magic, the reserved zero ranges, that the parts follow each other
// without gaps and that the layer records fill the rest of the file in order.
DqzFile parseDqz(const Bytes& file);

struct DqsLayerEntry {
    int64_t index = 0;
    int64_t specialOffset = 0;
    LayerRef record;
    uint16_t printMode = 0;
};

struct DqsFile {
    uint32_t paramOffset = 0;
    uint32_t tableOffset = 0;
    Bytes smallThumb;
    Bytes normalThumb;
    Bytes params; // the 436-byte parameter block as stored
    uint32_t width = 0;
    uint32_t height = 0;
    float range[6] = {};
    float sizeX = 0, sizeY = 0, sizeZ = 0;
    std::string materialField; // the 255 stored bytes
    float volume = 0;
    float layerHeight = 0;
    uint16_t attachTime10ms = 0;
    int32_t attachLayerCnt = 0;
    int32_t gradualTimeLayerCnt = 0;
    int32_t layerCount = 0;
    uint16_t baseTime10ms = 0;
    std::vector<DqsLayerEntry> layers;
};

// Checks the magic and fixed header bytes, the thumbnail directory, that every
// parameter byte no field covers is 0xFF, and the layer table's layout.
DqsFile parseDqs(const Bytes& file);
// Every layer image of a dqs file, in table order.
std::vector<LayerImage> dqsLayerImages(const Bytes& file);

} // namespace pkgread
