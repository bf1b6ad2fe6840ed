// Legacy dqp projects: files written by a generator of this test from the
// byte tables of every version (1000 to 1600), read as records and through the
// project manager into scene models, and damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "../src/project/DqpFormat.h"
#include "graph/HoleStructure.h"
#include "graph/MeshModel.h"
#include "graph/ProjectManagerImpl.h"
#include "graph/RenderSlcData.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/SupportRaft.h"
#include "support/GraphFixtures.h"

using namespace graph;

namespace {

// ---------------------------------------------------------------- generator

using Mat = std::array<float, 16>;

// Row-major, the layout in which the files store matrices: the shift sits in elements 3, 7 and 11,
// which expectMatrix reads as [0][3], [1][3] and [2][3].
Mat translation(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

// A fixed-size record filled field by field at the tables' offsets.
struct Record {
    explicit Record(size_t size) : bytes(size, '\x5a') {}  // unread bytes hold noise
    template <typename T>
    Record& at(size_t offset, T value)
    {
        // Copied bytewise because the tables put fields on odd offsets such as 5 or 25. The type
        // of the value decides how many bytes are written, so callers pin it with at<...> or a
        // cast, and offset plus size must stay inside the record.
        std::memcpy(&bytes[offset], &value, sizeof(T));
        return *this;
    }
    Record& mat(size_t offset, const Mat& m)
    {
        std::memcpy(&bytes[offset], m.data(), 64);
        return *this;
    }
    std::string bytes;
};

// Collects the file as a byte string in the machine's own byte order, with no padding between
// values. A text is a 32-bit length followed by its characters without a terminator.
struct Out {
    std::string s;
    template <typename T>
    void put(T v)
    {
        s.append(reinterpret_cast<const char*>(&v), sizeof(T));
    }
    void text(const std::string& t)
    {
        put<uint32_t>(static_cast<uint32_t>(t.size()));
        s += t;
    }
    void mat(const Mat& m) { s.append(reinterpret_cast<const char*>(m.data()), 64); }
};

// Counts are not held but derived when writing: vertices.size() / 3 points and indices.size()
// indices, three to a face. A test can therefore bend the arrays and still get a file whose counts
// match them.
struct GenMesh {
    std::string name;
    std::vector<float> vertices;  // x, y, z
    std::vector<uint32_t> indices;
    bool error = false;
};

using Contour = std::vector<std::pair<float, float>>;
struct GenSlc {
    std::string path = "part.slc";
    // The coordinates are written unchanged either way; this changes just the unit word, which
    // leaves the conversion to the reader.
    bool inches = false;
    float minZ = 0.5f, thickness = 0.05f;
    std::vector<std::vector<Contour>> layers;
};

// One support for all record kinds; putSupport picks the fields a kind can hold. The reader takes
// the last path point as the reference point. A link is a flag and the index of a support in the
// same model.
struct GenSupport {
    uint8_t flag1 = 0, flag2 = 1, flag3 = 0;
    uint16_t structure = 7;
    int32_t type = 3;
    float sizes[6] = {0.8f, 0.3f, 35.0f, 0.5f, 2.0f, 0.6f};  // post, tip, angle, ball, base d, base h
    std::vector<std::array<float, 3>> points{{{0, 0, 5}}, {{0, 0, 1}}};
    std::vector<std::pair<uint8_t, int32_t>> links;
    Mat matrix = translation(0, 0, 0);
};

// The short record keeps just size[0] and size[2], which are read back as diameter and depth;
// shape, size[1], direction and penetrating reach the file from version 1300 on.
struct GenHole {
    int32_t shape = 0;
    float size[3] = {2, 2, 3};
    int32_t direction = 0;
    uint8_t penetrating = 0;
    float position[3] = {1, 2, 3};
    float axis[3] = {0, 0, 1};
    Mat matrix = translation(0, 0, 0);
};

struct GenRaft {
    int32_t type = 1;
    float height = 1.5f, offset = 2.0f;
    Mat matrix = translation(0, 0, -1.5f);
    GenMesh mesh;
};

// block is an index into GenFile::blocks for every version. Up to 1100 the block's geometry is
// written inside the model's own record, and later versions store this number instead. raftData is
// written from 1500 on, and there when raft is set.
struct GenModel {
    bool mesh = true;
    uint32_t block = 0;
    int32_t sequence = 0;
    Mat placement = translation(0, 0, 0);
    std::vector<GenSupport> supports;
    std::vector<GenHole> holes;
    bool raft = false;
    GenRaft raftData;
};

// What legacyFile turns into bytes. Each entry of blocks names a mesh or a stack by its place in
// the two lists, so the order of blocks is the order in the file. scaffoldCount is written for
// versions below 1500; from 1500 the number of models takes its place.
struct GenFile {
    std::vector<GenMesh> meshes;  // block kinds: meshes and stacks, by block list
    std::vector<GenSlc> slcs;
    std::vector<std::pair<bool, size_t>> blocks;  // (is mesh, index in meshes/slcs)
    std::vector<GenModel> models;
    uint32_t scaffoldCount = 1;
};

// Writes no counts, so the caller must have stored the vertex and index counts beforehand, in the
// block body or in the model record.
void putArrays(Out& o, const GenMesh& m)
{
    for (float f : m.vertices)
        o.put(f);
    for (uint32_t i : m.indices)
        o.put(i);
}

void putLayers(Out& o, const GenSlc& s)
{
    for (const auto& layer : s.layers) {
        o.put<uint32_t>(static_cast<uint32_t>(layer.size()));
        for (const auto& c : layer) {
            o.put<uint32_t>(static_cast<uint32_t>(c.size()));
            for (const auto& p : c) {
                o.put(p.first);
                o.put(p.second);
            }
        }
    }
}

void putMeshBlockBody(Out& o, const GenMesh& m)
{
    o.text(m.name);
    o.put<uint32_t>(static_cast<uint32_t>(m.vertices.size() / 3));
    o.put<uint32_t>(static_cast<uint32_t>(m.indices.size()));
    o.put<uint32_t>(m.error ? 1 : 0);
    putArrays(o, m);
}

// The record is filled at the offsets of its kind and followed by the path points and, for kinds
// 140 and 150, the links. Each size is the end of the last field: 30 + 64 = 94 for kind 380, 38 +
// 64 = 102 for 110, and 36 + 64 + 4 = 104 for 140. Kind 150 adds one flag byte at 2, which moves
// all later fields by one.
void putSupport(Out& o, int kind, const GenSupport& s)
{
    const float* z = s.sizes;
    const uint32_t P = static_cast<uint32_t>(s.points.size());
    const uint32_t C = static_cast<uint32_t>(s.links.size());
    Record r(kind == 380 ? 94 : kind == 110 ? 102 : kind == 140 ? 104 : 105);
    r.at<uint8_t>(0, s.flag1).at<uint8_t>(1, s.flag2);
    // Kind 380 has no room for the tip angle and the ball, and it puts base height before base
    // diameter, the reverse of the other kinds. The four bytes at 22 stay noise.
    if (kind == 380)
        r.at(2, s.type).at(6, z[0]).at(10, z[1]).at(14, z[5]).at(18, z[4]).at(26, P).mat(30, s.matrix);
    else if (kind == 110)
        r.at(2, s.type).at(6, z[0]).at(10, z[1]).at(14, z[2]).at(18, z[3]).at(22, z[4]).at(26, z[5]).at(34, P).mat(
            38, s.matrix);
    else if (kind == 140)
        r.at(2, s.structure).at(4, s.type).at(8, z[0]).at(12, z[1]).at(16, z[2]).at(20, z[3]).at(24, z[4]).at(28, z[5])
            .at(32, P).mat(36, s.matrix).at(100, C);
    else
        r.at<uint8_t>(2, s.flag3).at(3, s.structure).at(5, s.type).at(9, z[0]).at(13, z[1]).at(17, z[2]).at(21, z[3])
            .at(25, z[4]).at(29, z[5]).at(33, P).mat(37, s.matrix).at(101, C);
    o.s += r.bytes;
    for (const auto& p : s.points)
        for (float f : p)
            o.put(f);
    // Links take five bytes each, a one-byte flag and a four-byte index. The older records have no
    // link count, so links written for them would be read as whatever comes next.
    if (kind == 140 || kind == 150)
        for (const auto& l : s.links) {
            o.put(l.first);
            o.put(l.second);
        }
}

// A short record is 8 + 24 + 64 = 96 bytes, a long one 21 + 24 + 64 = 109, since the penetrating
// flag takes a single byte. Position, axis and matrix are common to both.
void putHole(Out& o, bool longRecord, const GenHole& h)
{
    if (longRecord) {
        o.put(h.shape);
        for (float f : h.size)
            o.put(f);
        o.put(h.direction);
        o.put(h.penetrating);
    } else {
        o.put(h.size[0]);
        o.put(h.size[2]);
    }
    for (float f : h.position)
        o.put(f);
    for (float f : h.axis)
        o.put(f);
    o.mat(h.matrix);
}

int kindOf(int version) { return version < 1100 ? 380 : version < 1400 ? 110 : version < 1500 ? 140 : 150; }

void putSkipped(Out& o)
{
    // The two numbers add up to the five bytes that follow, 3 + 2 = 5. With them the area is 13
    // bytes long, a figure the tests use when they compute offsets.
    o.put<uint32_t>(3);
    o.put<uint32_t>(2);
    o.s += "skipd";
}

void putScaffoldHeader(Out& o, uint32_t records)
{
    // Sixteen bytes of header plus 16 + 192 bytes of filler make 224 in all. The reader has to
    // skip the filler by these counts to find what comes after it.
    o.put<int32_t>(9);
    o.put<int32_t>(1);  // 16 extra bytes follow
    o.put<int32_t>(2);  // two 96-byte items follow
    o.put<int32_t>(static_cast<int32_t>(records));
    o.s += std::string(16 + 2 * 96, '\x33');
}

// Writes a whole file of the given version. Up to 1100 the geometry sits inside each model record;
// from 1200 it stands in a block list ahead of the models, which refer to it by number. The order
// of the leading counts, the place of the raft and the hole record differ by version too, so a
// change for one version must keep the branches of the others intact. magicOverride replaces the
// opening text but leaves the layout at version.
std::string legacyFile(int version, const GenFile& f, const char* magicOverride = nullptr)
{
    Out o;
    std::string magic = magicOverride ? magicOverride : "#Mirovantelis" + std::to_string(version / 100) + " ";
    magic += " 2019-01-01 whatever";
    // The opening is cut or zero-filled to exactly 64 bytes, the place where readRecords starts
    // reading.
    magic.resize(64, '\0');
    o.s = magic;
    const int kind = kindOf(version);
    const uint32_t modelCount = static_cast<uint32_t>(f.models.size());
    auto putBlocks = [&] {
        for (const auto& b : f.blocks) {
            o.put<uint32_t>(b.first ? 0 : 1);
            if (b.first) {
                putMeshBlockBody(o, f.meshes[b.second]);
            } else {
                const GenSlc& s = f.slcs[b.second];
                o.text(s.path);
                o.put<uint32_t>(static_cast<uint32_t>(s.layers.size()));
                o.put<uint32_t>(s.inches ? 0 : 1);
                // Blocks store thickness before minZ, whereas the inline record of the versions up
                // to 1100 has minZ first.
                o.put(s.thickness);
                o.put(s.minZ);
                putLayers(o, s);
            }
        }
    };
    auto putRaft = [&](const GenModel& m) {
        o.put(m.raftData.type);
        o.put(m.raftData.height);
        o.put(m.raftData.offset);
        o.mat(m.raftData.matrix);
        putMeshBlockBody(o, m.raftData.mesh);
    };
    if (version <= 1100) {
        o.put<uint32_t>(f.scaffoldCount);
        if (f.scaffoldCount == 0)
            return o.s;
        putSkipped(o);
        putScaffoldHeader(o, modelCount);
        for (const GenModel& m : f.models) {
            const auto& b = f.blocks[m.block];
            // Version 1100 inserts a four-byte hole count at 28, which moves everything behind it:
            // the matrix goes from 28 to 32 and the record grows from 108 to 112 bytes.
            const size_t shift = version == 1100 ? 4 : 0;
            Record r(version == 1100 ? 112 : 108);
            std::string name = b.first ? f.meshes[b.second].name : "";
            name.resize(16, '\0');
            std::memcpy(&r.bytes[0], name.data(), 16);
            // The inline records mark a stack with 4, while blocks and the later model records
            // mark it with 1.
            r.at<int32_t>(16, b.first ? 0 : 4).at(24, static_cast<uint32_t>(m.supports.size()));
            if (version == 1100)
                r.at(28, static_cast<uint32_t>(m.holes.size()));
            r.mat(28 + shift, m.placement);
            if (b.first) {
                const GenMesh& g = f.meshes[b.second];
                r.at(92 + shift, static_cast<uint32_t>(g.vertices.size() / 3))
                    .at(96 + shift, static_cast<uint32_t>(g.indices.size()))
                    .at<uint32_t>(100 + shift, g.error ? 1 : 0);
                o.s += r.bytes;
                putArrays(o, g);
            } else {
                const GenSlc& s = f.slcs[b.second];
                r.at<uint32_t>(92 + shift, s.inches ? 0 : 1)
                    .at(96 + shift, s.minZ)
                    .at(100 + shift, s.thickness)
                    .at(104 + shift, static_cast<uint32_t>(s.layers.size()));
                o.s += r.bytes;
                putLayers(o, s);
            }
            for (const auto& s : m.supports)
                putSupport(o, kind, s);
            // The 1000 record has no hole count, so models for that version must come without
            // holes; fullFile sees to that.
            for (const auto& h : m.holes)
                putHole(o, false, h);
        }
        return o.s;
    }
    const uint32_t blockCount = static_cast<uint32_t>(f.blocks.size());
    // In 1200 the two counts precede the skipped area, afterwards they follow it. From 1500 the
    // second count is the number of models, and the scaffold header is gone.
    if (version == 1200) {
        o.put(blockCount);
        o.put(f.scaffoldCount);
        putSkipped(o);
    } else if (version < 1500) {
        putSkipped(o);
        o.put(blockCount);
        o.put(f.scaffoldCount);
    } else {
        putSkipped(o);
        o.put(blockCount);
        o.put(modelCount);
    }
    if ((version < 1500 && f.scaffoldCount == 0) || (version >= 1500 && modelCount == 0))
        return o.s;
    putBlocks();
    if (version < 1500)
        putScaffoldHeader(o, modelCount);
    for (const GenModel& m : f.models) {
        // The raft flag added in 1500 is one byte at 24, so the matrix moves to the odd offset 25
        // and the record ends at 25 + 64 = 89.
        Record r(version < 1500 ? 88 : 89);
        r.at<int32_t>(0, m.mesh ? 0 : 1)
            .at(4, m.sequence)
            .at(8, m.block)
            .at(16, static_cast<uint32_t>(m.supports.size()))
            .at(20, static_cast<uint32_t>(m.holes.size()));
        if (version < 1500)
            r.mat(24, m.placement);
        else
            r.at<uint8_t>(24, m.raft ? 1 : 0).mat(25, m.placement);
        o.s += r.bytes;
        // The raft comes before the supports in 1600 but after them in 1500. In the wrong place
        // its bytes would be read as support records.
        if (version == 1600 && m.raft)
            putRaft(m);
        for (const auto& s : m.supports)
            putSupport(o, kind, s);
        if (version == 1500 && m.raft)
            putRaft(m);
        for (const auto& h : m.holes)
            putHole(o, version >= 1300, h);
    }
    return o.s;
}

// A mesh of two triangles, the second with three collinear vertices.
GenMesh twoTriangles(const std::string& name)
{
    GenMesh m;
    m.name = name;
    // The points are (0,0,0), (2,0,0), (0,3,0) and (1,0,0). Face 0, 1, 2 has the normal (0,0,1),
    // and vertex 3 lies on the edge between 0 and 1, so face 0, 1, 3 has no area.
    m.vertices = {0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 0, 0};
    m.indices = {0, 1, 2, 0, 1, 3};
    return m;
}

// Every kind the version has: a mesh model with two linked supports, holes
// and (1500 on) a raft, and a contour stack stored in inches.
GenFile fullFile(int version)
{
    GenFile f;
    f.meshes.push_back(twoTriangles("tri"));
    f.meshes[0].error = true;
    GenSlc slc;
    slc.inches = true;
    slc.layers = {{{{1, 2}, {3, 2}, {3, 4}}}};
    f.slcs.push_back(slc);
    f.blocks = {{true, 0}, {false, 0}};
    GenModel a;
    a.block = 0;
    a.sequence = 4;
    a.placement = translation(5, 6, 7);
    GenSupport s1, s2;
    s1.flag3 = 1;
    s1.matrix = translation(1, 0, 0);
    // This path ends at z 0.0005 and s1's at z 1. Before kind 150 the reader derives flags[2] from
    // the path, 0 for this one and 1 for s1, the same values the generator stores in flag3; one
    // expectation can thus serve every version.
    s2.points = {{{1, 1, 6}}, {{1, 1, 3}}, {{1, 1, 0.0005f}}};
    // Of the three targets, 0 exists while 7 and -1 lie outside a model with two supports. The
    // record reader keeps all three, and building the models drops the last two.
    s2.links = {{1, 0}, {0, 7}, {1, -1}};
    a.supports = {s1, s2};
    if (version >= 1100) {
        GenHole h;
        if (version >= 1300) {
            h.shape = 2;
            h.size[0] = 3;
            h.size[1] = 2;
            h.size[2] = 4;
            h.direction = 1;
            h.penetrating = 1;
        }
        h.matrix = translation(0, 0, 2);
        a.holes = {h};
    }
    if (version >= 1500) {
        a.raft = true;
        a.raftData.mesh = twoTriangles("raft");
    }
    GenModel b;
    b.mesh = false;
    b.block = 1;
    b.sequence = 9;
    b.placement = translation(1, 0, 0);
    f.models = {a, b};
    return f;
}

const int kVersions[] = {1000, 1100, 1200, 1300, 1400, 1500, 1600};

// Runs the record reader on a byte string in memory. The stream has to stand behind the 64-byte
// opening, whose text is passed separately up to its first zero byte; bytes must therefore be at
// least 64 long.
int readRecords(const std::string& bytes, dqp::Plate& plate, const svp::Progress& progress = {})
{
    std::istringstream in(bytes);
    in.seekg(64);
    return dqp::readPlate(in, bytes.size(), std::string(bytes.data(), strnlen(bytes.data(), 64)), plate, progress);
}

bvmesh::Matrix4 toMatrix(const Mat& m)
{
    bvmesh::Matrix4 out;
    std::memcpy(&out, m.data(), 64);
    return out;
}

void expectMatrix(const bvmesh::Matrix4& actual, const Mat& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual[i / 4][i % 4], expected[i]) << "element " << i;
}

// Gives each test a reset scene and its own temporary folder. open writes the bytes to a file
// there and returns the code of openProject: 0 for success, 3 for a damaged file, and 1 or 5 for
// the empty and unknown files tested below. Opening the same name again overwrites the file.
class DqpProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { graphtest::resetScene(); }
    QString write(const char* name, const std::string& bytes)
    {
        const QString p = dir.filePath(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the manager opens it.
        std::ofstream(p.toStdString(), std::ios::binary) << bytes;
        return p;
    }
    int open(const char* name, const std::string& bytes, ProjectPtr& project)
    {
        return manager.openProject(project, write(name, bytes), nullptr, nullptr);
    }

    QTemporaryDir dir;
    ProjectManagerImpl manager;
};

}  // namespace

TEST(DqpRecords, EveryVersionReadsItsTables)
{
    for (int version : kVersions) {
        SCOPED_TRACE(version);
        dqp::Plate plate;
        ASSERT_EQ(readRecords(legacyFile(version, fullFile(version)), plate), 0);
        EXPECT_EQ(plate.version, version);
        ASSERT_EQ(plate.models.size(), 2u);
        const dqp::Model& a = plate.models[0];
        const dqp::Model& b = plate.models[1];
        expectMatrix(a.placement, translation(5, 6, 7));
        expectMatrix(b.placement, translation(1, 0, 0));
        EXPECT_EQ(a.duplicate, version >= 1200);
        if (version >= 1200) {
            EXPECT_EQ(a.sequence, 4);
            EXPECT_EQ(b.sequence, 9);
        }

        // The mesh: its name, vertices, and normals computed from them.
        ASSERT_TRUE(a.isMesh);
        const auto& mesh = *plate.blocks.at(a.block).mesh;
        EXPECT_EQ(mesh.name(), "tri");
        EXPECT_TRUE(plate.blocks.at(a.block).error);
        // All four stay, because vertex 3 is used by the collinear face, which is kept with a zero
        // normal.
        ASSERT_EQ(mesh.vertices().size(), 4u);
        EXPECT_FLOAT_EQ(mesh.vertices()[2].y, 3.0f);
        ASSERT_EQ(mesh.normals().size(), 2u);
        EXPECT_FLOAT_EQ(mesh.normals()[0].z, 1.0f);
        EXPECT_FLOAT_EQ(mesh.normals()[1].length(), 0.0f);  // collinear

        // The stack: points in inches become mm, z values stay as stored.
        ASSERT_FALSE(b.isMesh);
        const auto& slc = *plate.blocks.at(b.block).slc;
        EXPECT_FLOAT_EQ(slc.minZ, 0.5f);
        EXPECT_FLOAT_EQ(slc.thickness, 0.05f);
        ASSERT_EQ(slc.layers.size(), 1u);
        ASSERT_EQ(slc.layers[0].size(), 1u);
        ASSERT_EQ(slc.layers[0][0].size(), 3u);
        EXPECT_FLOAT_EQ(slc.layers[0][0][0].x, 25.4f);
        EXPECT_FLOAT_EQ(slc.layers[0][0][0].y, 50.8f);

        // Supports of the version's record kind.
        ASSERT_EQ(a.supports.size(), 2u);
        const svp::Support& s1 = a.supports[0];
        const svp::Support& s2 = a.supports[1];
        EXPECT_FLOAT_EQ(s1.postDiameter, 0.8f);
        EXPECT_FLOAT_EQ(s1.tipDiameter, 0.3f);
        EXPECT_FLOAT_EQ(s1.baseDiameter, 2.0f);
        EXPECT_FLOAT_EQ(s1.baseHeight, 0.6f);
        EXPECT_EQ(s1.supportType, 3);
        expectMatrix(s1.matrix, translation(1, 0, 0));
        EXPECT_FLOAT_EQ(s2.reference.z, 0.0005f);  // the last path point
        // The 1000 record stores neither value, so the reader fills in 20 and 0.4; the later ones
        // return the generator's 35 and 0.5.
        if (version == 1000) {
            EXPECT_FLOAT_EQ(s1.tipAngle, 20.0f);
            EXPECT_FLOAT_EQ(s1.signedBallDiameter, 0.4f);
        } else {
            EXPECT_FLOAT_EQ(s1.tipAngle, 35.0f);
            EXPECT_FLOAT_EQ(s1.signedBallDiameter, 0.5f);
        }
        EXPECT_EQ(s1.structureType, version >= 1400 ? 7 : 0);
        // The foot flag is derived from the path before kind 150 stored it.
        EXPECT_EQ(s1.flags[2], 1);
        EXPECT_EQ(s2.flags[2], 0);
        if (version >= 1400) {
            ASSERT_EQ(s2.connections.size(), 3u);
            EXPECT_EQ(s2.connections[0].flag, 1);
            EXPECT_EQ(s2.connections[0].index, 0);
        } else {
            EXPECT_TRUE(s2.connections.empty());
        }
        // The generator writes no raise as such. 1600 yields 1.5, the height of the generated
        // raft, 1500 yields 0.2 although its raft has the same height, and the versions without a
        // raft yield 0.
        EXPECT_FLOAT_EQ(a.raise, version == 1500 ? 0.2f : version == 1600 ? 1.5f : 0.0f);

        // Holes: none, short records as cylinders, or long records.
        if (version == 1000) {
            EXPECT_TRUE(a.holes.empty());
        } else {
            ASSERT_EQ(a.holes.size(), 1u);
            const dqp::Hole& h = a.holes[0];
            // A short record has no shape, direction or penetrating flag, which read as 0, and its
            // one diameter fills both size[0] and size[1].
            const bool longRecord = version >= 1300;
            EXPECT_EQ(h.shape, longRecord ? 2 : 0);
            EXPECT_FLOAT_EQ(h.size[0], longRecord ? 3.0f : 2.0f);
            EXPECT_FLOAT_EQ(h.size[1], 2.0f);
            EXPECT_FLOAT_EQ(h.size[2], longRecord ? 4.0f : 3.0f);
            EXPECT_EQ(h.direction, longRecord ? 1 : 0);
            EXPECT_EQ(h.penetrating, longRecord ? 1 : 0);
            EXPECT_FLOAT_EQ(h.position.y, 2.0f);
            EXPECT_FLOAT_EQ(h.axis.z, 1.0f);
            expectMatrix(h.matrix, translation(0, 0, 2));
        }

        EXPECT_EQ(a.hasRaft, version >= 1500);
        if (a.hasRaft) {
            EXPECT_EQ(a.raft.type, 1);
            EXPECT_FLOAT_EQ(a.raft.height, 1.5f);
            EXPECT_FLOAT_EQ(a.raft.offset, 2.0f);
            EXPECT_EQ(a.raft.mesh->name(), "raft");
            EXPECT_EQ(a.raft.mesh->normals().size(), 2u);
        }
    }
}

TEST(DqpRecords, MagicNamesTheVersion)
{
    // A version needs the exact spelling, two digits from 10 to 16 and a space behind them. 17 is
    // out of range, 16X lacks the space, a lone 1 is too short and a lower-case letter does not
    // match; these give 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"#Mirovantelis10 ", 1000}, {"#Mirovantelis13 x", 1300}, {"#Mirovantelis16 ", 1600},
        {"#Mirovantelis17 ", 0},    {"#Mirovantelis16X", 0},     {"#Mirovantelis1", 0},
        {"#mirovantelis15 ", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(dqp::versionOf(c.first), c.second) << c.first;
}

TEST(DqpRecords, VerticesAreReadInRunsOf500WithProgressAfterEach)
{
    GenFile f;
    GenMesh big;
    // 1203 vertices make runs of 500, 500 and 203, at 12 bytes a vertex.
    for (int i = 0; i < 1203; ++i) {
        big.vertices.insert(big.vertices.end(), {float(i), float(i % 7), 0});
    }
    big.indices = {0, 1, 1202};  // a vertex no face uses is left out
    f.meshes = {big};
    f.blocks = {{true, 0}};
    f.models = {GenModel()};
    const std::string bytes = legacyFile(1000, f);
    std::vector<int> reports;
    svp::Progress progress{[](int p, void* u) { static_cast<std::vector<int>*>(u)->push_back(p); }, &reports,
                           bytes.size()};
    dqp::Plate plate;
    ASSERT_EQ(readRecords(bytes, plate, progress), 0);
    // Vertices begin after magic, scaffold count, skipped area, scaffold
    // header with its extras and the 108-byte record.
    const uint64_t start = 64 + 4 + 13 + 16 + 16 + 2 * 96 + 108;
    const uint64_t afterRuns[] = {start + 6000, start + 12000, start + 1203 * 12, start + 1203 * 12 + 12};
    // The first report falls after the skipped area, at byte 81. Out of 14861 bytes the list
    // becomes 0, 43, 83, 99 and 100. The float division and the cut to int have to follow the
    // reader's own arithmetic, or a figure could differ by one.
    std::vector<int> expected = {int(float(start - 108 - 16 - 16 - 2 * 96) / float(bytes.size()) * 100.0f)};
    for (uint64_t at : afterRuns)
        expected.push_back(int(float(at) / float(bytes.size()) * 100.0f));
    EXPECT_EQ(reports, expected);
    // Index 1202 becomes 2 once the unused vertices are gone.
    ASSERT_EQ(plate.blocks[0].mesh->vertices().size(), 3u);
    EXPECT_EQ(plate.blocks[0].mesh->vertices()[2].x, 1202.0f);
}

TEST(DqpRecords, BlockNumbersSkipUnknownKinds)
{
    // An unknown block kind takes no number: the record naming block 1 gets
    // the stack written after it.
    GenFile f = fullFile(1300);
    f.models[0].supports.clear();
    f.models[0].holes.clear();
    std::string bytes = legacyFile(1300, f);
    // Insert a block of kind 7 between the two blocks.
    dqp::Plate plate;
    // The name is preceded by its 4-byte length and the 4-byte kind word, hence 8 back. An unknown
    // block is passed over as a bare kind word, so the four bytes inserted here make a complete
    // one.
    const size_t at = bytes.find("part.slc") - 8;  // the stack block's kind word
    bytes.insert(at, std::string("\x07\0\0\0", 4));
    // The block count stays 2, so the stack is still read as the second
    // numbered block only when kind 7 is passed over without a number; the
    // count must cover the extra kind word.
    const uint32_t three = 3;
    // In 1300 the block count follows the 64-byte opening and the skipped area of 8 + 5 bytes.
    std::memcpy(&bytes[64 + 8 + 5], &three, 4);
    ASSERT_EQ(readRecords(bytes, plate), 0);
    ASSERT_EQ(plate.blocks.size(), 2u);
    EXPECT_TRUE(plate.blocks[1].slc);
    EXPECT_FALSE(plate.models[1].isMesh);
}

TEST_F(DqpProject, ModelsOfEveryVersion)
{
    for (int version : kVersions) {
        SCOPED_TRACE(version);
        ProjectPtr project;
        ASSERT_EQ(open("all.dqp", legacyFile(version, fullFile(version)), project), 0);
        ASSERT_TRUE(project);
        ASSERT_EQ(project->models.size(), 2u);
        auto a = std::dynamic_pointer_cast<MeshModel>(project->models[0]);
        auto b = std::dynamic_pointer_cast<SlcModel>(project->models[1]);
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_EQ(a->name(), "tri");
        EXPECT_TRUE(a->isError());
        expectMatrix(a->initMatrix(), translation(5, 6, 7));
        expectMatrix(b->initMatrix(), translation(1, 0, 0));
        EXPECT_EQ(a->sequence(), version >= 1200 ? 4 : 0);
        ASSERT_TRUE(b->renderData());
        // The third point is (3, 4) in inches, so its y becomes 101.6 mm.
        EXPECT_FLOAT_EQ(b->renderData()->data()->layers[0][0][2].y, 4 * 25.4f);

        // Supports: built in their own frame, then placed by their matrix;
        // links inside the model kept, the others skipped.
        ASSERT_EQ(a->supports().size(), 2u);
        const auto& s1 = a->supports()[0];
        const auto& s2 = a->supports()[1];
        expectMatrix(s1->transformMatrix(), translation(1, 0, 0));
        expectMatrix(s1->data().matrix, translation(0, 0, 0));
        EXPECT_FLOAT_EQ(s2->data().contact.z, 0.0005f);
        EXPECT_EQ(s1->param().tipType, 1);
        EXPECT_FALSE(s1->supportParts().empty());
        EXPECT_EQ(s2->connections().size(), version >= 1400 ? 1u : 0u);
        EXPECT_TRUE(a->supportContacts().empty());

        EXPECT_EQ(a->holes().size(), version >= 1100 ? 1u : 0u);
        if (!a->holes().empty()) {
            const auto& hole = a->holes()[0];
            EXPECT_EQ(hole->parentModel(), a);
            EXPECT_TRUE(hole->mesh());
            // A short record is a cylinder of its diameter and depth.
            const HoleParam p = hole->param();
            EXPECT_EQ(p.shape, version >= 1300 ? 2 : 0);
            EXPECT_FLOAT_EQ(p.topDiameter, version >= 1300 ? 3.0f : 2.0f);
            EXPECT_FLOAT_EQ(p.bottomDiameter, 2.0f);
            EXPECT_FLOAT_EQ(p.length, version >= 1300 ? 4.0f : 3.0f);
            EXPECT_EQ(p.isPenetrating, version >= 1300);
            EXPECT_FLOAT_EQ(hole->position().y, 2.0f);
            expectMatrix(hole->transformedMatrix(), translation(0, 0, 2));
        }
        ASSERT_EQ(bool(a->supportRaft()), version >= 1500);
        if (a->supportRaft()) {
            EXPECT_FLOAT_EQ(a->supportRaft()->height(), 1.5f);
            EXPECT_EQ(a->supportRaft()->model(), a);
        }
        // A dqp file opens as a new project without a file of its own, so the manager reports the
        // default name instead of the path.
        EXPECT_EQ(manager.getProjectName(), "untitled.svp");
        EXPECT_TRUE(manager.isNewProject());
    }
}

TEST_F(DqpProject, TwoRecordsOnOneBlockGiveTwoCopies)
{
    GenFile f;
    f.meshes = {twoTriangles("shared")};
    f.blocks = {{true, 0}};
    GenModel m;
    m.sequence = 1;
    GenModel n = m;
    n.sequence = 2;
    n.placement = translation(10, 0, 0);
    f.models = {m, n};
    for (int version : {1200, 1500}) {
        ProjectPtr project;
        ASSERT_EQ(open("copies.dqp", legacyFile(version, f), project), 0);
        ASSERT_EQ(project->models.size(), 2u);
        EXPECT_NE(project->models[0], project->models[1]);
        EXPECT_EQ(project->models[0]->sequence(), 1);
        EXPECT_EQ(project->models[1]->sequence(), 2);
        EXPECT_FLOAT_EQ(project->models[1]->initMatrix()[0][3], 10.0f);
        for (const auto& model : project->models)
            EXPECT_EQ(std::dynamic_pointer_cast<MeshModel>(model)->getModelMesh()->vertices().size(), 4u);
    }
}

TEST_F(DqpProject, EmptyAndUnknownFiles)
{
    GenFile empty;
    empty.scaffoldCount = 0;
    // Files without a model give 1, except 1100, which opens as a project with no models. The two
    // unknown openings give 5, although the bytes behind them have the layout of 1600.
    const struct {
        int version;
        const char* magic;
        int code;
    } cases[] = {{1000, nullptr, 1}, {1100, nullptr, 0}, {1200, nullptr, 1}, {1300, nullptr, 1},
                 {1500, nullptr, 1}, {1600, nullptr, 1}, {1600, "#Mirovantelis17 ", 5},
                 {1600, "#Mirovantelis16-", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ProjectPtr project;
        EXPECT_EQ(open("empty.dqp", legacyFile(c.version, empty, c.magic), project), c.code);
        EXPECT_EQ(bool(project), c.code == 0);
        if (project)
            EXPECT_TRUE(project->models.empty());
    }
}

TEST_F(DqpProject, NamesAfterOpening)
{
    // An svp-named file with the legacy magic is read as legacy and keeps
    // its name like any svp file.
    ProjectPtr project;
    const QString path = write("old.svp", legacyFile(1400, fullFile(1400)));
    ASSERT_EQ(manager.openProject(project, path, nullptr, nullptr), 0);
    EXPECT_EQ(project->models.size(), 2u);
    EXPECT_EQ(manager.getProjectName(), path);
    EXPECT_FALSE(manager.isNewProject());

    // A dqp file then opens as a new untitled project, with progress to 100.
    std::vector<int> reports;
    ASSERT_EQ(manager.openProject(project, write("old.dqp", legacyFile(1600, fullFile(1600))),
                                  [](int p, void* u) { static_cast<std::vector<int>*>(u)->push_back(p); }, &reports),
              0);
    EXPECT_EQ(manager.getProjectName(), "untitled.svp");
    EXPECT_TRUE(manager.isNewProject());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(DqpProject, DamagedFilesGiveThreeNeverACrash)
{
    // Every truncation of a full file of each family.
    for (int version : {1100, 1400, 1600}) {
        const std::string whole = legacyFile(version, fullFile(version));
        // Cuts start at 64 to leave the opening whole, so that the version is recognised and 3
        // comes from the missing data. A step of 7 moves the cut through every position within a
        // four-byte field.
        for (size_t size = 64; size < whole.size(); size += 7) {
            ProjectPtr project;
            ASSERT_EQ(open("cut.dqp", whole.substr(0, size), project), 3) << version << " cut at " << size;
        }
    }

    // Forged counts and references.
    auto patched = [](int version, const std::function<void(GenFile&)>& change) {
        GenFile f = fullFile(version);
        change(f);
        return legacyFile(version, f);
    };
    std::string huge = legacyFile(1000, fullFile(1000));
    const uint32_t lots = 0xFFFFFFF0u;
    // legacyFile derives this count from the array, so it is forged in the finished bytes. The
    // first record starts at 305 and holds the count at its offset 92. At 12 bytes a vertex it
    // claims about 51 GB in a file of less than 1000 bytes.
    std::memcpy(&huge[64 + 4 + 13 + 16 + 16 + 192 + 92], &lots, 4);  // vertex count of the first record
    // The changed files name block 5 where two exist, point a mesh record at a stack, give a
    // support a path of one point and let a face use vertex 9 of four.
    const std::string cases[] = {
        huge,
        patched(1300, [](GenFile& f) { f.models[0].block = 5; }),
        patched(1300, [](GenFile& f) { f.models[1].mesh = true; }),  // a mesh record on a stack block
        patched(1500, [](GenFile& f) { f.models[0].supports[0].points.resize(1); }),
        patched(1200, [](GenFile& f) { f.meshes[0].indices[1] = 9; }),
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        ProjectPtr project;
        EXPECT_EQ(open("bad.dqp", cases[i], project), 3) << "case " << i;
        EXPECT_FALSE(project);
    }
}

// A mesh stored with a vertex no face uses opens as the mesh without it,
// whether the vertex is not a number, infinite or merely far away, in
// records and in blocks; a face on a vertex that is not a finite number
// refuses the file.
TEST_F(DqpProject, StrayVerticesAreLeftOutAndNonFiniteCornersRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<float, 3> strays[] = {{nan, nan, nan}, {inf, 0, 0}, {-1e30f, 1e30f, 1e30f}};
    const GenMesh clean = twoTriangles("tri");
    // The stray vertex goes before vertex `at`; faces are renumbered around it.
    auto withStray = [&](const std::array<float, 3>& p, uint32_t at, bool used) {
        GenMesh m = clean;
        m.vertices.insert(m.vertices.begin() + 3 * at, p.begin(), p.end());
        // With at = 2 the faces 0,1,2 and 0,1,3 become 0,1,3 and 0,1,4, so they keep their corners
        // while no face uses the stray at 2.
        for (uint32_t& i : m.indices)
            i += i >= at ? 1 : 0;
        if (used)
            m.indices.insert(m.indices.end(), {m.indices[0], m.indices[1], at});
        return m;
    };
    auto fileOf = [](int version, const GenMesh& m) {
        GenFile f;
        f.meshes = {m};
        f.blocks = {{true, 0}};
        f.models = {GenModel()};
        return legacyFile(version, f);
    };
    // 1000 stores the mesh in the model record, the other two in a block, so both ways of reading
    // are covered.
    for (int version : {1000, 1200, 1600}) {
        ProjectPtr reference;
        ASSERT_EQ(open("clean.dqp", fileOf(version, clean), reference), 0);
        const auto expected = std::dynamic_pointer_cast<MeshModel>(reference->models.at(0))->getModelMesh();
        for (const auto& p : strays) {
            // Before the first vertex, in the middle, and behind the last, as the clean mesh has
            // four.
            for (uint32_t at : {0u, 2u, 4u}) {
                SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(p[0]) + " before " +
                             std::to_string(at));
                ProjectPtr project;
                ASSERT_EQ(open("stray.dqp", fileOf(version, withStray(p, at, false)), project), 0);
                const auto mesh = std::dynamic_pointer_cast<MeshModel>(project->models.at(0))->getModelMesh();
                EXPECT_EQ(mesh->vertices(), expected->vertices());
                EXPECT_EQ(mesh->indices(), expected->indices());
                // A far vertex left in would stretch the box to 1e30 although no face reaches it.
                EXPECT_EQ(mesh->getAABB().min, expected->getAABB().min);
                EXPECT_EQ(mesh->getAABB().max, expected->getAABB().max);
                EXPECT_EQ(project->models[0]->aabb().max, reference->models[0]->aabb().max);

                // The far vertex has finite coordinates, so the refusal tested below does not
                // apply to it. Testing x is enough, because the other two strays are non-finite
                // there.
                if (std::isfinite(p[0])) {
                    continue;
                }
                // The reason is printed to standard output, so capturing begins right before the
                // call. project still holds what was opened above, and the check that it is empty
                // shows that a failed open clears it.
                testing::internal::CaptureStdout();
                EXPECT_EQ(open("used.dqp", fileOf(version, withStray(p, at, true)), project), 3);
                const std::string output = testing::internal::GetCapturedStdout();
                EXPECT_FALSE(project);
                EXPECT_NE(output.find("a corner is not finite"), std::string::npos) << output;
            }
        }
    }
}

// A mesh block that holds no valid triangle would open as an invisible model
// of 0 ml whose cut "succeeds" with nothing: the project is refused as broken,
// in every version, naming the reason.
TEST_F(DqpProject, MeshBlockWithNoValidTriangleRefusesTheProject)
{
    struct Case {
        const char* name;
        std::vector<float> vertices;
        std::vector<uint32_t> indices;
    };
    // The first block has counts of zero, the second has usable points but no index. In the third,
    // points 0, 1 and 2 lie on the x axis and face 3,3,3 repeats one corner, so neither encloses
    // an area.
    const Case cases[] = {
        {"no vertex and no face", {}, {}},
        {"vertices no face uses", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {}},
        {"only degenerate faces", {0, 0, 0, 2, 0, 0, 1, 0, 0, 5, 5, 5}, {0, 1, 2, 3, 3, 3}},
    };
    for (int version : {1000, 1200, 1600}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", version " + std::to_string(version));
            GenFile f;
            GenMesh m;
            m.name = "empty";
            m.vertices = c.vertices;
            m.indices = c.indices;
            f.meshes = {m};
            f.blocks = {{true, 0}};
            f.models = {GenModel()};
            ProjectPtr project;
            testing::internal::CaptureStdout();
            EXPECT_EQ(open("empty.dqp", legacyFile(version, f), project), 3);
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(project);
            EXPECT_NE(output.find("no valid triangle"), std::string::npos) << output;
        }
    }
}
