/*
 * Turns printed layers into compressed image records. Polygons are painted into one reused 8-bit
 * image, gray values are quantised, the image bytes are run-length coded and that stream goes
 * through zlib. init_img_vals must run before write_layer_image, which needs the allocated image
 * and the range of rows the previous layer may have touched. That range limits clearing,
 * quantising and scanning, so blank rows cost almost nothing. write_layer_records drives the work
 * layer by layer and writes the layer table last, because offsets depend on the compressed sizes.
 */
#include "ExportBaseImg.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

#include "OptParser.h"
#include "Polygon.h"
#include "ProgressMgr.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

// Largest byte array Qt can hold, with a margin for its header.
constexpr qint64 kMaxBufferBytes = INT_MAX - 64;

[[noreturn]] void throw_too_large(const char* what)
{
    throw std::runtime_error(std::string("layer image too large to ") + what + ".");
}

// Reports an oversized request and a failed allocation as the same error. The size is checked
// before the cast to int, which could not hold a larger 64-bit value.
void resize_buffer(QByteArray& buffer, qint64 size)
{
    if (size > kMaxBufferBytes)
        throw_too_large("compress");
    try {
        buffer.resize(int(size));
    } catch (const std::bad_alloc&) {
        throw_too_large("compress");
    }
}

// Appends the run-length stream of a byte sequence given piecewise: runs may
// continue across pieces, and long runs known in advance (blank rows) are
// added without touching their bytes. The buffer's earlier allocation is
// reused; it only grows.
class RunWriter {
public:
    explicit RunWriter(QByteArray& out) : m_out(out)
    {
        // Use all of the capacity the buffer already owns.
        resize_buffer(m_out, std::max<qint64>(m_out.capacity(), 4096));
    }

    void add(uint8_t value, uint64_t count)
    {
        // Returning here keeps runs whole: without it, an empty blank block between two pieces of
        // the same value would emit the pending run and split it into two.
        if (count == 0)
            return;
        if (m_count != 0 && value == m_value) {
            m_count += count;
            return;
        }
        emit_run();
        m_value = value;
        m_count = count;
    }

    void scan(const uint8_t* data, size_t length)
    {
        size_t i = 0;
        while (i < length) {
            const uint8_t value = data[i];
            // Multiplying by 0x01…01 copies the value into all eight bytes, so 0xFF gives
            // 0xFFFFFFFFFFFFFFFF. As the bytes are equal, the comparison below does not depend on
            // the host's byte order.
            const uint64_t pattern = 0x0101010101010101ull * value;
            size_t j = i + 1;
            while (j + 8 <= length) {
                // j has no particular alignment, so the word is copied out with memcpy instead of
                // being read through a cast pointer.
                uint64_t word;
                std::memcpy(&word, data + j, 8);
                if (word != pattern)
                    break;
                j += 8;
            }
            // Either the run ends inside the last word looked at or fewer than 8 bytes are left,
            // so this takes at most seven steps.
            while (j < length && data[j] == value)
                ++j;
            add(value, j - i);
            i = j;
        }
    }

    // Has to be the last call. It writes the run still pending and cuts the buffer from its
    // working size to the bytes in use; without it the final run would be missing and old bytes
    // would trail the stream.
    void finish()
    {
        emit_run();
        m_out.resize(int(m_used));
    }

private:
    void emit_run()
    {
        if (m_count == 0)
            return;
        // Splits a run into pairs of at most 256 bytes. 600 bytes of value 7 give full = 2 and
        // rest = 88, stored as (7, 255), (7, 255), (7, 87).
        const uint64_t full = m_count / 256;
        const uint64_t rest = m_count % 256;
        const qint64 pairs = qint64(full + (rest != 0 ? 1 : 0));
        const qint64 needed = m_used + 2 * pairs;
        // Doubling keeps the number of reallocations low. If the pairs need more than the cap,
        // needed wins the max and resize_buffer throws.
        if (needed > m_out.size())
            resize_buffer(m_out, std::max<qint64>(needed, std::min<qint64>(2 * qint64(m_out.size()), kMaxBufferBytes)));
        char* p = m_out.data() + m_used;
        for (uint64_t k = 0; k < full; ++k) {
            *p++ = char(m_value);
            *p++ = char(255);
        }
        if (rest != 0) {
            *p++ = char(m_value);
            *p++ = char(rest - 1);
        }
        m_used = needed;
        m_count = 0;
    }

    QByteArray& m_out;
    // Bytes of m_out that hold finished pairs. Until finish runs, the array's own size is only
    // working space and says nothing about the stream's length.
    qint64 m_used = 0;
    uint8_t m_value = 0;
    uint64_t m_count = 0;
};

void zlib_compress(const QByteArray& rle, QByteArray& zlib)
{
    // The worst-case size, so compress cannot run out of room. length goes in as the space
    // available and comes back as the bytes written.
    const uLong bound = compressBound(uLong(rle.size()));
    resize_buffer(zlib, qint64(bound));
    uLongf length = bound;
    const int rc = compress(reinterpret_cast<Bytef*>(zlib.data()), &length,
                            reinterpret_cast<const Bytef*>(rle.constData()), uLong(rle.size()));
    if (rc != Z_OK)
        throw std::runtime_error("zlib compress error.");
    zlib.resize(int(length));
}

// Rows outside [rowBegin, rowEnd) are known to be zero and are not read.
void compress_rows(const QImage& image, int rowBegin, int rowEnd, QByteArray& rle, QByteArray& zlib)
{
    // bytesPerLine includes padding: Qt aligns gray rows to 4 bytes, so a width of 1922 gives a
    // stride of 1924. The stream covers stride * height bytes, computed in 64 bits to avoid int
    // overflow.
    const uint64_t stride = uint64_t(image.bytesPerLine());
    const uint64_t height = uint64_t(image.height());
    RunWriter writer(rle);
    // The blank rows above and below enter as counts only. The writer joins them with zero bytes
    // at the edge of the scanned rows, so the stream is the same as if every row had been read.
    writer.add(0, uint64_t(rowBegin) * stride);
    writer.scan(image.constBits() + uint64_t(rowBegin) * stride, size_t(uint64_t(rowEnd - rowBegin) * stride));
    writer.add(0, (height - uint64_t(rowEnd)) * stride);
    writer.finish();
    zlib_compress(rle, zlib);
}

void put_u32(std::ostream& out, uint32_t v)
{
    // Shifting fixes little-endian order on any host: 0x01020304 is written as 04 03 02 01.
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(bytes, 4);
}

} // namespace

ExportBaseImg::ExportBaseImg() = default;
ExportBaseImg::~ExportBaseImg() = default;

void ExportBaseImg::open_thumbnails(const opt_data_t& opt)
{
    m_smallThumb = open_read_stream(opt.smallThumb, "small thumbnail");
    m_normalThumb = open_read_stream(opt.normalThumb, "normal thumbnail");
}

void ExportBaseImg::close_thumbnails(const opt_data_t& opt)
{
    m_normalThumb.reset();
    opt.normalThumb->close();
    m_smallThumb.reset();
    opt.smallThumb->close();
}

std::unique_ptr<std::ostream> ExportBaseImg::open_package(const opt_data_t& opt,
                                                          const std::shared_ptr<IVirtualFile>& target)
{
    open_thumbnails(opt);
    return make_write_stream(open_output(target));
}

void ExportBaseImg::write_layer_records(std::ostream& out, const slice_data_t& data, size_t count,
                                        long long tablePos, std::vector<char>& table,
                                        const std::function<void(size_t, uint64_t, int)>& fill_entry)
{
    // Records start behind the space kept for the table: tablePos 1000 and ten entries of 80 bytes
    // put the first one at 1800. The table must therefore have its final size on entry.
    uint64_t offset = uint64_t(tablePos) + table.size();
    out.seekp(std::streamoff(offset));
    for (size_t k = 0; k < count; ++k) {
        const int size = write_layer_image(out, data, int(k));
        fill_entry(k, offset, size);
        offset += uint64_t(size);
        ProgressMgr::update(craftExport, "export", float(k + 1) / float(count));
    }
    // This leaves the stream behind the table, not at the end of the file, so a caller that wants
    // to append must seek first.
    out.seekp(tablePos);
    out.write(table.data(), std::streamsize(table.size()));
}

std::array<uint8_t, 256> ExportBaseImg::gray_table(int grayLevel)
{
    std::array<uint8_t, 256> lut{};
    const float levels = float(grayLevel);
    // With 4 levels, v = 100 gives step trunc(1.56) = 1 and the value 85, while v = 255 gives step
    // 3 and the value 255.
    for (int v = 0; v < 256; ++v) {
        const float step = std::trunc(float(v) / 256.0f * levels);
        const float value = std::trunc(step / (levels - 1.0f) * 255.0f);
        // One level (a division by zero) and negative levels reach here only
        // from a hand-written exposure profile; keep the byte range.
        lut[v] = std::isnan(value) ? 0 : uint8_t(std::min(255.0f, std::max(0.0f, value)));
    }
    return lut;
}

void ExportBaseImg::init_img_vals(const slicer_config_t& config)
{
    m_poly2img = config.poly2img;
    m_swap = m_poly2img.flipXy;
    m_centerX = float(m_poly2img.pixelX / 2);
    m_centerY = float(m_poly2img.pixelY / 2);
    // With flipXy, 3840 x 2160 becomes an image 2160 wide and 3840 high. The centres above stay
    // tied to the polygon axes, not to the image axes.
    const int width = m_swap ? m_poly2img.pixelY : m_poly2img.pixelX;
    const int height = m_swap ? m_poly2img.pixelX : m_poly2img.pixelY;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        throw std::runtime_error("invalid layer image size " + size + " pixels.");
    // QImage signals a failed allocation by being null; turning bad_alloc into a null image as
    // well leaves one check for both.
    try {
        m_image = QImage(width, height, QImage::Format_Grayscale8);
    } catch (const std::bad_alloc&) {
        m_image = QImage();
    }
    if (m_image.isNull())
        throw std::runtime_error("layer image too large: " + size + " pixels cannot be allocated.");
    // Row padding is part of the stored stream and must read as 0.
    std::memset(m_image.bits(), 0, size_t(m_image.sizeInBytes()));
    m_dirtyBegin = m_dirtyEnd = 0;
}

int ExportBaseImg::write_layer_image(std::ostream& out, const slice_data_t& data, int position)
{
    assert(!m_image.isNull() && "init_img_vals must run first");
    const layer_data_t& layer = get_printed_layer(data, size_t(position));
    const ClipperLib::Paths polys = get_layer_polys(layer);

    int grayLevel = m_poly2img.grayLevel;
    float adjustX = m_poly2img.adjustX;
    float adjustY = m_poly2img.adjustY;
    // A section layer takes its gray level and adjustments from the reference image settings.
    // Without xyAliasing the level is 2, which turns anti-aliasing off and skips the quantising
    // below.
    if (layer.section) {
        const ref_image_t& image = data.ref.image;
        grayLevel = image.xyAliasing ? image.grayLevel : 2;
        adjustX = float(image.adjustX);
        adjustY = float(image.adjustY);
    }
    // Pixels per mm, times the adjustment in percent, times 0.001 for µm: 1920 pixels over 192 mm
    // at 100 % give 0.01 pixels per µm.
    const float scaleX = float(m_poly2img.pixelX) / m_poly2img.sizeX * (adjustX / 100.0f) * 0.001f;
    const float scaleY = float(m_poly2img.pixelY) / m_poly2img.sizeY * (adjustY / 100.0f) * 0.001f;

    // Only rows the previous layer touched need clearing.
    const qsizetype stride = m_image.bytesPerLine();
    if (m_dirtyEnd > m_dirtyBegin)
        std::memset(m_image.bits() + m_dirtyBegin * stride, 0, size_t((m_dirtyEnd - m_dirtyBegin) * stride));

    // Rows the polygons can reach, with a margin for anti-aliased edges.
    int rowBegin = 0, rowEnd = 0;
    const AABB2i box = Polygon::aabb(polys);
    if (!box.isEmpty()) {
        const double height = m_image.height();
        double lo, hi;
        // Must match the mapping in draw_image: with swapped axes the row falls as X grows, so
        // maxX gives the lower bound. If the two differ, drawn rows can be left out of the stream
        // and never cleared.
        if (m_swap) {
            lo = height - double(box.maxX) * scaleX - m_centerX;
            hi = height - double(box.minX) * scaleX - m_centerX;
        } else {
            lo = double(box.minY) * scaleY + m_centerY;
            hi = double(box.maxY) * scaleY + m_centerY;
        }
        // Bounds of 100.4 and 200.2 give first = 98 and last = 203, with last exclusive.
        const double first = std::floor(std::min(lo, hi)) - 2.0;
        const double last = std::ceil(std::max(lo, hi)) + 2.0;
        // Clamped while still double, since casting a value outside the int range is undefined. A
        // shape wholly outside the image ends with rowBegin == rowEnd and is not drawn.
        rowBegin = int(std::max(0.0, std::min(height, first)));
        rowEnd = int(std::max(0.0, std::min(height, last)));
    }
    // Stored before drawing, so that the next call clears these rows even if drawing throws
    // halfway.
    m_dirtyBegin = rowBegin;
    m_dirtyEnd = rowEnd;

    if (rowEnd > rowBegin) {
        draw_image(polys, grayLevel, scaleX, scaleY, m_image);
        // With 2 levels nothing was anti-aliased and the pixels are already black or white; with
        // 256 the painter's values are kept as they are.
        if (grayLevel != 2 && grayLevel != 256) {
            const std::array<uint8_t, 256> lut = gray_table(grayLevel);
            const int width = m_image.width();
            // Black stays black for every level; white stays white for up to
            // 256 levels. Whole words of either are skipped.
            const bool whiteKept = lut[255] == 255;
            for (int y = rowBegin; y < rowEnd; ++y) {
                uint8_t* row = m_image.scanLine(y);
                int x = 0;
                for (; x + 8 <= width; x += 8) {
                    uint64_t word;
                    std::memcpy(&word, row + x, 8);
                    if (word == 0 || (whiteKept && word == ~uint64_t(0)))
                        continue;
                    for (int i = x; i < x + 8; ++i)
                        row[i] = lut[row[i]];
                }
                for (; x < width; ++x)
                    row[x] = lut[row[x]];
            }
        }
    }

    compress_rows(m_image, rowBegin, rowEnd, m_rle, m_zlib);
    put_u32(out, uint32_t(m_rle.size()));
    out.write(m_zlib.constData(), m_zlib.size());
    // Must equal the bytes just written, including the 4-byte length, because write_layer_records
    // adds up these sizes to find the next offset.
    return 4 + m_zlib.size();
}

void ExportBaseImg::draw_image(const ClipperLib::Paths& polys, int grayLevel, float scaleX, float scaleY,
                               QImage& image)
{
    if (polys.empty())
        return;
    const bool swap = m_swap;
    const float height = float(image.height());
    const float centerX = m_centerX;
    const float centerY = m_centerY;
    // Puts the polygon origin at the image centre. With swapped axes and 1920 x 1080 pixels the
    // image is 1080 wide and 1920 high, and (0, 0) lands on (540, 960).
    auto map = [&](const ClipperLib::IntPoint& p) {
        const float x = float(p.X);
        const float y = float(p.Y);
        if (swap)
            return QPointF(y * scaleY + centerY, height - x * scaleX - centerX);
        return QPointF(x * scaleX + centerX, y * scaleY + centerY);
    };

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, grayLevel != 2);
    painter.setPen(Qt::NoPen);
    const QBrush white(Qt::white);
    // One fill per part: in a shared path, an area covered by two parts would cancel out under the
    // even-odd rule.
    for (const ClipperLib::Paths& part : Polygon::split(polys)) {
        // A part's holes lie inside its outer contour and apart from each
        // other, so the even-odd rule cuts them out exactly as subtracting
        // them would, without the cost of a path boolean.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (const ClipperLib::Path& contour : part) {
            if (contour.empty())
                continue;
            path.moveTo(map(contour[0]));
            for (size_t i = 1; i < contour.size(); ++i)
                path.lineTo(map(contour[i]));
            path.closeSubpath();
        }
        painter.fillPath(path, white);
    }
}

void ExportBaseImg::compress_image(const QImage& image, QByteArray& rle, QByteArray& zlib)
{
    // Nothing is known about blank rows in a caller's image, so the full height is scanned.
    compress_rows(image, 0, image.height(), rle, zlib);
}

void ExportBaseImg::rle_compress(const char* data, int length, QByteArray& out)
{
    RunWriter writer(out);
    // A negative length counts as zero and leaves out empty.
    writer.scan(reinterpret_cast<const uint8_t*>(data), size_t(std::max(length, 0)));
    writer.finish();
}

} // namespace bvslicer
