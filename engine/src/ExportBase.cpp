/*
 * Supplies what the output writers share: choosing and measuring the printed layers, and opening,
 * finishing or abandoning the output. A writer calls open_output, writes through a stream over the
 * returned file, and ends with commit_output. For a file on disk the data goes to a temporary that
 * takes the target's name only on commit; other files are written in place. If the object is
 * destroyed without a commit, the destructor closes the output and discards the temporary.
 */
#include "ExportBase.h"

#include <cassert>
#include <climits>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Polygon.h"
#include "bvmesh/AtomicFile.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

// Volumes of other types, such as make-hole volumes, do not extend the range of exported layers.
bool is_model_volume(volume_type_t type)
{
    return type == volumeGeneral || type == volumeDentalDie;
}

} // namespace

ExportBase::ClassicNumbers::ClassicNumbers()
    : m_classic(newlocale(LC_ALL_MASK, "C", locale_t(0)))
{
    // newlocale returns 0 on failure; the thread's locale is then left alone, and the destructor
    // has nothing to undo.
    if (m_classic)
        m_previous = uselocale(m_classic);
}

ExportBase::ClassicNumbers::~ClassicNumbers()
{
    if (m_classic) {
        // The previous locale must be back in place before the classic one is freed, because
        // freeing a locale still in use is undefined. uselocale acts on the calling thread, so the
        // object must be destroyed on the thread that created it.
        uselocale(m_previous);
        freelocale(m_classic);
    }
}

ExportBase::ExportBase() = default;

// Defined here, where AtomicFile and DiskFile are complete types, as the unique_ptr members need
// for deletion.
ExportBase::~ExportBase()
{
    if (!m_committed)
        discard_output();
}

size_t ExportBase::get_valid_layer_cnt(const slice_data_t& data)
{
    // Counting down finds the topmost model layer first: if index 7 is the last with a model part,
    // the result is 8. Empty layers below it still count.
    for (size_t i = data.layers.size(); i-- > 0;) {
        for (const volume_data_t& volume : data.layers[i].volumes)
            if (is_model_volume(volume.type) && !volume.parts.empty())
                return i + 1;
    }
    return 0;
}

const layer_data_t& ExportBase::get_printed_layer(const slice_data_t& data, size_t position)
{
    const size_t rafts = data.raftLayers.size();
    // With 3 raft layers, position 5 is model layer 2. A position past the end makes at() throw.
    return position < rafts ? data.raftLayers[position] : data.layers.at(position - rafts);
}

ClipperLib::Paths ExportBase::get_layer_polys(const layer_data_t& layer)
{
    ClipperLib::Paths polys;
    for (const volume_data_t& volume : layer.volumes) {
        if (volume.type == volumeMakeHole)
            continue;
        for (const part_data_t& part : volume.parts) {
            auto it = part.polygons.find(polyOutline);
            if (it != part.polygons.end())
                polys.insert(polys.end(), it->second.begin(), it->second.end());
        }
    }
    return polys;
}

void ExportBase::get_layer_info(const layer_data_t& layer, float& area, float& perimeter)
{
    area = 0.0f;
    perimeter = 0.0f;
    for (const volume_data_t& volume : layer.volumes) {
        if (volume.type == volumeMakeHole)
            continue;
        for (const part_data_t& part : volume.parts) {
            auto it = part.polygons.find(polyOutline);
            if (it == part.polygons.end())
                continue;
            area += float(Polygon::area(it->second));
            perimeter += float(Polygon::length(it->second, true));
        }
    }
    // A 10 mm square has 1e8 µm² and 40000 µm of outline, which become 1 cm² and 4 cm.
    area *= 1e-8f;      // µm² -> cm²
    perimeter *= 1e-4f; // µm -> cm
}

// count must not exceed the number of model layers, or get_printed_layer throws. The results are
// reset first, so a second call does not add to the first.
void ExportBase::init_sliceData_infos(const slice_data_t& data, size_t count)
{
    const size_t total = data.raftLayers.size() + count;
    m_areas.assign(total, 0.0f);
    m_perimeters.assign(total, 0.0f);
    m_volume = 0.0f;
    for (size_t i = 0; i < total; ++i) {
        const layer_data_t& layer = get_printed_layer(data, i);
        get_layer_info(layer, m_areas[i], m_perimeters[i]);
        m_volume += float(layer.thickness) * m_areas[i];
    }
    // A 200 µm layer of 1 cm² adds 200 to the sum, which becomes 0.02 cm³.
    m_volume *= 1e-4f; // µm·cm² -> cm³
}

int ExportBase::write_file(std::ostream& out, long long pos, std::istream& in)
{
    in.seekg(0, std::ios::end);
    const long long length = static_cast<long long>(in.tellg());
    // tellg reports failure as -1. The upper limit keeps the length within the int that is
    // returned, and the check comes before the buffer is allocated.
    if (length < 0 || length > INT_MAX)
        throw std::runtime_error("thumbnail file too large to embed.");
    in.seekg(0, std::ios::beg);
    std::vector<char> buffer(static_cast<size_t>(length));
    in.read(buffer.data(), length);
    out.seekp(pos);
    out.write(buffer.data(), length);
    return static_cast<int>(length);
}

IVirtualFile& ExportBase::open_output(const std::shared_ptr<IVirtualFile>& target)
{
    if (!target)
        throw std::runtime_error("no output file given.");
    assert(!m_output && "open_output called twice");
    // Keeping the shared pointer keeps the target alive while m_output refers to it as a raw
    // pointer.
    m_target = target;
    if (auto* disk = dynamic_cast<DiskFile*>(target.get())) {
        // The one file writer replaces the target only when complete, so an
        // export that fails or is killed leaves the old file whole.
        m_atomic.reset(new bvmesh::AtomicFile(disk->path()));
        if (!m_atomic->isOpen()) {
            m_atomic.reset();
            throw std::runtime_error("fail to open file " + disk->path());
        }
        m_tempFile.reset(new DiskFile(m_atomic->path()));
        try {
            m_tempFile->open(IVirtualFile::openWrite);
        } catch (...) {
            // The file object is released before the AtomicFile that owns its path.
            m_tempFile.reset();
            m_atomic.reset();
            throw;
        }
        m_output = m_tempFile.get();
    } else {
        target->open(IVirtualFile::openWrite);
        m_output = target.get();
    }
    return *m_output;
}

// The file is flushed, closed and released before it is moved into place. If any step throws,
// m_committed stays false and the destructor still discards the temporary.
void ExportBase::commit_output()
{
    assert(m_output && "commit_output without an open output");
    if (!m_tempFile) {
        m_output->flush();
        m_output->close();
        m_committed = true;
        return;
    }
    const std::string& target = static_cast<DiskFile*>(m_target.get())->path();
    // A full disk often shows only when the buffered tail is flushed.
    if (m_tempFile->flush() != 0)
        throw std::runtime_error("fail to write file " + target);
    m_tempFile->close();
    m_tempFile.reset();
    if (!m_atomic->commit())
        throw std::runtime_error(m_atomic->error());
    m_atomic.reset();
    m_committed = true;
}

std::unique_ptr<std::istream> ExportBase::open_read_stream(const std::shared_ptr<IVirtualFile>& file,
                                                           const char* what)
{
    if (!file)
        throw std::runtime_error(std::string("no ") + what + " file given.");
    file->open(IVirtualFile::openRead);
    // The stream does not own the buffer, so the file must outlive it. A null buffer sets badbit,
    // which makes the exceptions() call below throw at once.
    std::unique_ptr<std::istream> in(new std::istream(file->rdbuf()));
    in->exceptions(std::ios::failbit | std::ios::badbit);
    return in;
}

std::unique_ptr<std::ostream> ExportBase::make_write_stream(IVirtualFile& file)
{
    std::unique_ptr<std::ostream> out(new std::ostream(file.rdbuf()));
    out->exceptions(std::ios::failbit | std::ios::badbit);
    return out;
}

// After a failed commit m_tempFile is already gone while m_output still holds its old address.
// m_atomic is still set then, and that test keeps the pointer from being used.
void ExportBase::discard_output()
{
    if (m_tempFile) {
        m_tempFile->close();
        m_tempFile.reset();
    } else if (m_output && !m_atomic) {
        m_output->close();
    }
    // Removes the temporary; the target stays as it was.
    m_atomic.reset();
}

} // namespace bvslicer
