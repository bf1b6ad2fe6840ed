/*
 * Drives the model layout with generated boxes, L shapes and tables and checks the placements by
 * geometry. A test builds its models, has makeLayout write one matrix per model, lets
 * applyMatrices put them on the models, and only then measures bounds, plan distances or triangle
 * intersections in world space. Plan distances judge the gap seen from above, while the triangle
 * test judges sets where a part may stand beneath another one's top. The plan check reads vertices
 * in runs of eight, so the shapes given to it must keep their boxes' vertices apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

// The repair library's face-pair test (exact as floats, faces meeting along
// a common edge or corner not counted) judges whether placed models cut
// into each other.
#include "../../repair/src/core/Intersect.h"
#include "bvrepair/Face.h"
#include "graph/MeshModel.h"
#include "graph/ModelLayout.h"
#include "packing3D/PackItem.h"
#include "packing3D/PackTypes.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;
using graph::ModelLayout;

namespace {

// The shift is taken from the model's bounding box, so `at` is where the minimum corner ends up,
// whatever position the model had after construction.
std::shared_ptr<graph::MeshModel> boxModel(float w, float d, float h, const Vector3& at = Vector3())
{
    auto model = std::make_shared<graph::MeshModel>(graphtest::box(Vector3(0, 0, 0), Vector3(w, d, h)));
    model->translate(at - model->allAABB().min, true);
    return model;
}

// An L-shaped plan: two boxes sharing a corner block.
std::shared_ptr<graph::MeshModel> lModel(float a, float t, float h)
{
    // The foot covers y from 0 to t and the leg starts at t + 0.5, so no corner of one box
    // coincides with a corner of the other and plansOf can read eight vertices for each. With t =
    // 4 the leg begins at 4.5; a must be larger than that.
    auto corners = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(a, t, h));
    auto leg = graphtest::gridBoxCorners(Vector3(0, t + 0.5f, 0), Vector3(t, a, h));
    corners.insert(corners.end(), leg.begin(), leg.end());
    return std::make_shared<graph::MeshModel>(graphtest::weld(corners));
}

// The layout's matrix stands for the whole mesh-to-world transform. Multiplying by the inverse of
// the initial matrix takes out the part the model already carries, which would otherwise count
// twice. out needs an entry for each model, so callers assert its size first.
void applyMatrices(const graph::ModelList& models, const std::vector<bvmesh::Matrix4>& out)
{
    for (size_t i = 0; i < models.size(); ++i)
        models[i]->setTransformedMatrix(out[i].concatenate(models[i]->initMatrix().inverse()));
}

// Convex outline of one box seen from above. The first point is not repeated at the end; users
// wrap from the last point to the first by modulo.
struct Plan {
    std::vector<bvmesh::Vector2> hull;  // counter-clockwise
};

// Monotone chain: sort by x, then y, build the lower side from left to right and the upper side
// back from right to left. p must not be empty, because p.size() - 1 would wrap around.
Plan hullOf(std::vector<bvmesh::Vector2> p)
{
    std::sort(p.begin(), p.end(), [](auto& a, auto& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](auto& o, auto& a, auto& b) {
        // Twice the signed area of the triangle o, a, b: positive for a left turn. The loops below
        // drop a point at 0 as well as on a right turn, which removes collinear points and the
        // duplicates that the top and bottom corners of a box project to.
        return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x);
    };
    std::vector<bvmesh::Vector2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // t marks the end of the lower chain plus one, so popping in this pass can never eat into the
    // points already settled by the first pass.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            --k;
        h[k++] = p[i - 1];
    }
    // The upper chain ends on the point the lower chain began with, so the last entry is a repeat
    // and is cut off.
    h.resize(k - 1);
    return Plan{h};
}

// The test solids are unions of boxes of eight vertices each: one convex
// plan per box.
std::vector<Plan> plansOf(const std::shared_ptr<graph::Model>& model)
{
    auto mm = std::dynamic_pointer_cast<graph::MeshModel>(model);
    const bvmesh::Matrix4 m = model->fullTransformedMatrix();
    const auto& vs = mm->getModelMesh()->vertices();
    std::vector<Plan> plans;
    // Relies on the vertices of a box lying next to each other in the mesh, in the order in which
    // the boxes were appended. Height is dropped, so parts above one another count as overlapping.
    for (size_t start = 0; start + 8 <= vs.size(); start += 8) {
        std::vector<bvmesh::Vector2> p;
        for (size_t i = start; i < start + 8; ++i) {
            const Vector3 q = m * vs[i];
            p.emplace_back(q.x, q.y);
        }
        plans.push_back(hullOf(p));
    }
    return plans;
}

double segDist(const bvmesh::Vector2& p, const bvmesh::Vector2& a, const bvmesh::Vector2& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = dx * dx + dy * dy;
    // t is the position of p's projection along the segment, clamped to its ends; a segment of
    // zero length falls back to the distance to a. For p = (13, 4) and a segment from (0, 0) to
    // (10, 0), t is 1.3, becomes 1, and the distance is sqrt(9 + 16) = 5.
    double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

bool inside(const bvmesh::Vector2& p, const Plan& q)
{
    // A point is inside if it lies to the right of no edge, which holds only for a convex,
    // counter-clockwise outline. A point exactly on an edge gives 0 and counts as inside.
    for (size_t i = 0; i < q.hull.size(); ++i) {
        const auto& a = q.hull[i];
        const auto& b = q.hull[(i + 1) % q.hull.size()];
        if (double(b.x - a.x) * (p.y - a.y) - double(b.y - a.y) * (p.x - a.x) < 0)
            return false;
    }
    return true;
}

// Distance between two convex plans; 0 when they overlap.
double planGap(const Plan& a, const Plan& b)
{
    // One vertex per plan is enough to find full containment, since then any vertex of the inner
    // plan is inside the outer one. Partial overlaps that this misses are caught by the edge
    // crossing check at the end.
    if (inside(a.hull[0], b) || inside(b.hull[0], a))
        return 0;
    // The shortest distance between two separate convex outlines is reached at a vertex of one of
    // them, so both passes are needed: first a's vertices against b's edges, then the reverse.
    double best = 1e30;
    for (int pass = 0; pass < 2; ++pass) {
        const Plan& p = pass ? b : a;
        const Plan& q = pass ? a : b;
        for (const auto& v : p.hull)
            for (size_t i = 0; i < q.hull.size(); ++i)
                best = std::min(best, segDist(v, q.hull[i], q.hull[(i + 1) % q.hull.size()]));
    }
    // Crossing edges (no vertex inside) mean overlap as well.
    for (size_t i = 0; i < a.hull.size(); ++i)
        for (size_t j = 0; j < b.hull.size(); ++j) {
            const auto &p1 = a.hull[i], &p2 = a.hull[(i + 1) % a.hull.size()];
            const auto &q1 = b.hull[j], &q2 = b.hull[(j + 1) % b.hull.size()];
            auto side = [](auto& o, auto& x, auto& y) {
                return double(x.x - o.x) * (y.y - o.y) - double(x.y - o.y) * (y.x - o.x);
            };
            // Both segments must have the other's end points strictly on opposite sides. A mere
            // touch makes a product 0 and is not caught here, but the vertex distances have
            // already brought best down to 0 in that case.
            if (side(p1, p2, q1) * side(p1, p2, q2) < 0 && side(q1, q2, p1) * side(q1, q2, p2) < 0)
                return 0;
        }
    return best;
}

// World-space triangles of each model; true when a triangle of one model
// intersects a triangle of another (touching faces included).
struct Placed {
    std::vector<Vector3> positions;
    std::vector<std::vector<bvrepair::Face>> faces;  // per model
};

// Held by pointer: the faces point at the position list of their record.
std::unique_ptr<Placed> placedFaces(const graph::ModelList& models)
{
    auto owner = std::make_unique<Placed>();
    Placed& p = *owner;
    size_t total = 0;
    for (const auto& m : models)
        total += std::dynamic_pointer_cast<graph::MeshModel>(m)->getModelMesh()->vertices().size();
    p.positions.reserve(total);  // the faces point into this list
    for (const auto& m : models) {
        auto mesh = std::dynamic_pointer_cast<graph::MeshModel>(m)->getModelMesh();
        const bvmesh::Matrix4 f = m->fullTransformedMatrix();
        // Mesh indices start at 0 in each model, while the position list is shared. After a first
        // model of 8 vertices, index 3 of the second model becomes 11.
        const int base = int(p.positions.size());
        for (const Vector3& v : mesh->vertices())
            p.positions.push_back(f * v);
        // Faces are built only after the model's vertices are in the list, because the normal and
        // the box are computed at once from those positions.
        std::vector<bvrepair::Face> faces;
        const auto& idx = mesh->indices();
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            faces.emplace_back(&p.positions, base + int(idx[t]), base + int(idx[t + 1]), base + int(idx[t + 2]));
            faces.back().calNormal();
            faces.back().calBBox();
        }
        p.faces.push_back(std::move(faces));
    }
    return owner;
}

// Compares surfaces pair by pair and stops at the first hit. A part enclosed by another without
// crossing its surface therefore gives false. The work grows with the product of both face counts.
bool modelsIntersect(Placed& p, size_t i, size_t j)
{
    for (bvrepair::Face& a : p.faces[i])
        for (bvrepair::Face& b : p.faces[j]) {
            // Cheap rejection first: triangles whose boxes are apart cannot meet, which spares the
            // exact test for distant pairs.
            if (!a.m_box.overlaps(b.m_box))
                continue;
            bool overlap = false;
            if (bvrepair::Intersect::isFaceFaceIntersection(a, b, overlap))
                return true;
        }
    return false;
}

// A table: a 2 mm top on four 3 mm legs, with room beneath it.
std::shared_ptr<graph::MeshModel> tableModel(float w, float d, float h)
{
    // The top fills the last 2 mm and the legs stop 0.5 mm below it, so legs and top share no
    // corners. For h = 20 the top spans 18 to 20 and the legs 0 to 17.5.
    std::vector<Vector3> corners = graphtest::gridBoxCorners(Vector3(0, 0, h - 2), Vector3(w, d, h));
    for (const Vector3& leg :
         {Vector3(0, 0, 0), Vector3(w - 3, 0, 0), Vector3(0, d - 3, 0), Vector3(w - 3, d - 3, 0)}) {
        auto c = graphtest::gridBoxCorners(leg, leg + Vector3(3, 3, h - 2.5f));
        corners.insert(corners.end(), c.begin(), c.end());
    }
    return std::make_shared<graph::MeshModel>(graphtest::weld(corners));
}

// The progress callback is a plain function and record ignores its user pointer, so the target
// list is reached through this global. It must be set before a layout runs with record.
std::vector<int>* g_progress = nullptr;
void record(int p, void*) { g_progress->push_back(p); }

}  // namespace

TEST(VoxelLayoutTest, ProgressAndEmptyInput)
{
    std::vector<int> seen;
    g_progress = &seen;
    std::vector<bvmesh::Matrix4> out(2, bvmesh::Matrix4::identity);
    // With no models the call must return without reporting progress and without touching out,
    // which is why out starts with two entries here.
    ModelLayout(100, 100, 100).makeLayout(out, {}, graph::projectionLayout, 2, 0, 0, record, nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(out.size(), 2u);

    graph::ModelList models{boxModel(20, 10, 5), boxModel(15, 15, 8)};
    ModelLayout layout(100, 100, 100);
    layout.setRandomSeed(7);
    // Emptied first, so that the size check below can pass only if the layout itself writes two
    // matrices.
    out.clear();
    layout.makeLayout(out, models, graph::projectionLayout, 2, 0, 0, record, nullptr);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 10);
    EXPECT_EQ(seen.back(), 100);
    // Starts at 1 and stops before the last entry: the first report must be exactly 10 and the
    // last exactly 100, and just the steps between are held to 10 to 90.
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_GE(seen[i], 10);
        EXPECT_LE(seen[i], 90);
    }
    // seen is local to this test, so the global must not keep pointing at it.
    g_progress = nullptr;
}

TEST(VoxelLayoutTest, RefusesAnUnusableSpace)
{
    graph::ModelList models{boxModel(20, 10, 5)};
    // NaN compares false with everything and infinity is greater than 0, so a plain check for
    // space <= 0 would let both through; they are tested beside zero and a negative value.
    for (float space : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        for (graph::LayoutType type : {graph::layout3D, graph::contourCenter, graph::contourX}) {
            std::vector<bvmesh::Matrix4> out;
            ModelLayout(100, 100, 100).makeLayout(out, models, type, space, 0, 0, nullptr, nullptr);
            EXPECT_TRUE(out.empty()) << space << " type " << int(type);
        }
    }
}

TEST(VoxelLayoutTest, TurnsAndCorners)
{
    const float X = 120, Y = 100, margin = 4;
    // A small footprint (under 100 mm^2) is turned only by types 4 and 5.
    for (graph::LayoutType type : {graph::contourY, graph::contourX, graph::contourCenter}) {
        SCOPED_TRACE(int(type));
        // The footprint is 27 mm^2. Turned by 0.5 rad, its bounds measure about 9.34 by 6.95
        // instead of 9 by 3, so the bounds after the layout tell whether it was turned back square
        // to the axes.
        auto m = boxModel(9, 3, 2);
        m->rotate(Vector3::unitZ, 0.5f, graph::RotatePolicy::AroundModelCenter, m->allAABB().getCenter(), true);
        const Vector3 before = m->allAABB().getSize();
        std::vector<bvmesh::Matrix4> out;
        ModelLayout layout(X, Y, 100);
        layout.setRandomSeed(3);
        layout.makeLayout(out, {m}, type, 1, margin, margin, nullptr, nullptr);
        ASSERT_EQ(out.size(), 1u);
        applyMatrices({m}, out);
        const bvmesh::AABB b = m->allAABB();
        // Sorting the two sides makes the comparison independent of quarter turns, which merely
        // swap x and y.
        const float lo = std::min(b.getSize().x, b.getSize().y), hi = std::max(b.getSize().x, b.getSize().y);
        if (type == graph::contourCenter) {
            // Not turned (the solver may still make quarter turns).
            EXPECT_NEAR(lo, std::min(before.x, before.y), 1e-3);
            EXPECT_NEAR(hi, std::max(before.x, before.y), 1e-3);
            // One square holds it: the block is centred on (margin, margin).
            EXPECT_NEAR(b.getCenter().x, margin, 1.0);
            EXPECT_NEAR(b.getCenter().y, margin, 1.0);
        } else {
            // Turned square to the axes (whole degrees; up to the solver's
            // quarter turns).
            EXPECT_NEAR(lo, 3.0f, 0.1f);
            EXPECT_NEAR(hi, 9.0f, 0.1f);
            // Packed from the front-left corner of the usable area.
            EXPECT_NEAR(b.min.x, -X / 2 + margin, 1.01);
            EXPECT_NEAR(b.min.y, -Y / 2 + margin, 1.01);
            // The checks above allow about 1 mm either way. These two forbid crossing the margin:
            // the corner must not lie below x = -56 or y = -46, apart from 0.001 for rounding.
            EXPECT_GE(b.min.x, -X / 2 + margin - 1e-3);
            EXPECT_GE(b.min.y, -Y / 2 + margin - 1e-3);
        }
        EXPECT_NEAR(b.min.z, 0, 1e-4);
    }

    // A model that fits the container in no orientation gets no result and
    // parks 10 mm left of the platform, front side on its front edge.
    auto big = boxModel(150, 20, 5);
    std::vector<bvmesh::Matrix4> out;
    ModelLayout(X, Y, 100).makeLayout(out, {big}, graph::projectionLayout, 1, margin, margin, nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u);
    applyMatrices({big}, out);
    // The right side is expected at -60 - 10 = -70, wholly beyond the platform's left edge. The
    // later tests recognise parked models by just that.
    EXPECT_NEAR(big->allAABB().max.x, -X / 2 - 10, 1e-2);
    EXPECT_NEAR(big->allAABB().min.y, -Y / 2, 1e-2);
    EXPECT_NEAR(big->allAABB().min.z, 0, 1e-4);
}

TEST(VoxelLayoutTest, GrowingSquareStaysOnADeepPlatform)
{
    // Deeper than wide: the square must not grow past the usable width.
    const float X = 40, Y = 200;
    graph::ModelList models;
    for (int i = 0; i < 8; ++i)
        models.push_back(boxModel(12, 12, 5, Vector3(float(i) * 20, 0, 0)));
    std::vector<bvmesh::Matrix4> out;
    ModelLayout layout(X, Y, 100);
    layout.setRandomSeed(11);
    layout.makeLayout(out, models, graph::contourCenter, 2, 0, 0, nullptr, nullptr);
    ASSERT_EQ(out.size(), models.size());
    applyMatrices(models, out);
    for (const auto& m : models) {
        // Also demands that all eight boxes are placed: a parked one would end at x = -30, left of
        // the limit of -20.
        EXPECT_GE(m->allAABB().min.x, -X / 2 - 1e-3);
        EXPECT_LE(m->allAABB().max.x, X / 2 + 1e-3);
    }
}

TEST(VoxelLayoutTest, SeededSetsKeepTheSpace)
{
    std::mt19937 rng(591);
    std::uniform_real_distribution<float> size(4, 22), height(1, 20), pos(-50, 50), turn(0, 3.1f);
    const float X = 160, Y = 140, space = 1.5f, margin = 2;
    for (graph::LayoutType type : {graph::layout3D, graph::contourY, graph::contourX, graph::contourCenter,
                                   graph::projectionLayout}) {
        SCOPED_TRACE(int(type));
        // Gives 5 to 30 models. The draws share one generator, so an extra or missing draw changes
        // the models that follow, in later types too.
        const int n = 5 + int(rng() % 26);
        graph::ModelList models;
        for (int i = 0; i < n; ++i) {
            // The index picks the shape: multiples of 4 are L shapes, other even ones are boxes
            // from 3.1 to 16.6 mm a side, odd ones are free-sized boxes that are also turned. A
            // side of 3.1 mm needs three cells of 1.5 mm, which reach 1.4 mm past it.
            std::shared_ptr<graph::MeshModel> m;
            if (i % 4 == 0) {
                m = lModel(size(rng) + 8, 4, height(rng));
            } else if (i % 2 == 0) {
                // Just over whole voxels: the grid overhangs the model by
                // most of a voxel, on the low side once turned half round.
                m = boxModel(space * float(2 + rng() % 10) + 0.1f, space * float(2 + rng() % 10) + 0.1f,
                             height(rng), Vector3(pos(rng), pos(rng), 3));
            } else {
                m = boxModel(size(rng), size(rng), height(rng), Vector3(pos(rng), pos(rng), 3));
            }
            if (i % 2)
                m->rotate(Vector3::unitZ, turn(rng), graph::RotatePolicy::AroundModelCenter, m->allAABB().getCenter(),
                          true);
            models.push_back(m);
        }
        std::vector<bvmesh::Matrix4> out;
        ModelLayout layout(X, Y, 100);
        layout.setRandomSeed(5);
        layout.makeLayout(out, models, type, space, margin, margin, nullptr, nullptr);
        ASSERT_EQ(out.size(), models.size());
        applyMatrices(models, out);
        std::vector<std::vector<Plan>> plans;
        std::vector<bool> parked;
        for (const auto& m : models) {
            const bvmesh::AABB b = m->allAABB();
            EXPECT_NEAR(b.min.z, 0.0f, 1e-4f);
            // Only turns about z: the vertical stays vertical.
            const bvmesh::Matrix4 f = m->fullTransformedMatrix();
            // This entry is the z part of the turned z axis. A tilt would make it smaller than 1
            // and a model turned upside down would give -1.
            EXPECT_NEAR(f[2][2], 1.0f, 1e-5f);
            // A parked model lies outside the container, so neither the platform limits nor the
            // spacing apply to it.
            parked.push_back(b.max.x < -X / 2);
            if (!parked.back() && type != graph::layout3D) {
                EXPECT_GE(b.min.x, -X / 2 + margin - 1e-3f);
                EXPECT_LE(b.max.x, X / 2 - margin + 1e-3f);
                EXPECT_GE(b.min.y, -Y / 2 + margin - 1e-3f);
                EXPECT_LE(b.max.y, Y / 2 - margin + 1e-3f);
            }
            plans.push_back(plansOf(m));
        }
        // Takes each pair of models once and compares them box by box, because planGap needs
        // convex plans and an L shape is not convex as a whole. With a space of 1.5 the gap must
        // be at least 1.49; the 0.01 absorbs rounding.
        for (size_t i = 0; i < models.size(); ++i)
            for (size_t j = i + 1; j < models.size(); ++j)
                if (!parked[i] && !parked[j])
                    for (const Plan& a : plans[i])
                        for (const Plan& b : plans[j])
                            EXPECT_GE(planGap(a, b), space - 0.01) << i << " " << j;
    }
}

// Skips the solver: the models are voxelised by getPackItems, and hand-written results go to
// setModelResultMatrix, so the expected position can be worked out exactly for each turn.
TEST(VoxelLayoutTest, TurnedModelStaysOnItsVoxels)
{
    // 9.1 mm at 1.5 mm voxels: 7 cells, reaching 1.4 mm past the model.
    const float v = 1.5f;
    graph::ModelList models{boxModel(9.1f, 6.1f, 3, Vector3(5, 5, 0))};
    ModelLayout layout(100, 100, 100);
    graph::DatPackingPara para;
    para.voxelSize = v;
    std::vector<std::shared_ptr<packing3D::PackItem>> items;
    layout.getPackItems(items, models, para, Vector3(), false, true, graph::projectionLayout);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->m_sizeX, 7);

    struct Case {
        float angle;  // turn about z, radians
        float lowX, lowY;  // where the model starts inside its turned grid
    };
    const float kPi = 3.14159265f;
    // In y, 6.1 mm takes 5 cells, or 7.5 mm, again 1.4 mm too many. A half turn brings both
    // overhangs to the low side, giving (1.4, 1.4). A quarter turn maps y onto -x, so just the
    // overhang in y moves to the low side of x, giving (1.4, 0).
    for (const Case& c : {Case{0, 0, 0}, Case{kPi, 7 * v - 9.1f, 5 * v - 6.1f}, Case{kPi / 2, 5 * v - 6.1f, 0}}) {
        SCOPED_TRACE(c.angle);
        bvmesh::Matrix3 r;
        r.fromAngleAxis(Vector3::unitZ, c.angle);
        packing3D::packResult_t result;
        result.id = 0;
        result.x = 30;
        result.y = 15;
        result.matrix = bvmesh::Matrix4(r);
        std::map<std::shared_ptr<graph::Model>, bvmesh::Matrix4> placed;
        layout.setModelResultMatrix(models, placed, {result}, para, Vector3(100, 100, 0), Vector3());
        const bvmesh::Matrix4 m = placed[models[0]];
        // The matrix goes onto a fresh copy, so this step leaves the models handed to the next
        // case as they were. The grid corner is expected at (-50 + 30, -50 + 15) = (-20, -35);
        // after the half turn the model starts at (-18.6, -33.6).
        auto copy = boxModel(9.1f, 6.1f, 3, Vector3(5, 5, 0));
        copy->setTransformedMatrix(m.concatenate(copy->initMatrix().inverse()));
        EXPECT_NEAR(copy->allAABB().min.x, -50 + 30 + c.lowX, 1e-3);
        EXPECT_NEAR(copy->allAABB().min.y, -50 + 15 + c.lowY, 1e-3);
        EXPECT_NEAR(copy->allAABB().min.z, 0, 1e-4);
    }
}

TEST(VoxelLayoutTest, TypesWithoutAStrategyOfTheirOwn)
{
    // Builds new models for each run, so that no state left on them by one layout can reach the
    // next.
    auto make = [] {
        return graph::ModelList{boxModel(20, 10, 5, Vector3(3, 4, 0)), boxModel(15, 15, 8, Vector3(-30, 2, 1)),
                                boxModel(6, 25, 3, Vector3(10, -20, 0))};
    };
    auto run = [&](int type) {
        std::vector<bvmesh::Matrix4> out;
        ModelLayout layout(120, 100, 100);
        // The runs are compared entry by entry, which makes sense only if they all start from the
        // same seed.
        layout.setRandomSeed(21);
        layout.makeLayout(out, make(), graph::LayoutType(type), 2, 1, 1, nullptr, nullptr);
        return out;
    };
    // Type 12 must give the same matrices as projectionLayout, and highCenter the same as
    // boxCenter.
    const auto a = run(graph::projectionLayout), b = run(12);
    const auto c = run(graph::highCenter), d = run(graph::boxCenter);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(d.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(a[i][r][k], b[i][r][k]);
                EXPECT_FLOAT_EQ(c[i][r][k], d[i][r][k]);
            }
}

TEST(VoxelLayoutTest, SmallPartGoesUnderATable)
{
    // A table (top 40 x 40 at 20..22 mm on four legs) on a platform that holds
    // only the table: the 3D strategy puts a small part under its top.
    std::vector<Vector3> corners = graphtest::gridBoxCorners(Vector3(0, 0, 20), Vector3(40, 40, 22));
    for (const Vector3& leg : {Vector3(0, 0, 0), Vector3(37, 0, 0), Vector3(0, 37, 0), Vector3(37, 37, 0)}) {
        auto c = graphtest::gridBoxCorners(leg, leg + Vector3(3, 3, 20));
        corners.insert(corners.end(), c.begin(), c.end());
    }
    auto table = std::make_shared<graph::MeshModel>(graphtest::weld(corners));
    auto part = boxModel(8, 8, 5, Vector3(60, 0, 0));
    const graph::ModelList models{table, part};
    std::vector<bvmesh::Matrix4> out;
    // Beside the 40 mm table 4 mm remain, too little for the 8 mm part, while 34 mm are free
    // between the legs.
    ModelLayout layout(44, 44, 60);
    layout.setRandomSeed(9);
    layout.makeLayout(out, models, graph::layout3D, 1.0f, 0, 0, nullptr, nullptr);
    ASSERT_EQ(out.size(), 2u);
    applyMatrices(models, out);
    const bvmesh::AABB t = table->allAABB(), p = part->allAABB();
    EXPECT_NEAR(p.min.z, 0, 1e-4);
    EXPECT_GE(p.min.x, t.min.x);
    EXPECT_LE(p.max.x, t.max.x);
    EXPECT_GE(p.min.y, t.min.y);
    EXPECT_LE(p.max.y, t.max.y);
    // Together with the footprint checks this rules out a part lying on the table: it stands on
    // the platform and ends below the top's underside at 20.
    EXPECT_LT(p.max.z, 20);
}

TEST(VoxelLayoutTest, ThreeDimensionalSetsDoNotIntersect)
{
    // The check itself: a part under a table's top is free, one pushed into
    // a leg is not.
    {
        graph::ModelList pair{tableModel(30, 30, 20), boxModel(8, 8, 5, Vector3(10, 10, 0))};
        EXPECT_FALSE(modelsIntersect(*placedFaces(pair), 0, 1));
        // The part moves from 10..18 to 1..9 in x and y and so cuts the leg at 0..3. placedFaces
        // has to be called again, since it stores world positions as they are at the time of the
        // call.
        pair[1]->translate(Vector3(-9, -9, 0), true);
        EXPECT_TRUE(modelsIntersect(*placedFaces(pair), 0, 1));
    }

    std::mt19937 rng(593);
    std::uniform_real_distribution<float> size(3, 18), height(1, 15), pos(-50, 50), turn(0, 3.1f);
    const float X = 160, Y = 140, space = 1.0f;
    int nested = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The last round always has 30 models, so at least one set is large whatever the generator
        // yields.
        const int n = round == 2 ? 30 : 5 + int(rng() % 26);
        graph::ModelList models;
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<graph::MeshModel> m;
            // Index 0 is always a table, so each round has one. Tables are 19 to 34 mm wide and 13
            // to 27 mm tall, leaving at least 10.5 mm of leg height for parts below.
            if (i % 7 == 0)
                m = tableModel(size(rng) + 16, size(rng) + 16, height(rng) + 12);
            else if (i % 5 == 1)
                m = lModel(size(rng) + 8, 4, height(rng));
            else
                m = boxModel(size(rng), size(rng), height(rng), Vector3(pos(rng), pos(rng), 3));
            if (i % 3 == 1)
                m->rotate(Vector3::unitZ, turn(rng), graph::RotatePolicy::AroundModelCenter, m->allAABB().getCenter(),
                          true);
            models.push_back(m);
        }
        std::vector<bvmesh::Matrix4> out;
        ModelLayout layout(X, Y, 100);
        layout.setRandomSeed(13 + round);
        layout.makeLayout(out, models, graph::layout3D, space, 2, 2, nullptr, nullptr);
        ASSERT_EQ(out.size(), models.size());
        applyMatrices(models, out);
        std::vector<bool> parked;
        for (const auto& m : models) {
            EXPECT_NEAR(m->allAABB().min.z, 0.0f, 1e-4f);
            parked.push_back(m->allAABB().max.x < -X / 2);
        }
        // Must follow applyMatrices, because the triangles are transformed once here and then
        // reused for all pairs.
        auto placed = placedFaces(models);
        int checked = 0;
        for (size_t i = 0; i < models.size(); ++i)
            for (size_t j = i + 1; j < models.size(); ++j)
                if (!parked[i] && !parked[j]) {
                    ++checked;
                    EXPECT_FALSE(modelsIntersect(*placed, i, j)) << "models " << i << " and " << j;
                }
        // Without this, a layout that parked everything would pass with no pair compared.
        EXPECT_GT(checked, 0);
        // Parts whose footprint lies within another's (under a table top):
        // the case the triangle test is there for.
        for (size_t i = 0; i < models.size(); ++i)
            for (size_t j = 0; j < models.size(); ++j) {
                // Containment is not symmetric, so both orders of each pair are tried. The
                // comparison is strict and uses just the bounds in x and y.
                const bvmesh::AABB a = models[i]->allAABB(), b = models[j]->allAABB();
                if (i != j && a.min.x > b.min.x && a.max.x < b.max.x && a.min.y > b.min.y && a.max.y < b.max.y)
                    ++nested;
            }
    }
    // Summed over the three rounds, so a single round may have no such pair.
    EXPECT_GT(nested, 0);
}
