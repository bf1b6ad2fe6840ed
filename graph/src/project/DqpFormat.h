#pragma once

// Byte layout of the legacy dqp project files (versions 1000 to 1600, read
// only) and the plain records they are read into. As with the svp records,
// nothing here touches a scene object, so the reader can be fuzzed on its own;
// the legacy project manager turns the records into models.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/SlcParser.h"
#include "bvmesh/Vector3.h"
#include "ProjectFormat.h"

namespace graph {
namespace dqp {

constexpr const char* kMagic = "#Mirovantelis";
constexpr int32_t PROJECT_FILE_VERSION_140 = 1400;
// Vertices and indices are read in runs of this many, with a progress report
// after each run: large meshes would otherwise sit at one percentage.
constexpr uint32_t kChunk = 500;
constexpr float kInch = 25.4f;
// Supports of the newest record kind stand this high above the platform
// unless a raft lifts them.
constexpr float kDefaultRaise = 0.2f;

constexpr uint32_t kRecordSize1000 = 108;
constexpr uint32_t kRecordSize1100 = 112;
constexpr uint32_t kRecordSize1200 = 88;
constexpr uint32_t kRecordSize1500 = 89;
constexpr uint32_t kScaffoldHeaderSize = 16;
constexpr uint32_t kScaffoldExtraSize = 16;
constexpr uint32_t kScaffoldItemSize = 96;
constexpr uint32_t kShortHoleSize = 96;
constexpr uint32_t kLongHoleSize = 109;

// Support record kinds, by the version that introduced them.
enum SupportKind { Kind380 = 380, Kind110 = 110, Kind140 = 140, Kind150 = 150 };

// The version a magic text names: 1000 to 1600, or 0 when it names none.
int32_t versionOf(const std::string& magic);
SupportKind supportKindOf(int32_t version);

// A drain hole as stored: the shape parameters (shape 0 cylinder, 1 cuboid,
// 2 cone; three sizes in mm), the position and axis in the model's frame and
// the matrix that places it.
struct Hole {
    int32_t shape = 0;
    float size[3] = {0.0f, 0.0f, 0.0f};
    int32_t direction = 0;
    uint8_t penetrating = 0;
    bvmesh::Vector3 position;
    bvmesh::Vector3 axis;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
};

// One mesh or contour stack of the file. Versions 1000 and 1100 keep the
// geometry inside each model record; each such model gets a block of its own.
struct Block {
    std::shared_ptr<bvmesh::Mesh> mesh;
    std::shared_ptr<bvmesh::slc_data_t> slc;
    bool error = false;  // meshes only
};

struct Model {
    bool isMesh = true;
    uint32_t block = 0;
    // Versions 1200 and above: the model is a copy of its block's model and
    // carries a sequence number.
    bool duplicate = false;
    int32_t sequence = 0;
    bvmesh::Matrix4 placement = bvmesh::Matrix4::identity;
    bool hasRaft = false;
    svp::Raft raft;
    // Height the supports are built to stand on (mm).
    float raise = 0.0f;
    // Supports as the svp records hold them; `matrix` is the placement to
    // apply after the support is built, `reference` its last path point.
    std::vector<svp::Support> supports;
    std::vector<Hole> holes;
};

struct Plate {
    int32_t version = 0;
    std::vector<Block> blocks;
    std::vector<Model> models;
};

// Face normals of a legacy mesh, which stores none: one per whole triangle,
// (b − a) × (c − a) made unit length, or the zero vector for a degenerate one.
void generateNormal(bvmesh::Mesh& mesh);

// Reads the body of a dqp file of the given size from the stream, which
// stands at byte 64; magic is the file's first 64 bytes as text. Returns 0
// when the file was read, 1 when it holds nothing to read (version 1000 and
// 1200 and above), 5 for an unknown version. A short or inconsistent file
// throws std::runtime_error; every count is bounded by the bytes left before
// anything is sized.
int readPlate(std::istream& in, uint64_t size, const std::string& magic, Plate& plate, const svp::Progress& progress);

}  // namespace dqp
}  // namespace graph
