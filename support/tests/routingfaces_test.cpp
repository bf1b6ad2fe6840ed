// Where supports stand: on the model's own faces, never on air that a
// section closes over (an open tube's rim closed across), and, in the style
// that allows supports on the model, a contact with a face close below it
// gets a short support standing on that face instead of being dropped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "support/SupportFixtures.h"
#include "support/PillarSupport.h"
#include "support/SupportGenerator.h"

using bvmesh::Vector3;
using support::StructurePtr;

namespace {

// Adds the quad a b c d (counter-clockwise seen from the side its face
// looks to) as two triangles.
void quad(bvmesh::Mesh& mesh, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d)
{
    auto& v = mesh.vertices();
    const auto first = static_cast<uint32_t>(v.size());
    v.insert(v.end(), {a, b, c, d});
    mesh.indices().insert(mesh.indices().end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

void addBox(bvmesh::Mesh& mesh, float x0, float y0, float z0, float x1, float y1, float z1)
{
    quad(mesh, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}); // bottom, looking down
    quad(mesh, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});
    quad(mesh, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});
    quad(mesh, {x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1});
    quad(mesh, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});
    quad(mesh, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1});
}

std::shared_ptr<bvmesh::Mesh> finish(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    const auto& v = mesh->vertices();
    const auto& f = mesh->indices();
    mesh->normals().clear();
    for (size_t i = 0; i + 2 < f.size(); i += 3)
        mesh->normals().push_back((v[f[i + 1]] - v[f[i]]).crossProduct(v[f[i + 2]] - v[f[i]]).normalisedCopy());
    mesh->updateBoundingBox();
    return mesh;
}

double faceDistance(const bvmesh::Mesh& mesh, const Vector3& p)
{
    double best = 1e9;
    const auto& v = mesh.vertices();
    const auto& f = mesh.indices();
    for (size_t i = 0; i + 2 < f.size(); i += 3)
        best = std::min(best, support_test::pointTriangleDistance(p, v[f[i]], v[f[i + 1]], v[f[i + 2]]));
    return best;
}

support::SupportParam onModelParam()
{
    support::SupportParam p;
    p.overhangAngle = 40.0f;
    p.spacing = 2.0f;
    p.layerHeight = 0.1f;
    p.raftHeight = 0.2f;
    p.reservedFlag = false;
    p.exteriorSupport = false;
    p.bottomSupport = false;
    p.linkPosts = false;
    p.yConnection = false;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.5f;
    p.structureParam.tipAngle = 45.0f;
    p.structureParam.baseDiameter = 1.0f;
    p.structureParam.baseHeight = 1.0f;
    return p;
}

std::vector<StructurePtr> run(const std::shared_ptr<bvmesh::Mesh>& mesh, const support::SupportParam& p, int* left)
{
    const support::ModelInfo info = support_test::modelInfoOf(mesh);
    support::SupportGenerator g;
    std::vector<std::vector<StructurePtr>> out;
    EXPECT_EQ(g.generateSupport(out, {0}, info, p, {}, nullptr, nullptr), 0);
    g.clearup();
    *left = g.leftContacts();
    return out.empty() ? std::vector<StructurePtr>{} : out[0];
}

} // namespace

TEST(RoutingOnFaces, NoFootOnAnOpeningClosedAcross)
{
    // A roof over an open square tube of bare walls: every section of the
    // tube is a ring, closed across as if the tube were solid, but under the
    // roof's middle there is nothing down to the platform.
    auto mesh = std::make_shared<bvmesh::Mesh>("roof over an open tube");
    addBox(*mesh, -8, -8, 12, 8, 8, 13);
    const float r = 5, lo = 3, hi = 8;
    quad(*mesh, {-r, -r, lo}, {r, -r, lo}, {r, -r, hi}, {-r, -r, hi});
    quad(*mesh, {r, -r, lo}, {r, r, lo}, {r, r, hi}, {r, -r, hi});
    quad(*mesh, {r, r, lo}, {-r, r, lo}, {-r, r, hi}, {r, r, hi});
    quad(*mesh, {-r, r, lo}, {-r, -r, lo}, {-r, -r, hi}, {-r, r, hi});
    finish(mesh);

    int left = 0;
    const auto supports = run(mesh, onModelParam(), &left);
    int overTube = 0, toPlatform = 0;
    for (const auto& s : supports) {
        const auto& path = s->data.path;
        if (s->type != support::Main || path.empty())
            continue;
        if (s->data.onModel) {
            const Vector3 foot = path.back();
            EXPECT_LE(faceDistance(*mesh, foot), 0.3)
                << "foot in the air at " << foot.x << " " << foot.y << " " << foot.z;
        }
        const Vector3 top = path.front();
        if (std::fabs(top.x) < r - 1.5f && std::fabs(top.y) < r - 1.5f) {
            ++overTube;
            toPlatform += path.back().z < 0.5f ? 1 : 0;
        }
    }
    EXPECT_GT(overTube, 0);
    // Inside the tube the way is free: those pillars reach the platform.
    EXPECT_EQ(toPlatform, overTube);
}

TEST(RoutingOnFaces, ContactWithNoRoomBelowMovesWhereItCanBeHeld)
{
    // A wedge whose sloped underside runs down to an edge resting 0.05 mm
    // over a slab: the contacts on that edge have no room for any support
    // below them, those a little up the slope do. In the style that allows
    // supports on the model the edge is held from there, not dropped.
    auto mesh = std::make_shared<bvmesh::Mesh>("wedge resting on a slab");
    addBox(*mesh, 0, 0, 3, 20, 10, 6);
    const float y0 = 1, y1 = 9;
    const Vector3 a{7, y0, 9.6f}, b{13, y0, 6.05f}, d{13, y0, 10}, e{7, y0, 10};
    const Vector3 a1{7, y1, 9.6f}, b1{13, y1, 6.05f}, d1{13, y1, 10}, e1{7, y1, 10};
    quad(*mesh, a, a1, b1, b); // the slope, looking down
    quad(*mesh, b, b1, d1, d); // back wall
    quad(*mesh, d, d1, e1, e); // top
    quad(*mesh, e, e1, a1, a); // front wall
    quad(*mesh, a, b, d, e);   // end caps
    quad(*mesh, a1, e1, d1, b1);
    finish(mesh);

    int left = 0;
    const auto supports = run(mesh, onModelParam(), &left);
    int nearEdge = 0;
    for (const auto& s : supports) {
        const auto& path = s->data.path;
        if (s->type != support::Main || path.empty())
            continue;
        const Vector3 top = path.front();
        if (top.x > 11.0f && top.z > 6.0f && top.z < 7.8f) {
            ++nearEdge;
            if (s->data.onModel)
                EXPECT_LE(faceDistance(*mesh, path.back()), 0.3);
        }
    }
    EXPECT_EQ(left, 0) << "contacts dropped";
    EXPECT_GT(nearEdge, 0) << "no support holds the low end of the slope";
}

// Whether a point lies within the model by its faces, read along the
// vertical line: nested shells (a scan's teeth in its head) count as they
// nest, so a point between an inner shell's top and the head's underside is
// inside, and one in a gap between two parts of one shell is not.
TEST(RoutingByFaces, PointsWithinNestedShellsAreInsideAndGapsAreNot)
{
    using Hit = support::MeshSurface::Hit;
    // Highest first: the head from 10 to 40 holding a tooth from 14.8 to
    // 15.2 and an eye from 18.3 to 18.5; below it, a chin from 2 to 6.
    const std::vector<Hit> head = {{40.0, true}, {18.5, true}, {18.3, false}, {15.2, true},
                                   {14.8, false}, {10.0, false}, {6.0, true}, {2.0, false}};
    struct Case {
        double z;
        bool inside;
    } const cases[] = {{41.0, false}, {30.0, true}, {18.4, true}, {18.2, true}, {15.0, true}, {12.0, true},
                       {8.0, false}, {4.0, true}, {1.0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(support::PillarSupport::withinShells(head, c.z), c.inside) << c.z;
    EXPECT_FALSE(support::PillarSupport::withinShells({}, 5.0));
}

// A vertical line through an edge two faces share meets one of them: over a
// closed cube whose top and bottom are split along crossing diagonals, a
// line through either diagonal enters the cube once and leaves it once, so
// no point above the cube or below it is taken as inside.
TEST(RoutingByFaces, LinesThroughSharedEdgesCountTheCubeOnce)
{
    auto cube = std::make_shared<bvmesh::Mesh>();
    for (int k = 0; k < 8; ++k)
        cube->vertices().emplace_back(float(k & 1 ? 20 : 10), float(k & 2 ? 20 : 10), float(k & 4 ? 12 : 2));
    cube->indices() = {0, 2, 1, 1, 2, 3, // bottom, split from corner 1 to corner 2
                       4, 5, 7, 4, 7, 6, // top, split from corner 4 to corner 7
                       0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    cube->generateNormal();
    support::MeshInfoAABB model;
    model.mesh = cube;
    const support::MeshSurface surface({model});
    std::vector<support::MeshSurface::Hit> hits;
    // On the bottom's diagonal, on the top's, on a side's rim, on a corner,
    // and inside a face.
    for (auto [x, y] : {std::pair<double, double>{12, 18}, {18, 18}, {10, 15}, {20, 15}, {15, 20}, {10, 10},
                        {20, 20}, {14, 13}}) {
        surface.verticalHits(x, y, hits);
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_FALSE(support::PillarSupport::withinShells(hits, 13.0)) << "above the cube";
        EXPECT_FALSE(support::PillarSupport::withinShells(hits, 1.0)) << "below the cube";
        if (!hits.empty())
            EXPECT_TRUE(support::PillarSupport::withinShells(hits, 7.0)) << "within the cube";
        EXPECT_LE(hits.size(), 2u);
    }
    surface.verticalHits(12, 18, hits);
    EXPECT_EQ(hits.size(), 2u);
}
