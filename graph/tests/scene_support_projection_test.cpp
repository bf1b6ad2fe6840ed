// The image and polygon steps of projection rafts (no rendering needed).
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "graph/ModelProject.h"

namespace {

using bvmesh::Vector2;
using graph::ModelProject;

// A new QImage holds uninitialised pixels, so the fill is what makes each pixel start outside.
QImage blank(int size)
{
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(0);
    return image;
}

// Bounding square of the inside pixels: rows, columns, count.
struct Extent {
    // The start values are inverted so that the first inside pixel sets all four limits; with no
    // inside pixel, count stays 0 and bottom stays below top.
    int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1, count = 0;
};

Extent extentOf(const QImage& image)
{
    Extent e;
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c)
            if (image.constScanLine(r)[c]) {
                e.top = std::min(e.top, r);
                e.bottom = std::max(e.bottom, r);
                e.left = std::min(e.left, c);
                e.right = std::max(e.right, c);
                ++e.count;
            }
    return e;
}

// Closed and consistently oriented: every directed edge appears once and its
// reverse once.
::testing::AssertionResult closedAndOriented(const bvmesh::Mesh& mesh)
{
    // Edges are compared by vertex index, not position, so corners that coincide without sharing
    // an index show up as open edges. A mesh without triangles passes, so this check alone does
    // not show that anything was built.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            ++edges[{idx[t + k], idx[t + (k + 1) % 3]}];
    // Two neighbours with matching winding run along their common edge in opposite directions. A
    // flipped neighbour repeats a direction and raises its count to 2.
    for (const auto& e : edges) {
        if (e.second != 1)
            return ::testing::AssertionFailure() << "edge used " << e.second << " times in one direction";
        auto back = edges.find({e.first.second, e.first.first});
        if (back == edges.end())
            return ::testing::AssertionFailure() << "open edge " << e.first.first << "-" << e.first.second;
    }
    return ::testing::AssertionSuccess();
}

// Each triangle and the origin span a tetrahedron whose signed volume is a sixth of a determinant.
// For a closed mesh the parts outside the solid cancel out, and the sum is positive when the
// triangles face outward.
double signedVolume(const bvmesh::Mesh& mesh)
{
    double v = 0.0;
    const auto& p = mesh.vertices();
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const auto& a = p[idx[t]];
        const auto& b = p[idx[t + 1]];
        const auto& c = p[idx[t + 2]];
        v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
              double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
    }
    return v;
}

ModelProject::Ring square(float x0, float y0, float size, bool ccw)
{
    ModelProject::Ring r{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (!ccw)
        std::reverse(r.begin(), r.end());
    return r;
}

TEST(SceneRaftMask, ThresholdAndGrowth)
{
    QImage image = blank(20);
    image.scanLine(3)[4] = 49;
    image.scanLine(3)[5] = 50;
    ModelProject::thresholdImage(image, 50);
    EXPECT_EQ(image.constScanLine(3)[4], 0);
    EXPECT_EQ(image.constScanLine(3)[5], 1);

    struct Case {
        int pixels, side;
    };
    // A single pixel grows to a square of side 2 x pixels + 1, so 43 gives 87, from row 57 to row
    // 143 and well inside the 200-pixel image. A negative offset acts as 0.
    for (const Case c : {Case{0, 1}, Case{1, 3}, Case{2, 5}, Case{5, 11}, Case{43, 87}, Case{-4, 1}}) {
        QImage dot = blank(200);
        dot.scanLine(100)[100] = 1;
        ModelProject::makeOffset(dot, c.pixels);
        const Extent e = extentOf(dot);
        EXPECT_EQ(e.right - e.left + 1, c.side) << c.pixels;
        EXPECT_EQ(e.bottom - e.top + 1, c.side) << c.pixels;
        EXPECT_EQ(e.count, c.side * c.side) << c.pixels;
        EXPECT_EQ(e.top, 100 - (c.side - 1) / 2) << c.pixels;
    }
    // Growth stops short of the border.
    QImage edge = blank(10);
    edge.scanLine(1)[1] = 1;
    ModelProject::makeOffset(edge, 2);
    // Rows and columns 0 and 1 end up outside, so the dot's own pixel at (1, 1) is not part of the
    // result.
    EXPECT_EQ(extentOf(edge).top, 2);
    EXPECT_EQ(extentOf(edge).left, 2);
}

TEST(SceneRaftRings, ConvertOrientAndSimplify)
{
    const graph::Point centre{500, 500};
    // Pixel (row, column) → (column - 500, 500 - row) × 0.5 mm.
    std::vector<graph::Point> cw{{500, 500}, {500, 510}, {510, 510}, {510, 500}};  // clockwise on screen → ccw? checked below
    ModelProject::Ring out;
    // The points become (0, 0), (5, 0), (5, -5) and (0, -5), which run clockwise with y up. Asking
    // for true must therefore turn the ring round, while false gives a negative area; both enclose
    // 5 x 5 = 25 square mm.
    ModelProject::convertContour(out, cw, centre, 0.5f, true);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_GT(ModelProject::area(out), 0.0f);
    ModelProject::convertContour(out, cw, centre, 0.5f, false);
    EXPECT_LT(ModelProject::area(out), 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(ModelProject::area(out)), 25.0f);
    // A two-point contour passes through conversion with its order kept. Column 502 gives (502 -
    // 500) x 0.5 = 1.
    ModelProject::convertContour(out, {{500, 500}, {500, 502}}, centre, 0.5f, true);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1].x, 1.0f);

    ModelProject::Ring flat{{0, 0}, {1, 0.05f}, {2, 0}};
    ModelProject::simplifyContour(flat, 0.1f);
    EXPECT_EQ(flat.size(), 2u);
    ModelProject::Ring bent{{0, 0}, {1, 0.5f}, {2, 0}};
    ModelProject::simplifyContour(bent, 0.1f);
    EXPECT_EQ(bent.size(), 3u);
    // A long traced staircase keeps its corners and drops the steps.
    ModelProject::Ring stairs;
    // Integer division lifts y by 0.01 at every second point, so the steps stay within about 0.01
    // of the line from (0, 0) to (40, 20). That corner survives because the line to (40, 40)
    // passes about 14 away from it.
    for (int i = 0; i <= 4000; ++i)
        stairs.emplace_back(0.01f * i, 0.01f * (i / 2));
    stairs.emplace_back(40.0f, 40.0f);
    ModelProject::simplifyContour(stairs, 0.1f);
    EXPECT_EQ(stairs.size(), 3u);
    // With both line ends equal there is no direction to measure against, so the distance to that
    // point is returned: the root of 1 + 1.
    EXPECT_FLOAT_EQ(ModelProject::calcPerpendicularDistance({1, 1}, {0, 0}, {0, 0}), std::sqrt(2.0f));
}

TEST(SceneRaftSolid, RingsCloseIntoOrientedSolids)
{
    struct Case {
        const char* name;
        ModelProject::Polygons polygons;
        double volume;
        size_t topTriangles;  // 0: not checked
    };
    // The plate's top face has 8 corners and one hole, and 8 + 2 - 2 = 8 triangles fill it; a
    // plain square needs 2.
    const std::vector<Case> cases = {
        {"block", {{square(0, 0, 10, true)}}, 10 * 10 * 2.0, 2},
        {"plate with a hole", {{square(0, 0, 10, true), square(3, 3, 4, false)}}, (100 - 16) * 2.0, 8},
        {"two blocks", {{square(0, 0, 4, true)}, {square(20, 0, 4, true)}}, 2 * 16 * 2.0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = ModelProject::buildMesh(c.polygons, 2.0f);
        EXPECT_TRUE(closedAndOriented(*mesh));
        // A mesh turned inside out would still pass the edge check; the positive volume is what
        // shows that it faces outward.
        EXPECT_NEAR(signedVolume(*mesh), c.volume, 1e-3);
        size_t up = 0;
        for (const auto& n : mesh->normals())
            up += n.z > 0.99f ? 1 : 0;
        EXPECT_EQ(up, c.topTriangles);
        EXPECT_NEAR(mesh->getAABB().max.z, 2.0f, 1e-6f);
    }
    // No polygons give a mesh without vertices, not a null pointer, so the result can be
    // dereferenced here.
    EXPECT_TRUE(ModelProject::buildMesh({}, 2.0f)->vertices().empty());
}

// Rings that shrink below three points are dropped so the slab stays closed;
// an outline without an outer ring gives nothing.
TEST(SceneRaftSolid, DegenerateRingsAreDropped)
{
    std::vector<std::vector<graph::Point>> contours{
        {{100, 100}, {100, 300}, {300, 300}, {300, 100}},  // outer
        {{200, 200}, {200, 201}},                          // hole of two points
        {{400, 400}, {400, 401}},                          // outer of two points
    };
    std::vector<graph::Node> nodes(3);
    nodes[0].border.type = graph::OuterBorder;
    nodes[0].firstChild = 1;
    nodes[1].border.type = graph::HoleBorder;
    nodes[1].parent = 0;
    nodes[2].border.type = graph::OuterBorder;
    ModelProject::Polygons polygons;
    ModelProject::convertPolygons(polygons, contours, nodes, graph::Point{500, 500}, 0.1f);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].size(), 1u);
    EXPECT_TRUE(closedAndOriented(*ModelProject::buildMesh(polygons, 0.5f)));
}

// The whole image path on a drawn mask: a 40 x 20 mm footprint with a 2 mm
// offset grows by 43 pixels and gives a block 44 x 24 mm within a pixel or two.
TEST(SceneRaftSolid, ImageToSlab)
{
    const float span = (40.0f + 2.0f) * 1.1f;  // 46.2 mm over 1000 pixels
    const float p = span / 1000.0f;
    QImage image(1000, 1000, QImage::Format_RGB888);
    image.fill(Qt::black);
    // One pixel is 0.0462 mm, so the halves are 433 and 216 pixels. With 43 pixels of growth on
    // each side the outline is 952 x 518 pixels, about 43.98 x 23.93 mm; the tolerance of 0.15 mm
    // is a little over three pixels.
    const int halfW = static_cast<int>(std::lround(20.0f / p)), halfH = static_cast<int>(std::lround(10.0f / p));
    for (int r = 500 - halfH; r < 500 + halfH; ++r)
        for (int c = 500 - halfW; c < 500 + halfW; ++c)
            image.setPixel(c, r, qRgb(255, 255, 255));
    auto mesh = ModelProject().meshFromImage(image, span, 2.0f, 0.2f);
    ASSERT_FALSE(mesh->vertices().empty());
    EXPECT_TRUE(closedAndOriented(*mesh));
    const auto box = mesh->getAABB();
    EXPECT_NEAR(box.max.x - box.min.x, 44.0f, 0.15f);
    EXPECT_NEAR(box.max.y - box.min.y, 24.0f, 0.15f);
    EXPECT_NEAR(box.max.z, 0.2f, 1e-6f);
    EXPECT_TRUE(ModelProject().meshFromImage(QImage(), 10.0f, 1.0f, 0.2f)->vertices().empty());
}

}  // namespace
