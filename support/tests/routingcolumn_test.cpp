// Where the sections of the model are wrong, the faces decide: a part
// thinner than a layer that no section holds still carries the pillars that
// reach it, and with supports only on the platform a contact over the model
// gives way to a point close by whose way down is free.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

using bvmesh::Vector3;
using support::StructurePtr;

namespace {

// The closed box as twelve outward triangles.
void addBox(bvmesh::Mesh& mesh, float x0, float y0, float z0, float x1, float y1, float z1)
{
    auto box = support_test::makeBox(x1 - x0, y1 - y0, z1 - z0);
    for (Vector3& v : box->vertices())
        v += Vector3(x0, y0, z0);
    mesh.mergeMesh(*box);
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

support::SupportParam styleParam(bool exterior)
{
    support::SupportParam p;
    p.overhangAngle = 40.0f;
    p.spacing = 2.5f;
    p.layerHeight = 0.1f;
    p.raftHeight = 0.2f;
    p.reservedFlag = false;
    p.exteriorSupport = exterior;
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

std::vector<StructurePtr> run(const std::shared_ptr<bvmesh::Mesh>& mesh, const support::SupportParam& p)
{
    const support::ModelInfo info = support_test::modelInfoOf(mesh);
    support::SupportGenerator g;
    std::vector<std::vector<StructurePtr>> out;
    EXPECT_EQ(g.generateSupport(out, {0}, info, p, {}, nullptr, nullptr), 0);
    g.clearup();
    return out.empty() ? std::vector<StructurePtr>{} : out[0];
}

} // namespace

TEST(RoutingByFaces, SheetThinnerThanALayerCarriesThePillars)
{
    // A roof over a sheet 0.03 mm thick that lies between two layers'
    // sections: the sections never hold it, the faces do. In both styles no
    // pillar from the roof may pass through it.
    for (bool exterior : {false, true}) {
        SCOPED_TRACE(exterior ? "exterior only" : "on the model too");
        auto mesh = std::make_shared<bvmesh::Mesh>("roof over a thin sheet");
        addBox(*mesh, -4, -4, 12, 4, 4, 13);
        const float z0 = 6.06f, z1 = 6.09f;
        addBox(*mesh, -6, -6, z0, 6, 6, z1);
        finish(mesh);
        int fromRoof = 0;
        for (const auto& s : run(mesh, styleParam(exterior))) {
            const auto& path = s->data.path;
            if (s->type != support::Main || path.size() < 2 || path.front().z < 11.0f)
                continue;
            ++fromRoof;
            for (size_t i = 0; i + 1 < path.size(); ++i) {
                const Vector3 a = path[i], b = path[i + 1];
                // A foot sits within half a layer of its face.
                if (a.z > z1 && b.z < z0 - 0.1f)
                    ADD_FAILURE() << "pillar through the sheet from " << a.x << " " << a.y << " " << a.z << " to "
                                  << b.x << " " << b.y << " " << b.z;
            }
            if (s->data.onModel)
                EXPECT_NEAR(path.back().z, z1, 0.15) << "foot off the sheet";
        }
        // On the model the roof is held from the sheet; with supports only
        // on the platform it cannot be.
        if (!exterior)
            EXPECT_GT(fromRoof, 0);
    }
}

TEST(RoutingByFaces, ExteriorContactOverTheModelMovesToAFreeWayDown)
{
    // A small roof with a block hanging 0.05 mm under its middle: no support
    // fits under the middle, but round the block the way down is free. With
    // supports only on the platform the roof's rim is held.
    auto mesh = std::make_shared<bvmesh::Mesh>("roof over a block");
    const float half = 4.0f, block = 3.0f;
    addBox(*mesh, -half, -half, 12, half, half, 13);
    addBox(*mesh, -block, -block, 8, block, block, 11.95f);
    finish(mesh);
    const support::SupportParam p = styleParam(true);
    std::vector<Vector3> contacts;
    for (const auto& s : run(mesh, p))
        if (s->type == support::Main && !s->data.path.empty() && s->data.path.front().z > 11.0f) {
            contacts.push_back(s->data.path.front());
            EXPECT_LE(s->data.path.back().z, p.raftHeight + 0.05f) << "a support not standing on the platform";
        }
    // Every point of the roof's underside whose way down keeps a post's
    // clearance from the block lies within spacing + 0.5 mm of a contact.
    const float clear = block + 0.65f * p.structureParam.postDiameter;
    double worst = 0;
    for (float x = -half + 0.1f; x < half; x += 0.2f)
        for (float y = -half + 0.1f; y < half; y += 0.2f) {
            if (std::max(std::fabs(x), std::fabs(y)) <= clear)
                continue;
            double best = 1e9;
            for (const Vector3& c : contacts)
                best = std::min(best, static_cast<double>((c - Vector3(x, y, 12)).length()));
            worst = std::max(worst, best);
        }
    EXPECT_LE(worst, p.spacing + 0.5) << contacts.size() << " contacts on the roof";
}
TEST(RoutingByFaces, ThinFlapsAreHeld)
{
    // Flaps 0.16 mm thick sticking out of a column's side, level and bent
    // down a little: their undersides are overhangs with a free way down.
    struct Case { float length, width, tilt; bool exterior; } cases[] = {
        {1.5f, 1.2f, 0, false}, {3.0f, 1.0f, 0, false}, {2.0f, 1.5f, 20, false}, {3.0f, 0.8f, 35, false},
        {1.5f, 1.2f, 0, true}, {3.0f, 1.0f, 0, true}, {2.0f, 1.5f, 20, true}, {3.0f, 0.8f, 35, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.width) + " at " + std::to_string(c.tilt) + (c.exterior ? " exterior" : ""));
        auto mesh = std::make_shared<bvmesh::Mesh>("column with a flap");
        addBox(*mesh, -2, -2, 0, 2, 2, 16);
        auto flap = support_test::makeBox(c.length + 0.2f, c.width, 0.16f);
        const float a = c.tilt * 3.14159265f / 180.0f;
        for (Vector3& v : flap->vertices()) {
            const float x = v.x, z = v.z;
            v = Vector3(1.8f + x * std::cos(a) + z * std::sin(a), v.y - c.width / 2, 10.0f - x * std::sin(a) + z * std::cos(a));
        }
        mesh->mergeMesh(*flap);
        finish(mesh);
        const support::SupportParam p = styleParam(c.exterior);
        std::vector<Vector3> contacts;
        for (const auto& s : run(mesh, p))
            if (s->type == support::Main && !s->data.path.empty())
                contacts.push_back(s->data.path.front());
        double worst = 0;
        for (float u = 0.25f; u < c.length; u += 0.25f)
            for (float v = -c.width / 2 + 0.1f; v < c.width / 2; v += 0.2f) {
                const Vector3 q(2.0f + u * std::cos(a), v, 10.0f - (0.2f + u) * std::sin(a));
                double best = 1e9;
                for (const Vector3& ct : contacts)
                    best = std::min(best, static_cast<double>((ct - q).length()));
                worst = std::max(worst, best);
            }
        EXPECT_LE(worst, p.spacing + 0.5) << contacts.size() << " contacts";
    }
}

TEST(RoutingByFaces, TipsOnACreaseOfThreeFaces)
{
    // A block whose underside is cut by a crease that a bare sheet shares
    // with the two faces on either side of it: three faces on one edge.
    // Sheets hanging at several slopes; every contact lies on a face.
    for (float slope : {20.0f, 35.0f, 60.0f, 90.0f})
        for (bool exterior : {false, true}) {
            SCOPED_TRACE(std::to_string(slope) + (exterior ? " exterior" : ""));
            auto mesh = std::make_shared<bvmesh::Mesh>("crease");
            auto& v = mesh->vertices();
            auto& f = mesh->indices();
            const float z = 10, top = 13, w = 4;
            // The underside in two halves meeting at y = 0, then the rest of
            // the block.
            v = {{-w, -w, z}, {w, -w, z}, {w, 0, z}, {-w, 0, z}, {w, w, z}, {-w, w, z},
                 {-w, -w, top}, {w, -w, top}, {w, w, top}, {-w, w, top}};
            f = {0, 2, 1, 0, 3, 2, 3, 4, 2, 3, 5, 4,       // underside, looking down
                 6, 7, 8, 6, 8, 9,                          // top
                 0, 1, 7, 0, 7, 6, 1, 2, 7, 2, 4, 8, 2, 8, 7, // sides
                 4, 5, 9, 4, 9, 8, 5, 3, 9, 3, 0, 6, 3, 6, 9};
            const float a = slope * 3.14159265f / 180.0f, len = 3;
            const uint32_t s0 = static_cast<uint32_t>(v.size());
            v.push_back({-w, len * std::cos(a), z - len * std::sin(a)});
            v.push_back({w, len * std::cos(a), z - len * std::sin(a)});
            // The sheet on the crease (3, 2), looking down and away.
            f.insert(f.end(), {3, s0 + 1, 2, 3, s0, s0 + 1});
            finish(mesh);
            const auto& faces = *mesh;
            for (const auto& s : run(mesh, styleParam(exterior))) {
                if (s->type != support::Main || s->data.path.empty() || !s->data.topTip)
                    continue;
                const Vector3 c = s->data.path.front();
                double best = 1e9;
                for (size_t i = 0; i + 2 < faces.indices().size(); i += 3)
                    best = std::min(best, support_test::pointTriangleDistance(c, faces.vertices()[faces.indices()[i]],
                                                                              faces.vertices()[faces.indices()[i + 1]],
                                                                              faces.vertices()[faces.indices()[i + 2]]));
                EXPECT_LE(best, 0.2) << "contact off the faces at " << c.x << " " << c.y << " " << c.z;
            }
        }
}
