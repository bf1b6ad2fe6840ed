/*
 * Decodes an svp file into a plain Plate without touching the scene. readPlate reads the data
 * blocks first and the model records second, because every record is checked against the blocks it
 * names. All helpers share one Reader, whose position is the real cursor: names, arrays and nested
 * meshes are taken from wherever the previous read stopped, and only the block section, the model
 * section, rafts and support lists are reached by a seek. Broken input ends in an exception, which
 * can leave the plate partly filled.
 */
#include <algorithm>
#include <cstring>
#include <istream>
#include <string>

#include "ProjectFormat.h"
#include "ProjectStream.h"
#include "bvmesh/MeshLoader.h"

namespace graph {
namespace svp {

namespace {

// Name, vertices, indices and normals are read back to back after the header. The offsets that
// writeMesh stores between the counts are not consulted, so the order of reads here is what
// defines the layout.
std::shared_ptr<bvmesh::Mesh> readMesh(Reader& r, const Progress* progress)
{
    char h[kMeshHeaderSize];
    r.bytes(h, sizeof(h));
    const uint32_t nameLength = r.get<uint32_t>(h, 0);
    const uint32_t vertexCount = r.get<uint32_t>(h, 12);
    const uint32_t indexCount = r.get<uint32_t>(h, 24);
    const uint32_t normalCount = r.get<uint32_t>(h, 36);
    if (indexCount % 3 != 0)
        throw std::runtime_error("mesh index count is not a multiple of three");
    // Bound the whole block before sizing anything of it.
    r.bound(uint64_t(nameLength) + 12ull * vertexCount + 4ull * indexCount + 12ull * normalCount, 1);
    // text() cuts the name at its first zero byte but still consumes nameLength bytes, so the
    // vertices start at the right place either way.
    auto mesh = std::make_shared<bvmesh::Mesh>(r.text(nameLength));
    r.array(mesh->vertices(), vertexCount);
    if (progress && vertexCount)
        progress->report(r.position());
    r.array(mesh->indices(), indexCount);
    // Checked before anything follows an index into the vertices: with 3 vertices, 0 to 2 pass and
    // 3 throws.
    for (uint32_t index : mesh->indices())
        if (index >= vertexCount)
            throw std::runtime_error("mesh index beyond the vertex count");
    if (progress && indexCount)
        progress->report(r.position());
    // The stored normals are read even when their number is wrong, because the cursor has to end
    // up behind the block. For 36 indices, 12 normals are expected.
    r.array(mesh->normals(), normalCount);
    // One normal per face; a file that disagrees gets them recomputed.
    if (normalCount != indexCount / 3)
        mesh->generateNormal();
    mesh->updateBoundingBox();
    if (progress)
        progress->report(r.position());
    return mesh;
}

std::shared_ptr<bvmesh::slc_data_t> readSlc(Reader& r, const Progress& progress)
{
    char h[kSlcHeaderSize];
    r.bytes(h, sizeof(h));
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->minZ = r.get<float>(h, 0);
    slc->thickness = r.get<float>(h, 4);
    slc->path = r.text(r.get<uint32_t>(h, 8));
    const uint32_t layers = r.get<uint32_t>(h, 20);
    // Each layer carries at least its own 4-byte contour count, which gives the smallest size a
    // layer can have. The same reasoning bounds the contours below.
    r.bound(layers, 4);
    slc->layers.resize(layers);
    for (auto& layer : slc->layers) {
        const uint32_t contours = r.u32();
        r.bound(contours, 4);
        layer.resize(contours);
        for (auto& contour : layer)
            r.array(contour, r.u32());
        progress.report(r.position());
    }
    return slc;
}

// The mesh follows the record directly. It does not pass through acceptMesh, so the empty mesh
// that writeModel stores for a raft without one reads back as an empty mesh, not as null.
void readRaft(Reader& r, Raft& raft)
{
    char h[kRaftRecordSize];
    r.bytes(h, sizeof(h));
    raft.type = r.get<int32_t>(h, 0);
    raft.height = r.get<float>(h, 4);
    raft.offset = r.get<float>(h, 8);
    raft.matrix = r.get<bvmesh::Matrix4>(h, 20);
    raft.mesh = readMesh(r, nullptr);
}

// Each support is a packed record followed by its points and then its links, and the next support
// starts right behind them. Fields sit at unaligned offsets, such as the 16-bit one at 3, which is
// why they are copied out of a byte buffer.
void readSupports(Reader& r, uint32_t count, std::vector<Support>& out)
{
    r.bound(count, kSupportRecordSize);
    out.resize(count);
    for (Support& s : out) {
        char h[kSupportRecordSize];
        r.bytes(h, sizeof(h));
        s.flags[0] = r.get<uint8_t>(h, 0);
        s.flags[1] = r.get<uint8_t>(h, 1);
        s.flags[2] = r.get<uint8_t>(h, 2);
        s.structureType = r.get<uint16_t>(h, 3);
        s.reference = r.get<bvmesh::Vector3>(h, 5);
        const uint32_t points = r.get<uint32_t>(h, 17);
        const uint32_t links = r.get<uint32_t>(h, 29);
        s.matrix = r.get<bvmesh::Matrix4>(h, 41);
        s.supportType = r.get<int32_t>(h, 105);
        s.postDiameter = r.get<float>(h, 109);
        s.tipDiameter = r.get<float>(h, 113);
        s.tipAngle = r.get<float>(h, 117);
        s.signedBallDiameter = r.get<float>(h, 121);
        s.baseDiameter = r.get<float>(h, 125);
        s.baseHeight = r.get<float>(h, 129);
        r.array(s.points, points);
        r.bound(links, kConnectionSize);
        std::vector<char> bytes;
        // The cast keeps the byte count in 64 bits for large link counts. A link is a flag byte
        // followed by a 32-bit index; the index is range-checked later, in addSupports.
        r.array(bytes, uint64_t(links) * kConnectionSize);
        s.connections.resize(links);
        for (uint32_t i = 0; i < links; ++i) {
            s.connections[i].flag = static_cast<uint8_t>(bytes[i * kConnectionSize]);
            std::memcpy(&s.connections[i].index, &bytes[i * kConnectionSize + 1], 4);
        }
    }
}

}  // namespace

std::string magicText(const char (&magic)[64]) { return std::string(magic, strnlen(magic, 64)); }

// Needs at least 104 readable bytes at b, the last field being 8 bytes at 96. Nothing is validated
// here; readPlate's seeks and bounds do that for the offsets and counts it uses.
Header decodeHeader(const char* b)
{
    Header h;
    std::memcpy(h.magic, b, 64);
    std::memcpy(&h.version, b + 64, 4);
    std::memcpy(&h.thumbSize, b + 68, 4);
    std::memcpy(&h.thumbOffset, b + 72, 8);
    std::memcpy(&h.modelCount, b + 80, 4);
    std::memcpy(&h.modelOffset, b + 84, 8);
    std::memcpy(&h.blockCount, b + 92, 4);
    std::memcpy(&h.dataOffset, b + 96, 8);
    return h;
}

// Unused vertices go first, so that the box is computed again from the vertices that remain.
void acceptMesh(bvmesh::Mesh& mesh)
{
    bvmesh::MeshLoader::dropUnusedVertices(mesh);
    mesh.updateBoundingBox();
    // A block that draws nothing would open as an invisible model of 0 ml
    // whose tools all "succeed" on nothing: the file is broken.
    if (const char* why = bvmesh::MeshLoader::unusableReason(mesh))
        throw std::runtime_error("Refused mesh (" + mesh.name() + "): " + why);
}

void readPlate(std::istream& in, uint64_t size, const Header& header, Plate& plate, const Progress& progress)
{
    Reader r(in, size);
    // Any version other than kVersion is read with the old record size and gets no support
    // preference.
    const uint32_t recordSize = header.version == kVersion ? kModelRecordSize : kOldModelRecordSize;

    r.seek(header.dataOffset);
    r.bound(header.blockCount, 4);
    plate.blocks.resize(header.blockCount);
    for (Block& b : plate.blocks) {
        const uint32_t kind = r.u32();
        if (kind == MeshBlock) {
            b.mesh = readMesh(r, &progress);
            acceptMesh(*b.mesh);
        } else if (kind == SlcBlock) {
            b.slc = readSlc(r, progress);
        } else {
            throw std::runtime_error("invliad model data type");
        }
    }
    progress.report(r.position());

    // In a file laid out as writePlate does it, the blocks end exactly here and the seek changes
    // nothing.
    r.seek(header.modelOffset);
    r.bound(header.modelCount, recordSize);
    plate.models.resize(header.modelCount);
    // A record is read wherever the previous model's data ended, so each model's name, raft and
    // supports must lie between its record and the next one.
    for (Model& m : plate.models) {
        // Sized for the new layout; an old record fills only its first recordSize bytes, and the
        // preference at 120 is left alone for it.
        char h[kModelRecordSize];
        r.bytes(h, recordSize);
        m.block = r.get<int32_t>(h, 0);
        m.sequence = r.get<int32_t>(h, 4);
        m.kind = r.get<int32_t>(h, 20);
        m.error = r.get<int32_t>(h, 24);
        const uint32_t supports = r.get<uint32_t>(h, 28);
        const uint64_t supportOffset = r.get<uint64_t>(h, 32);
        m.hasRaft = r.get<int32_t>(h, 40) == 1;
        const uint32_t raftOffset = r.get<uint32_t>(h, 44);
        m.placement = r.get<bvmesh::Matrix4>(h, 56);
        m.hasPref = header.version == kVersion;
        if (m.hasPref)
            std::memcpy(m.pref.data(), h + 120, kSupportPrefSize);
        // Has to come before the seeks below, since the name is taken from directly behind the
        // record.
        m.name = r.text(r.get<uint32_t>(h, 8));

        // The sign is tested before the cast, which would turn -1 into a huge number. With two
        // blocks, 0 and 1 are valid.
        if (m.block < 0 || static_cast<uint32_t>(m.block) >= plate.blocks.size())
            throw std::runtime_error("invalid model id");
        const Block& block = plate.blocks[static_cast<size_t>(m.block)];
        // sceneFromPlate picks the mesh or the stack by kind alone, so kind and block must agree
        // before the plate leaves this function.
        if (m.kind == MeshModelKind) {
            if (!block.mesh)
                throw std::runtime_error("invalid mesh id");
        } else if (m.kind == SlcModelKind) {
            if (!block.slc)
                throw std::runtime_error("invalid slc id");
        } else {
            throw std::runtime_error("invalid model type");
        }
        if (m.hasRaft) {
            r.seek(raftOffset);
            readRaft(r, m.raft);
        }
        // Without supports the stored offset is ignored and the cursor stays where it is.
        if (supports != 0) {
            r.seek(supportOffset);
            readSupports(r, supports, m.supports);
        }
    }
}

}  // namespace svp
}  // namespace graph
