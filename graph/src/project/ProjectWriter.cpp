/*
 * Writes a Plate as one svp file in a single forward pass: header, thumbnail, data blocks, then
 * each model with its name, raft and supports. Nothing is patched afterwards, so the header's
 * model offset comes from size functions that run before the data is written. Each size function
 * must therefore match its write function byte for byte; a field added to one has to be added to
 * the other. The stream must stand at byte 0, since the header offsets count from the start of the
 * file while the inner ones use the stream position.
 */
#include <algorithm>
#include <cstring>
#include <ostream>
#include <type_traits>

#include "ProjectFormat.h"

namespace graph {
namespace svp {

// Vectors of these types are written as raw memory, and the size sums use 12 and 8 as plain
// factors. Padding would shift every offset behind them.
static_assert(sizeof(bvmesh::Vector3) == 12, "vertices are written as three floats");
static_assert(sizeof(bvmesh::Vector2) == 8, "contour points are written as two floats");
static_assert(sizeof(bvmesh::Matrix4) == 64, "matrices are written as sixteen floats");

namespace {

// A fixed-size record built field by field at its packed offsets
// (little-endian host).
template <size_t N>
struct Record {
    // Starts zeroed, so bytes that no put covers, such as 12 to 19 of a raft record, are written
    // as zeros.
    char bytes[N] = {};
    template <typename T>
    void put(size_t offset, const T& value)
    {
        // The type argument fixes the stored width, which is why callers name it wherever the
        // value's own type could differ. The offset is not checked against N.
        static_assert(std::is_trivially_copyable<T>::value, "plain fields only");
        std::memcpy(bytes + offset, &value, sizeof(T));
    }
};

// tellp gives -1 once the stream has failed, and converted to unsigned that would become a huge
// offset.
uint64_t position(std::ostream& out)
{
    const auto pos = out.tellp();
    if (pos < 0)
        throw std::runtime_error("project file write failed");
    return static_cast<uint64_t>(pos);
}

// An empty vector may hand over a null pointer, so size 0 returns before the stream is touched.
void writeBytes(std::ostream& out, const void* data, uint64_t size)
{
    if (size == 0)
        return;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("project file write failed");
}

template <size_t N>
void writeRecord(std::ostream& out, const Record<N>& record)
{
    writeBytes(out, record.bytes, N);
}

// Counts are stored in 32 bits: 4294967295 still passes, one more throws instead of wrapping to 0.
uint32_t count32(uint64_t n)
{
    if (n > 0xFFFFFFFFull)
        throw std::runtime_error("project too large for the svp format");
    return static_cast<uint32_t>(n);
}

template <typename T>
void writeArray(std::ostream& out, const std::vector<T>& items)
{
    writeBytes(out, items.data(), static_cast<uint64_t>(items.size()) * sizeof(T));
}

// Record, points and links go out back to back, the order in which readSupports consumes them. The
// stored offsets are absolute; with 2 points the links start 24 bytes after the points do.
void writeSupport(std::ostream& out, const Support& s)
{
    Record<kSupportRecordSize> r;
    const uint64_t at = position(out);
    r.put<uint8_t>(0, s.flags[0]);
    r.put<uint8_t>(1, s.flags[1]);
    r.put<uint8_t>(2, s.flags[2]);
    r.put<uint16_t>(3, s.structureType);
    r.put(5, s.reference);
    r.put<uint32_t>(17, count32(s.points.size()));
    r.put<uint64_t>(21, at + kSupportRecordSize);
    r.put<uint32_t>(29, count32(s.connections.size()));
    r.put<uint64_t>(33, at + kSupportRecordSize + 12ull * s.points.size());
    r.put(41, s.matrix);
    r.put<int32_t>(105, s.supportType);
    r.put<float>(109, s.postDiameter);
    r.put<float>(113, s.tipDiameter);
    r.put<float>(117, s.tipAngle);
    r.put<float>(121, s.signedBallDiameter);
    r.put<float>(125, s.baseDiameter);
    r.put<float>(129, s.baseHeight);
    writeRecord(out, r);
    writeArray(out, s.points);
    // Links are packed into a byte buffer, flag first and index behind it, because the struct in
    // memory may hold padding between the two.
    std::vector<char> links(s.connections.size() * kConnectionSize);
    for (size_t i = 0; i < s.connections.size(); ++i) {
        links[i * kConnectionSize] = static_cast<char>(s.connections[i].flag);
        std::memcpy(&links[i * kConnectionSize + 1], &s.connections[i].index, 4);
    }
    writeArray(out, links);
}

void writeModel(std::ostream& out, const Model& m, const Progress& progress)
{
    const uint64_t at = position(out);
    const uint64_t nameOffset = at + kModelRecordSize;
    const uint64_t raftOffset = nameOffset + m.name.size();
    // The raft offset is a 32-bit field: a plate that puts a raft beyond it
    // cannot be stored.
    if (m.hasRaft && raftOffset > kMaxFileSize)
        throw std::runtime_error("project too large for the svp format");
    Record<kModelRecordSize> r;
    r.put<int32_t>(0, m.block);
    r.put<int32_t>(4, m.sequence);
    r.put<uint32_t>(8, count32(m.name.size()));
    r.put<uint64_t>(12, nameOffset);
    r.put<int32_t>(20, m.kind);
    r.put<int32_t>(24, m.error);
    r.put<uint32_t>(28, count32(m.supports.size()));
    // Supports follow the raft, or the name when there is none. With a 5-byte name and no raft,
    // both offsets point 5 bytes past the record.
    r.put<uint64_t>(32, raftOffset + (m.hasRaft ? raftSize(m) : 0));
    r.put<int32_t>(40, m.hasRaft ? 1 : 0);
    // Without a raft this field is written too and may lose its upper bits; readPlate looks at it
    // only when the flag at 40 is 1.
    r.put<uint32_t>(44, static_cast<uint32_t>(raftOffset));
    r.put<uint64_t>(48, 0xFFFFFFFFull);
    r.put(56, m.placement);
    std::memcpy(r.bytes + 120, m.pref.data(), kSupportPrefSize);
    writeRecord(out, r);
    writeBytes(out, m.name.data(), m.name.size());

    if (m.hasRaft) {
        Record<kRaftRecordSize> raft;
        raft.put<int32_t>(0, m.raft.type);
        raft.put<float>(4, m.raft.height);
        raft.put<float>(8, m.raft.offset);
        raft.put(20, m.raft.matrix);
        raft.put<uint64_t>(84, raftOffset + kRaftRecordSize);
        writeRecord(out, raft);
        // A raft without a mesh still needs a mesh block, because readRaft always reads one.
        // raftSize counts just the mesh header for this case.
        static const bvmesh::Mesh empty;
        writeMesh(out, m.raft.mesh ? *m.raft.mesh : empty, nullptr);
        progress.report(position(out));
    }
    for (const Support& s : m.supports)
        writeSupport(out, s);
    progress.report(position(out));
}

}  // namespace

SupportPrefBytes defaultSupportPref()
{
    // Field order and defaults of a support profile; doubles, bytes for the
    // switches and a 32-bit raft kind, packed.
    SupportPrefBytes bytes{};
    // The offset moves with each call, so the order of the calls is the format. Twelve doubles,
    // five switches and one 32-bit value make 96 + 5 + 4 = 105 bytes.
    size_t at = 0;
    auto d = [&](double v) { std::memcpy(bytes.data() + at, &v, 8); at += 8; };
    auto b = [&](bool v) { bytes[at++] = v ? 1 : 0; };
    auto i = [&](int32_t v) { std::memcpy(bytes.data() + at, &v, 4); at += 4; };
    d(40); d(2.5); d(2.0);
    b(false); b(true); b(true);
    d(0.5); d(45); d(0.8); d(1.0); d(1.0);
    b(true); d(0.55);
    b(false); d(0.8);
    i(1); d(2.0); d(0.2);
    return bytes;
}

// Counts what writeMesh emits, without the kind word in front of a block. A nameless cube of 8
// vertices, 36 indices and 12 normals adds 96 + 144 + 144 = 384 bytes to the header.
uint64_t meshBlockSize(const bvmesh::Mesh& mesh)
{
    return kMeshHeaderSize + mesh.name().size() + 12ull * mesh.vertices().size() + 4ull * mesh.indices().size() +
           12ull * mesh.normals().size();
}

// Each layer and each contour is preceded by a 4-byte count. One layer holding one contour of 4
// points takes 4 + 4 + 32 = 40 bytes after the path.
uint64_t slcBlockSize(const bvmesh::slc_data_t& slc)
{
    uint64_t size = kSlcHeaderSize + slc.path.size();
    for (const auto& layer : slc.layers) {
        size += 4;
        for (const auto& contour : layer)
            size += 4 + 8ull * contour.size();
    }
    return size;
}

uint64_t dataSectionSize(const Plate& plate)
{
    uint64_t size = 0;
    // The 4 is the kind word that writePlate puts before each block. A block without a mesh must
    // have a contour stack, as it is dereferenced here.
    for (const Block& b : plate.blocks)
        size += 4 + (b.mesh ? meshBlockSize(*b.mesh) : slcBlockSize(*b.slc));
    return size;
}

uint64_t raftSize(const Model& model)
{
    if (!model.hasRaft)
        return 0;
    return kRaftRecordSize + (model.raft.mesh ? meshBlockSize(*model.raft.mesh) : kMeshHeaderSize);
}

uint64_t supportSize(const Support& support)
{
    return kSupportRecordSize + 12ull * support.points.size() + uint64_t(kConnectionSize) * support.connections.size();
}

// Adds up everything writePlate emits for the same plate and thumbnail size.
uint64_t fileSize(const Plate& plate, uint32_t thumbSize)
{
    uint64_t size = kHeaderSize + uint64_t(thumbSize) + dataSectionSize(plate);
    for (const Model& m : plate.models) {
        size += kModelRecordSize + m.name.size() + raftSize(m);
        for (const Support& s : m.supports)
            size += supportSize(s);
    }
    return size;
}

// Each offset is the previous one plus the size of the part before it, starting from the current
// stream position. This lets the same function serve data blocks and raft meshes; a null progress
// keeps it silent.
void writeMesh(std::ostream& out, const bvmesh::Mesh& mesh, const Progress* progress)
{
    const uint64_t at = position(out);
    const uint64_t nameOffset = at + kMeshHeaderSize;
    const uint64_t vertexOffset = nameOffset + mesh.name().size();
    const uint64_t indexOffset = vertexOffset + 12ull * mesh.vertices().size();
    Record<kMeshHeaderSize> r;
    r.put<uint32_t>(0, count32(mesh.name().size()));
    r.put<uint64_t>(4, nameOffset);
    r.put<uint32_t>(12, count32(mesh.vertices().size()));
    r.put<uint64_t>(16, vertexOffset);
    r.put<uint32_t>(24, count32(mesh.indices().size()));
    r.put<uint64_t>(28, indexOffset);
    r.put<uint32_t>(36, count32(mesh.normals().size()));
    r.put<uint64_t>(40, indexOffset + 4ull * mesh.indices().size());
    writeRecord(out, r);
    writeBytes(out, mesh.name().data(), mesh.name().size());
    writeArray(out, mesh.vertices());
    if (progress && !mesh.vertices().empty())
        progress->report(position(out));
    writeArray(out, mesh.indices());
    if (progress && !mesh.indices().empty())
        progress->report(position(out));
    writeArray(out, mesh.normals());
    if (progress)
        progress->report(position(out));
}

void writeSlc(std::ostream& out, const bvmesh::slc_data_t& slc, const Progress& progress)
{
    const uint64_t at = position(out);
    Record<kSlcHeaderSize> r;
    r.put<float>(0, slc.minZ);
    r.put<float>(4, slc.thickness);
    r.put<uint32_t>(8, count32(slc.path.size()));
    r.put<uint64_t>(12, at + kSlcHeaderSize);
    r.put<uint32_t>(20, count32(slc.layers.size()));
    r.put<uint64_t>(24, at + kSlcHeaderSize + slc.path.size());
    writeRecord(out, r);
    writeBytes(out, slc.path.data(), slc.path.size());
    // Layers and contours have no offsets of their own. They can be found only by reading the
    // counts in sequence, so the order of these writes must not change.
    for (const auto& layer : slc.layers) {
        const uint32_t contours = count32(layer.size());
        writeBytes(out, &contours, 4);
        for (const auto& contour : layer) {
            const uint32_t points = count32(contour.size());
            writeBytes(out, &points, 4);
            writeArray(out, contour);
        }
        progress.report(position(out));
    }
    progress.report(position(out));
}

void writePlate(std::ostream& out, const Plate& plate, const std::string& thumb, const std::string& timeText,
                const Progress& progress)
{
    const uint32_t thumbSize = count32(thumb.size());
    // Checked before the first byte goes out, so an oversized plate leaves the stream untouched.
    if (fileSize(plate, thumbSize) > kMaxFileSize)
        throw std::runtime_error("project too large for the svp format");
    const uint64_t dataOffset = kHeaderSize + uint64_t(thumbSize);
    Record<kHeaderSize> h;
    const std::string magic = std::string("#Solvandrel ") + timeText;
    // At most 63 bytes are copied, so byte 63 stays zero and ends the text. The 12-character
    // prefix leaves room for 51 characters of time text.
    std::memcpy(h.bytes, magic.data(), std::min<size_t>(magic.size(), 63));
    h.put<int32_t>(64, kVersion);
    h.put<uint32_t>(68, thumbSize);
    h.put<uint64_t>(72, kHeaderSize);
    h.put<uint32_t>(80, count32(plate.models.size()));
    // The model section starts where the blocks will end, a position known here only through
    // dataSectionSize.
    h.put<uint64_t>(84, dataOffset + dataSectionSize(plate));
    h.put<uint32_t>(92, count32(plate.blocks.size()));
    h.put<uint64_t>(96, dataOffset);
    writeRecord(out, h);
    writeBytes(out, thumb.data(), thumb.size());
    progress.report(position(out));

    for (const Block& b : plate.blocks) {
        const uint32_t kind = b.mesh ? MeshBlock : SlcBlock;
        writeBytes(out, &kind, 4);
        if (b.mesh)
            writeMesh(out, *b.mesh, &progress);
        else
            writeSlc(out, *b.slc, progress);
    }
    // Models are written without gaps, which readPlate relies on when it takes the next record
    // from where the last model ended.
    for (const Model& m : plate.models)
        writeModel(out, m, progress);
    // Buffered bytes can still fail to reach the file, so the state is tested after the flush and
    // not only after each write.
    out.flush();
    if (!out)
        throw std::runtime_error("project file write failed");
}

}  // namespace svp
}  // namespace graph
