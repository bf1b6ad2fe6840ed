// The automatic run end to end on models written to STL and SLC files and
// read back, checked by test code of its own: where supports start and end,
// that overhangs keep supports, that pillar axes stay out of the models.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>

#include "bvmesh/Matrix4.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/SlcParser.h"
#include "bvmesh/Simple3DObject.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

using bvmesh::Matrix4;
using bvmesh::Vector3;
using support::StructurePtr;

namespace {

// Triangles of a placed model, in mm.
struct Placed {
    // Corner indices into v, three in a row for each triangle.
    std::vector<Vector3> v;
    std::vector<uint32_t> f;
};

// The bits of a vertex number choose its corner: bit 0 for x, bit 1 for y, bit 2 for z. Vertex 5
// is thus (x1, y0, z1).
std::shared_ptr<bvmesh::Mesh> boxMesh(float x0, float y0, float z0, float x1, float y1, float z1)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("box");
    auto& v = mesh->vertices();
    for (int i = 0; i < 8; ++i)
        v.emplace_back((i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0);
    // The triangles are wound so that their normals point outwards; checkOverhangsHeld finds
    // downward faces by that normal.
    mesh->indices() = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

void append(bvmesh::Mesh& to, const bvmesh::Mesh& from)
{
    // Must be read before the insertion, or the shifted indices would point past the copied
    // vertices. The two meshes must be different objects, because the loop below reads one index
    // list while growing the other.
    const uint32_t base = static_cast<uint32_t>(to.vertices().size());
    to.vertices().insert(to.vertices().end(), from.vertices().begin(), from.vertices().end());
    for (uint32_t i : from.indices())
        to.indices().push_back(i + base);
}

// Written to STL by the mesh core and read back.
std::shared_ptr<bvmesh::Mesh> throughStl(const std::shared_ptr<bvmesh::Mesh>& mesh, const std::string& name)
{
    // The name is part of the path, so models written under different names do not overwrite each
    // other.
    const std::string path = ::testing::TempDir() + "support_e2e_" + name + ".stl";
    {
        bvmesh::STLParser writer(nullptr);
        EXPECT_EQ(writer.saveMesh(path, {{mesh, Matrix4::identity}}, true, nullptr), 0);
    }
    auto loaded = std::make_shared<bvmesh::Mesh>(name);
    bvmesh::STLParser reader(nullptr);
    EXPECT_EQ(reader.loadMesh(*loaded, path, nullptr), 0);
    std::remove(path.c_str());
    // meshModel copies the box from the mesh, so it has to be up to date before the mesh is handed
    // out.
    loaded->updateBoundingBox();
    return loaded;
}

support::MeshInfoAABB meshModel(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    support::MeshInfoAABB m;
    m.mesh = mesh;
    m.aabb = mesh->getAABB();
    return m;
}

// exteriorSupport keeps its default here; MeshScenes relies on that when it expects no support to
// stand on a model.
support::SupportParam runParam()
{
    support::SupportParam p;
    p.layerHeight = 0.1f;
    p.spacing = 2.5f;
    p.raftHeight = 0.2f;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.4f;
    p.structureParam.baseDiameter = 1.6f;
    p.linkPosts = true;
    return p;
}

std::vector<std::vector<StructurePtr>> run(const support::ModelInfo& info, const std::vector<int>& ids,
                                           const support::SupportParam& p)
{
    // A fresh generator for each run, so two runs that agree do not owe it to results kept in the
    // object. The lists come back in the order of ids.
    support::SupportGenerator g;
    g.clearup();
    std::vector<std::vector<StructurePtr>> out;
    EXPECT_EQ(g.generateSupport(out, ids, info, p, {}, nullptr, nullptr), 0);
    return out;
}

// The distance has no sign: a point deep inside also gets its distance to the skin, so callers
// combine this with inside().
double surfaceDist(const Placed& m, const Vector3& p)
{
    double best = 1e18;
    for (size_t i = 0; i + 2 < m.f.size(); i += 3)
        best = std::min(best, support_test::pointTriangleDistance(p, m.v[m.f[i]], m.v[m.f[i + 1]], m.v[m.f[i + 2]]));
    return best;
}

// Parity of crossings of a ray along +x (slightly tilted off the axes).
bool inside(const Placed& m, const Vector3& p)
{
    // The box faces lie along the axes, and an exactly axial ray could meet an edge shared by two
    // triangles and count it twice.
    const Vector3 dir(1.0f, 0.000123f, 0.000271f);
    int crossings = 0;
    for (size_t i = 0; i + 2 < m.f.size(); i += 3) {
        const Vector3 &a = m.v[m.f[i]], &b = m.v[m.f[i + 1]], &c = m.v[m.f[i + 2]];
        const Vector3 e1 = b - a, e2 = c - a;
        const Vector3 h = dir.crossProduct(e2);
        const float det = e1.dotProduct(h);
        // The ray runs parallel to this triangle, and the divisions below would blow up.
        if (std::fabs(det) < 1e-12f)
            continue;
        const Vector3 s = p - a;
        const float u = s.dotProduct(h) / det;
        if (u < 0 || u > 1)
            continue;
        const Vector3 q = s.crossProduct(e1);
        const float w = dir.dotProduct(q) / det;
        if (w < 0 || u + w > 1)
            continue;
        // Hits behind the point do not count, as the ray goes one way.
        if (e2.dotProduct(q) / det > 0)
            ++crossings;
    }
    // Boxes in one mesh may touch but not overlap. From inside the shelf's upright at z 9 the ray
    // leaves at x 44, enters the next box there and leaves at 52: three crossings, still inside.
    // In an overlap the count would come out even.
    return crossings % 2 == 1;
}

Placed placed(const bvmesh::Mesh& mesh)
{
    return {mesh.vertices(), mesh.indices()};
}

double segmentDist(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 u = b - a;
    const float l2 = u.squaredLength();
    // Clamping keeps the nearest point between the ends; a segment of zero length falls back to
    // the distance from a.
    const float t = l2 > 0 ? std::max(0.0f, std::min(1.0f, (p - a).dotProduct(u) / l2)) : 0.0f;
    return (a + u * t - p).length();
}

// The checks every run must pass, for the model at `index` of `all`.
void checkSupports(const std::vector<StructurePtr>& list, const std::vector<Placed>& all, size_t index,
                   const support::SupportParam& p)
{
    const Placed& own = all[index];
    for (const auto& s : list) {
        ASSERT_GE(s->data.path.size(), 2u);
        // Braces join two other supports and touch no surface, so the end checks below do not
        // apply to them.
        if (s->type == support::Link) {
            EXPECT_EQ(s->links.size(), 2u);
            continue;
        }
        const Vector3 first = s->data.path.front();
        const Vector3 last = s->data.path.back();
        if (s->data.topTip) // a contact on this model's surface
            EXPECT_LE(surfaceDist(own, first), 1.5 * p.layerHeight + 1e-3) << first.x << " " << first.y << " " << first.z;
        if (s->data.onModel) {
            // A foot may stand on any of the models, not just its own, and one that sinks into a
            // model counts as distance zero.
            double d = 1e18;
            for (const Placed& m : all)
                d = std::min(d, inside(m, last) ? 0.0 : surfaceDist(m, last));
            EXPECT_LE(d, 0.6) << last.x << " " << last.y << " " << last.z;
        } else if (std::fabs(last.z - p.raftHeight) > 0.5f * p.layerHeight + 1e-4f) {
            // This foot is on neither a model nor the raft, so it must end on another support.
            // With a 0.8 mm post the axis of that support has to be closer than 0.4 + 0.15 = 0.55
            // mm.
            double joined = 1e18;
            for (const auto& other : list)
                if (other != s)
                    for (size_t i = 0; i + 1 < other->data.path.size(); ++i)
                        joined = std::min(joined, segmentDist(last, other->data.path[i], other->data.path[i + 1]));
            EXPECT_LT(joined, p.structureParam.postDiameter / 2 + 0.15) << last.x << " " << last.y << " " << last.z;
        }
        // Axes stay outside the models, away from the tips at either end.
        for (size_t i = 0; i + 1 < s->data.path.size(); ++i) {
            const Vector3 a = s->data.path[i], b = s->data.path[i + 1];
            for (int k = 0; k <= 10; ++k) {
                const Vector3 q = a + (b - a) * (k / 10.0f);
                // Contact tips meet the surface by design, so samples within 1.5 mm of the start
                // are skipped; the same holds at the foot when it stands on a model.
                if ((q - first).length() < 1.5f || (s->data.onModel && (q - last).length() < 1.5f))
                    continue;
                for (const Placed& m : all)
                    EXPECT_FALSE(inside(m, q) && surfaceDist(m, q) > 0.05) << q.x << " " << q.y << " " << q.z;
            }
        }
    }
}

// Overhang regions (faces at n.z ≤ −sin 45°, off the platform, joined at
// vertices) over 1 mm² with free space under their centre keep a contact.
void checkOverhangsHeld(const std::vector<StructurePtr>& list, const std::vector<Placed>& all, size_t index)
{
    const Placed& m = all[index];
    const size_t faces = m.f.size() / 3;
    std::vector<size_t> parent(m.v.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Finds the representative vertex of a region and shortens the path on the way. It is a
    // std::function because the lambda has to call itself.
    std::function<size_t(size_t)> find = [&](size_t x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
    std::vector<bool> over(faces, false);
    for (size_t f = 0; f < faces; ++f) {
        const Vector3 &a = m.v[m.f[3 * f]], &b = m.v[m.f[3 * f + 1]], &c = m.v[m.f[3 * f + 2]];
        const Vector3 n = (b - a).crossProduct(c - a).normalisedCopy();
        if (n.z > -std::sin(45.0f * 3.14159265f / 180.0f) || std::max({a.z, b.z, c.z}) < 0.001f)
            continue;
        over[f] = true;
        // Joining all three corners merges faces that share at least one vertex into one region.
        parent[find(m.f[3 * f])] = find(m.f[3 * f + 1]);
        parent[find(m.f[3 * f + 1])] = find(m.f[3 * f + 2]);
    }
    struct Region {
        double area = 0;
        Vector3 centre;
        float lo = 1e9f, hi = -1e9f;
    };
    std::map<size_t, Region> regions;
    // A second pass, because the representatives used as keys are final once all faces have been
    // joined.
    for (size_t f = 0; f < faces; ++f) {
        if (!over[f])
            continue;
        const Vector3 &a = m.v[m.f[3 * f]], &b = m.v[m.f[3 * f + 1]], &c = m.v[m.f[3 * f + 2]];
        Region& r = regions[find(m.f[3 * f])];
        const double area = 0.5 * (b - a).crossProduct(c - a).length();
        // Sums triangle centres weighted by area; dividing by the total area further down gives
        // the region's centre.
        r.centre += (a + b + c) * static_cast<float>(area / 3.0);
        r.area += area;
        r.lo = std::min({r.lo, a.z, b.z, c.z});
        r.hi = std::max({r.hi, a.z, b.z, c.z});
    }
    for (auto& entry : regions) {
        Region& r = entry.second;
        // Skipping small regions also keeps the division below away from zero.
        if (r.area <= 1.0)
            continue;
        r.centre *= static_cast<float>(1.0 / r.area);
        // Free space below the centre: nothing of any model under it.
        bool free = true;
        // Samples every 0.2 mm from just under the region down to just above the platform; one hit
        // in any model ends the search.
        for (float z = r.lo - 0.3f; z > 0.3f && free; z -= 0.2f)
            for (const Placed& other : all)
                free = free && !inside(other, Vector3(r.centre.x, r.centre.y, z));
        if (!free)
            continue;
        // A contact is matched by height alone, with 0.3 mm to spare. For the cube lifted to 6 mm,
        // a contact between 5.7 and 6.3 mm counts.
        bool held = false;
        for (const auto& s : list)
            held = held || (s->data.topTip && s->data.path.front().z >= r.lo - 0.3f &&
                            s->data.path.front().z <= r.hi + 0.3f);
        EXPECT_TRUE(held) << "region of " << r.area << " mm² at " << r.centre.x << " " << r.centre.y;
    }
}

} // namespace

TEST(EndToEnd, MeshScenes)
{
    // Lifted cube, T, shelf over a block, sphere, torus lying flat.
    std::vector<std::shared_ptr<bvmesh::Mesh>> meshes;
    meshes.push_back(boxMesh(0, 0, 6, 8, 8, 9));
    auto t = boxMesh(20, 2, 0, 23, 5, 6);
    append(*t, *boxMesh(15, 2, 6, 28, 5, 8));
    meshes.push_back(t);
    // A shelf over a lower step of the same model.
    auto shelf = boxMesh(40, 0, 0, 52, 6, 3);
    append(*shelf, *boxMesh(40, 0, 3, 44, 6, 10));
    // This overhang at 8 mm lies wholly above the step, whose top is at 3 mm, so a pillar going
    // straight down lands on the model.
    append(*shelf, *boxMesh(44, 0, 8, 52, 6, 10));
    meshes.push_back(shelf);
    auto sphere = bvmesh::Simple3DObject::makeSphere(4.0f, 32, 18);
    for (auto& v : sphere->vertices())
        v += Vector3(65, 4, 9);
    meshes.push_back(sphere);
    auto torus = bvmesh::Simple3DObject::makeTorus(6.0f, 2.0f, 16, 48);
    for (auto& v : torus->vertices())
        v += Vector3(90, 4, 5);
    meshes.push_back(torus);

    support::ModelInfo info;
    std::vector<Placed> all;
    // info.meshes and all grow together, so one index names the same model in both and, with ids
    // counting up from 0, in the output too.
    for (size_t i = 0; i < meshes.size(); ++i) {
        auto loaded = throughStl(meshes[i], "model" + std::to_string(i));
        info.meshes.push_back(meshModel(loaded));
        all.push_back(placed(*loaded));
    }
    const support::SupportParam p = runParam();
    std::vector<int> ids(meshes.size());
    std::iota(ids.begin(), ids.end(), 0);
    const auto out = run(info, ids, p);
    ASSERT_EQ(out.size(), meshes.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE("model " + std::to_string(i));
        if (i != 2) // the shelf's supports would all stand on its step
            EXPECT_FALSE(out[i].empty());
        checkSupports(out[i], all, i, p);
        // The shelf passes with no supports: its raised downward faces have the lower step beneath
        // them, so the free space test skips them.
        checkOverhangsHeld(out[i], all, i);
        for (const auto& s : out[i])
            EXPECT_FALSE(s->data.onModel); // exterior supports only
    }

    // Reversed model order: each list still belongs to its model.
    support::ModelInfo reversed;
    reversed.meshes.assign(info.meshes.rbegin(), info.meshes.rend());
    // Reversing five models turns 4 into the cube and 0 into the torus. Asking for 4 first also
    // shows that the output follows the order of the ids.
    const auto back = run(reversed, {4, 0}, p);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].size(), out[0].size()); // model 4 of the reversed list is the cube
    EXPECT_EQ(back[1].size(), out[4].size());
    for (const auto& s : back[0])
        EXPECT_LT(s->data.path.front().x, 10.0f);

    // Two runs agree.
    const auto again = run(info, ids, p);
    ASSERT_EQ(again.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(again[i].size(), out[i].size());
        // Paths are compared exactly and in order, so a run whose result depended on thread timing
        // would fail here.
        for (size_t k = 0; k < out[i].size(); ++k)
            EXPECT_EQ(again[i][k]->data.path, out[i][k]->data.path);
    }

    // Without exterior-only supports the shelf gets supports standing on
    // its lower step.
    support::SupportParam onModel = p;
    onModel.exteriorSupport = false;
    // The other models still go in with the run; the id list merely limits which model gets
    // supports.
    const auto inner = run(info, {2}, onModel);
    ASSERT_EQ(inner.size(), 1u);
    bool standsOnModel = false;
    for (const auto& s : inner[0])
        standsOnModel = standsOnModel || s->data.onModel;
    EXPECT_TRUE(standsOnModel);
    checkSupports(inner[0], all, 2, onModel);
}

TEST(EndToEnd, ContourStackScene)
{
    // A raised plate as an SLC file, beside a lifted cube mesh: the slice
    // layers serve both.
    bvmesh::slc_data_t plate;
    // Twenty layers of 0.1 mm starting at 4.0 mm fill the heights from 4 to 6 mm, matching the box
    // set by hand below.
    plate.minZ = 4.0f;
    plate.thickness = 0.1f;
    for (int i = 0; i < 20; ++i)
        plate.layers.push_back({{{30, 0}, {40, 0}, {40, 10}, {30, 10}, {30, 0}}});
    const std::string path = ::testing::TempDir() + "support_e2e_plate.slc";
    bvmesh::SlcParser writer;
    ASSERT_EQ(writer.saveSlc(path, plate, Matrix4::identity, nullptr, nullptr), 0);
    auto loaded = std::make_shared<bvmesh::slc_data_t>();
    bvmesh::SlcParser reader;
    ASSERT_EQ(reader.loadSlc(*loaded, path, nullptr, nullptr), 0);
    std::remove(path.c_str());

    support::ModelInfo info;
    auto cube = throughStl(boxMesh(0, 0, 6, 8, 8, 9), "slccube");
    info.meshes.push_back(meshModel(cube));
    support::SlcInfo slc;
    slc.slcData = loaded;
    slc.aabb = bvmesh::AABB(Vector3(30, 0, 4), Vector3(40, 10, 6));
    info.slcModels.push_back(slc);
    const support::SupportParam p = runParam();
    // The mesh is model 0 and the contour stack follows as 1, so out[0] holds the plate's supports
    // and out[1] the cube's.
    const auto out = run(info, {1, 0}, p);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_FALSE(out[0].empty());
    ASSERT_FALSE(out[1].empty());
    for (const auto& s : out[0]) {
        if (s->type == support::Link)
            continue;
        // The plate starts at x 30 and the cube ends at 8, so a support mixed up between the two
        // shows in x. In height, nothing may rise more than two layers, 0.2 mm, above the plate's
        // underside.
        for (const auto& q : s->data.path) {
            EXPECT_GE(q.x, 29.0f);
            EXPECT_LE(q.z, 4.0f + 2 * p.layerHeight);
        }
    }
    // The stack has no triangles for inside() and surfaceDist() to work on, so the full check
    // covers the cube alone.
    std::vector<Placed> all{placed(*cube)};
    checkSupports(out[1], all, 0, p);
}
