// Automatic repair of broken meshes, driven the way the scene model drives
// it, with the results judged by CGAL and admesh rather than by the repair
// library itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/MeshTopology.h"
#include "bvrepair/RepairModel.h"
#include "support/RepairFixtures.h"
#include "support/RepairRounds.h"

#ifdef BVREPAIR_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>

#include "SelfIntersection.h"
#endif

using bvmesh::Vector3;
using repairtest::MeshPtr;
using repairtest::Repaired;
using repairtest::levelOf;
using repairtest::repairLikeTheScene;

namespace {

#ifdef BVREPAIR_HAVE_CGAL
struct Solid {
    bool orientedManifold = false;  // every edge has two faces walking it both ways, vertices are manifold
    bool closed = false;
    bool selfIntersects = true;
    bool outward = false;
    double volume = 0.0;
};

Solid inspect(const bvmesh::Mesh& mesh)
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    namespace PMP = CGAL::Polygon_mesh_processing;
    std::vector<Kernel::Point_3> points;
    std::vector<std::vector<std::size_t>> polygons;
    repairtest::toPolygonSoup(mesh, points, polygons);
    Solid solid;
    solid.orientedManifold = PMP::is_polygon_soup_a_polygon_mesh(polygons);
    if (!solid.orientedManifold) {
        return solid;
    }
    CGAL::Surface_mesh<Kernel::Point_3> sm;
    PMP::polygon_soup_to_polygon_mesh(points, polygons, sm);
    solid.closed = CGAL::is_closed(sm);
    solid.selfIntersects = bvmesh_test::selfIntersects(mesh.vertices(), mesh.indices());
    if (solid.closed) {
        solid.outward = PMP::is_outward_oriented(sm);
        solid.volume = CGAL::to_double(PMP::volume(sm));
    }
    return solid;
}
#endif

void writeBinaryStl(const bvmesh::Mesh& mesh, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const uint32_t count = static_cast<uint32_t>(mesh.faceCount());
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
        Vector3 a, b, c;
        mesh.getTriangle(f, a, b, c);
        const Vector3 n = (b - a).crossProduct(c - a).normalisedCopy();
        const float values[12] = {n.x, n.y, n.z, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
        out.write(reinterpret_cast<const char*>(values), sizeof(values));
        const uint16_t attributes = 0;
        out.write(reinterpret_cast<const char*>(&attributes), 2);
    }
}

// The counters of admesh's report, by their label.
std::map<std::string, std::string> admeshReport(const bvmesh::Mesh& mesh)
{
    char path[] = "/tmp/bvrepairXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    writeBinaryStl(mesh, path);
    std::map<std::string, std::string> report;
    const std::string command = std::string("admesh '") + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        std::array<char, 512> line;
        while (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
            std::string text(line.data());
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string label = text.substr(0, colon);
            label.erase(label.find_last_not_of(' ') + 1);
            std::string value = text.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value = value.substr(0, value.find_first_of(" \n"));
            report[label] = value;
        }
        pclose(pipe);
    }
    std::remove(path);
    return report;
}

MeshPtr gridBoxWithTopVertexAt(const Vector3& to)
{
    MeshPtr box = repairtest::makeGridBox(4);
    return repairtest::moveVertex(*box, repairtest::nearestVertex(*box, Vector3(0.5f, 0.5f, 1.0f)), to);
}

MeshPtr cubeWithCrack()
{
    // The top side has a vertex in the middle of its front edge that the
    // front side lacks.
    MeshPtr cube = repairtest::makeCube();
    std::vector<Vector3> v = cube->vertices();
    v.push_back(Vector3(0.5f, 0.0f, 1.0f));
    std::vector<uint32_t> idx(cube->indices().begin(), cube->indices().begin() + 6);
    idx.insert(idx.end(), {4, 8, 6, 8, 7, 6, 8, 5, 7});
    idx.insert(idx.end(), cube->indices().begin() + 12, cube->indices().end());
    return repairtest::makeMesh(v, idx);
}

struct BrokenCase {
    const char* name;
    MeshPtr mesh;
    double intactVolume;
    bool cleanedOnBinding = false;  // duplicates go when the mesh is bound, before any check
};

std::vector<BrokenCase> brokenMeshes()
{
    MeshPtr box = repairtest::makeGridBox(4);
    MeshPtr sphere = repairtest::makeSphere(24, 12, 5.0f);
    const double sphereVolume = repairtest::signedVolume(*sphere);
    return {
        {"sphere missing a quad", repairtest::removeFaces(*sphere, {100, 101}), sphereVolume},
        {"box missing a face", repairtest::removeFaces(*box, {40}), 1.0},
        {"flipped face", repairtest::flipFaces(*box, {5}), 1.0},
        {"scattered flipped faces", repairtest::flipFaces(*sphere, {0, 2, 4, 6, 8, 10}), sphereVolume},
        {"stray triangles",
         repairtest::appendTriangles(*box, {Vector3(5, 5, 5), Vector3(5.1f, 5, 5), Vector3(5, 5.1f, 5),
                                            Vector3(-3, 0, 0), Vector3(-3, 0.05f, 0), Vector3(-3, 0, 0.05f)}),
         1.0},
        {"duplicated face", repairtest::appendFace(*box, box->indices()[21], box->indices()[22], box->indices()[23]),
         1.0, true},
        {"duplicated face, reversed",
         repairtest::appendFace(*box, box->indices()[21], box->indices()[23], box->indices()[22]), 1.0,
         true},
        {"crack", cubeWithCrack(), 1.0},
        {"folded pair", gridBoxWithTopVertexAt(Vector3(0.93f, 0.6f, 1.0f)), 1.0},
        {"vertex pushed through the bottom", gridBoxWithTopVertexAt(Vector3(0.5f, 0.5f, -0.2f)), 1.0},
    };
}

}  // namespace

TEST(AutoRepair, BrokenMeshesBecomeCleanSolids)
{
    for (const BrokenCase& k : brokenMeshes()) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(levelOf(k.mesh) == 0u, k.cleanedOnBinding);
        const Repaired r = repairLikeTheScene(k.mesh);
        EXPECT_FALSE(r.hasErrors);
        EXPECT_EQ(levelOf(r.mesh), 0u);
        EXPECT_TRUE(repairtest::isClosedOriented(*r.mesh));
        EXPECT_NEAR(repairtest::signedVolume(*r.mesh), k.intactVolume, 0.005 * k.intactVolume);
#ifdef BVREPAIR_HAVE_CGAL
        const Solid solid = inspect(*r.mesh);
        EXPECT_TRUE(solid.orientedManifold);
        EXPECT_TRUE(solid.closed);
        EXPECT_FALSE(solid.selfIntersects);
        EXPECT_TRUE(solid.outward);
        EXPECT_NEAR(solid.volume, k.intactVolume, 0.005 * k.intactVolume);
#endif
    }
}

TEST(AutoRepair, AdmeshFindsNothingLeftToFix)
{
    if (std::system("command -v admesh > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "admesh is not installed";
    }
    for (const BrokenCase& k : brokenMeshes()) {
        SCOPED_TRACE(k.name);
        const Repaired r = repairLikeTheScene(k.mesh);
        std::map<std::string, std::string> report = admeshReport(*r.mesh);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report["Number of parts"], "1");
        for (const char* counter : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                                    "Facets reversed", "Backwards edges", "Normals fixed",
                                    "Total disconnected facets"}) {
            EXPECT_EQ(report[counter], "0") << counter;
        }
    }
}

TEST(AutoRepair, CleanMeshComesBackUnchanged)
{
    MeshPtr sphere = repairtest::makeSphere(24, 12, 5.0f);
    const Repaired r = repairLikeTheScene(sphere);
    EXPECT_FALSE(r.hasErrors);
    EXPECT_EQ(r.checks, 1);
    // The write-back renumbers vertices in the order of first use; the
    // triangles themselves, with their winding, stay.
    auto triangles = [](const bvmesh::Mesh& mesh) {
        std::vector<std::array<float, 9>> out;
        for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
            std::array<Vector3, 3> c;
            mesh.getTriangle(f, c[0], c[1], c[2]);
            // Start at the smallest corner so that rotations compare equal.
            std::size_t first = 0;
            for (std::size_t k = 1; k < 3; ++k) {
                if (std::make_tuple(c[k].x, c[k].y, c[k].z) < std::make_tuple(c[first].x, c[first].y, c[first].z)) {
                    first = k;
                }
            }
            std::array<float, 9> t;
            for (std::size_t k = 0; k < 3; ++k) {
                const Vector3& p = c[(first + k) % 3];
                t[3 * k] = p.x;
                t[3 * k + 1] = p.y;
                t[3 * k + 2] = p.z;
            }
            out.push_back(t);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(r.mesh->vertices().size(), sphere->vertices().size());
    EXPECT_EQ(triangles(*r.mesh), triangles(*sphere));
}

TEST(AutoRepairSteps, ProgressPerStage)
{
    struct Case {
        int stage;
        std::vector<int> expected;
    };
    const Case cases[] = {{1, {5, 10, 30, 40, 50, 60, 70, 80}}, {2, {25, 30, 50, 60, 70, 80, 90, 100}}};
    for (const Case& k : cases) {
        bvrepair::RepairModel model;
        ASSERT_TRUE(model.setMeshPtr(repairtest::removeFaces(*repairtest::makeCube(), {2}), true));
        bvmesh::meshCheck_t check;
        ASSERT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
        std::vector<int> seen;
        EXPECT_TRUE(model.repairAuto(
            bvmesh::HOLEFIX_SMALL, 0.0025f, k.stage,
            [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); }, &seen));
        EXPECT_EQ(seen, k.expected);
    }
}

TEST(AutoRepairSteps, HolesOpenedByRemovingIntersectionsAreFilledInTheSameRound)
{
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(gridBoxWithTopVertexAt(Vector3(0.5f, 0.5f, -0.2f)), true));
    bvmesh::meshCheck_t check;
    ASSERT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    ASSERT_EQ(check.errLevel, 2u);
    ASSERT_TRUE(check.holes.empty());  // closed before the repair
    model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
    EXPECT_FALSE(model.checkModel(check, 0, nullptr, nullptr));
    EXPECT_EQ(check.errEdgeNum, 0);
}

TEST(AutoRepairSteps, HolesAmongReversedFacesTurnWithThemInTheSameRound)
{
    // A sphere whose top cap is wound inside out, with a hole inside the cap
    // or on its rim. The fill has to come out wound like the outward faces
    // once the cap is turned, so one round leaves nothing for a second.
    const MeshPtr sphere = repairtest::makeSphere(24, 12);
    const bvmesh::Mesh& s = *sphere;
    std::vector<int> cap;
    for (std::size_t f = 0; f < s.faceCount(); ++f) {
        float z = 0.0f;
        for (int k = 0; k < 3; ++k) {
            z += s.vertices()[s.indices()[3 * f + static_cast<std::size_t>(k)]].z / 3.0f;
        }
        if (z > 0.6f) {
            cap.push_back(static_cast<int>(f));
        }
    }
    auto fanOf = [&s](const Vector3& near) {
        const uint32_t v = repairtest::nearestVertex(s, near);
        std::vector<int> fan;
        for (std::size_t f = 0; f < s.faceCount(); ++f) {
            const auto first = s.indices().begin() + static_cast<std::ptrdiff_t>(3 * f);
            if (std::find(first, first + 3, v) != first + 3) {
                fan.push_back(static_cast<int>(f));
            }
        }
        return fan;
    };
    const std::vector<int> insideFan = fanOf(Vector3(0.43f, 0.25f, 0.87f));  // z 0.87, deep in the cap
    const std::vector<int> rimFan = fanOf(Vector3(0.61f, 0.35f, 0.71f));     // z 0.71, on the cap's rim
    struct Case {
        const char* name;
        std::vector<int> removed;
    };
    const Case cases[] = {{"one face inside the cap", {insideFan.front()}},
                          {"a vertex's fan inside the cap", insideFan},
                          {"a vertex's fan across the cap's rim", rimFan}};
    const double sphereVolume = repairtest::signedVolume(s);
    // Filled and turned by the automatic repair, or by the two single steps
    // one after the other on the same check.
    for (const Case& c : cases) {
        for (const bool steps : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (steps ? ", single steps" : ", automatic"));
            MeshPtr broken = repairtest::removeFaces(*repairtest::flipFaces(s, cap), c.removed);
            bvrepair::RepairModel model;
            ASSERT_TRUE(model.setMeshPtr(broken, true));
            bvmesh::meshCheck_t check;
            ASSERT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
            ASSERT_FALSE(check.antiNormalFaces.empty());
            ASSERT_FALSE(check.holes.empty());
            if (steps) {
                ASSERT_TRUE(model.repairAllHole(bvmesh::HOLEFIX_SMALL, nullptr, nullptr));
                ASSERT_TRUE(model.repairAllAntiNormals(nullptr, nullptr));
            } else {
                model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
            }
            EXPECT_FALSE(model.checkModel(check, 0, nullptr, nullptr));
            EXPECT_TRUE(check.antiNormalFaces.empty());
            ASSERT_TRUE(model.updateRepairMeshData());
            const bvmesh::Mesh& result = *model.getMeshPtr();
            EXPECT_TRUE(repairtest::isClosedOriented(result));
            EXPECT_NEAR(repairtest::signedVolume(result), sphereVolume, 0.02 * sphereVolume);
        }
    }
}

TEST(AutoRepairSteps, FlippingTwiceRestoresTheWinding)
{
    MeshPtr box = repairtest::makeGridBox(2);
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(repairtest::flipFaces(*box, {3}), true));
    bvmesh::meshCheck_t check;
    ASSERT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    ASSERT_EQ(check.antiNormalFaces, std::vector<std::vector<int>>{{3}});
    ASSERT_TRUE(model.repairAllAntiNormals(nullptr, nullptr));
    EXPECT_TRUE(repairtest::isClosedOriented(*model.getMeshPtr()));
    ASSERT_TRUE(model.repairAllAntiNormals(nullptr, nullptr));
    EXPECT_EQ(repairtest::edgeCensus(*model.getMeshPtr()).misoriented, 3);
}

TEST(AutoRepairSteps, SlotWriteBackKeepsRemovedFacesFlagged)
{
    MeshPtr mesh = repairtest::cubeWithStrayTriangle();
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(mesh, true));
    bvmesh::meshCheck_t check;
    ASSERT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    ASSERT_TRUE(model.repairShells(nullptr, nullptr));
    const bvmesh::Mesh& slots = *model.getMeshPtr();
    ASSERT_EQ(slots.faceCount(), 13u);
    for (std::size_t f = 0; f < 13; ++f) {
        EXPECT_EQ(slots.faceFlags()[f].test(bvmesh::FaceBitRemoved), f == 12) << "face " << f;
    }
    ASSERT_TRUE(model.updateRepairMeshData());
    EXPECT_EQ(model.getMeshPtr()->faceCount(), 12u);
    EXPECT_EQ(model.getMeshPtr()->vertices().size(), 8u);
}

TEST(AutoRepairSteps, IntersectionRemovalTakesTheCrossingFan)
{
    // The fan of the pushed vertex crosses the bottom side; the fan faces,
    // with more partners or the larger girth, go, the bottom side stays.
    MeshPtr box = repairtest::makeGridBox(4);
    const uint32_t pushed = repairtest::nearestVertex(*box, Vector3(0.5f, 0.5f, 1.0f));
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(repairtest::moveVertex(*box, pushed, Vector3(0.5f, 0.5f, -0.2f)), true));
    bvmesh::meshCheck_t check;
    ASSERT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    bvrepair::ModelRepairImpl& impl = model.impl();
    EXPECT_TRUE(impl.fixIntersectFace(false, nullptr, nullptr));
    EXPECT_TRUE(impl.m_intersectFaces.empty());
    for (const bvrepair::Face& face : impl.m_repairMesh.m_faces) {
        const bool fan = face.cornerOf(static_cast<int>(pushed)) >= 0;
        EXPECT_EQ(face.isRemoved(), fan) << "face " << face.m_id;
    }
}

// A round after a check in which nothing removed or added a face reuses
// that check's topology, bad edges, shells and holes, open or closed; a
// round in which faces were only removed takes them out of that topology.
// Either must fill, turn and write back exactly what a round that rebuilds
// gives. A changed face always rebuilds, and so does an open mesh whose
// check gave the kept findings of an earlier one.
TEST(AutoRepairSteps, RoundWithNothingChangedReusesTheCheckedTopology)
{
    struct Round {
        bvrepair::RepairModel model;
        bvmesh::meshCheck_t check;
    };
    auto prepare = [](Round& round, const MeshPtr& mesh) {
        ASSERT_TRUE(round.model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*mesh), true));
        round.model.checkModel(round.check, 0, nullptr, nullptr);
        bvrepair::ModelRepairImpl& impl = round.model.impl();
        impl.fixShell(0.0025f, nullptr, nullptr);
        impl.fixStitch(nullptr, nullptr);
        impl.fixIntersectFace(false, nullptr, nullptr);
    };
    auto finish = [](Round& round) {
        bvrepair::ModelRepairImpl& impl = round.model.impl();
        impl.fixAllHole(bvmesh::HOLEFIX_SMALL, nullptr, nullptr);
        impl.fixAllAntiNormals(nullptr, nullptr);
        ASSERT_TRUE(impl.updateMeshData(nullptr, nullptr));
    };
    const MeshPtr sphere = repairtest::makeSphere(24, 12);
    std::vector<int> patch;
    for (int f = 40; f < 70; ++f) {
        patch.push_back(f);
    }
    // A loose triangle over one of the sphere's edges, standing out of it:
    // the edge is crowded until the triangle goes, then joins its two faces.
    const std::vector<uint32_t>& ring = sphere->indices();
    const Vector3 a = sphere->vertices()[ring[3 * 50]];
    const Vector3 b = sphere->vertices()[ring[3 * 50 + 1]];
    const MeshPtr fin = repairtest::appendTriangles(*sphere, {a, b, (a + b) * 1.02f});
    const struct {
        const char* name;
        MeshPtr mesh;
        bool reused;
        bool onlyRemovals;  // faces were only removed since the check
    } cases[] = {
        {"reversed patch on a sphere", repairtest::flipFaces(*sphere, patch), true, false},
        {"one reversed face of a box", repairtest::boxWithFlippedFace(), true, false},
        {"cube missing a side", repairtest::cubeMissingSide(), true, false},
        {"sphere with a hole", repairtest::removeFaces(*sphere, {5, 6, 30}), true, false},
        // The check's topology with the removed faces taken out.
        {"stray triangles", repairtest::boxWithStrayTriangles(), false, true},
        {"fan through the far side", repairtest::boxWithPushedVertex(), false, true},
        {"stray triangle and a hole", repairtest::removeFaces(*repairtest::cubeWithStrayTriangle(), {2}), false, true},
        {"fin over a sphere's edge", fin, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Round reused;
        Round rebuilt;
        prepare(reused, c.mesh);
        prepare(rebuilt, c.mesh);
        std::vector<unsigned> gone;
        EXPECT_EQ(reused.model.impl().onlyRemovalsSinceCheck(gone) && !gone.empty(), c.onlyRemovals);
        EXPECT_EQ(reused.model.impl().refreshTopologyForFill(), !c.reused);
        bvrepair::ModelRepairImpl& ref = rebuilt.model.impl();
        ref.m_repairMesh.createTopology();
        ref.checkErrEdge();
        ref.setReusesCheckWork(false);
        ref.checkShells();
        ref.checkHoles();
        // The shells after removals, from the check's pairing with the faces
        // beside the removed ones paired anew, are a fresh search's: the
        // same pairing, the same faces in the same walk order, the same
        // measures.
        const bvrepair::ModelRepairImpl& was = reused.model.impl();
        EXPECT_EQ(was.shellSidesAcross(), ref.shellSidesAcross());
        ASSERT_EQ(was.m_shells.size(), ref.m_shells.size());
        for (std::size_t s = 0; s < ref.m_shells.size(); ++s) {
            EXPECT_EQ(was.m_shells[s].faces, ref.m_shells[s].faces) << "shell " << s;
            EXPECT_EQ(std::memcmp(&was.m_shells[s].area, &ref.m_shells[s].area, sizeof(float)), 0) << "shell " << s;
            EXPECT_EQ(std::memcmp(&was.m_shells[s].volume, &ref.m_shells[s].volume, sizeof(float)), 0)
                << "shell " << s;
        }
        finish(reused);
        finish(rebuilt);
        const bvmesh::Mesh& a = *reused.model.getMeshPtr();
        const bvmesh::Mesh& b = *rebuilt.model.getMeshPtr();
        EXPECT_EQ(a.indices(), b.indices());
        EXPECT_EQ(a.shellIds(), b.shellIds());
        EXPECT_EQ(a.getShellsNum(), b.getShellsNum());
        ASSERT_EQ(a.vertices().size(), b.vertices().size());
        EXPECT_TRUE(std::equal(a.vertices().begin(), a.vertices().end(), b.vertices().begin(),
                               [](const Vector3& p, const Vector3& q) { return p == q; }));
        EXPECT_TRUE(repairtest::isClosedOriented(a));
    }

    // Turning one face is a change: the next round rebuilds.
    Round turned;
    prepare(turned, repairtest::boxWithFlippedFace());
    std::vector<int> first{0};
    turned.model.impl().fixAntiNormals(first);
    EXPECT_FALSE(turned.model.impl().topologyUnchangedSinceCheck());
    EXPECT_TRUE(turned.model.impl().refreshTopologyForFill());

    // An open cylinder's loop is too long to fill: its round changes no
    // face, and the next check gives the kept findings. The lists the fill
    // left are not that check's own: the round after it rebuilds them.
    Round idle;
    ASSERT_TRUE(idle.model.setMeshPtr(repairtest::makeOpenCylinder(120, 5.0f, 10.0f), true));
    ASSERT_TRUE(idle.model.checkModel(idle.check, 0, nullptr, nullptr));
    idle.model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
    const std::size_t keptBefore = idle.model.impl().m_checksKept;
    ASSERT_TRUE(idle.model.checkModel(idle.check, 0, nullptr, nullptr));
    EXPECT_EQ(idle.model.impl().m_checksKept, keptBefore + 1);
    EXPECT_TRUE(idle.model.impl().refreshTopologyForFill());
    // The rebuilt lists are again as found: the next refresh keeps them.
    EXPECT_FALSE(idle.model.impl().refreshTopologyForFill());
}

// The scene repairs in rounds; a mesh the repair cannot finish (an open
// loop too long to fill) comes back from a round unchanged, and the later
// rounds give the last check's findings again instead of checking and
// repairing anew. They must be exactly what full checks would find, and
// the written mesh exactly the one full rounds write, at any scale.
TEST(AutoRepair, RoundsThatChangeNothingGiveWhatFullRoundsGive)
{
    struct Outcome {
        bvmesh::meshCheck_t check;
        bool errors = true;
        MeshPtr mesh;
    };
    auto rounds = [](const MeshPtr& source, bool full) {
        Outcome out;
        out.mesh = std::make_shared<bvmesh::Mesh>(*source);
        bvrepair::RepairModel model;
        model.clear();
        EXPECT_TRUE(model.setMeshPtr(out.mesh, true));
        for (int round = 0; round < 4; ++round) {
            if (full) {
                model.impl().forgetKeptCheck();
            }
            out.errors = model.checkModel(out.check, 0, nullptr, nullptr);
            if (!out.errors || round == 3) {
                break;
            }
            model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        }
        EXPECT_TRUE(model.updateRepairMeshData());
        return out;
    };
    auto scaled = [](const MeshPtr& mesh, float factor) {
        auto copy = std::make_shared<bvmesh::Mesh>(*mesh);
        for (Vector3& p : copy->vertices()) {
            p = p * factor;
        }
        copy->generateNormal();
        copy->updateBoundingBox();
        return copy;
    };
    // A sphere with a cap of 120 rim vertices cut off (left open) and two
    // small holes elsewhere (filled in the first round).
    const MeshPtr sphere = repairtest::makeSphere(120, 40, 10.0f);
    std::vector<int> cut;
    for (std::size_t f = 0; f < sphere->faceCount(); ++f) {
        const auto& v = sphere->vertices();
        const auto& idx = sphere->indices();
        const float z = (v[idx[3 * f]].z + v[idx[3 * f + 1]].z + v[idx[3 * f + 2]].z) / 3.0f;
        if (z > 9.0f) {
            cut.push_back(static_cast<int>(f));
        }
    }
    cut.push_back(static_cast<int>(sphere->faceCount() / 2));
    cut.push_back(static_cast<int>(sphere->faceCount() / 2 + 1));
    cut.push_back(static_cast<int>(sphere->faceCount() / 3));
    const MeshPtr cappedSphere = repairtest::removeFaces(*sphere, cut);
    const MeshPtr cylinder = repairtest::makeOpenCylinder(120, 5.0f, 10.0f);
    std::vector<std::pair<std::string, MeshPtr>> cases = {
        {"open cylinder", cylinder},
        {"sphere with an open cap and small holes", cappedSphere},
        {"the same in metres", scaled(cappedSphere, 0.001f)},
        {"cube missing a side (finished in one round)", repairtest::cubeMissingSide()},
    };
    const std::string folder = repairtest::scansFolder();
    if (!folder.empty()) {
        const MeshPtr bunny = bvmesh::MeshLoader::loadMesh(folder + "stanford-bunny.obj", nullptr, nullptr);
        ASSERT_TRUE(bunny && bunny->faceCount() > 0);
        cases.emplace_back("bunny scan (metres)", bunny);
    } else {
        std::printf("the shared scans folder (shared/models beside the source tree) is absent: bunny case left out\n");
    }
    for (const auto& [name, mesh] : cases) {
        SCOPED_TRACE(name);
        const Outcome kept = rounds(mesh, false);
        const Outcome full = rounds(mesh, true);
        EXPECT_EQ(kept.errors, full.errors);
        EXPECT_EQ(kept.check.errLevel, full.check.errLevel);
        EXPECT_EQ(kept.check.errEdgeNum, full.check.errEdgeNum);
        EXPECT_EQ(kept.check.faceNum, full.check.faceNum);
        EXPECT_EQ(kept.check.shells.size(), full.check.shells.size());
        ASSERT_EQ(kept.check.holes.size(), full.check.holes.size());
        for (std::size_t h = 0; h < kept.check.holes.size(); ++h) {
            EXPECT_EQ(kept.check.holes[h].points.size(), full.check.holes[h].points.size());
            EXPECT_EQ(kept.check.holes[h].type, full.check.holes[h].type);
        }
        EXPECT_EQ(kept.check.antiNormalFaces.size(), full.check.antiNormalFaces.size());
        EXPECT_EQ(kept.check.overlapFaces, full.check.overlapFaces);
        EXPECT_EQ(kept.mesh->indices(), full.mesh->indices());
        EXPECT_EQ(kept.mesh->shellIds(), full.mesh->shellIds());
        ASSERT_EQ(kept.mesh->vertices().size(), full.mesh->vertices().size());
        EXPECT_TRUE(std::equal(kept.mesh->vertices().begin(), kept.mesh->vertices().end(),
                               full.mesh->vertices().begin(),
                               [](const Vector3& p, const Vector3& q) { return p == q; }));
    }
}

// The write-back judges the result against the faces as bound by the open
// and crowded edges the last check counted and the weld paired: the counts
// must be those of pairing the edges of the written result, and of the
// faces as bound and welded, afresh. The weld's stand for the faces as
// bound unless it collapsed a face or a face was flagged removed.
TEST(AutoRepair, WriteBackCountsTheEdgesAsPairingThemAfresh)
{
    struct Case {
        std::string name;
        MeshPtr mesh;
        bool boundCounted;  // the weld's pairing counts the faces as bound
    };
    // A face two of whose corners are distinct vertices at one position.
    MeshPtr collapsed = repairtest::cubeMissingSide();
    {
        std::vector<Vector3> v = collapsed->vertices();
        std::vector<uint32_t> idx = collapsed->indices();
        v.push_back(v[0]);
        idx.insert(idx.end(), {0, static_cast<uint32_t>(v.size() - 1), 1});
        collapsed = repairtest::makeMesh(v, idx);
    }
    MeshPtr flagged = std::make_shared<bvmesh::Mesh>(*repairtest::cubeMissingSide());
    flagged->initFacesFlags();
    flagged->setFaceBitFlag(3, bvmesh::FaceBitRemoved, true);
    std::vector<Case> cases = {
        {"cube missing a side", repairtest::cubeMissingSide(), true},
        {"open cylinder", repairtest::makeOpenCylinder(120, 5.0f, 10.0f), true},
        {"fan through the far side", repairtest::boxWithPushedVertex(), true},
        {"stray triangles", repairtest::boxWithStrayTriangles(), true},
        {"duplicated face", repairtest::boxWithDuplicatedFace(false), true},
        {"face collapsed by the weld", collapsed, false},
        {"face flagged removed", flagged, false},
    };
    const std::string folder = repairtest::scansFolder();
    if (!folder.empty()) {
        cases.push_back({"bunny scan", bvmesh::MeshLoader::loadMesh(folder + "stanford-bunny.obj", nullptr, nullptr), true});
    } else {
        std::printf("the shared scans folder (shared/models beside the source tree) is absent: bunny case left out\n");
    }
    auto pairedCounts = [](const std::vector<uint32_t>& indices, std::size_t vertices) {
        const bvmesh::MeshEdges edges = bvmesh::pairEdges(indices, vertices);
        return std::make_pair(edges.openEdges(), edges.crowdedEdges());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.mesh && c.mesh->faceCount() > 0);
        auto mesh = std::make_shared<bvmesh::Mesh>(*c.mesh);
        bvrepair::RepairModel model;
        ASSERT_TRUE(model.setMeshPtr(mesh, true));
        bvrepair::ModelRepairImpl& impl = model.impl();
        bvmesh::meshCheck_t check;
        model.checkModel(check, 0, nullptr, nullptr);
        const bvrepair::RepairMesh::BoundEdges& bound = impl.m_repairMesh.boundEdges();
        EXPECT_EQ(bound.valid, c.boundCounted);
        if (bound.valid) {
            std::vector<uint32_t> welded;
            for (uint32_t v : c.mesh->indices()) {
                welded.push_back(impl.m_repairMesh.weldedIds()[v]);
            }
            EXPECT_EQ(std::make_pair(bound.open, bound.crowded), pairedCounts(welded, c.mesh->vertices().size()));
        }
        for (int round = 0; round < 3 && check.errLevel != 0; ++round) {
            model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
            model.checkModel(check, 0, nullptr, nullptr);
        }
        ASSERT_TRUE(impl.m_checkedEdges.valid);
        ASSERT_TRUE(impl.topologyUnchangedSinceCheck());
        const auto counted = std::make_pair(impl.m_checkedEdges.open, impl.m_checkedEdges.crowded);
        ASSERT_TRUE(model.updateRepairMeshData());
        EXPECT_EQ(counted, pairedCounts(mesh->indices(), mesh->vertices().size()));
    }
}
