// The unit part meshes: their layout, closedness and orientation, and the
// sharing rules of the cache.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "support/SupportMesh.h"

using support::SupportMesh;
using support::SupportStructureParam;

namespace {

// Signed volume from the triangles (independent of the stored normals).
double volume(const bvmesh::Mesh& m)
{
    // Adds up a · (b × c) / 6, the signed volume of the tetrahedron each triangle forms with the
    // origin. In a closed mesh the parts outside the solid cancel, so outward winding gives a
    // positive sum and an inside-out mesh a negative one.
    double v = 0.0;
    const auto& p = m.vertices();
    const auto& idx = m.indices();
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        const auto &a = p[idx[i]], &b = p[idx[i + 1]], &c = p[idx[i + 2]];
        v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
              double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
             6.0;
    }
    return v;
}

// Every directed edge is matched by exactly one opposite edge.
bool closed(const bvmesh::Mesh& m)
{
    // Edges are keyed by vertex index, not position: two vertices at one place under different
    // indices would read as an open seam. A count of 2 means two triangles run along an edge the
    // same way; a missing reverse means a hole.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const auto& idx = m.indices();
    for (size_t i = 0; i + 2 < idx.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            ++edges[{idx[i + k], idx[i + (k + 1) % 3]}];
    for (const auto& e : edges) {
        if (e.second != 1)
            return false;
        const auto it = edges.find({e.first.second, e.first.first});
        if (it == edges.end() || it->second != 1)
            return false;
    }
    return true;
}

// Stored normals point away from the mesh's axis or along its caps.
void expectOutwardNormals(const bvmesh::Mesh& m)
{
    const auto& p = m.vertices();
    const auto& idx = m.indices();
    ASSERT_EQ(m.normals().size(), idx.size() / 3);
    for (size_t f = 0; f < idx.size() / 3; ++f) {
        const auto &a = p[idx[3 * f]], &b = p[idx[3 * f + 1]], &c = p[idx[3 * f + 2]];
        const bvmesh::Vector3 centroid = (a + b + c) * (1.0f / 3.0f);
        // Measured from (0, 0, 0.5), halfway up a frustum that stands from z 0 to z 1: a top cap
        // has out.z = 0.5 and a bottom cap -0.5, so each must face its own way.
        const bvmesh::Vector3 out(centroid.x, centroid.y, centroid.z - 0.5f);
        EXPECT_GE(m.normals()[f].dotProduct(out), -1e-5f) << f;
    }
}

SupportStructureParam shape(float tip, float post, float base)
{
    SupportStructureParam p;
    p.tipDiameter = tip;
    p.postDiameter = post;
    p.baseDiameter = base;
    return p;
}

} // namespace

TEST(UnitMeshes, FrustumLayoutAndVolumes)
{
    SupportMesh cache;
    const auto f = cache.createShape(0.3f, 1.0f);
    EXPECT_EQ(f->name(), "Frustum");
    // Two rings of 16 points, each after its centre: 0 and 1..16 on top, 17 and 18..33 below. The
    // 64 triangles are 16 per cap and 32 for the wall, so the bottom cap starts at index 48 and
    // the wall at 96.
    ASSERT_EQ(f->vertices().size(), 34u);
    ASSERT_EQ(f->indices().size(), 192u);
    EXPECT_EQ(f->vertices()[0], bvmesh::Vector3(0, 0, 1));
    EXPECT_EQ(f->vertices()[17], bvmesh::Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(f->vertices()[1].x, 0.3f);
    EXPECT_FLOAT_EQ(f->vertices()[18].x, 1.0f);
    EXPECT_NEAR(f->vertices()[5].y, 0.3f, 1e-6f); // k = 4: 90°
    EXPECT_EQ(std::vector<uint32_t>(f->indices().begin(), f->indices().begin() + 3), (std::vector<uint32_t>{0, 1, 2}));
    // The last triangle of the cap wraps from rim point 16 back to 1.
    EXPECT_EQ(std::vector<uint32_t>(f->indices().begin() + 45, f->indices().begin() + 48),
              (std::vector<uint32_t>{0, 16, 1}));
    // The bottom cap runs the other way round its rim, 19 before 18, to face down.
    EXPECT_EQ(std::vector<uint32_t>(f->indices().begin() + 48, f->indices().begin() + 51),
              (std::vector<uint32_t>{17, 19, 18}));
    EXPECT_EQ(std::vector<uint32_t>(f->indices().end() - 6, f->indices().end()),
              (std::vector<uint32_t>{16, 33, 18, 16, 18, 1}));

    const auto cylinder = cache.getMesh(support::Post, shape(0.6f, 2.0f, 3.6f));
    // The cross-section is a 16-sided polygon of radius 1, not a circle: 16 · ½ · sin 22.5° = 3.06
    // rather than 3.14.
    EXPECT_NEAR(volume(*cylinder), 8 * std::sin(22.5 * M_PI / 180), 1e-4);
    const auto cuboid = cache.getMesh(support::Cuboid, shape(0.6f, 2.0f, 3.6f));
    EXPECT_EQ(cuboid->name(), "Cuboid");
    EXPECT_NEAR(volume(*cuboid), 4.0, 1e-6);

    // Every unit mesh, the cone of a zero top radius included, is closed and
    // outward.
    const SupportStructureParam p = shape(0.6f, 2.0f, 3.6f);
    for (const auto& m : {cache.getMesh(support::TopTip, p), cache.getMesh(support::Post, p),
                          cache.getMesh(support::Base, p), cache.getMesh(support::Ball, p),
                          cache.getMesh(support::Joint, p), cache.getMesh(support::Cuboid, p),
                          cache.createShape(0.0f, 1.0f)}) {
        // closed() alone would pass a mesh turned inside out; the sign of the volume catches that.
        EXPECT_TRUE(closed(*m)) << m->name();
        EXPECT_GT(volume(*m), 0.0) << m->name();
        expectOutwardNormals(*m);
    }
}

TEST(UnitMeshes, CacheSharing)
{
    SupportMesh cache;
    const SupportStructureParam p = shape(0.6f, 2.0f, 3.6f);
    const auto top = cache.getMesh(support::TopTip, p);
    EXPECT_EQ(top, cache.getMesh(support::BottomTip, p));
    // Equality here is of pointers, so it means the same cached mesh. A tip changed by 0.001 still
    // finds it, one changed by 0.004 gets its own.
    EXPECT_EQ(top, cache.getMesh(support::TopTip, shape(0.601f, 2.0f, 3.6f)));
    EXPECT_EQ(top, cache.getMesh(support::TopTip, shape(0.6f, 2.0019f, 3.6f)));
    EXPECT_NE(top, cache.getMesh(support::TopTip, shape(0.604f, 2.0f, 3.6f)));
    EXPECT_NE(top, cache.getMesh(support::TopTip, shape(0.6f, 2.004f, 3.6f)));
    const auto base = cache.getMesh(support::Base, p);
    // A type outside the enum gets the base mesh.
    EXPECT_EQ(base, cache.getMesh(static_cast<support::SupportMeshType>(9), p));
    EXPECT_EQ(base, cache.getMesh(static_cast<support::SupportMeshType>(-1), p));
    EXPECT_FLOAT_EQ(base->vertices()[1].x, 1.0f);
    EXPECT_FLOAT_EQ(base->vertices()[18].x, 1.8f);
    EXPECT_EQ(cache.getMesh(support::Ball, p), cache.getMesh(support::TopBall, p));
    EXPECT_EQ(cache.getMesh(support::Ball, p), cache.getMesh(support::BottomBall, p));
    // A tip as wide as the post is a cylinder frustum, not the unit cylinder.
    EXPECT_NE(cache.getMesh(support::TopTip, shape(2.0f, 2.0f, 3.6f)), cache.getMesh(support::Post, p));

    const size_t entries = cache.frustumCount();
    EXPECT_EQ(entries, 5u); // three tips, the base, the wide tip
    const auto post = cache.getMesh(support::Post, p);
    cache.destory();
    EXPECT_EQ(cache.frustumCount(), 0u);
    EXPECT_EQ(post->vertices().size(), 34u); // still valid for its holder
    // post and top still hold the old meshes, so their addresses cannot be reused and a differing
    // pointer proves a rebuild.
    EXPECT_NE(post, cache.getMesh(support::Post, p));
    EXPECT_NE(top, cache.getMesh(support::TopTip, p));
}
