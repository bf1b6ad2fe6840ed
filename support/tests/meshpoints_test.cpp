// Contact points on triangle meshes: overhang vertices and edges, face
// regions and their candidates, the greedy selection and its border nudge,
// and the spanning-tree choice among equally low candidates.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "bvmesh/Math.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Simple3DObject.h"
#include "support/MSTree.h"
#include "support/MachinedParts.h"
#include "support/SupportPt.h"

using bvmesh::Matrix4;
using bvmesh::Vector3;
using support::FaceRegion;
using support::HEdge;
using support::MSTree;
using support::SamplePtInfo;
using support::SupportParam;
using support::SupportPath;
using support::SupportPt;
using support::TMesh;

namespace {

// A triangle soup with outward normals taken from each face's winding; faces
// are wound so that their normal points along a hint direction.
struct Soup {
    std::vector<Vector3> v;
    std::vector<uint32_t> f;
    std::vector<Vector3> n;

    uint32_t add(const Vector3& p)
    {
        v.push_back(p);
        return static_cast<uint32_t>(v.size() - 1);
    }
    void tri(uint32_t a, uint32_t b, uint32_t c, const Vector3& hint)
    {
        Vector3 nn = (v[b] - v[a]).crossProduct(v[c] - v[a]);
        if (nn.dotProduct(hint) < 0.0f) {
            std::swap(b, c);
            nn = -nn;
        }
        nn.normalise();
        f.insert(f.end(), {a, b, c});
        n.push_back(nn);
    }
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const Vector3& hint)
    {
        tri(a, b, c, hint);
        tri(a, c, d, hint);
    }
    void append(const Soup& o)
    {
        const uint32_t base = static_cast<uint32_t>(v.size());
        v.insert(v.end(), o.v.begin(), o.v.end());
        for (uint32_t i : o.f)
            f.push_back(i + base);
        n.insert(n.end(), o.n.begin(), o.n.end());
    }
};

Soup box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    Soup s;
    uint32_t c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = s.add({(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0});
    s.quad(c[0], c[1], c[3], c[2], {0, 0, -1});
    s.quad(c[4], c[5], c[7], c[6], {0, 0, 1});
    s.quad(c[0], c[1], c[5], c[4], {0, -1, 0});
    s.quad(c[2], c[3], c[7], c[6], {0, 1, 0});
    s.quad(c[0], c[2], c[6], c[4], {-1, 0, 0});
    s.quad(c[1], c[3], c[7], c[5], {1, 0, 0});
    return s;
}

// A cone standing on its tip: side normals at z = −0.316.
Soup tipCone(float x, float y, float z, int segments = 8)
{
    Soup s;
    const uint32_t tip = s.add({x, y, z});
    const uint32_t top = s.add({x, y, z + 3.0f});
    std::vector<uint32_t> ring;
    for (int i = 0; i < segments; ++i) {
        const float a = bvmesh::Math::twoPi * static_cast<float>(i) / static_cast<float>(segments);
        ring.push_back(s.add({x + std::cos(a), y + std::sin(a), z + 3.0f}));
    }
    for (int i = 0; i < segments; ++i) {
        const float a = bvmesh::Math::twoPi * (static_cast<float>(i) + 0.5f) / static_cast<float>(segments);
        const uint32_t r0 = ring[static_cast<size_t>(i)], r1 = ring[static_cast<size_t>((i + 1) % segments)];
        s.tri(tip, r0, r1, {std::cos(a), std::sin(a), -0.3f});
        s.tri(top, r0, r1, {0, 0, 1});
    }
    return s;
}

// A downward knife edge along x from (0, 0, z) to (length, 0, z) between two
// steep sides (normal z −0.316).
Soup ridge(float length, float z)
{
    Soup s;
    const uint32_t b0 = s.add({0, 0, z}), b1 = s.add({length, 0, z});
    const uint32_t l0 = s.add({0, -1, z + 3}), l1 = s.add({length, -1, z + 3});
    const uint32_t r0 = s.add({0, 1, z + 3}), r1 = s.add({length, 1, z + 3});
    s.quad(b0, b1, l1, l0, {0, -1, -0.3f});
    s.quad(b0, b1, r1, r0, {0, 1, -0.3f});
    s.quad(l0, l1, r1, r0, {0, 0, 1});
    s.tri(b0, l0, r0, {-1, 0, 0});
    s.tri(b1, l1, r1, {1, 0, 0});
    return s;
}

// A solid whose bottom is a closed knife-edge square of side 3 (XY length
// 12) at height z, vertex 0 at (0, 0, z).
Soup edgeLoop(float z)
{
    Soup s;
    const float lo[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    const float hi[4][2] = {{-2, -2}, {5, -2}, {5, 5}, {-2, 5}};
    uint32_t L[4], T[4];
    for (int i = 0; i < 4; ++i)
        L[i] = s.add({lo[i][0], lo[i][1], z});
    for (int i = 0; i < 4; ++i)
        T[i] = s.add({hi[i][0], hi[i][1], z + 6});
    const uint32_t apex = s.add({1.5f, 1.5f, z + 4.5f});
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const Vector3 mid((lo[i][0] + lo[j][0]) / 2 - 1.5f, (lo[i][1] + lo[j][1]) / 2 - 1.5f, 0.0f);
        s.quad(L[i], L[j], T[j], T[i], Vector3(mid.x, mid.y, -0.3f));
        s.tri(L[i], L[j], apex, Vector3(-mid.x, -mid.y, -0.3f));
    }
    s.quad(T[0], T[1], T[2], T[3], {0, 0, 1});
    return s;
}

// An open sheet winding 1.25 turns upwards, 5 mm per turn, facing down: a
// quarter of it lies 5 mm above its own beginning.
Soup helicoid(float z)
{
    Soup s;
    const int steps = 45;
    std::vector<uint32_t> inner, outer;
    for (int k = 0; k <= steps; ++k) {
        const float a = 2.5f * bvmesh::Math::pi * static_cast<float>(k) / steps;
        const float h = z + 5.0f * a / bvmesh::Math::twoPi;
        inner.push_back(s.add({2 * std::cos(a), 2 * std::sin(a), h}));
        outer.push_back(s.add({6 * std::cos(a), 6 * std::sin(a), h}));
    }
    for (int k = 0; k < steps; ++k)
        s.quad(inner[static_cast<size_t>(k)], outer[static_cast<size_t>(k)], outer[static_cast<size_t>(k + 1)],
               inner[static_cast<size_t>(k + 1)], {0, 0, -1});
    return s;
}

SupportParam params(float spacing = 2.0f, float tip = 0.4f)
{
    SupportParam p;
    p.spacing = spacing;
    p.layerHeight = 0.1f;
    p.overhangAngle = 45.0f;
    p.structureParam.tipDiameter = tip;
    return p;
}

const int kModel0 = 0;

// The analysis mesh keeps a pointer to its parameters: they live beside it.
struct Analysis {
    SupportParam param;
    TMesh mesh;
    Analysis(const Soup& s, const SupportParam& p, const Matrix4& m = Matrix4::identity)
        : param(p), mesh(s.v, s.f, s.n, m, kModel0, param)
    {
        mesh.buildTopology();
        mesh.findOverhang();
    }
};

std::vector<SupportPath> runAll(const Soup& s, const SupportParam& p, const Matrix4& m = Matrix4::identity)
{
    TMesh mesh(s.v, s.f, s.n, m, kModel0, p);
    std::vector<SupportPath> paths;
    mesh.sample(paths);
    return paths;
}

double pathX(const SupportPath& p) { return static_cast<double>(p.points[0].pt.X) / 10000.0; }
double pathY(const SupportPath& p) { return static_cast<double>(p.points[0].pt.Y) / 10000.0; }

std::vector<double> sortedX(const std::vector<SupportPath>& paths)
{
    std::vector<double> xs;
    for (const auto& p : paths)
        xs.push_back(pathX(p));
    std::sort(xs.begin(), xs.end());
    return xs;
}

Matrix4 lift(float x, float y, float z) { return Matrix4::makeTranslation(Vector3(x, y, z)); }

} // namespace

// ------------------------------------------------------------ overhangs

TEST(MeshOverhang, CubeOnPlatformHasNoContactAndLiftedCubeOnlyFaces)
{
    const Soup cube = box(0, 0, 0, 4, 4, 4);
    EXPECT_TRUE(runAll(cube, params()).empty());

    Analysis lifted(cube, params(), lift(0, 0, 5));
    EXPECT_EQ(lifted.mesh.m_overhangFaces, (std::vector<int32_t>{0, 1}));
    // Only a face on the platform itself is left out: half a millimetre up
    // it needs supports.
    Analysis low(cube, params(), lift(0, 0, 0.5f));
    EXPECT_EQ(low.mesh.m_overhangFaces, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(lifted.mesh.m_overhangPolylines.empty());
    EXPECT_TRUE(lifted.mesh.m_overhangVertices.empty());
}

TEST(MeshOverhang, ConeTipGivesOneDownwardContact)
{
    const auto paths = runAll(tipCone(1, 2, 5), params());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].points[0].pt, ClipperLib::IntPoint(10000, 20000));
    EXPECT_EQ(paths[0].points[0].z, 50);
    EXPECT_EQ(paths[0].normal, Vector3::negativeUnitZ);
    EXPECT_EQ(paths[0].id, 0);
    EXPECT_TRUE(paths[0].topTip);
}

TEST(MeshOverhang, NearbyTipsKeepTheLowerFirst)
{
    struct Case {
        float dx, dz;
        std::vector<double> xs; // contacts in list order
    };
    const Case cases[] = {
        {1.5f, 0.25f, {0.0}},        // 1.52 mm apart: the lower only
        {2.0f, 0.0f, {0.0, 2.0}},    // exactly 2 mm: both, equal heights by vertex order
        {3.0f, -0.5f, {3.0, 0.0}},   // the lower one comes first
    };
    for (const Case& c : cases) {
        Soup s = tipCone(0, 0, 5);
        s.append(tipCone(c.dx, 0, 5 + c.dz));
        const auto paths = runAll(s, params());
        ASSERT_EQ(paths.size(), c.xs.size()) << c.dx;
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_DOUBLE_EQ(pathX(paths[i]), c.xs[i]) << c.dx;
    }
}

TEST(MeshOverhang, TipBarelyBelowANeighbourIsNoTip)
{
    Soup s = tipCone(0, 0, 5);
    s.v[2].z = 5.00005f; // a ring vertex right beside the tip
    s.v[2].x = 0.01f;
    Analysis a(s, params());
    EXPECT_TRUE(a.mesh.m_overhangVertices.empty());
}

TEST(MeshOverhang, RidgeSamplesAreCentredFromEitherEnd)
{
    const std::vector<double> expected{1, 3, 5, 7, 9};
    EXPECT_EQ(sortedX(runAll(ridge(10, 5), params(2.0f))), expected);
    // Turned end for end: the edge runs the other way, the samples stay.
    Matrix4 turned = lift(10, 0, 0).concatenate(Matrix4(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    const auto paths = runAll(ridge(10, 5), params(2.0f), turned);
    EXPECT_EQ(sortedX(paths), expected);
    for (const auto& p : paths) {
        EXPECT_EQ(p.normal, Vector3::negativeUnitZ);
        EXPECT_EQ(p.points[0].z, 50);
        EXPECT_EQ(p.points[0].pt.Y, 0);
    }
    EXPECT_TRUE(runAll(ridge(0.9f, 5), params(2.0f)).empty());
}

TEST(MeshOverhang, ClosedEdgeLoopStartsAtItsFirstVertex)
{
    Analysis a(edgeLoop(5), params(2.0f));
    ASSERT_EQ(a.mesh.m_overhangPolylines.size(), 1u);
    EXPECT_EQ(a.mesh.m_overhangPolylines[0].front(), a.mesh.m_overhangPolylines[0].back());
    const auto paths = runAll(edgeLoop(5), params(2.0f));
    ASSERT_EQ(paths.size(), 6u);
    EXPECT_EQ(paths[0].points[0].pt, ClipperLib::IntPoint(0, 0));
    for (const auto& p : paths)
        EXPECT_EQ(p.points[0].z, 50);
}

TEST(MeshOverhang, MirroredPlacementMirrorsTheContacts)
{
    Soup s = edgeLoop(5);
    s.append(tipCone(10, 1, 4));
    s.append(ridge(6, 6));
    s.append(box(20, 0, 5, 24, 4, 7));
    const Matrix4 mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    auto key = [](const std::vector<SupportPath>& paths, bool flip) {
        std::multiset<std::tuple<long long, long long, int>> out;
        for (const auto& p : paths)
            out.emplace(flip ? -p.points[0].pt.X : p.points[0].pt.X, p.points[0].pt.Y, p.points[0].z);
        return out;
    };
    Analysis plain(s, params()), mirrored(s, params(), mirror);
    EXPECT_EQ(plain.mesh.m_overhangFaces, mirrored.mesh.m_overhangFaces);
    EXPECT_GT(mirrored.mesh.volume(), 0.0f);
    std::vector<SupportPath> a, b;
    plain.mesh.addOverhangVertices(a);
    plain.mesh.sampleOverhangEdges(a);
    mirrored.mesh.addOverhangVertices(b);
    mirrored.mesh.sampleOverhangEdges(b);
    EXPECT_EQ(a.size(), 1u + 6u + 3u);
    EXPECT_EQ(key(a, false), key(b, true));
}

TEST(MeshOverhang, BottomSupportIgnoresWhatLiesAboveTheBottomBand)
{
    Soup s = tipCone(0, 0, 3);           // lowest vertex z = 3
    s.append(tipCone(10, 0, 6));         // tip above 5
    s.append(ridge(10, 7));              // edge above 5
    s.append(box(20, 0, 6, 24, 4, 8));   // faces above 5
    s.append(box(30, 0, 4.5f, 34, 4, 8)); // bottom inside the band
    SupportParam p = params();
    p.bottomSupport = true;
    p.bottomThickness = 2.0f;
    Analysis a(s, p);
    ASSERT_EQ(a.mesh.m_overhangVertices.size(), 1u);
    EXPECT_EQ(a.mesh.m_overhangVertices[0], 0);
    for (int32_t f : a.mesh.m_overhangFaces)
        EXPECT_LE(a.mesh.m_vertices[a.mesh.m_faces[3 * f]].z, 5.0f);
    EXPECT_FALSE(a.mesh.m_overhangFaces.empty());
    for (const auto& path : runAll(s, p))
        EXPECT_LE(path.points[0].z, 50);
    p.bottomSupport = false;
    Analysis all(s, p);
    EXPECT_EQ(all.mesh.m_overhangVertices.size(), 2u);
}

TEST(MeshOverhang, UnusedVertexIsNoTip)
{
    Soup s = tipCone(0, 0, 5);
    s.add({20, 20, 1}); // lowest point of the mesh, used by no face
    Analysis a(s, params());
    EXPECT_EQ(a.mesh.m_overhangVertices, (std::vector<int32_t>{0}));
}

TEST(MeshOverhang, SpacingOfZeroOrLessPlacesNothing)
{
    Soup s = box(0, 0, 5, 10, 10, 7);
    s.append(tipCone(20, 0, 5));
    s.append(ridge(10, 5));
    for (float spacing : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(runAll(s, params(spacing)).empty()) << spacing;
    // A singular placement puts the vertices nowhere: nothing, and no endless grid walk.
    const Matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(runAll(s, params(), zero).empty());
}

// --------------------------------------------------------------- driver

namespace {

struct Reports {
    std::vector<int> values;
    static void record(int percent, void* user) { static_cast<Reports*>(user)->values.push_back(percent); }
};

support::MeshInfoAABB model(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix4& m)
{
    support::MeshInfoAABB info;
    info.mesh = mesh;
    info.matrix = m;
    return info;
}

std::shared_ptr<bvmesh::Mesh> toMesh(const Soup& s)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("soup");
    mesh->vertices() = s.v;
    mesh->indices() = s.f;
    mesh->normals() = s.n;
    return mesh;
}

} // namespace

TEST(MeshPointDriver, ProgressBoundsAndReports)
{
    const std::vector<support::MeshInfoAABB> models{
        model(bvmesh::Simple3DObject::makeSphere(2, 10, 6), lift(0, 0, 5)),  // 100 faces
        model(bvmesh::Simple3DObject::makeSphere(2, 10, 16), lift(9, 0, 5)), // 300 faces
    };
    ASSERT_EQ(models[0].mesh->indices().size(), 300u);
    ASSERT_EQ(models[1].mesh->indices().size(), 900u);
    const SupportParam p = params();
    std::vector<SupportPath> paths;
    SupportPt driver(models, p, paths);
    Reports reports;
    driver.setProgressCallback(&Reports::record, &reports, 11, 84);
    std::vector<int> bounds;
    driver.calcProgressRange(bounds);
    EXPECT_EQ(bounds, (std::vector<int>{11, 29, 84}));
    driver.generate();
    ASSERT_GE(reports.values.size(), 4u);
    // "One above the start" (12) comes before the first fraction of the
    // 18-point share (11.18): the bar holds at 12 rather than going back.
    EXPECT_EQ(std::vector<int>(reports.values.begin(), reports.values.begin() + 4), (std::vector<int>{12, 12, 13, 14}));
    for (int v : reports.values) {
        EXPECT_GE(v, 11);
        EXPECT_LE(v, 84);
    }
    // Ids are the models' list positions.
    std::set<int> ids;
    for (const auto& path : paths)
        ids.insert(path.id);
    EXPECT_EQ(ids, (std::set<int>{0, 1}));
    EXPECT_EQ(paths.front().id, 0);
    EXPECT_EQ(paths.back().id, 1);

    // Meshes without faces: bounds stay inside the range.
    const std::vector<support::MeshInfoAABB> empty{model(std::make_shared<bvmesh::Mesh>(), Matrix4::identity),
                                                   model(std::make_shared<bvmesh::Mesh>(), Matrix4::identity)};
    SupportPt none(empty, p, paths);
    none.setProgressCallback(&Reports::record, &reports, 11, 84);
    none.calcProgressRange(bounds);
    ASSERT_EQ(bounds.size(), 3u);
    EXPECT_EQ(bounds.front(), 11);
    EXPECT_EQ(bounds.back(), 84);
    EXPECT_TRUE(std::is_sorted(bounds.begin(), bounds.end()));
}

// ------------------------------------------------------------ topology

// The faces around each vertex come in turn where they close a fan, each
// face edge knows the face across it, and a vertex's ring counts the distinct
// vertices it shares a face with, also where a face names a vertex twice.
TEST(MeshTopology, FansNeighboursAndRings)
{
    Soup cone = tipCone(0, 0, 5, 7);
    Soup folded = tipCone(0, 0, 5, 5);
    folded.f.insert(folded.f.end(), {0, 0, 2}); // the tip named twice
    folded.n.push_back({0, 0, -1});
    folded.f.insert(folded.f.end(), {3, 4, 3});
    folded.n.push_back({0, 0, -1});
    const struct {
        const char* name;
        const Soup* soup;
        bool closed;
    } cases[] = {{"closed cone", &cone, true}, {"cone with faces naming a vertex twice", &folded, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Soup& s = *c.soup;
        Analysis a(s, params());
        const TMesh& m = a.mesh;
        const std::size_t faces = s.f.size() / 3;
        for (uint32_t v = 0; v < s.v.size(); ++v) {
            std::multiset<int32_t> naming;
            std::set<uint32_t> ring;
            for (std::size_t f = 0; f < faces; ++f)
                for (int k = 0; k < 3; ++k)
                    if (s.f[3 * f + k] == v) {
                        naming.insert(static_cast<int32_t>(f));
                        ring.insert(s.f[3 * f + (k + 1) % 3]);
                        ring.insert(s.f[3 * f + (k + 2) % 3]);
                    }
            EXPECT_EQ(m.ringSize(static_cast<int32_t>(v)), static_cast<int32_t>(ring.size())) << v;
            const auto list = m.m_vertexFaces[v];
            const std::set<int32_t> listed(list.begin(), list.end());
            EXPECT_EQ(listed, std::set<int32_t>(naming.begin(), naming.end())) << v;
            if (!c.closed)
                continue;
            // Consecutive faces of a closed fan share an edge through v.
            EXPECT_EQ(list.size(), naming.size()) << v;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const int32_t f = list.begin()[i];
                const int32_t g = list.begin()[(i + 1) % list.size()];
                int shared = 0;
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j)
                        shared += s.f[3 * f + k] == s.f[3 * g + j] ? 1 : 0;
                EXPECT_EQ(shared, 2) << v << ": faces " << f << " and " << g;
            }
        }
        if (!c.closed)
            continue;
        for (std::size_t f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                const int32_t g = m.m_faceNeighbors[f][static_cast<std::size_t>(k)];
                ASSERT_GE(g, 0) << f << " edge " << k;
                int back = 0;
                for (int j = 0; j < 3; ++j)
                    back += m.m_faceNeighbors[static_cast<std::size_t>(g)][static_cast<std::size_t>(j)] ==
                                    static_cast<int32_t>(f)
                                ? 1
                                : 0;
                EXPECT_EQ(back, 1) << f << " edge " << k;
            }
    }
}

// ------------------------------------------------------ spanning trees

TEST(SampleGrouping, SmallestGroupCentre)
{
    struct Case {
        std::vector<float> xs;
        float expected; // NaN: no group
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.0f, 0.2f, 0.4f}, 0.2f},
        {{0.0f, 0.3f, 2.0f}, 0.3f},
        {{0.0f, 1.0f}, none},
        {{0.0f, 0.3f, 1.0f, 1.3f, 1.6f}, 0.3f},
        {{5.0f}, 5.0f},
        // Two groups of two: the one whose cut end comes first in the list.
        {{0.0f, 0.3f, 5.0f, 5.3f}, 0.3f},
        {{5.0f, 5.3f, 0.0f, 0.3f}, 5.0f},
    };
    for (const Case& c : cases) {
        std::vector<SamplePtInfo> pts;
        for (float x : c.xs)
            pts.push_back({Vector3(x, 0.0f, 1.0f), 0, false});
        std::vector<SamplePtInfo*> ptrs;
        for (auto& p : pts)
            ptrs.push_back(&p);
        MSTree tree(ptrs);
        SamplePtInfo* out = nullptr;
        tree.minGroupCenter(0.20000002f, out);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr) << c.xs.size();
            EXPECT_FLOAT_EQ(out->pt.x, c.expected) << c.xs.size();
        }
    }
}

TEST(SampleGrouping, PointOnTheRootStaysOutOfTheTree)
{
    std::vector<SamplePtInfo> pts{{Vector3(0, 0, 0), 0, false}, {Vector3(0.2f, 0, 0), 1, false},
                                  {Vector3(0, 0, 0), 2, false}};
    std::vector<SamplePtInfo*> ptrs{&pts[0], &pts[1], &pts[2]};
    MSTree tree(ptrs);
    EXPECT_EQ(tree.uniqueEdges().size(), 1u);
    EXPECT_TRUE(tree.adjacentNodes(&pts[2]).empty());
    SamplePtInfo* out = nullptr;
    tree.minGroupCenter(0.20000002f, out);
    ASSERT_NE(out, nullptr); // no cut: all three form the group, centroid (0.067, 0)
    EXPECT_EQ(out, &pts[0]);
}

// --------------------------------------------------------- face regions

TEST(FaceRegions, VertexContactJoinsAndNeedleFilter)
{
    Soup s;
    // Two downward triangles touching at one vertex, and a third one joined
    // to the second only through a steep face.
    const uint32_t a = s.add({0, 0, 5}), b = s.add({2, 0, 5}), c = s.add({1, 2, 5});
    const uint32_t d = s.add({4, 0, 5}), e = s.add({3, 2, 5});
    s.tri(a, b, c, {0, 0, -1});
    s.tri(b, d, e, {0, 0, -1});
    const uint32_t g = s.add({10, 0, 5}), h = s.add({12, 0, 5}), i = s.add({11, 2, 5});
    const uint32_t j = s.add({11, 2, 9}), k = s.add({13, 2, 9}), l = s.add({12, 4, 9});
    s.tri(g, h, i, {0, 0, -1});
    s.tri(h, i, j, {1, 0.5f, 0}); // steep
    s.tri(i, j, k, {0, 1, 0});    // steep
    s.tri(j, k, l, {0, 0, -1});
    Analysis an(s, params());
    std::vector<FaceRegion> regions;
    an.mesh.splitFaceRegions(regions);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0], (FaceRegion{0, 1}));
    EXPECT_EQ(regions[1], (FaceRegion{2}));
    EXPECT_EQ(regions[2], (FaceRegion{5}));

    struct Case {
        float side, height;
        bool kept;
    };
    // Area 0.0005 mm² each: D²/A = 2000 drops, 20 keeps; below 0.0001 always drops.
    const Case cases[] = {{1.0f, 0.001f, false}, {0.1f, 0.01f, true}, {0.01f, 0.01f, false}};
    for (const Case& cs : cases) {
        Soup n;
        n.tri(n.add({0, 0, 5}), n.add({cs.side, 0, 5}), n.add({cs.side / 2, cs.height, 5}), {0, 0, -1});
        Analysis na(n, params());
        FaceRegion r{0};
        na.mesh.removeSlenderRegion(r);
        EXPECT_EQ(!r.empty(), cs.kept) << cs.side;
    }
}

TEST(FaceRegions, CandidatesOfSmallFacesAndBusyVertices)
{
    // A face smaller than the lattice gets its centroid, even above the
    // bottom band.
    Soup small;
    small.tri(small.add({0, 0, 5}), small.add({0.1f, 0, 5}), small.add({0, 0.1f, 5}), {0, 0, -1});
    small.append(tipCone(10, 0, 1));
    SupportParam p = params();
    p.bottomSupport = true;
    p.bottomThickness = 1.0f;
    Analysis a(small, p);
    a.mesh.sampleFaceRegion(FaceRegion{0});
    ASSERT_EQ(a.mesh.m_samples.size(), 1u);
    const Vector3 c = a.mesh.m_samples.begin()->second.pt;
    EXPECT_NEAR(c.x, 0.1f / 3, 1e-6);
    EXPECT_NEAR(c.y, 0.1f / 3, 1e-6);
    EXPECT_FLOAT_EQ(c.z, 5.0f);

    // A downward fan of 16 faces: its centre is one candidate, once.
    Soup fan;
    const uint32_t centre = fan.add({0, 0, 5});
    std::vector<uint32_t> rim;
    for (int i = 0; i < 16; ++i) {
        const float ang = bvmesh::Math::twoPi * static_cast<float>(i) / 16.0f;
        rim.push_back(fan.add({2 * std::cos(ang), 2 * std::sin(ang), 5.5f}));
    }
    for (int i = 0; i < 16; ++i)
        fan.tri(centre, rim[static_cast<size_t>(i)], rim[static_cast<size_t>((i + 1) % 16)], {0, 0, -1});
    Analysis f(fan, params());
    std::vector<FaceRegion> regions;
    f.mesh.splitFaceRegions(regions);
    ASSERT_EQ(regions.size(), 1u);
    f.mesh.sampleFaceRegion(regions[0]);
    int atCentre = 0;
    int face = -1;
    for (const auto& entry : f.mesh.m_samples) {
        if (entry.second.pt == fan.v[centre]) {
            ++atCentre;
            face = entry.second.index;
        }
    }
    EXPECT_EQ(atCentre, 1);
    EXPECT_EQ(face, 0);
    // Candidates lie on their faces, strictly inside the fan.
    for (const auto& entry : f.mesh.m_samples) {
        const Vector3& q = entry.second.pt;
        EXPECT_LE(std::hypot(q.x, q.y), 2.0f);
        EXPECT_NEAR(q.z, 5.0f + 0.25f * std::hypot(q.x, q.y), 0.05f);
    }
}

TEST(FaceRegions, BorderOfAClosedFanIsItsRim)
{
    Soup fan;
    const uint32_t centre = fan.add({0, 0, 5});
    std::vector<uint32_t> rim;
    for (int i = 0; i < 6; ++i) {
        const float ang = bvmesh::Math::twoPi * static_cast<float>(i) / 6.0f;
        rim.push_back(fan.add({std::cos(ang), std::sin(ang), 5.2f}));
    }
    for (int i = 0; i < 6; ++i)
        fan.tri(centre, rim[static_cast<size_t>(i)], rim[static_cast<size_t>((i + 1) % 6)], {0, 0, -1});
    Analysis a(fan, params());
    std::vector<HEdge> border;
    a.mesh.findBorderEdges(FaceRegion{0, 1, 2, 3, 4, 5}, border);
    ASSERT_EQ(border.size(), 6u);
    for (const HEdge& e : border) {
        EXPECT_NE(e.from, 0);
        EXPECT_NE(e.to, 0);
        EXPECT_FALSE(e.flipped);
        // Runs in its face's winding.
        const uint32_t* f = &a.mesh.m_faces[3 * e.face];
        bool inWinding = false;
        for (int k = 0; k < 3; ++k)
            inWinding = inWinding || (static_cast<int32_t>(f[k]) == e.from &&
                                      static_cast<int32_t>(f[(k + 1) % 3]) == e.to);
        EXPECT_TRUE(inWinding);
    }
}

// ------------------------------------------------------------ selection

namespace {

struct Selection {
    std::vector<Vector3> candidates;
    std::vector<SupportPath> paths;
};

// Fills the first region's candidates and selects on it.
Selection selectFirstRegion(const Soup& s, const SupportParam& p)
{
    Analysis a(s, p);
    std::vector<FaceRegion> regions;
    a.mesh.splitFaceRegions(regions);
    Selection out;
    if (regions.empty())
        return out;
    a.mesh.sampleFaceRegion(regions[0]);
    for (const auto& e : a.mesh.m_samples)
        out.candidates.push_back(e.second.pt);
    a.mesh.selectSamplePtDirectly(regions[0], out.paths);
    EXPECT_TRUE(a.mesh.m_samples.empty());
    return out;
}

double xyDist(const SupportPath& p, const Vector3& q)
{
    return std::hypot(pathX(p) - q.x, pathY(p) - q.y);
}

} // namespace

TEST(SampleSelection, PicksCoverTheSlabAndKeepTheirSpacing)
{
    // Tip diameter 0: no nudge, so the contacts are the picks' own places.
    const SupportParam p = params(3.0f, 0.0f);
    const Selection sel = selectFirstRegion(box(0, 0, 5, 10, 10, 7), p);
    ASSERT_GT(sel.candidates.size(), 2000u);
    ASSERT_GE(sel.paths.size(), 9u);
    for (const Vector3& c : sel.candidates) {
        double best = 1e9;
        for (const auto& path : sel.paths)
            best = std::min(best, xyDist(path, c));
        EXPECT_LT(best, 3.0 + 1e-4);
    }
    for (size_t i = 0; i < sel.paths.size(); ++i) {
        EXPECT_EQ(sel.paths[i].normal, Vector3::negativeUnitZ);
        EXPECT_EQ(sel.paths[i].points[0].z, 50);
        for (size_t j = i + 1; j < sel.paths.size(); ++j)
            EXPECT_GE(std::hypot(pathX(sel.paths[i]) - pathX(sel.paths[j]), pathY(sel.paths[i]) - pathY(sel.paths[j])),
                      3.0 - 1e-4);
    }
}

TEST(SampleSelection, FoldedSurfaceGetsPointsOnBothLevels)
{
    const Soup sheet = helicoid(5);
    Analysis a(sheet, params(2.0f));
    std::vector<FaceRegion> regions;
    a.mesh.splitFaceRegions(regions);
    ASSERT_EQ(regions.size(), 1u);
    a.mesh.sampleFaceRegion(regions[0]);
    // Above the overlap one step takes one candidate per level, lower first.
    const float ang = bvmesh::Math::pi / 4;
    std::vector<SamplePtInfo*> chosen;
    a.mesh.sampleDirectly(Vector3(4 * std::cos(ang), 4 * std::sin(ang), 0), chosen);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_NEAR(chosen[1]->pt.z - chosen[0]->pt.z, 5.0f, 0.1f);

    const Selection sel = selectFirstRegion(sheet, params(2.0f));
    int lower = 0, upper = 0;
    for (const auto& path : sel.paths) {
        const double a2 = std::atan2(pathY(path), pathX(path));
        if (a2 > 0.2 && a2 < 1.3) {
            if (path.points[0].z < 80)
                ++lower;
            else
                ++upper;
        }
    }
    EXPECT_GT(lower, 0);
    EXPECT_GT(upper, 0);
}

TEST(SampleSelection, NudgeMovesAPickOffTheBorder)
{
    const Soup slab = box(0, 0, 5, 10, 10, 7);
    Analysis a(slab, params(3.0f, 0.4f));
    FaceRegion region{0, 1};
    std::vector<HEdge> border;
    a.mesh.findBorderEdges(region, border);
    ASSERT_EQ(border.size(), 4u);
    for (int face : {0, 1}) {
        // 0.1 mm inside the edge x = 0 or x = 10, on the face that holds it.
        const Vector3 c = (slab.v[slab.f[3 * face]] + slab.v[slab.f[3 * face + 1]] + slab.v[slab.f[3 * face + 2]]) *
                          (1.0f / 3.0f);
        SamplePtInfo q{Vector3(c.x < 5 ? 0.1f : 9.9f, 5.0f, 5.0f), face, false};
        const Vector3 start = q.pt;
        a.mesh.nudgeFromBorder(q, border, 0.3f);
        EXPECT_NEAR(std::min(q.pt.x, 10.0f - q.pt.x), 0.3f, 1e-4) << face;
        EXPECT_NEAR(q.pt.y, start.y, 1e-4);
        EXPECT_FLOAT_EQ(q.pt.z, 5.0f);
    }
    // On a border vertex: along the bisector, inward.
    SamplePtInfo corner{slab.v[0], 0, false};
    a.mesh.nudgeFromBorder(corner, border, 0.3f);
    // The first pass follows the bisector to 0.21 mm from both edges, the
    // second takes it to 0.3 mm from one of them.
    EXPECT_NEAR(std::min(corner.pt.x, corner.pt.y), 0.3f / std::sqrt(2.0f), 1e-4);
    EXPECT_NEAR(std::max(corner.pt.x, corner.pt.y), 0.3f, 1e-4);

    // A border vertex without an adjoining border edge: the way inward is
    // unknown and the pick stays.
    const std::vector<HEdge> lone{border[0]};
    SamplePtInfo atStart{slab.v[static_cast<size_t>(lone[0].from)], lone[0].face, false};
    const Vector3 before = atStart.pt;
    a.mesh.nudgeFromBorder(atStart, lone, 0.3f);
    EXPECT_EQ(atStart.pt, before);
}

// ------------------------------------------------------------- coverage

namespace {

// Closest distance from p to triangle abc (independent of the library).
double pointTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    auto sub = [](const Vector3& x, const Vector3& y) {
        return std::array<double, 3>{double(x.x) - y.x, double(x.y) - y.y, double(x.z) - y.z};
    };
    auto dot = [](const std::array<double, 3>& x, const std::array<double, 3>& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    const auto ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    // Minimise over a fine barycentric lattice refined near the optimum.
    double best = 1e18;
    double bs = 0, bt = 0;
    auto eval = [&](double s, double t) {
        if (s < 0 || t < 0 || s + t > 1)
            return;
        std::array<double, 3> d{ap[0] - s * ab[0] - t * ac[0], ap[1] - s * ab[1] - t * ac[1],
                                ap[2] - s * ab[2] - t * ac[2]};
        const double v = dot(d, d);
        if (v < best) {
            best = v;
            bs = s;
            bt = t;
        }
    };
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20 - i; ++j)
            eval(i / 20.0, j / 20.0);
    for (double h = 0.05; h > 1e-7; h *= 0.5) {
        const double s0 = bs, t0 = bt;
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j)
                eval(s0 + i * h / 2, t0 + j * h / 2);
    }
    return std::sqrt(best);
}

void checkCoverage(const Soup& s, const Matrix4& m, const SupportParam& p)
{
    TMesh mesh(s.v, s.f, s.n, m, kModel0, p);
    std::vector<SupportPath> paths;
    mesh.sample(paths);
    ASSERT_FALSE(paths.empty());
    const std::vector<Vector3>& v = mesh.m_vertices;
    const double reach = p.spacing + 1.5 * p.structureParam.tipDiameter + 0.2 + 1e-4;
    const double limit = -std::sin(p.overhangAngle * 3.14159265358979 / 180.0);
    std::vector<Vector3> contacts;
    for (const auto& path : paths)
        contacts.emplace_back(float(pathX(path)), float(pathY(path)), float(path.points[0].z * p.layerHeight));
    int checked = 0;
    for (size_t f = 0; f < mesh.m_faceNormals.size(); ++f) {
        const Vector3 &a = v[mesh.m_faces[3 * f]], &b = v[mesh.m_faces[3 * f + 1]], &c = v[mesh.m_faces[3 * f + 2]];
        Vector3 n = (b - a).crossProduct(c - a);
        n.normalise();
        if (n.z > limit || std::max({a.z, b.z, c.z}) < 0.001f)
            continue;
        const double la = std::max({(b - a).length(), (c - a).length(), (c - b).length()});
        const int steps = std::max(1, static_cast<int>(std::ceil(la / 0.2)));
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; j <= steps - i; ++j) {
                const float si = float(i) / steps, tj = float(j) / steps;
                const Vector3 q = a + (b - a) * si + (c - a) * tj;
                double bestXY = 1e9, best3 = 1e9;
                for (const Vector3& ct : contacts) {
                    bestXY = std::min(bestXY, std::hypot(double(ct.x) - q.x, double(ct.y) - q.y));
                    best3 = std::min(best3, double((ct - q).length()));
                }
                ++checked;
                EXPECT_TRUE(bestXY <= reach || best3 <= 2.0 + p.layerHeight)
                    << q.x << " " << q.y << " " << q.z << " xy " << bestXY;
            }
        }
    }
    EXPECT_GT(checked, 100);
    for (const Vector3& ct : contacts) {
        double best = 1e9;
        for (size_t f = 0; f < mesh.m_faceNormals.size(); ++f)
            best = std::min(best, pointTriangle(ct, v[mesh.m_faces[3 * f]], v[mesh.m_faces[3 * f + 1]],
                                                v[mesh.m_faces[3 * f + 2]]));
        EXPECT_LE(best, p.layerHeight / 2 + 1e-3) << ct.x << " " << ct.y << " " << ct.z;
    }
    std::vector<SupportPath> again;
    TMesh second(s.v, s.f, s.n, m, kModel0, p);
    second.sample(again);
    ASSERT_EQ(again.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(again[i].points[0].pt, paths[i].points[0].pt);
        EXPECT_EQ(again[i].points[0].z, paths[i].points[0].z);
        EXPECT_EQ(again[i].normal, paths[i].normal);
    }
}

} // namespace

TEST(MeshPointCoverage, LiftedSphereAndSlab)
{
    auto sphere = bvmesh::Simple3DObject::makeSphere(5, 24, 12);
    Soup s;
    s.v = sphere->vertices();
    for (size_t i = 0; i + 2 < sphere->indices().size(); i += 3) {
        const auto* t = &sphere->indices()[i];
        s.f.insert(s.f.end(), {t[0], t[1], t[2]});
        s.n.push_back((s.v[t[1]] - s.v[t[0]]).crossProduct(s.v[t[2]] - s.v[t[0]]).normalisedCopy());
    }
    checkCoverage(s, lift(0, 0, 10), params(2.0f, 0.4f));
    checkCoverage(box(0, 0, 0, 10, 10, 2), lift(0, 0, 5), params(3.0f, 0.6f));
}

namespace {

Soup placed(const Soup& in, const Matrix4& m)
{
    Soup s;
    for (const Vector3& p : in.v)
        s.v.push_back(m * p);
    s.f = in.f;
    for (size_t i = 0; i + 2 < s.f.size(); i += 3)
        s.n.push_back((s.v[s.f[i + 1]] - s.v[s.f[i]]).crossProduct(s.v[s.f[i + 2]] - s.v[s.f[i]]).normalisedCopy());
    return s;
}

Soup soupOf(const bvmesh::Mesh& mesh, const Matrix4& m)
{
    Soup s;
    s.v = mesh.vertices();
    s.f = mesh.indices();
    return placed(s, m);
}

// Area (mm²) of the faces past the overhang angle, off the platform, that
// lies farther than `reach` from every contact, sampled at 0.1 mm; only
// regions of such faces (joined at vertices) of 1 mm² or more count.
double uncoveredOverhang(const Soup& s, const std::vector<SupportPath>& paths, const SupportParam& p, double reach)
{
    std::vector<Vector3> contacts;
    for (const auto& path : paths)
        contacts.emplace_back(float(pathX(path)), float(pathY(path)), float(path.points[0].z * p.layerHeight));
    const double limit = -std::sin(p.overhangAngle * 3.14159265358979 / 180.0);
    std::vector<size_t> parent(s.v.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const std::function<size_t(size_t)> root = [&](size_t x) { return parent[x] == x ? x : parent[x] = root(parent[x]); };
    std::vector<size_t> over;
    std::vector<double> far;
    for (size_t f = 0; f + 2 < s.f.size(); f += 3) {
        const Vector3 &a = s.v[s.f[f]], &b = s.v[s.f[f + 1]], &c = s.v[s.f[f + 2]];
        const Vector3 cross = (b - a).crossProduct(c - a);
        const double area = 0.5 * cross.length();
        if (area <= 0 || cross.normalisedCopy().z > limit || std::max({a.z, b.z, c.z}) < 0.001f)
            continue;
        parent[root(s.f[f])] = root(s.f[f + 1]);
        parent[root(s.f[f + 1])] = root(s.f[f + 2]);
        const double longest = std::max({(b - a).length(), (c - a).length(), (c - b).length()});
        const int steps = std::max(1, static_cast<int>(std::ceil(longest / 0.1)));
        int total = 0, missed = 0;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps - i; ++j) {
                const Vector3 q = a + (b - a) * (float(i) / steps) + (c - a) * (float(j) / steps);
                double best = 1e9;
                for (const Vector3& ct : contacts)
                    best = std::min(best, double((ct - q).length()));
                ++total;
                missed += best > reach ? 1 : 0;
            }
        over.push_back(f);
        far.push_back(area * missed / total);
        far.push_back(area);
    }
    std::map<size_t, std::pair<double, double>> regions; // root: missed, area
    for (size_t k = 0; k < over.size(); ++k) {
        auto& r = regions[root(s.f[over[k]])];
        r.first += far[2 * k];
        r.second += far[2 * k + 1];
    }
    double uncovered = 0.0;
    for (const auto& entry : regions)
        if (entry.second.second >= 1.0)
            uncovered += entry.second.first;
    return uncovered;
}

} // namespace

// On closed models every downward area past the overhang angle lies within
// spacing + 0.5 mm of a contact: plates and strips tilted a little past the
// angle, a lifted sphere, a lying torus and a sphere with a rough surface
// whose dimples the region picks took for walls holding the faces.
TEST(MeshPointCoverage, EveryOverhangGetsAContact)
{
    const Soup plate = box(-10, -3, -0.5f, 10, 3, 0.5f);
    const Soup strip = box(-10, -0.6f, -0.5f, 10, 0.6f, 0.5f);
    auto sphere = bvmesh::Simple3DObject::makeSphere(6.0f, 32, 16);
    auto torus = bvmesh::Simple3DObject::makeTorus(8.0f, 2.5f, 24, 48);
    const auto tilt = [](float degrees) {
        bvmesh::Matrix3 r;
        r.fromAngleAxis(Vector3::unitY, degrees * bvmesh::Math::deg2Rad);
        return lift(0, 0, 15).concatenate(Matrix4(r));
    };
    const auto bumpy = [&]() {
        auto m = bvmesh::Simple3DObject::makeSphere(8.0f, 96, 48);
        for (auto& v : m->vertices()) {
            const float k = 1.0f + 0.15f * std::sin(3 * v.x) * std::sin(2.5f * v.y) * std::cos(1.7f * v.z);
            v = v * k;
        }
        return soupOf(*m, lift(0, 0, 14));
    };
    struct Case {
        const char* name;
        Soup soup;
        float spacing, angle;
    } cases[] = {
        {"plate 42 at 45", placed(plate, tilt(42)), 3.6f, 45.0f},
        {"plate 42 at 40", placed(plate, tilt(42)), 2.5f, 40.0f},
        {"strip 42 at 45", placed(strip, tilt(42)), 3.6f, 45.0f},
        {"strip 48 at 40", placed(strip, tilt(48)), 2.5f, 40.0f},
        {"sphere", soupOf(*sphere, lift(0, 0, 10)), 3.6f, 45.0f},
        {"torus", soupOf(*torus, lift(0, 0, 6)), 2.5f, 40.0f},
        {"thin strip 42", placed(box(-10, -0.3f, -0.3f, 10, 0.3f, 0.3f), tilt(42)), 3.6f, 45.0f},
        {"bumpy sphere", bumpy(), 3.6f, 45.0f},
        {"bumpy sphere at 40", bumpy(), 2.5f, 40.0f},
    };
    for (const Case& c : cases) {
        SupportParam p = params(c.spacing, 0.6f);
        p.overhangAngle = c.angle;
        const auto paths = runAll(c.soup, p);
        const double missed = uncoveredOverhang(c.soup, paths, p, c.spacing + 0.5);
        EXPECT_LT(missed, 0.5) << c.name << ": " << paths.size() << " contacts";
    }
}

// A lifted bar whose underside is a saw: gentle overhang strips, each under
// 1 mm² and each starting at a concave step, between steep risers that are
// no overhang. The strips share no corner, yet they form one overhang of
// several mm² that needs contacts.
TEST(MeshPointCoverage, StrewnOverhangStripsFormOnePatch)
{
    const int teeth = 10;
    const float run = 0.5f, rise = 0.05f, depth = 1.8f, z0 = 10.0f, top = 13.0f;
    Soup s;
    std::vector<uint32_t> lo[2], hi[2];
    std::vector<float> xs, zs;
    for (int i = 0; i < teeth; ++i) {
        const float x = i * (run + rise);
        xs.insert(xs.end(), {x, x + run});
        zs.insert(zs.end(), {z0 + 0.1f, z0});
    }
    xs.push_back(teeth * (run + rise));
    zs.push_back(z0 + 0.1f);
    for (int side = 0; side < 2; ++side)
        for (size_t k = 0; k < xs.size(); ++k) {
            lo[side].push_back(s.add({xs[k], side * depth, zs[k]}));
            hi[side].push_back(s.add({xs[k], side * depth, top}));
        }
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
        s.quad(lo[0][k], lo[0][k + 1], lo[1][k + 1], lo[1][k], {0, 0, -1});
        s.quad(hi[0][k], hi[0][k + 1], hi[1][k + 1], hi[1][k], {0, 0, 1});
        for (int side = 0; side < 2; ++side)
            s.quad(lo[side][k], lo[side][k + 1], hi[side][k + 1], hi[side][k], {0, side ? 1.0f : -1.0f, 0});
    }
    const size_t last = xs.size() - 1;
    s.quad(lo[0][0], lo[1][0], hi[1][0], hi[0][0], {-1, 0, 0});
    s.quad(lo[0][last], lo[1][last], hi[1][last], hi[0][last], {1, 0, 0});

    const SupportParam p = params(2.5f, 0.6f);
    const auto paths = runAll(s, p);
    // Every point of the strips lies within spacing + 0.5 mm of a contact.
    double worst = 0;
    for (int i = 0; i < teeth; ++i)
        for (float u : {0.1f, 0.5f, 0.9f})
            for (float y : {0.1f, 0.9f, 1.7f}) {
                const Vector3 q(i * (run + rise) + u * run, y, z0 + 0.1f * (1 - u));
                double best = 1e9;
                for (const auto& path : paths)
                    best = std::min(best, double((Vector3(float(pathX(path)), float(pathY(path)),
                                                          float(path.points[0].z * p.layerHeight)) - q).length()));
                worst = std::max(worst, best);
            }
    EXPECT_LE(worst, 2.5 + 0.5) << paths.size() << " contacts";
}

// A vertex shared by thousands of faces (the tip and the base centre of a
// finely cut cone), numbered first or last, with and without a fin on one
// of the tip's edges (three faces on it): each ring is the distinct
// neighbours, the tip's faces come in turn where they close a fan, each edge
// knows the first face across it in the order of its first vertex's list,
// and the whole analysis places a contact at the tip.
namespace {

// Across every side of every face, the face a plain walk of the side's
// first corner's fan finds: the first other face there that also names the
// side's second corner.
void expectNeighboursFromTheFans(const Soup& s, const TMesh& m)
{
    const auto names = [&s](int32_t g, uint32_t v) {
        return s.f[3 * g] == v || s.f[3 * g + 1] == v || s.f[3 * g + 2] == v;
    };
    for (std::size_t f = 0; f < s.f.size() / 3; ++f)
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = s.f[3 * f + k], to = s.f[3 * f + (k + 1) % 3];
            int32_t expected = -1;
            for (int32_t g : m.m_vertexFaces[from])
                if (g != static_cast<int32_t>(f) && names(g, to)) {
                    expected = g;
                    break;
                }
            ASSERT_EQ(m.m_faceNeighbors[f][static_cast<std::size_t>(k)], expected) << f << " side " << k;
        }
}

} // namespace

// Faces crowding onto one edge (the pages of a book, hanging at either
// winding) and a fan beside it: across every side, the face a plain walk of
// the side's first corner's fan finds.
TEST(MeshTopology, NeighboursAcrossACrowdedEdgeComeFromTheFan)
{
    Soup s;
    const uint32_t a = s.add({0.0f, 0.0f, 10.0f}), b = s.add({10.0f, 0.0f, 10.0f});
    for (int i = 0; i < 1500; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / 1500;
        const uint32_t c = s.add({5.0f, static_cast<float>(4 * std::cos(t)), static_cast<float>(10 + 4 * std::sin(t))});
        s.tri(a, b, c, {0.0f, static_cast<float>(i % 2 ? 1 : -1), -1.0f});
    }
    const uint32_t o = s.add({-3.0f, 2.0f, 9.0f});
    s.tri(a, o, 2, {0, 0, -1});
    s.tri(o, b, 3, {0, 0, -1});
    Analysis an(s, params());
    expectNeighboursFromTheFans(s, an.mesh);
}

TEST(MeshTopology, CrowdedVertexRingsFansAndNeighbours)
{
    for (bool tipLast : {false, true})
        for (bool fin : {false, true}) {
            SCOPED_TRACE(std::string(tipLast ? "tip last" : "tip first") + (fin ? ", with a fin" : ""));
            Soup s = soupOf(*support_test::makeCrowdedCone(20000, tipLast), Matrix4::identity);
            const uint32_t tip = tipLast ? static_cast<uint32_t>(s.v.size() - 1) : 0u;
            const uint32_t rim = tipLast ? 0u : 1u;
            if (fin) {
                const uint32_t out = s.add({-3.0f, -3.0f, 8.0f});
                s.tri(tip, rim, out, {0, -1, 0});
            }
            Analysis a(s, params());
            const TMesh& m = a.mesh;
            const std::size_t faces = s.f.size() / 3;
            std::vector<std::set<uint32_t>> ring(s.v.size());
            for (std::size_t f = 0; f < faces; ++f)
                for (int k = 0; k < 3; ++k) {
                    ring[s.f[3 * f + k]].insert(s.f[3 * f + (k + 1) % 3]);
                    ring[s.f[3 * f + k]].insert(s.f[3 * f + (k + 2) % 3]);
                }
            for (uint32_t v = 0; v < s.v.size(); ++v)
                ASSERT_EQ(m.ringSize(static_cast<int32_t>(v)), static_cast<int32_t>(ring[v].size())) << v;
            expectNeighboursFromTheFans(s, m);
            if (HasFatalFailure())
                return;
            if (!fin) {
                const auto list = m.m_vertexFaces[tip];
                ASSERT_EQ(list.size(), 10000u);
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const int32_t f = list.begin()[i], g = list.begin()[(i + 1) % list.size()];
                    int shared = 0;
                    for (int k = 0; k < 3; ++k)
                        for (int j = 0; j < 3; ++j)
                            shared += s.f[3 * f + k] == s.f[3 * g + j] ? 1 : 0;
                    ASSERT_EQ(shared, 2) << "faces " << f << " and " << g;
                }
            }
            const auto paths = runAll(s, params());
            const bool atTip = std::any_of(paths.begin(), paths.end(), [&](const SupportPath& p) {
                return std::hypot(pathX(p), pathY(p)) < 0.05 && p.points[0].z == 30;
            });
            EXPECT_TRUE(atTip) << paths.size() << " contacts";
        }
}

// The filter for faces a wall beside them holds, against a plain reference
// that tries every concave border edge for every corner: the same faces
// stay, on meshes whose concave edges are long (the sides of a finely cut
// cone, where the rounding of its slivers' normals leaves many side edges
// concave, and a shelf over a long seam) and on a machined part's seams.
namespace {

// A shelf's underside meeting the wall below it along a long concave seam,
// cut into `segments` edges of `length` mm and turned about z: the
// underside is strips along the seam, `rows` of them `pitch` mm apart, so
// that their corners lie beside the seam's edges, in cells across from them.
Soup shelfSeam(int segments, float length, int rows, float pitch)
{
    Soup s;
    const float y0 = 0.37f, z = 9.0f;
    std::vector<std::vector<uint32_t>> under(static_cast<std::size_t>(segments + 1));
    std::vector<uint32_t> foot;
    for (int i = 0; i <= segments; ++i) {
        const float x = length * static_cast<float>(i);
        for (int k = 0; k <= rows; ++k)
            under[static_cast<std::size_t>(i)].push_back(s.add({x, y0 + pitch * static_cast<float>(k), z}));
        foot.push_back(s.add({x, y0, 0.0f}));
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(segments); ++i) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(rows); ++k)
            s.quad(under[i][k], under[i + 1][k], under[i + 1][k + 1], under[i][k + 1], {0, 0, -1});
        s.quad(under[i][0], under[i + 1][0], foot[i + 1], foot[i], {0, 1, 0});
    }
    bvmesh::Matrix3 turn;
    turn.fromAngleAxis(Vector3::unitZ, 0.4f);
    return placed(s, lift(-100.0f, 3.0f, 2.0f).concatenate(Matrix4(turn)));
}

// The faces of the region the filter keeps, every concave edge tried for
// every corner; `longConcave` counts the concave edges too long, seen from
// above, for a small box of cells.
FaceRegion keptByEveryEdge(const TMesh& m, const FaceRegion& region, std::size_t& longConcave)
{
    std::map<std::pair<int32_t, int32_t>, std::vector<HEdge>> uses;
    for (int32_t f : region)
        for (int k = 0; k < 3; ++k) {
            HEdge e;
            e.from = static_cast<int32_t>(m.m_faces[3 * f + k]);
            e.to = static_cast<int32_t>(m.m_faces[3 * f + (k + 1) % 3]);
            e.face = f;
            uses[{std::min(e.from, e.to), std::max(e.from, e.to)}].push_back(e);
        }
    FaceRegion kept = region;
    std::vector<HEdge> concave;
    for (const auto& [key, list] : uses) {
        if (list.size() != 1)
            continue;
        const HEdge& e = list[0];
        const int n = m.neighborFace(e);
        if (n == -1)
            continue;
        const Vector3 edge = m.m_vertices[static_cast<std::size_t>(e.to)] - m.m_vertices[static_cast<std::size_t>(e.from)];
        const Vector3 cross = m.m_faceNormals[static_cast<std::size_t>(e.face)].crossProduct(
            m.m_faceNormals[static_cast<std::size_t>(n)]);
        if (!(edge.dotProduct(cross) < 0.0f))
            continue;
        concave.push_back(e);
        if (std::hypot(edge.x, edge.y) > 8.0f * m.m_supportedDist)
            ++longConcave;
        if (m.p2LineMinDist2(m.thirdV(e.face, e.from, e.to), e.from, e.to) < m.m_supportedDist2)
            kept.erase(e.face);
    }
    if (concave.empty())
        return kept;
    float zLow = std::numeric_limits<float>::max();
    for (const HEdge& e : concave)
        zLow = std::min({zLow, m.m_vertices[static_cast<std::size_t>(e.from)].z,
                         m.m_vertices[static_cast<std::size_t>(e.to)].z});
    for (auto it = kept.begin(); it != kept.end();) {
        const int32_t f = *it;
        // Held when each corner lies within the reach of some concave edge.
        bool below = true, held = true;
        for (int k = 0; k < 3; ++k) {
            const int32_t v = static_cast<int32_t>(m.m_faces[3 * f + k]);
            below = below && m.m_vertices[static_cast<std::size_t>(v)].z < zLow;
            bool near = false;
            for (const HEdge& e : concave)
                near = near || m.p2LineMinDist2(v, e.from, e.to) <= m.m_supportedDist2;
            held = held && near;
        }
        it = !below && m.areaOfFace(f) <= 2.0f && held ? kept.erase(it) : std::next(it);
    }
    return kept;
}

} // namespace

TEST(RegionFilter, KeepsTheFacesEveryConcaveEdgeTriedInTurnKeeps)
{
    struct Case {
        const char* name;
        Soup soup;
        float spacing;
        bool longEdges;
    } cases[] = {
        {"crowded cone, tip first", soupOf(*support_test::makeCrowdedCone(40000, false), lift(0, 0, 5)), 2.5f, true},
        {"crowded cone, tip last", soupOf(*support_test::makeCrowdedCone(40000, true), lift(0, 0, 5)), 2.5f, true},
        {"shelf over a long seam", shelfSeam(40, 6.0f, 21, 0.07f), 1.0f, true},
        {"machined part", soupOf(*support_test::makeMachinedPart(60.0f, false), Matrix4::identity), 2.5f, false},
        {"machined part upside down", soupOf(*support_test::makeMachinedPart(60.0f, true), Matrix4::identity), 2.5f,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis a(c.soup, params(c.spacing));
        std::vector<FaceRegion> regions;
        a.mesh.splitFaceRegions(regions);
        ASSERT_FALSE(regions.empty());
        std::size_t longConcave = 0, removed = 0;
        for (const FaceRegion& region : regions) {
            FaceRegion filtered = region;
            a.mesh.removeSupportedFace(filtered);
            ASSERT_EQ(filtered, keptByEveryEdge(a.mesh, region, longConcave));
            removed += region.size() - filtered.size();
        }
        EXPECT_GT(removed, 0u);
        if (c.longEdges)
            EXPECT_GT(longConcave, 32u) << "the fixture has no long concave edges to put in bands";
    }
}

// A region's candidates against a plain walk of every lattice point of each
// face's box: the same points, on slivers lying across their boxes (a finely
// cut cone's sides, tilted) and on a machined part's long faces.
namespace {

using Candidate = std::tuple<float, float, float, int32_t>;

std::vector<Candidate> walkEveryBox(const TMesh& m, const FaceRegion& region)
{
    const float pitch = m.m_samplePitch;
    const Matrix4 shift = Matrix4::makeTranslation(Vector3(-m.m_gridOrigin[0], -m.m_gridOrigin[1], -m.m_minZ));
    std::vector<Candidate> out;
    std::set<int32_t> vertices;
    for (int32_t f : region) {
        const uint32_t* idx = &m.m_faces[3 * f];
        bvmesh::Matrix3 r;
        r.makeupMatrix(m.m_faceNormals[static_cast<std::size_t>(f)], Vector3::negativeUnitZ);
        const Matrix4 frame = Matrix4(r).concatenate(shift);
        const Matrix4 back = frame.inverse();
        Vector3 q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = frame * m.m_vertices[idx[k]];
        const float x0 = std::trunc(std::min({q[0].x, q[1].x, q[2].x}) / pitch) * pitch;
        const float x1 = std::trunc(std::max({q[0].x, q[1].x, q[2].x}) / pitch) * pitch + pitch;
        const float y0 = std::trunc(std::min({q[0].y, q[1].y, q[2].y}) / pitch) * pitch;
        const float y1 = std::trunc(std::max({q[0].y, q[1].y, q[2].y}) / pitch) * pitch + pitch;
        bool added = false;
        for (float x = x0; x <= x1; x += pitch)
            for (float y = y0; y <= y1; y += pitch) {
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const Vector3 &u = q[k], &v = q[(k + 1) % 3];
                    inside = inside && (y - u.y) * (v.x - u.x) - (x - u.x) * (v.y - u.y) < 0.0f;
                }
                if (!inside)
                    continue;
                const Vector3 p = back * Vector3(x, y, q[0].z);
                out.emplace_back(p.x, p.y, p.z, f);
                added = true;
            }
        if (!added) {
            const Vector3 c = (m.m_vertices[idx[0]] + m.m_vertices[idx[1]] + m.m_vertices[idx[2]]) * 0.33333334f;
            out.emplace_back(c.x, c.y, c.z, f);
        }
        for (int k = 0; k < 3; ++k) {
            const Vector3& p = m.m_vertices[idx[k]];
            if (m.ringSize(static_cast<int32_t>(idx[k])) >= 16 && vertices.insert(static_cast<int32_t>(idx[k])).second)
                out.emplace_back(p.x, p.y, p.z, f);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(RegionCandidates, AreTheLatticePointsOfEveryFacesBox)
{
    bvmesh::Matrix3 turn;
    turn.fromAngleAxis(Vector3(1.0f, 2.0f, 0.0f).normalisedCopy(), 0.3f);
    const struct {
        const char* name;
        Soup soup;
    } cases[] = {
        {"crowded cone", soupOf(*support_test::makeCrowdedCone(6000, false), lift(0, 0, 5))},
        {"crowded cone tilted", soupOf(*support_test::makeCrowdedCone(6000, true), lift(0, 0, 8).concatenate(Matrix4(turn)))},
        {"machined part", soupOf(*support_test::makeMachinedPart(60.0f, false), Matrix4::identity)},
        {"machined part upside down", soupOf(*support_test::makeMachinedPart(60.0f, true), Matrix4::identity)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis a(c.soup, params(2.5f));
        std::vector<FaceRegion> regions;
        a.mesh.splitFaceRegions(regions);
        ASSERT_FALSE(regions.empty());
        for (const FaceRegion& region : regions) {
            a.mesh.m_samples.clear();
            a.mesh.sampleFaceRegion(region);
            std::vector<Candidate> made;
            for (const auto& [key, s] : a.mesh.m_samples)
                made.emplace_back(s.pt.x, s.pt.y, s.pt.z, s.index);
            std::sort(made.begin(), made.end());
            ASSERT_EQ(made, walkEveryBox(a.mesh, region));
        }
    }
}

// The region filter and the candidates against their plain references on
// the shared scans, upright, upside down, tilted and inside out (skipped
// when ../shared/models is not beside the project).
namespace {

enum class ScanPose { Upright, UpsideDown, Tilted, InsideOut };

// A scan turned to stand on z (its y up), 50 mm tall, lifted 5 mm, in the
// pose asked for; empty when the file is not there.
Soup scanSoup(const std::string& name, ScanPose pose)
{
    std::string folder;
    for (std::string up = "../"; folder.empty() && up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + "shared/models/spot.obj"))
            folder = up + "shared/models/";
    if (folder.empty() || !std::ifstream(folder + name))
        return {};
    bvmesh::Mesh mesh(name);
    bvmesh::ObjParser reader(nullptr);
    if (reader.loadMesh(folder + name, mesh, nullptr) != 0)
        return {};
    Soup s;
    s.f = mesh.indices();
    const float tilt = 0.6f;
    float lo = 1e9f, hi = -1e9f;
    for (const Vector3& v : mesh.vertices()) {
        const Vector3 up(v.x, -v.z, v.y);
        s.v.push_back(pose == ScanPose::UpsideDown ? Vector3(up.x, -up.y, -up.z)
                      : pose == ScanPose::Tilted
                          ? Vector3(up.x, up.y * std::cos(tilt) - up.z * std::sin(tilt),
                                    up.y * std::sin(tilt) + up.z * std::cos(tilt))
                          : up);
        lo = std::min(lo, s.v.back().z);
        hi = std::max(hi, s.v.back().z);
    }
    const float k = 50.0f / (hi - lo);
    for (Vector3& v : s.v)
        v = Vector3(v.x * k, v.y * k, (v.z - lo) * k + 5.0f);
    if (pose == ScanPose::InsideOut)
        for (std::size_t i = 0; i + 2 < s.f.size(); i += 3)
            std::swap(s.f[i + 1], s.f[i + 2]);
    return placed(s, Matrix4::identity);
}

} // namespace

TEST(RegionFilterAndCandidates, MatchTheirReferencesOnTheScansInEveryPose)
{
    const std::pair<ScanPose, const char*> poses[] = {{ScanPose::Upright, "upright"},
                                                      {ScanPose::UpsideDown, "upside down"},
                                                      {ScanPose::Tilted, "tilted"},
                                                      {ScanPose::InsideOut, "inside out"}};
    for (const char* name : {"spot.obj", "stanford-bunny.obj", "beast.obj"})
        for (const auto& [pose, poseName] : poses) {
            SCOPED_TRACE(std::string(name) + ", " + poseName);
            const Soup soup = scanSoup(name, pose);
            if (soup.f.empty())
                GTEST_SKIP() << "the scan " << name << " in ../shared/models is not there";
            Analysis a(soup, params(2.5f));
            std::vector<FaceRegion> regions;
            a.mesh.splitFaceRegions(regions);
            ASSERT_FALSE(regions.empty());
            std::size_t unused = 0;
            for (const FaceRegion& region : regions) {
                FaceRegion filtered = region;
                a.mesh.removeSupportedFace(filtered);
                ASSERT_EQ(filtered, keptByEveryEdge(a.mesh, region, unused));
                a.mesh.m_samples.clear();
                a.mesh.sampleFaceRegion(region);
                std::vector<Candidate> made;
                for (const auto& [key, sample] : a.mesh.m_samples)
                    made.emplace_back(sample.pt.x, sample.pt.y, sample.pt.z, sample.index);
                std::sort(made.begin(), made.end());
                ASSERT_EQ(made, walkEveryBox(a.mesh, region));
            }
        }
}
