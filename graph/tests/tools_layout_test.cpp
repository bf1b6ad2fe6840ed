/*
 * Checks the placing of models on a rectangular bed, from the bookkeeping of free rectangles up to
 * complete layouts. The first test feeds hand-made rectangles to the splitting, merging and
 * choosing steps. The others place box models and look at the returned offsets. The layout calls
 * return transforms or an offset and the tests apply these themselves before they measure
 * distances between footprints. Bed coordinates are centred, so a bed of width X runs from -X / 2
 * to X / 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graph/MeshModel.h"
#include "graph/ModelLayout.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;
using graph::ModelLayout;
using graph::Rectangle;

namespace {

// The shift is taken from the current bounding box, so at is where the minimum corner ends up, not
// the centre.
std::shared_ptr<graph::MeshModel> boxModel(float w, float d, float h, const Vector3& at = Vector3())
{
    auto model = std::make_shared<graph::MeshModel>(graphtest::box(Vector3(0, 0, 0), Vector3(w, d, h)));
    model->translate(at - model->allAABB().min, true);
    return model;
}

bool sameRect(const Rectangle& a, const Rectangle& b)
{
    return std::fabs(a.minX - b.minX) < 1e-5f && std::fabs(a.minY - b.minY) < 1e-5f &&
           std::fabs(a.maxX - b.maxX) < 1e-5f && std::fabs(a.maxY - b.maxY) < 1e-5f;
}

// Compares entry by entry, so the order of the rectangles counts too. A size mismatch leaves this
// helper before the loop could read past the shorter list.
void expectRects(const std::vector<Rectangle>& got, const std::vector<Rectangle>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(sameRect(got[i], want[i])) << "entry " << i << ": " << got[i].minX << " " << got[i].minY << " "
                                               << got[i].maxX << " " << got[i].maxY;
}

// Distance between two footprints (0 when they overlap).
float gap(const bvmesh::AABB& a, const bvmesh::AABB& b)
{
    // On each axis at most one of the two differences is positive, and zero stands for overlap.
    // Boxes 3 mm apart in x that overlap in y give 3; diagonal neighbours give the distance
    // between corners.
    const float dx = std::max({0.0f, b.min.x - a.max.x, a.min.x - b.max.x});
    const float dy = std::max({0.0f, b.min.y - a.max.y, a.min.y - b.max.y});
    return std::sqrt(dx * dx + dy * dy);
}

// Uses the translation column only and moves the models themselves, so their bounding boxes
// afterwards show the finished layout.
void applyLayout(const graph::ModelList& models, const std::vector<bvmesh::Matrix4>& out)
{
    for (size_t i = 0; i < models.size(); ++i)
        models[i]->translate(Vector3(out[i][0][3], out[i][1][3], out[i][2][3]), true);
}

}  // namespace

// Free space is kept as overlapping rectangles. Cutting a piece out leaves up to four strips
// (left, right, below, above), each running over the full length of the original, so one corner
// area can belong to two strips.
TEST(FreeRectanglesTest, MinusSplitAndMerge)
{
    const Rectangle f{0, 0, 10, 10};
    expectRects(f.minus({2, 3, 4, 6}), {{0, 0, 2, 10}, {4, 0, 10, 10}, {0, 0, 10, 3}, {0, 6, 10, 10}});
    // A cut that covers the whole rectangle leaves no strips.
    expectRects(f.minus({-1, -1, 11, 11}), {});

    // Touching rectangles (within the tolerance) never split each other.
    for (const Rectangle& r : {Rectangle{10, 0, 20, 10}, Rectangle{0, 10.0005f, 10, 20}, Rectangle{-5, -5, 0, 0}}) {
        // The three cases share an edge, miss it by 0.0005, or meet in a corner. None takes away
        // usable space, so the free list stays whole.
        std::vector<Rectangle> free{f}, pieces;
        ModelLayout::splitRemainingRectangle(free, pieces, r);
        EXPECT_EQ(free.size(), 1u);
        EXPECT_TRUE(pieces.empty());
    }
    std::vector<Rectangle> free{{20, 20, 30, 30}, f}, pieces;
    // Only the second rectangle is hit. It leaves the free list and its remains go to pieces: the
    // strip left of x = 8 and the one below y = 8. Nothing is left on the right or above, because
    // the cut reaches past 10.
    ModelLayout::splitRemainingRectangle(free, pieces, {8, 8, 12, 12});
    expectRects(free, {{20, 20, 30, 30}});
    expectRects(pieces, {{0, 0, 8, 10}, {0, 0, 10, 8}});

    struct Merge {
        const char* name;
        std::vector<Rectangle> free;
        Rectangle piece;
        std::vector<Rectangle> want;
    };
    // Equal x extents 0..10 with y 0..10 and 5..20 fuse to y 0..20. In the case called apart the
    // rectangles share the edge x = 10, but their y extents differ, so both are kept. A containing
    // piece takes over the list position of the one it swallows.
    const std::vector<Merge> merges = {
        {"inside", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {2, 2, 5, 5}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"containing, in place", {{50, 50, 60, 60}, {2, 2, 5, 5}, {20, 0, 30, 10}}, {0, 0, 10, 10},
         {{50, 50, 60, 60}, {0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"equal x extent", {{0, 0, 10, 10}}, {0, 5, 10, 20}, {{0, 0, 10, 20}}},
        {"equal y extent", {{0, 0, 10, 10}}, {5, 0, 20, 10}, {{0, 0, 20, 10}}},
        {"apart", {{0, 0, 10, 10}}, {10, 0, 20, 5}, {{0, 0, 10, 10}, {10, 0, 20, 5}}},
        {"empty list", {}, {1, 1, 2, 2}, {{1, 1, 2, 2}}},
    };
    for (const auto& m : merges) {
        SCOPED_TRACE(m.name);
        auto list = m.free;
        ModelLayout::updateRemainingRectangle(list, {m.piece});
        expectRects(list, m.want);
    }

    // Ties go to the first rectangle in the list.
    const std::vector<Rectangle> two{{0, 5, 10, 20}, {0, 0, 10, 20}, {-1, 30, 5, 31}};
    // The first two rectangles share minX and differ in minY, so true yields the first and false
    // the lower second one. The third has the smallest minX but is only 1 high, too low for a 4 x
    // 4 piece.
    EXPECT_EQ(ModelLayout::insertRemainingRectangle({0, 0, 4, 4}, two, true), 0);
    EXPECT_EQ(ModelLayout::insertRemainingRectangle({0, 0, 4, 4}, two, false), 1);
    // A width of 40 fits into no rectangle, which is reported as -1.
    EXPECT_EQ(ModelLayout::insertRemainingRectangle({0, 0, 40, 4}, two, false), -1);
}

// A single model goes to the middle of the bed or, for boxX and boxY, into the lower left corner
// inside the margin: -60 + 5 + 5 = -50 in x and -35 + 5 + 3 = -27 in y.
TEST(PlanarLayoutTest, OneModel)
{
    const float X = 120, Y = 70, margin = 5;
    auto model = boxModel(10, 6, 4, Vector3(23, -17, 3));
    const graph::ModelList one{model};
    struct Case {
        graph::LayoutType type;
        float cx, cy;
    };
    for (const Case& c : {Case{graph::defaultLayout, 0, 0}, Case{graph::highCenter, 0, 0},
                          Case{graph::boxCenter, 0, 0}, Case{graph::boxY, -X / 2 + margin + 5, -Y / 2 + margin + 3},
                          Case{graph::boxX, -X / 2 + margin + 5, -Y / 2 + margin + 3}}) {
        SCOPED_TRACE(int(c.type));
        std::vector<bvmesh::Matrix4> out;
        ModelLayout(X, Y, 100).makeLayout(out, one, c.type, 2, margin, margin, nullptr, nullptr);
        ASSERT_EQ(out.size(), 1u);
        // The layout leaves the model where it is, so the offset is added to the old box. Its
        // bottom at z = 3 has to land on 0.
        const bvmesh::AABB box = model->allAABB();
        EXPECT_NEAR(box.getCenter().x + out[0][0][3], c.cx, 1e-4);
        EXPECT_NEAR(box.getCenter().y + out[0][1][3], c.cy, 1e-4);
        EXPECT_NEAR(box.min.z + out[0][2][3], 0.0, 1e-5);
    }

    // Rotations already in out stay; only the translation column changes.
    std::vector<bvmesh::Matrix4> out(1, bvmesh::Matrix4::identity);
    // A quarter turn about z, set beforehand to show that the call keeps it.
    out[0][0][0] = 0;
    out[0][0][1] = -1;
    out[0][1][0] = 1;
    out[0][1][1] = 0;
    ModelLayout(X, Y, 100).makeLayout(out, one, graph::defaultLayout, 2, 0, 0, nullptr, nullptr);
    EXPECT_EQ(out[0][0][1], -1.0f);
    EXPECT_EQ(out[0][1][0], 1.0f);
    EXPECT_EQ(out[0][0][0], 0.0f);
}

TEST(PlanarLayoutTest, TooWideForHighCentreIsParked)
{
    const float X = 100, Y = 100;
    auto wide = boxModel(150, 10, 50);
    auto small = boxModel(10, 10, 5, Vector3(30, 30, 0));
    std::vector<bvmesh::Matrix4> out;
    // The failure is reported on standard output, so it is captured to check the message.
    testing::internal::CaptureStdout();
    ModelLayout(X, Y, 100).makeLayout(out, {wide, small}, graph::highCenter, 2, 0, 0, nullptr, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fail to getOptimalRectangle\n"), std::string::npos);
    ASSERT_EQ(out.size(), 2u);
    // The wide model is parked left of the bed: its centre is at -20 - 75 - 50 = -145, so its
    // right side ends at -70, 20 mm away from the bed edge at -50.
    EXPECT_NEAR(wide->allAABB().getCenter().x + out[0][0][3], -20 - 75 - X / 2, 1e-3);
    EXPECT_NEAR(wide->allAABB().getCenter().y + out[0][1][3], 0, 1e-3);
    // The other model is placed as if the wide one were absent: centred.
    EXPECT_NEAR(small->allAABB().getCenter().x + out[1][0][3], 0, 1e-3);
    EXPECT_NEAR(small->allAABB().getCenter().y + out[1][1][3], 0, 1e-3);
}

// Lays out random sets in every mode and checks rules instead of exact positions: models stand on
// the bed and keep their spacing, and two of the modes also respect the margin.
TEST(PlanarLayoutTest, SeededSetsKeepTheSpace)
{
    // The fixed seed repeats the same sets on each run of a build, so a failing round can be run
    // again.
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> size(3, 25), height(1, 30), pos(-60, 60);
    const float X = 192, Y = 120, space = 1.5f, margin = 3;
    for (graph::LayoutType type : {graph::defaultLayout, graph::highCenter, graph::boxY, graph::boxX,
                                   graph::boxCenter}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::to_string(int(type)) + " round " + std::to_string(round));
            // Gives 5 to 30 models.
            const int n = 5 + int(rng() % 26);
            graph::ModelList models;
            for (int i = 0; i < n; ++i)
                models.push_back(boxModel(size(rng), size(rng), height(rng), Vector3(pos(rng), pos(rng), 2)));
            std::vector<bvmesh::Matrix4> out;
            // Keeps possible messages about parked models out of the test output.
            testing::internal::CaptureStdout();
            ModelLayout(X, Y, 200).makeLayout(out, models, type, space, margin, margin, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(out.size(), models.size());
            applyLayout(models, out);
            std::vector<bool> parked(models.size());
            for (size_t i = 0; i < models.size(); ++i) {
                const bvmesh::AABB b = models[i]->allAABB();
                EXPECT_NEAR(b.min.z, 0.0f, 1e-4f);
                // A model entirely left of the bed found no room. It is left out of the margin and
                // spacing checks, since those hold only for models on the bed.
                parked[i] = b.max.x < -X / 2;
                if ((type == graph::boxX || type == graph::boxY) && !parked[i]) {
                    EXPECT_GE(b.min.x, -X / 2 + margin - 1e-3f);
                    EXPECT_GE(b.min.y, -Y / 2 + margin - 1e-3f);
                    EXPECT_LE(b.max.x, X / 2 - margin + 1e-3f);
                    EXPECT_LE(b.max.y, Y / 2 - margin + 1e-3f);
                }
            }
            // Each pair is measured once, with 0.01 mm allowed for rounding.
            for (size_t i = 0; i < models.size(); ++i)
                for (size_t j = i + 1; j < models.size(); ++j)
                    if (!parked[i] && !parked[j])
                        EXPECT_GE(gap(models[i]->allAABB(), models[j]->allAABB()), space - 0.01f)
                            << "models " << i << " and " << j;
        }
    }
}

// Here one common offset comes back instead of matrices. On an empty bed it moves the box centre
// from (45, 25) to the origin and the bottom from 7 to 0.
TEST(AddedModelsTest, FreePlaceBesideThePlacedOnes)
{
    ModelLayout layout(200, 100, 100);
    Vector3 offset;
    auto added = boxModel(10, 10, 10, Vector3(40, 20, 7));
    layout.getOptimalPos(offset, {}, {added}, 3);
    EXPECT_NEAR(offset.x, -45, 1e-4);
    EXPECT_NEAR(offset.y, -25, 1e-4);
    EXPECT_NEAR(offset.z, -7, 1e-4);

    // Beside one model of the same size at the centre: to the right, 3 mm apart.
    auto placed = boxModel(10, 10, 10, Vector3(-5, -5, 0));
    // The first offset was not applied, so the added box still starts from its old place. It
    // should end up at x = 8..18 beside the placed one at -5..5.
    layout.getOptimalPos(offset, {placed}, {added}, 3);
    added->translate(offset, true);
    EXPECT_NEAR(added->allAABB().min.x - placed->allAABB().max.x, 3.0f, 1e-4f);
    EXPECT_NEAR(added->allAABB().getCenter().y, 0.0f, 1e-4f);
    EXPECT_NEAR(added->allAABB().min.z, 0.0f, 1e-5f);

    // A hole between placed models large enough for the model and the space.
    graph::ModelList ring{boxModel(60, 10, 5, Vector3(-30, -30, 0)), boxModel(60, 10, 5, Vector3(-30, 20, 0)),
                          boxModel(10, 40, 5, Vector3(-30, -20, 0)), boxModel(10, 40, 5, Vector3(20, -20, 0))};
    // The four bars enclose a hole from -20 to 20. The model needs 8 + 2 x 3 = 14 mm there, so it
    // has to stay within -17..17 on both axes.
    auto inHole = boxModel(8, 8, 4, Vector3(70, 0, 0));
    layout.getOptimalPos(offset, ring, {inHole}, 3);
    inHole->translate(offset, true);
    const bvmesh::AABB h = inHole->allAABB();
    EXPECT_GE(h.min.x, -20 + 3 - 1e-3);
    EXPECT_LE(h.max.x, 20 - 3 + 1e-3);
    EXPECT_GE(h.min.y, -20 + 3 - 1e-3);
    EXPECT_LE(h.max.y, 20 - 3 + 1e-3);

    // Duplicates: each copy is placed against the models and earlier copies.
    graph::ModelList scene{boxModel(20, 20, 5, Vector3(-10, -10, 0))};
    for (int copy = 0; copy < 6; ++copy) {
        // Each copy starts exactly on top of the first model, so only the returned offset can
        // separate them.
        auto dup = boxModel(20, 20, 5, Vector3(-10, -10, 0));
        layout.getOptimalPos(offset, scene, {dup}, 3);
        dup->translate(offset, true);
        for (const auto& m : scene)
            EXPECT_GE(gap(m->allAABB(), dup->allAABB()), 3.0f - 0.01f) << "copy " << copy;
        // Added after the checks, so a copy is not measured against itself but the next one has to
        // avoid it.
        scene.push_back(dup);
    }
}
