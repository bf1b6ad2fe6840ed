/*
 * Lays out a dqz package from front to back: behind the room kept for the header come both
 * thumbnails, the job JSON and the encrypted profile, each starting where the previous one ended.
 * Their sizes are known only after writing, so the header goes out afterwards by seeking back to
 * 0. The layer records follow, with a callback collecting their offsets and sizes in the table.
 * init_vals has to run before do_export, because the header states the settings copied there.
 */
#include "ExportDqz.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <climits>
#include <stdexcept>
#include <vector>

#include "OptParser.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

// The last header field, the table size, sits at 344 and takes 4 bytes; the small thumbnail starts
// right behind it.
constexpr int kHeaderSize = 348;
// An 8-byte offset and a 4-byte size, so the entry of layer 3 starts at byte 36 of the table.
constexpr int kTableEntrySize = 12;

std::string local_time_text(time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%d,%H:%M:%S", &local);
    return std::string(text, n);
}

} // namespace

ExportDqz::ExportDqz(const opt_data_t& opt) : m_opt(opt)
{
    m_out = open_package(opt, opt.dqz);
}

ExportDqz::~ExportDqz()
{
    close_thumbnails(m_opt);
    m_out.reset();
}

void ExportDqz::init_vals(const slicer_config_t& config)
{
    m_header = config.poly2img;
    init_img_vals(config);
}

int ExportDqz::write_print_info(long long pos, time_t sliceTime, float volume)
{
    QJsonObject info;
    info.insert("sliceTime", QString::fromStdString(local_time_text(sliceTime)));
    // c_str(): a name is taken up to its first zero byte.
    info.insert("materialName", QString::fromUtf8(m_opt.materialName.c_str()));
    info.insert("taskName", QString::fromUtf8(m_opt.taskName.c_str()));
    info.insert("printVolume", double(volume));
    // toJson gives UTF-8, so the returned size counts bytes, not characters, and the next block's
    // position stays right for names with non-ASCII letters.
    const QByteArray json = QJsonDocument(info).toJson(QJsonDocument::Indented);
    m_out->seekp(pos);
    m_out->write(json.constData(), json.size());
    return json.size();
}

int ExportDqz::write_ref_cfg(long long pos, const ref_config_t& ref)
{
    // The envelope is built in memory first, so its size is known and checked before any of it
    // reaches the package.
    std::vector<char> bytes;
    MemFile file(bytes);
    RefParser().save_encrypted(&file, ref);
    if (bytes.size() > size_t(INT_MAX))
        throw std::runtime_error("exposure profile too large.");
    m_out->seekp(pos);
    m_out->write(bytes.data(), std::streamsize(bytes.size()));
    return int(bytes.size());
}

void ExportDqz::do_export(const slice_data_t& data)
{
    const size_t valid = get_valid_layer_cnt(data);
    const size_t count = data.raftLayers.size() + valid;
    init_sliceData_infos(data, valid);

    const long long smallPos = kHeaderSize;
    const int smallSize = write_file(*m_out, smallPos, *m_smallThumb);
    const long long normalPos = smallPos + smallSize;
    const int normalSize = write_file(*m_out, normalPos, *m_normalThumb);
    const long long infoPos = normalPos + normalSize;
    const int infoSize = write_print_info(infoPos, data.sliceTime, m_volume);
    const long long refPos = infoPos + infoSize;
    const int refSize = write_ref_cfg(refPos, data.ref);
    const long long tablePos = refPos + refSize;
    const uint64_t tableSize = uint64_t(kTableEntrySize) * count;
    // The header holds the table size in 32 bits: 357913941 layers give 4294967292 bytes and still
    // fit, one more would not.
    if (count > UINT32_MAX / kTableEntrySize)
        throw std::runtime_error("too many layers for a dqz package.");

    std::vector<char> header(kHeaderSize, 0);
    const char magic[] = "dqz2.0.0";
    // Eight characters are copied without the terminating zero; header bytes that no field sets
    // stay 0.
    std::copy(magic, magic + 8, header.begin());
    put_le(header, 16, uint32_t(count));
    // With flipXy the pixel counts change places: 3840 x 2160 is stated as 2160 x 3840.
    put_le(header, 20, uint32_t(m_header.flipXy ? m_header.pixelY : m_header.pixelX));
    put_le(header, 24, uint32_t(m_header.flipXy ? m_header.pixelX : m_header.pixelY));
    put_le(header, 32, uint32_t(m_header.flipXy ? 1 : 0));
    put_le(header, 36, m_header.sizeX);
    put_le(header, 40, m_header.sizeY);
    put_le(header, 288, uint64_t(smallPos));
    put_le(header, 296, uint32_t(smallSize));
    put_le(header, 300, uint64_t(normalPos));
    put_le(header, 308, uint32_t(normalSize));
    put_le(header, 312, uint64_t(infoPos));
    put_le(header, 320, uint32_t(infoSize));
    put_le(header, 324, uint64_t(refPos));
    put_le(header, 332, uint32_t(refSize));
    put_le(header, 336, uint64_t(tablePos));
    put_le(header, 344, uint32_t(tableSize));
    m_out->seekp(0);
    m_out->write(header.data(), kHeaderSize);

    std::vector<char> table(tableSize, 0);
    write_layer_records(*m_out, data, count, tablePos, table, [&](size_t k, uint64_t offset, int size) {
        put_le(table, kTableEntrySize * k, offset);
        put_le(table, kTableEntrySize * k + 8, uint32_t(size));
    });
    commit_output();
}

} // namespace bvslicer
