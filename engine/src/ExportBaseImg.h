#pragma once

// Base of the two printer packages: rasterises one printed layer into an 8-bit
// gray image and stores it as a layer image record (uint32 length of the
// run-length stream, then that stream compressed with zlib). The image and
// both compression buffers are allocated once and reused for every layer.

#include <QByteArray>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "ExportBase.h"

namespace bvslicer {

struct opt_data_t;

class ExportBaseImg : public ExportBase {
public:
    ExportBaseImg();
    ~ExportBaseImg() override;

    // Takes the rasterisation settings and allocates the layer image; throws
    // "layer image too large …" when it cannot be allocated.
    void init_img_vals(const slicer_config_t& config);
    // Rasterises the layer at that position of the printed layer list and
    // writes its record at the output's current position; returns the
    // record size.
    int write_layer_image(std::ostream& out, const slice_data_t& data, int position);
    // Fills the polygons (µm) white into the image; anti-aliased unless
    // grayLevel is 2. Scales are pixels per µm.
    void draw_image(const ClipperLib::Paths& polys, int grayLevel, float scaleX, float scaleY, QImage& image);
    // Run-length codes the whole image buffer into rle, then zlib-compresses it into zlib.
    static void compress_image(const QImage& image, QByteArray& rle, QByteArray& zlib);
    // Pairs (value, run length - 1), runs of at most 256 bytes.
    static void rle_compress(const char* data, int length, QByteArray& out);
    // The quantisation table for a number of gray levels.
    static std::array<uint8_t, 256> gray_table(int grayLevel);

    const QImage& image() const { return m_image; }

protected:
    // Opens both thumbnails of the job for reading. The packages call it
    // before they open their output, so that a missing thumbnail creates no
    // output at all.
    void open_thumbnails(const opt_data_t& opt);
    // Ends the reads and closes both thumbnail files.
    void close_thumbnails(const opt_data_t& opt);
    // Opens both thumbnails, then the package at target; returns the stream
    // the package is written through.
    std::unique_ptr<std::ostream> open_package(const opt_data_t& opt, const std::shared_ptr<IVirtualFile>& target);
    // Writes the image record of each of the count printed layers right after
    // the layer table, which goes to tablePos once every entry is known, and
    // reports export progress. fill_entry(k, offset, size) fills the table
    // entry of layer k, whose record of size bytes starts at file offset.
    void write_layer_records(std::ostream& out, const slice_data_t& data, size_t count, long long tablePos,
                             std::vector<char>& table,
                             const std::function<void(size_t, uint64_t, int)>& fill_entry);

    std::unique_ptr<std::istream> m_smallThumb;
    std::unique_ptr<std::istream> m_normalThumb;
    config_poly2img_t m_poly2img;
    bool m_swap = false; // image axes exchanged (flipXy)
    float m_centerX = 0.0f;
    float m_centerY = 0.0f;
    QImage m_image;
    QByteArray m_rle;
    QByteArray m_zlib;

private:
    // Image rows that may hold non-zero pixels since the last clear; every
    // other row is known to be all zero.
    int m_dirtyBegin = 0;
    int m_dirtyEnd = 0;
};

} // namespace bvslicer
