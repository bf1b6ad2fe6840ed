/*
 * Writes a dqs file by seeking between computed positions. The thumbnails go first because their
 * sizes decide where the parameter block and the layer table start; header, parameters, image
 * records and table follow. The constructor opens thumbnails and output, and init_vals must run
 * before do_export because it allocates the layer image and fills the parameter settings.
 */
#include "ExportDqs.h"

#include <climits>
#include <stdexcept>
#include <vector>

#include "OptParser.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

constexpr int kHeaderSize = 112;
constexpr int kDirectorySize = 32;
constexpr int kThumbPos = kHeaderSize + kDirectorySize; // 144
constexpr int kLayerEntrySize = 80;

} // namespace

ExportDqs::ExportDqs(const opt_data_t& opt) : m_opt(opt), m_param(opt)
{
    m_out = open_package(opt, opt.dqs);
}

ExportDqs::~ExportDqs()
{
    close_thumbnails(m_opt);
    m_out.reset();
}

void ExportDqs::init_vals(const slicer_config_t& config)
{
    init_img_vals(config);
    m_param.init_vals(config);
}

void ExportDqs::do_export(const slice_data_t& data)
{
    const size_t count = data.raftLayers.size() + get_valid_layer_cnt(data);
    // Keeps the table's byte size within a signed 32-bit value, which allows 26,843,545 layers.
    if (count > size_t(INT32_MAX / kLayerEntrySize))
        throw std::runtime_error("too many layers for a dqs file.");

    const int smallSize = write_file(*m_out, kThumbPos, *m_smallThumb);
    const int normalSize = write_file(*m_out, kThumbPos + smallSize, *m_normalThumb);
    // Thumbnails of 1000 and 5000 bytes put the parameter block at 144 + 1000 + 5000 = 6144.
    const long long paramPos = (long long)kThumbPos + smallSize + normalSize;
    const long long tablePos = paramPos + ExportDqsParam::kBlockSize;
    // The header stores these positions as 32-bit values, so a larger one would be cut.
    if (tablePos > UINT32_MAX)
        throw std::runtime_error("thumbnails too large for a dqs file.");

    // Zero-filled, so header bytes not set below are stored as 0.
    std::vector<char> head(kHeaderSize + kDirectorySize, 0);
    head[0] = 'B';
    head[1] = 'V';
    head[2] = 3;
    head[5] = 1;
    head[6] = 1;
    put_le(head, 20, uint32_t(kHeaderSize));
    put_le(head, 24, uint32_t(paramPos));
    put_le(head, 28, uint32_t(tablePos));
    put_le(head, 112, uint32_t(smallSize));
    put_le(head, 116, uint32_t(kThumbPos));
    put_le(head, 120, uint32_t(normalSize));
    put_le(head, 124, uint32_t(kThumbPos + smallSize));
    m_out->seekp(0);
    m_out->write(head.data(), std::streamsize(head.size()));

    std::vector<char> params(ExportDqsParam::kBlockSize);
    m_param.get_general_data(data, int(count), params.data());
    m_out->seekp(paramPos);
    m_out->write(params.data(), std::streamsize(params.size()));

    std::vector<char> table(size_t(kLayerEntrySize) * count, 0);
    // The entry pointer is taken afresh on each call and the table is never resized here, so entry
    // k stays at byte 80 * k; bytes not set remain 0.
    write_layer_records(*m_out, data, count, tablePos, table, [&](size_t k, uint64_t offset, int size) {
        char* entry = table.data() + kLayerEntrySize * k;
        put_le(entry + 0, int64_t(k));
        put_le(entry + 8, int64_t(0)); // no layer has special data
        put_le(entry + 16, int64_t(size));
        put_le(entry + 24, int64_t(offset));
        put_le(entry + 48, uint16_t(m_param.get_dqs_layer_print_mode(data, int(k))));
    });
    commit_output();
}

} // namespace bvslicer
