/*
 * Decodes the older binary project files, versions 1000 to 1600, into a plate of data blocks and
 * models. readPlate turns the magic text into a version number, stores it in the plate and hands
 * control to one of three layouts in PlateReader. A single Reader walks the stream, so the order
 * of the calls is the layout of the file, and a swapped or skipped read misplaces whatever
 * follows. Fixed records are copied whole into a local buffer and picked apart by offset. Damaged
 * input leaves as an exception, an unknown version as a result code.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <map>
#include <stdexcept>

#include "DqpFormat.h"
#include "ProjectStream.h"

namespace graph {
namespace dqp {

namespace {

using svp::Reader;

// Copies the value out because packed records put fields at odd offsets, such as a matrix at byte
// 25, where a pointer cast would be misaligned. T must be trivially copyable, and the caller
// guarantees that offset plus sizeof(T) stays inside the record.
template <typename T>
T field(const char* record, size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

// A text: u32 length, then the bytes, taken up to the first zero byte.
std::string readName(Reader& r) { return r.text(r.u32()); }

// Vertices and then indices, each in runs of kChunk with a progress report
// after every run. Indices must name vertices; a trailing incomplete triangle
// is dropped, since every user of a mesh takes indices in threes.
void readMeshArrays(Reader& r, bvmesh::Mesh& mesh, uint32_t vertexCount, uint32_t indexCount,
                    const svp::Progress* progress)
{
    // Bounds both arrays together before either is sized, so a forged count cannot cause a huge
    // allocation. The 64-bit factors matter: 12 times a 32-bit count can exceed 32 bits.
    r.bound(12ull * vertexCount + 4ull * indexCount, 1);
    auto& vertices = mesh.vertices();
    vertices.resize(vertexCount);
    // With a count of zero the loop body never runs, so no element of an empty vector is
    // addressed.
    for (uint32_t done = 0; done < vertexCount;) {
        const uint32_t n = std::min(kChunk, vertexCount - done);
        r.bytes(&vertices[done], 12ull * n);
        done += n;
        if (progress)
            progress->report(r.position());
    }
    auto& indices = mesh.indices();
    indices.resize(indexCount);
    for (uint32_t done = 0; done < indexCount;) {
        const uint32_t n = std::min(kChunk, indexCount - done);
        r.bytes(&indices[done], 4ull * n);
        done += n;
        if (progress)
            progress->report(r.position());
    }
    // Must come before generateNormal, which looks up vertices by index without a check. It also
    // runs before the trim below, so a bad index in the incomplete triangle still refuses the
    // file.
    for (uint32_t index : indices)
        if (index >= vertexCount)
            throw std::runtime_error("legacy mesh index beyond the vertex count");
    // For example, 8 indices become 6, which is two faces.
    indices.resize(indices.size() - indices.size() % 3);
    generateNormal(mesh);
    mesh.updateBoundingBox();
}

// A mesh block after its kind word (also the raft's mesh).
std::shared_ptr<bvmesh::Mesh> readMeshBlock(Reader& r, bool& error, const svp::Progress* progress)
{
    auto mesh = std::make_shared<bvmesh::Mesh>(readName(r));
    const uint32_t vertexCount = r.u32();
    const uint32_t indexCount = r.u32();
    // The counts come before this word and the arrays after it, so the flag has to be taken here
    // even by a caller that drops it.
    error = r.u32() != 0;
    readMeshArrays(r, *mesh, vertexCount, indexCount, progress);
    return mesh;
}

// Reads nested counts: each layer starts with its contour count and each contour with its point
// count. An empty layer or contour therefore still takes 4 bytes, which is the minimum size the
// two bounds use.
void readLayers(Reader& r, bvmesh::slc_data_t& slc, uint32_t layerCount, bool inches, const svp::Progress& progress)
{
    r.bound(layerCount, 4);
    slc.layers.resize(layerCount);
    for (auto& layer : slc.layers) {
        const uint32_t contours = r.u32();
        r.bound(contours, 4);
        layer.resize(contours);
        for (auto& contour : layer) {
            r.array(contour, r.u32());
            // Only the outline is in inches: minimum z and layer thickness
            // are stored in millimetres.
            if (inches)
                for (auto& p : contour) {
                    p.x *= kInch;
                    p.y *= kInch;
                }
        }
        progress.report(r.position());
    }
}

std::shared_ptr<bvmesh::slc_data_t> readSlcBlock(Reader& r, const svp::Progress& progress)
{
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->path = readName(r);
    const uint32_t layerCount = r.u32();
    // A zero word means inches; any other value leaves the outline as stored.
    const bool inches = r.u32() == 0;
    // Thickness comes before minimum z here, the reverse of the order in a version 1000 or 1100
    // record.
    slc->thickness = r.f32();
    slc->minZ = r.f32();
    readLayers(r, *slc, layerCount, inches, progress);
    return slc;
}

// Steps over two areas whose lengths are stored side by side. The lengths are added in 64 bits,
// since 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits and nothing would be skipped.
void readSkippedArea(Reader& r)
{
    const uint64_t a = r.u32();
    const uint64_t b = r.u32();
    r.skip(a + b);
}

// The fixed part of each support record kind: where its fields lie and the
// values of the fields it does not store.
struct SupportLayout {
    // Bytes of the fixed part only; path points and links follow it in the file.
    uint32_t size;
    int thirdFlag;      // offset, or -1 when derived from the path
    int structureType;  // offset of the u16, or -1 for 0
    int supportType, postDiameter, tipDiameter;
    int tipAngle;  // offset, or -1 for the default
    int ballDiameter;
    int baseDiameter, baseHeight, pointCount, matrix;
    int connectionCount;  // -1 when the kind stores no links
};

// The matrix takes 64 bytes and closes the two older records: 30 + 64 = 94 and 38 + 64 = 102. The
// newer two add a 4-byte link count after it: 36 + 64 + 4 = 104 and 37 + 64 + 4 = 105. The first
// layout has base height before base diameter, at 14 and 18, while the others have the diameter
// first.
const SupportLayout& layoutOf(SupportKind kind)
{
    static const SupportLayout k380{94, -1, -1, 2, 6, 10, -1, -1, 18, 14, 26, 30, -1};
    static const SupportLayout k110{102, -1, -1, 2, 6, 10, 14, 18, 22, 26, 34, 38, -1};
    static const SupportLayout k140{104, -1, 2, 4, 8, 12, 16, 20, 24, 28, 32, 36, 100};
    static const SupportLayout k150{105, 2, 3, 5, 9, 13, 17, 21, 25, 29, 33, 37, 101};
    switch (kind) {
    case Kind380:
        return k380;
    case Kind110:
        return k110;
    case Kind140:
        return k140;
    default:
        return k150;
    }
}

// The oldest kind stores neither tip angle nor ball; its supports had ball
// tips of this size at this angle.
constexpr float kOldTipAngle = 20.0f;
// Positive, because a negative signedBallDiameter would mark a tip that is not a ball.
constexpr float kOldBallDiameter = 0.4f;

// Reads each support as a fixed record, then its path points, then its links. The layout table
// hides the differences between the kinds, so a kind that lacks a field gets its substitute here
// and later code sees complete supports.
void readSupports(Reader& r, uint32_t count, SupportKind kind, std::vector<svp::Support>& out)
{
    const SupportLayout& L = layoutOf(kind);
    r.bound(count, L.size);
    out.resize(count);
    for (svp::Support& s : out) {
        // Sized for the largest layout, the 105 bytes of Kind150; a longer layout needs a larger
        // buffer.
        char h[105];
        r.bytes(h, L.size);
        s.flags[0] = field<uint8_t>(h, 0);
        s.flags[1] = field<uint8_t>(h, 1);
        s.structureType = L.structureType >= 0 ? field<uint16_t>(h, L.structureType) : 0;
        s.supportType = field<int32_t>(h, L.supportType);
        s.postDiameter = field<float>(h, L.postDiameter);
        s.tipDiameter = field<float>(h, L.tipDiameter);
        s.tipAngle = L.tipAngle >= 0 ? field<float>(h, L.tipAngle) : kOldTipAngle;
        s.signedBallDiameter = L.ballDiameter >= 0 ? field<float>(h, L.ballDiameter) : kOldBallDiameter;
        s.baseDiameter = field<float>(h, L.baseDiameter);
        s.baseHeight = field<float>(h, L.baseHeight);
        // Both counts are taken from the record now, because the data they describe follows the
        // record directly.
        const uint32_t points = field<uint32_t>(h, L.pointCount);
        s.matrix = field<bvmesh::Matrix4>(h, L.matrix);
        const uint32_t links = L.connectionCount >= 0 ? field<uint32_t>(h, L.connectionCount) : 0;
        if (points < 2)
            throw std::runtime_error("legacy support with fewer than two path points");
        r.array(s.points, points);
        // The last path point is the foot. The minimum of two points checked above also keeps
        // back() valid.
        s.reference = s.points.back();
        // Older kinds do not store whether the foot stands on the model; a
        // foot above the platform does.
        if (L.thirdFlag >= 0)
            s.flags[2] = field<uint8_t>(h, L.thirdFlag);
        else
            s.flags[2] = s.flags[1] != 0 && s.points.back().z > 0.001f ? 1 : 0;
        // Links are packed in 5 bytes, a flag byte and then a 4-byte index, so they cannot be read
        // straight into Connection, whose int member normally brings padding. Link 2, for example,
        // starts at byte 10 and its index at byte 11.
        r.bound(links, svp::kConnectionSize);
        std::vector<char> bytes;
        r.array(bytes, uint64_t(links) * svp::kConnectionSize);
        s.connections.resize(links);
        for (uint32_t i = 0; i < links; ++i) {
            s.connections[i].flag = static_cast<uint8_t>(bytes[i * svp::kConnectionSize]);
            std::memcpy(&s.connections[i].index, &bytes[i * svp::kConnectionSize + 1], 4);
        }
    }
}

// Reads holes in the short form of versions 1100 and 1200 or the long form from 1300 on. The forms
// differ only at the front; position, axis and matrix follow in the same order in both.
void readHoles(Reader& r, uint32_t count, bool longRecords, std::vector<Hole>& out)
{
    const uint32_t size = longRecords ? kLongHoleSize : kShortHoleSize;
    r.bound(count, size);
    out.resize(count);
    for (Hole& hole : out) {
        // Sized for the long form, which also has room for a short record.
        char h[kLongHoleSize];
        r.bytes(h, size);
        size_t at = 0;
        if (longRecords) {
            hole.shape = field<int32_t>(h, 0);
            for (int k = 0; k < 3; ++k)
                hole.size[k] = field<float>(h, 4 + 4 * k);
            hole.direction = field<int32_t>(h, 16);
            hole.penetrating = field<uint8_t>(h, 20);
            // Start of the shared tail: after 21 bytes in the long form and 8 in the short one, so
            // the matrix lies at 45 or 32.
            at = 21;
        } else {
            // A diameter and a depth: always a cylinder.
            const float diameter = field<float>(h, 0);
            hole.shape = 0;
            // The single diameter fills both cross dimensions, and the depth below takes the
            // third. Direction and penetration are not stored in this form and keep the defaults
            // of Hole.
            hole.size[0] = diameter;
            hole.size[1] = diameter;
            hole.size[2] = field<float>(h, 4);
            at = 8;
        }
        hole.position = field<bvmesh::Vector3>(h, at);
        hole.axis = field<bvmesh::Vector3>(h, at + 12);
        hole.matrix = field<bvmesh::Matrix4>(h, at + 24);
    }
}

// The raft's mesh follows its fixed fields without a kind word, so readMeshBlock can be called
// directly. The mesh is not passed to acceptMesh, because raft meshes are kept as stored.
void readRaft(Reader& r, svp::Raft& raft)
{
    raft.type = r.i32();
    raft.height = r.f32();
    raft.offset = r.f32();
    r.bytes(&raft.matrix, sizeof(raft.matrix));
    // The mesh block carries an error word that must be consumed, but a raft has no field for it.
    bool unused = false;
    raft.mesh = readMeshBlock(r, unused, nullptr);
}

// Holds the read position for one file and fills the caller's plate. The version in the plate must
// be set before a read method is called, since the methods branch on it. Plate and progress are
// held by reference and must outlive the reader.
class PlateReader {
public:
    PlateReader(std::istream& in, uint64_t size, Plate& plate, const svp::Progress& progress)
        : m_r(in, size), m_plate(plate), m_progress(progress)
    {
    }

    // Versions 1000 and 1100: scaffolds of records that hold their geometry.
    int readScaffolded()
    {
        const bool v1100 = m_plate.version >= 1100;
        const uint32_t scaffolds = m_r.u32();
        // Returns before the skipped area is read, so an empty project needs no bytes after this
        // count.
        if (scaffolds == 0) {
            std::printf("no scaffold in project\n");
            return v1100 ? 0 : 1;
        }
        readSkippedArea(m_r);
        report();
        for (uint32_t s = 0; s < scaffolds; ++s) {
            // A negative record count simply gives a scaffold without records, as the loop below
            // does not run.
            const int32_t records = readScaffoldHeader();
            for (int32_t i = 0; i < records; ++i)
                readOwnRecord(v1100);
        }
        return 0;
    }

    // Versions 1200 to 1400: data blocks, then scaffolds of records naming
    // them.
    int readBlocksAndScaffolds()
    {
        // Version 1200 stores the two counts before the skipped area, versions 1300 and 1400 after
        // it. Reading them the wrong way round would take area lengths for counts.
        uint32_t blocks = 0, scaffolds = 0;
        if (m_plate.version == 1200) {
            blocks = m_r.u32();
            scaffolds = m_r.u32();
            readSkippedArea(m_r);
        } else {
            readSkippedArea(m_r);
            blocks = m_r.u32();
            scaffolds = m_r.u32();
        }
        if (scaffolds == 0) {
            std::printf("no scaffold in project\n");
            return 1;
        }
        report();
        // Blocks must be complete before the records, which are checked against the block list as
        // they are read.
        readBlocks(blocks);
        for (uint32_t s = 0; s < scaffolds; ++s) {
            const int32_t records = readScaffoldHeader();
            for (int32_t i = 0; i < records; ++i)
                readBlockRecord(false);
        }
        return 0;
    }

    // Versions 1500 and 1600: data blocks, then model records with rafts.
    int readBlocksAndModels()
    {
        readSkippedArea(m_r);
        const uint32_t blocks = m_r.u32();
        const uint32_t models = m_r.u32();
        if (models == 0) {
            std::printf("no model in project\n");
            return 1;
        }
        // Each model takes at least one fixed record, so this limits the count before memory is
        // reserved for it.
        m_r.bound(models, kRecordSize1500);
        m_plate.models.reserve(models);
        report();
        readBlocks(blocks);
        for (uint32_t i = 0; i < models; ++i)
            readBlockRecord(true);
        return 0;
    }

private:
    void report() { m_progress.report(m_r.position()); }

    // Consumes a scaffold header and what hangs on it, and returns the number of records that
    // follow. The extra part is present only when the word at offset 4 is positive, and it lies
    // before the items.
    int32_t readScaffoldHeader()
    {
        char h[kScaffoldHeaderSize];
        m_r.bytes(h, sizeof(h));
        if (field<int32_t>(h, 4) > 0)
            m_r.skip(kScaffoldExtraSize);
        // A negative count is refused because the cast to 64 bits below would turn -1 into a
        // gigantic skip.
        const int32_t items = field<int32_t>(h, 8);
        if (items < 0)
            throw std::runtime_error("legacy scaffold with a negative item count");
        m_r.skip(uint64_t(items) * kScaffoldItemSize);
        return field<int32_t>(h, 12);
    }

    // A block's number is its position in the plate's list, not in the file. Kinds 0, 7, 1 give a
    // mesh as block 0 and a contour stack as block 1; for the 7 only the kind word is consumed.
    void readBlocks(uint32_t count)
    {
        m_r.bound(count, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t kind = m_r.u32();
            Block b;
            if (kind == 0) {
                b.mesh = readMeshBlock(m_r, b.error, &m_progress);
                // Runs after the normals are generated, as it keeps faces and normals while
                // dropping vertices no face uses. It throws for a mesh without a valid triangle.
                svp::acceptMesh(*b.mesh);
            } else if (kind == 1) {
                b.slc = readSlcBlock(m_r, m_progress);
            } else {
                continue;  // an unknown kind takes no block number
            }
            m_plate.blocks.push_back(std::move(b));
        }
    }

    // The raise is kept only for Kind150, so versions 1200 to 1400 get 0 although their caller
    // passes the default raise. A model without supports keeps the raise it was constructed with.
    void readSupportsOf(Model& m, uint32_t count, float raise)
    {
        if (count == 0)
            return;
        const SupportKind kind = supportKindOf(m_plate.version);
        m.raise = kind == Kind150 ? raise : 0.0f;
        readSupports(m_r, count, kind, m.supports);
        report();
    }

    // A record of version 1000 or 1100 with the geometry behind it.
    void readOwnRecord(bool v1100)
    {
        char h[kRecordSize1100];
        m_r.bytes(h, v1100 ? kRecordSize1100 : kRecordSize1000);
        // Version 1100 inserts a hole count at offset 28, which moves everything behind it by 4
        // bytes: the placement lies at 28 in version 1000 and at 32 in 1100.
        const size_t shift = v1100 ? 4 : 0;
        Model m;
        m.isMesh = field<int32_t>(h, 16) == 0;
        const uint32_t supports = field<uint32_t>(h, 24);
        const uint32_t holes = v1100 ? field<uint32_t>(h, 28) : 0;
        m.placement = field<bvmesh::Matrix4>(h, 28 + shift);
        Block b;
        if (m.isMesh) {
            // The name field is 16 bytes and may fill them without a terminating zero, hence
            // strnlen.
            b.mesh = std::make_shared<bvmesh::Mesh>(std::string(h, strnlen(h, 16)));
            b.error = field<uint32_t>(h, 100 + shift) != 0;
            readMeshArrays(m_r, *b.mesh, field<uint32_t>(h, 92 + shift), field<uint32_t>(h, 96 + shift),
                           &m_progress);
            svp::acceptMesh(*b.mesh);
        } else {
            b.slc = std::make_shared<bvmesh::slc_data_t>();
            // The words from offset 92 on mean different things by kind. For a mesh they are
            // vertex count, index count and error; for contours they are the unit, minimum z,
            // thickness and layer count.
            const bool inches = field<uint32_t>(h, 92 + shift) == 0;
            b.slc->minZ = field<float>(h, 96 + shift);
            b.slc->thickness = field<float>(h, 100 + shift);
            readLayers(m_r, *b.slc, field<uint32_t>(h, 104 + shift), inches, m_progress);
        }
        // Taken before the push, so the number is the index the block is about to get. Each of
        // these records owns its block.
        m.block = static_cast<uint32_t>(m_plate.blocks.size());
        m_plate.blocks.push_back(std::move(b));
        readSupportsOf(m, supports, 0.0f);
        if (v1100)
            readHoles(m_r, holes, false, m.holes);
        m_plate.models.push_back(std::move(m));
    }

    // A record of version 1200 and above, naming a data block.
    void readBlockRecord(bool withRaft)
    {
        char h[kRecordSize1500];
        m_r.bytes(h, withRaft ? kRecordSize1500 : kRecordSize1200);
        Model m;
        // Set for each record that names a block instead of carrying its own geometry; several
        // records may name the same one.
        m.duplicate = true;
        m.isMesh = field<int32_t>(h, 0) == 0;
        m.sequence = field<int32_t>(h, 4);
        m.block = field<uint32_t>(h, 8);
        const uint32_t supports = field<uint32_t>(h, 16);
        const uint32_t holes = field<uint32_t>(h, 20);
        m.hasRaft = withRaft && field<uint8_t>(h, 24) != 0;
        // The raft flag takes byte 24 in the longer record and pushes the matrix to 25.
        m.placement = field<bvmesh::Matrix4>(h, withRaft ? 25 : 24);
        // Must precede the lookup below, which indexes the block list with this number.
        if (m.block >= m_plate.blocks.size())
            throw std::runtime_error("legacy model names a missing data block");
        if (m.isMesh != bool(m_plate.blocks[m.block].mesh))
            throw std::runtime_error("legacy model kind differs from its data block");
        // Version 1600 stores the raft before the supports, version 1500 after them. In 1600 the
        // raft height is therefore known in time to serve as the raise, while 1500 uses the
        // default raise even with a raft.
        if (m_plate.version >= 1600) {
            // The raft comes first and lifts the supports built on it.
            if (m.hasRaft)
                readRaft(m_r, m.raft);
            readSupportsOf(m, supports, m.hasRaft ? m.raft.height : kDefaultRaise);
        } else {
            readSupportsOf(m, supports, kDefaultRaise);
            if (m.hasRaft)
                readRaft(m_r, m.raft);
        }
        readHoles(m_r, holes, m_plate.version >= 1300, m.holes);
        m_plate.models.push_back(std::move(m));
    }

    Reader m_r;
    Plate& m_plate;
    const svp::Progress& m_progress;
};

}  // namespace

// The trailing space is part of the match, so a third digit after the version number is not
// accepted. Returns 0 when nothing matches, which readPlate answers with code 5.
int32_t versionOf(const std::string& magic)
{
    static const std::pair<const char*, int32_t> kVersions[] = {
        {"#Mirovantelis16 ", 1600}, {"#Mirovantelis15 ", 1500}, {"#Mirovantelis14 ", 1400},
        {"#Mirovantelis13 ", 1300}, {"#Mirovantelis12 ", 1200}, {"#Mirovantelis11 ", 1100},
        {"#Mirovantelis10 ", 1000}};
    for (const auto& v : kVersions)
        if (magic.compare(0, std::strlen(v.first), v.first) == 0)
            return v.second;
    return 0;
}

// Support layouts change at other versions than the rest of the format: 1100, 1200 and 1300 share
// Kind110, 1400 stands alone, and 1500 and 1600 share Kind150.
SupportKind supportKindOf(int32_t version)
{
    if (version <= 1099)
        return Kind380;
    if (version <= 1399)
        return Kind110;
    if (version <= 1499)
        return Kind140;
    return Kind150;
}

// Computes one unit normal per face from the cross product of two edges. Corners (0,0,0), (2,0,0),
// (0,3,0) give (0,0,6), length 6, and so (0,0,1). Indices must already be in range. Without
// vertices or faces the existing normals are left alone.
void generateNormal(bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    if (v.empty() || faces == 0)
        return;
    auto& normals = mesh.normals();
    normals.assign(faces, bvmesh::Vector3());
    for (size_t f = 0; f < faces; ++f) {
        const bvmesh::Vector3& a = v[idx[3 * f]];
        const bvmesh::Vector3 n = (v[idx[3 * f + 1]] - a).crossProduct(v[idx[3 * f + 2]] - a);
        const float length = n.length();
        // A face without area has length 0 and keeps its zero vector, which avoids a division by
        // zero.
        normals[f] = length > 0.0f ? n / length : n;
    }
}

// Returns 0 on success, 1 when a scaffold or model is required but none is stored, and 5 for an
// unknown version. Inconsistent data throws instead, possibly with the plate partly filled.
int readPlate(std::istream& in, uint64_t size, const std::string& magic, Plate& plate, const svp::Progress& progress)
{
    plate.version = versionOf(magic);
    PlateReader reader(in, size, plate, progress);
    switch (plate.version) {
    case 1000:
        return reader.readScaffolded();
    case 1100:
        // An empty 1100 project opens as an empty plate.
        reader.readScaffolded();
        // The dropped result is 0 for this version in any case; damage still leaves as an
        // exception.
        return 0;
    case 1200:
    case 1300:
    case 1400:
        return reader.readBlocksAndScaffolds();
    case 1500:
    case 1600:
        return reader.readBlocksAndModels();
    default:
        return 5;
    }
}

}  // namespace dqp
}  // namespace graph
