#pragma once

// Byte layout of the svp project file and its plain records. The records hold
// what a file holds, with no scene object in sight, so the reader can be built
// and fuzzed on its own and the writer does not walk the scene while writing.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/SlcParser.h"
#include "bvmesh/Vector3.h"

namespace graph {
namespace svp {

constexpr uint32_t kHeaderSize = 132;
constexpr uint32_t kMeshHeaderSize = 48;
constexpr uint32_t kSlcHeaderSize = 32;
constexpr uint32_t kModelRecordSize = 225;
constexpr uint32_t kOldModelRecordSize = 120;
constexpr uint32_t kRaftRecordSize = 92;
constexpr uint32_t kSupportRecordSize = 133;
constexpr uint32_t kConnectionSize = 5;
constexpr uint32_t kSupportPrefSize = 105;
constexpr int32_t kVersion = 2;
// Every count, length and the raft offset are 32-bit fields.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

enum BlockKind : uint32_t { MeshBlock = 0, SlcBlock = 1 };
enum ModelKind : int32_t { MeshModelKind = 0, SlcModelKind = 1 };

using SupportPrefBytes = std::array<char, kSupportPrefSize>;

// The support preference record of a profile with its default values, in the
// packed layout the model record stores.
SupportPrefBytes defaultSupportPref();

struct Raft {
    int32_t type = 0;
    float height = 0.0f;
    float offset = 0.0f;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
    std::shared_ptr<bvmesh::Mesh> mesh;
};

struct Connection {
    uint8_t flag = 0;
    int32_t index = 0;  // among the same model's supports
};

struct Support {
    uint8_t flags[3] = {0, 0, 0};  // flags 1 to 3 of the support geometry
    uint16_t structureType = 0;
    bvmesh::Vector3 reference;
    std::vector<bvmesh::Vector3> points;
    std::vector<Connection> connections;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
    int32_t supportType = 0;
    float postDiameter = 0.0f;
    float tipDiameter = 0.0f;
    float tipAngle = 0.0f;
    float signedBallDiameter = 0.0f;  // negative unless the tip is a ball tip
    float baseDiameter = 0.0f;
    float baseHeight = 0.0f;
};

struct Model {
    int32_t block = 0;
    int32_t sequence = 0;
    std::string name;  // the model's own name; the list adds the sequence number
    int32_t kind = MeshModelKind;
    int32_t error = 0;
    bvmesh::Matrix4 placement = bvmesh::Matrix4::identity;
    bool hasPref = false;  // false only in files of versions 0 and 1
    SupportPrefBytes pref{};
    bool hasRaft = false;
    Raft raft;
    std::vector<Support> supports;
};

// One data block: a mesh or a contour stack, shared by every model naming it.
struct Block {
    std::shared_ptr<bvmesh::Mesh> mesh;
    std::shared_ptr<bvmesh::slc_data_t> slc;
};

struct Plate {
    std::vector<Block> blocks;
    std::vector<Model> models;
};

// Progress of reading or writing: the integer part of position ÷ total × 100.
struct Progress {
    void (*callback)(int percent, void* user) = nullptr;
    void* user = nullptr;
    uint64_t total = 0;
    void report(uint64_t position) const
    {
        if (callback && total != 0)
            callback(static_cast<int>(static_cast<float>(position) / static_cast<float>(total) * 100.0f), user);
    }
};

// ---- writing

// Expected file size, computed in 64 bits.
uint64_t meshBlockSize(const bvmesh::Mesh& mesh);
uint64_t slcBlockSize(const bvmesh::slc_data_t& slc);
uint64_t dataSectionSize(const Plate& plate);
uint64_t raftSize(const Model& model);
uint64_t supportSize(const Support& support);
uint64_t fileSize(const Plate& plate, uint32_t thumbSize);

// Writes the whole file from the stream's position 0. Throws
// std::runtime_error when the stream fails or the plate does not fit the
// 32-bit fields; nothing is reported as written then.
void writePlate(std::ostream& out, const Plate& plate, const std::string& thumb, const std::string& timeText,
                const Progress& progress);
void writeMesh(std::ostream& out, const bvmesh::Mesh& mesh, const Progress* progress);
void writeSlc(std::ostream& out, const bvmesh::slc_data_t& slc, const Progress& progress);

// ---- reading

struct Header {
    char magic[64] = {};
    int32_t version = 0;
    uint32_t thumbSize = 0;
    uint64_t thumbOffset = 0;
    uint32_t modelCount = 0;
    uint64_t modelOffset = 0;
    uint32_t blockCount = 0;
    uint64_t dataOffset = 0;
};

// The magic text: the first 64 bytes up to the first zero byte.
std::string magicText(const char (&magic)[64]);
// Decodes the 132 header bytes.
Header decodeHeader(const char* bytes);

// Reads the data and model sections of a file of the given size whose header
// was read and whose version (0, 1 or 2) was accepted. Every read is checked
// and every count and length is bounded by the bytes left before anything is
// sized; a short or inconsistent file throws std::runtime_error.
void readPlate(std::istream& in, uint64_t size, const Header& header, Plate& plate, const Progress& progress);

// A model's mesh read from a project (svp or dqp) is taken as a model file's
// mesh is: vertices no face uses are left out, so a stray one (not a number,
// far away) decides neither the box nor any check of the model; a mesh with
// no valid triangle (no vertex, no face, only degenerate faces), a face on a
// corner that is not a finite number, or a box beyond finite numbers, refuses
// the file (std::runtime_error). Updates the box; the faces and their normals
// stay. Raft meshes are the program's own and are kept as stored.
void acceptMesh(bvmesh::Mesh& mesh);

}  // namespace svp
}  // namespace graph
