// Meshes without a closed part: triangle soups, one to three triangles, open
// strips and patches, faces that are all degenerate. The repair must neither
// hand back an empty mesh nor call a result clean that is not a closed
// solid; when it would remove every face the mesh is given back as it was
// bound. Closedness is judged here by counting edge uses, not by the
// repair's own check.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bvmesh/MeshLoader.h"
#include "bvrepair/RepairModel.h"
#include "support/RepairFixtures.h"
#include "support/RepairRounds.h"

using bvmesh::Vector3;
using repairtest::MeshPtr;
using repairtest::makeMesh;

namespace {

struct Soup {
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    void add(const Vector3& a, const Vector3& b, const Vector3& c)
    {
        const uint32_t base = static_cast<uint32_t>(v.size());
        v.insert(v.end(), {a, b, c});
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
    MeshPtr mesh() const { return makeMesh(v, idx); }
};

// Loose triangles of about `size` mm on a grid `pitch` mm apart.
MeshPtr looseTriangles(int count, float size, float pitch)
{
    Soup s;
    for (int k = 0; k < count; ++k) {
        const Vector3 at(pitch * float(k % 10), pitch * float(k / 10), 0.5f * float(k % 3));
        s.add(at, at + Vector3(size, 0, 0), at + Vector3(0.3f * size, size, 0.2f * size));
    }
    return s.mesh();
}

// Triangles with random corners in a 20 mm box: they cross one another.
MeshPtr randomSoup(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(0.0f, 20.0f);
    auto point = [&]() { return Vector3(coordinate(random), coordinate(random), coordinate(random)); };
    Soup s;
    for (int k = 0; k < count; ++k) {
        s.add(point(), point(), point());
    }
    return s.mesh();
}

// Loose triangles each listed twice over the same vertices, in the same or
// the opposite winding.
MeshPtr duplicatedTriangles(int count, bool reversed)
{
    MeshPtr loose = looseTriangles(count, 2.0f, 5.0f);
    std::vector<uint32_t> idx = loose->indices();
    for (int f = 0; f < count; ++f) {
        const uint32_t* c = &loose->indices()[3 * static_cast<std::size_t>(f)];
        if (reversed) {
            idx.insert(idx.end(), {c[0], c[2], c[1]});
        } else {
            idx.insert(idx.end(), {c[0], c[1], c[2]});
        }
    }
    return makeMesh(loose->vertices(), idx);
}

// A flat or bent strip of `count` triangles between two rows of points.
MeshPtr strip(int count, bool bent)
{
    std::vector<Vector3> v;
    const int columns = (count + 1) / 2 + 1;
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < columns; ++k) {
            const float angle = bent ? 3.0f * float(k) / float(columns) : 0.0f;
            v.emplace_back(10.0f * std::cos(angle) + (bent ? 0.0f : 2.0f * float(k)),
                           bent ? 10.0f * std::sin(angle) : 0.0f, 3.0f * float(row));
        }
    }
    std::vector<uint32_t> idx;
    for (int k = 0; k + 1 < columns && static_cast<int>(idx.size()) < 3 * count; ++k) {
        const uint32_t a = uint32_t(k), b = uint32_t(k + 1), c = uint32_t(columns + k), d = uint32_t(columns + k + 1);
        idx.insert(idx.end(), {a, b, d});
        if (static_cast<int>(idx.size()) < 3 * count) {
            idx.insert(idx.end(), {a, d, c});
        }
    }
    return makeMesh(v, idx);
}

// An n x n grid of squares (2 n^2 triangles) in a plane z = height,
// curved up at the rim when domed.
void addPatch(std::vector<Vector3>& v, std::vector<uint32_t>& idx, int n, const Vector3& origin, bool domed)
{
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float dx = float(i) - 0.5f * float(n), dy = float(j) - 0.5f * float(n);
            v.push_back(origin + Vector3(float(i), float(j), domed ? 0.2f * (dx * dx + dy * dy) : 0.0f));
        }
    }
    auto at = [&](int i, int j) { return base + uint32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            idx.insert(idx.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
}

MeshPtr twoPatches(int n, bool domed)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    addPatch(v, idx, n, Vector3(0, 0, 0), domed);
    addPatch(v, idx, n, Vector3(float(n) + 10.0f, 0, 5.0f), domed);
    return makeMesh(v, idx);
}

// Faces with a corner listed twice, faces on a line, and faces whose three
// corners sit at one position.
MeshPtr degenerateOnly()
{
    std::vector<Vector3> v = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0, 1, 0),
                              Vector3(5, 5, 5), Vector3(5, 5, 5), Vector3(5, 5, 5)};
    std::vector<uint32_t> idx = {0, 1, 2, 0, 2, 1, 0, 0, 3, 3, 1, 1, 4, 5, 6, 6, 4, 5};
    return makeMesh(v, idx);
}

struct Case {
    std::string name;
    std::function<MeshPtr()> make;
};

std::vector<Case> meshesWithoutClosedPart()
{
    Soup one, twoApart, threeApart;
    one.add(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 0));
    std::vector<Case> cases = {
        {"100 loose triangles", [] { return looseTriangles(100, 1.0f, 3.0f); }},
        {"100 loose triangles of 20 mm", [] { return looseTriangles(100, 20.0f, 30.0f); }},
        {"random soup, seed 1", [] { return randomSoup(100, 1); }},
        {"random soup, seed 2", [] { return randomSoup(100, 2); }},
        {"random soup of 12, seed 3", [] { return randomSoup(12, 3); }},
        {"duplicated triangles", [] { return duplicatedTriangles(40, false); }},
        {"duplicated triangles, reversed", [] { return duplicatedTriangles(40, true); }},
        {"one triangle", [one] { return one.mesh(); }},
        {"two triangles sharing a side", [] { return strip(2, false); }},
        {"three triangles in a strip", [] { return strip(3, false); }},
        {"open strip of 20", [] { return strip(20, false); }},
        {"bent open strip of 30", [] { return strip(30, true); }},
        {"two disjoint flat patches", [] { return twoPatches(3, false); }},
        {"two disjoint domed patches", [] { return twoPatches(4, true); }},
        {"degenerate faces only", [] { return degenerateOnly(); }},
    };
    twoApart.add(Vector3(0, 0, 0), Vector3(5, 0, 0), Vector3(0, 5, 0));
    twoApart.add(Vector3(20, 0, 0), Vector3(25, 0, 0), Vector3(20, 5, 1));
    cases.push_back({"two separate triangles", [twoApart] { return twoApart.mesh(); }});
    threeApart = twoApart;
    threeApart.add(Vector3(0, 20, 0), Vector3(5, 20, 3), Vector3(0, 25, 0));
    cases.push_back({"three separate triangles", [threeApart] { return threeApart.mesh(); }});
    {
        std::vector<Vector3> v = {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 0), Vector3(-10, 0, 2),
                                  Vector3(0, -10, 1)};
        cases.push_back({"three triangles around a corner",
                         [v] { return makeMesh(v, {0, 1, 2, 0, 2, 3, 0, 3, 4}); }});
    }
    return cases;
}

// Closed as a printable solid: at least four faces and every edge walked
// once each way by exactly two faces.
bool closedSolid(const bvmesh::Mesh& mesh)
{
    return mesh.faceCount() >= 4 && repairtest::isClosedOriented(mesh);
}

// The first `count` faces of a mesh, each with corners of its own.
MeshPtr takenApart(const bvmesh::Mesh& mesh, std::size_t count)
{
    Soup s;
    for (std::size_t f = 0; f < count && f < mesh.faceCount(); ++f) {
        const uint32_t* c = &mesh.indices()[3 * f];
        s.add(mesh.vertices()[c[0]], mesh.vertices()[c[1]], mesh.vertices()[c[2]]);
    }
    return s.mesh();
}

// What every repair result must satisfy: not empty, clean only when a
// closed solid, and when the write-back refused, the input as it was bound.
void expectNeitherEmptiedNorFalselyClean(const MeshPtr& input)
{
    ASSERT_GT(input->faceCount(), 0u);
    const repairtest::Repaired r = repairtest::repairLikeTheScene(input, false);
    EXPECT_GT(r.mesh->faceCount(), 0u);
    if (!r.hasErrors) {
        EXPECT_TRUE(closedSolid(*r.mesh)) << r.mesh->faceCount() << " faces called clean";
    }
    if (!r.written) {
        EXPECT_TRUE(r.hasErrors);
        EXPECT_EQ(r.mesh->vertices(), input->vertices());
        EXPECT_EQ(r.mesh->indices(), input->indices());
        EXPECT_EQ(r.mesh->normals().size(), input->faceCount());
        for (const auto& flags : r.mesh->faceFlags()) {
            EXPECT_FALSE(flags.test(bvmesh::FaceBitRemoved));
        }
    }
    // Bound afresh, as a later check or repair sees it: no clean verdict
    // for a mesh that is not a closed solid.
    if (repairtest::levelOf(r.mesh) == 0) {
        EXPECT_TRUE(closedSolid(*r.mesh));
    }
}

}  // namespace

TEST(RepairWithoutClosedPart, NeverEmptiedNorCalledClean)
{
    for (const Case& c : meshesWithoutClosedPart()) {
        SCOPED_TRACE(c.name);
        expectNeitherEmptiedNorFalselyClean(c.make());
    }
}

// The soups and lone triangles lose every face to the repair: those are the
// meshes it must give back untouched.
TEST(RepairWithoutClosedPart, LooseFacesAreGivenBackAsBound)
{
    for (const MeshPtr& input : {looseTriangles(100, 1.0f, 3.0f), randomSoup(100, 1), degenerateOnly(),
                                 strip(1, false)}) {
        SCOPED_TRACE(input->faceCount());
        const repairtest::Repaired r = repairtest::repairLikeTheScene(input, false);
        EXPECT_FALSE(r.written);
        EXPECT_TRUE(r.hasErrors);
        EXPECT_EQ(r.mesh->indices(), input->indices());
        EXPECT_EQ(r.mesh->vertices(), input->vertices());
    }
}

// Faces are there but none is left in a shell: level 2, whatever the other
// lists say.
TEST(RepairWithoutClosedPart, NoLiveFaceIsSevere)
{
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(degenerateOnly(), true));
    bvmesh::meshCheck_t check;
    EXPECT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    EXPECT_EQ(check.errLevel, 2u);

    // A mesh without faces stays clean: there was nothing to lose.
    ASSERT_TRUE(model.setMeshPtr(makeMesh({}, {}), true));
    bvmesh::meshCheck_t empty;
    EXPECT_FALSE(model.checkModel(empty, 0, nullptr, nullptr));
}

// A closed cube among loose triangles repairs to the cube alone, as before.
TEST(RepairWithoutClosedPart, CubeAmongLooseTrianglesRepairsToTheCube)
{
    for (int loose : {1, 20, 100}) {
        SCOPED_TRACE(loose);
        MeshPtr soup = looseTriangles(loose, 1.0f, 3.0f);
        MeshPtr cube = repairtest::makeCube(10.0f, Vector3(-40, -40, 0));
        std::vector<Vector3> v = cube->vertices();
        std::vector<uint32_t> idx = cube->indices();
        for (uint32_t i : soup->indices()) {
            idx.push_back(i + static_cast<uint32_t>(cube->vertices().size()));
        }
        v.insert(v.end(), soup->vertices().begin(), soup->vertices().end());
        const repairtest::Repaired r = repairtest::repairLikeTheScene(makeMesh(v, idx));
        EXPECT_TRUE(r.written);
        EXPECT_FALSE(r.hasErrors);
        EXPECT_EQ(r.mesh->faceCount(), 12u);
        EXPECT_TRUE(closedSolid(*r.mesh));
        EXPECT_NEAR(repairtest::signedVolume(*r.mesh), 1000.0, 1e-3);
    }
}

// Real scans: repaired whole, and a piece of each taken apart into
// triangles with corners of their own (which the repair may weld again).
TEST(RepairWithoutClosedPart, ScansWholeAndTakenApart)
{
    const std::string folder = repairtest::scansFolder();
    if (folder.empty()) {
        GTEST_SKIP() << "the shared scans folder (shared/models beside the source tree) is absent";
    }
    for (const char* name : {"spot.obj", "stanford-bunny.obj"}) {
        SCOPED_TRACE(name);
        const MeshPtr scan = bvmesh::MeshLoader::loadMesh(folder + name, nullptr, nullptr);
        ASSERT_TRUE(scan && scan->faceCount() > 0);
        expectNeitherEmptiedNorFalselyClean(scan);
        for (std::size_t faces : {std::size_t(1), std::size_t(3), std::size_t(2000)}) {
            SCOPED_TRACE(faces);
            expectNeitherEmptiedNorFalselyClean(takenApart(*scan, faces));
        }
    }
}

// When nothing is kept, the caller is told what took the faces, truly.
TEST(RepairWithoutClosedPart, NothingKeptSaysWhy)
{
    struct Expect {
        std::string name;
        MeshPtr mesh;
        bvrepair::NothingKept why;
    };
    std::vector<Vector3> pile = {Vector3(0, 0, 0), Vector3(0, 0, 10)};
    std::vector<uint32_t> pileFaces;
    for (int i = 0; i < 30000; ++i) {
        const double a = 6.283185307179586 * i / 30000;
        pile.emplace_back(float(10 * std::cos(a)), float(10 * std::sin(a)), 5.0f);
        pileFaces.insert(pileFaces.end(), {0u, 1u, uint32_t(pile.size() - 1)});
    }
    const std::vector<Expect> cases = {
        {"loose triangles", looseTriangles(100, 1.0f, 3.0f), bvrepair::NothingKept::Loose},
        {"degenerate faces only", degenerateOnly(), bvrepair::NothingKept::Degenerate},
        {"open strip of 3", strip(3, false), bvrepair::NothingKept::Open},
        {"30000 faces on one edge", makeMesh(pile, pileFaces), bvrepair::NothingKept::Crowded},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = std::make_shared<bvmesh::Mesh>(*c.mesh);
        bvrepair::RepairModel model;
        ASSERT_TRUE(model.setMeshPtr(mesh, true));
        bvmesh::meshCheck_t check;
        for (int round = 0; round < 3 && model.checkModel(check, 0, nullptr, nullptr); ++round) {
            model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        }
        EXPECT_FALSE(model.updateRepairMeshData());
        EXPECT_EQ(model.nothingKept(), c.why);
        EXPECT_EQ(mesh->indices(), c.mesh->indices());
    }
    // A repair that keeps something has nothing to explain.
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(repairtest::makeCube(), true));
    bvmesh::meshCheck_t check;
    model.checkModel(check, 0, nullptr, nullptr);
    EXPECT_TRUE(model.updateRepairMeshData());
    EXPECT_EQ(model.nothingKept(), bvrepair::NothingKept::None);
}
