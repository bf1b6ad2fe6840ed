#include <gtest/gtest.h>

#include <cmath>

#include "graph/LayoutFontModel.h"
#include "bvmesh/SlcParser.h"
#include "graph/MeshModel.h"
#include "graph/RenderSlcData.h"
#include "graph/SlcModel.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;

namespace {

std::shared_ptr<graph::MeshModel> box20()
{
    return std::make_shared<graph::MeshModel>(graphtest::box(Vector3(-10, -10, 0), Vector3(10, 10, 20)));
}

// Where the character frame's point lands.
Vector3 apply(const bvmesh::Matrix4& m, const Vector3& p) { return m * p; }

Vector3 direction(const bvmesh::Matrix4& m, const Vector3& d) { return m * d - m * Vector3(); }

void expectNear(const Vector3& a, const Vector3& b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

}  // namespace

TEST(OutlineTextTest, LettersAlongASide)
{
    auto model = box20();
    const std::vector<float> widths = {2, 3, 2, 1};
    const float height = 4, depth = 1.5f, sink = 0.5f;
    std::vector<bvmesh::Matrix4> m;
    const Vector3 point(10, 1, 8);
    ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(model, point, Vector3(1, 0, 0), sink, height, depth, widths, m),
              4);
    ASSERT_EQ(m.size(), 4u);
    std::vector<Vector3> centres;
    for (size_t j = 0; j < m.size(); ++j) {
        SCOPED_TRACE(j);
        const Vector3 c = apply(m[j], Vector3(widths[j] / 2, height / 2, depth / 2));
        centres.push_back(c);
        // Normal outward and horizontal, text running left to right seen from outside (+y).
        expectNear(direction(m[j], Vector3(0, 0, 1)), Vector3(1, 0, 0), 1e-4f, "normal");
        expectNear(direction(m[j], Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-4f, "reading direction");
        expectNear(direction(m[j], Vector3(0, 1, 0)), Vector3(0, 0, 1), 1e-4f, "up");
        // Bottom face 0.5 mm inside, top face 1 mm outside; band centred on the cut height.
        EXPECT_NEAR(apply(m[j], Vector3(0, 0, 0)).x, 9.5f, 1e-3f);
        EXPECT_NEAR(apply(m[j], Vector3(0, 0, depth)).x, 11.0f, 1e-3f);
        EXPECT_NEAR(c.z, 8.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(m[j].determinant()), 1.0f, 1e-4f);
    }
    for (size_t j = 0; j + 1 < centres.size(); ++j)
        EXPECT_NEAR(centres[j].distance(centres[j + 1]), (widths[j] + widths[j + 1]) / 2, 0.01f);
    // Centred on the label point: the text spans 8 mm around y = 1.
    EXPECT_NEAR(centres.front().y - widths[0] / 2, 1 - 4, 0.01f);
    EXPECT_NEAR(centres.back().y + widths[3] / 2, 1 + 4, 0.01f);
}

TEST(OutlineTextTest, CornersTopOffOutlineAndLongText)
{
    auto model = box20();
    std::vector<bvmesh::Matrix4> m;
    // Around the corner at (10, 10): the character centred there takes the bisector.
    const std::vector<float> widths(5, 2.0f);
    ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(model, Vector3(10, 10, 8), Vector3(1, 0, 0), 0, 3, 1, widths,
                                                        m),
              5);
    const Vector3 middle = direction(m[2], Vector3(0, 0, 1));
    expectNear(middle, Vector3(float(M_SQRT1_2), float(M_SQRT1_2), 0), 1e-3f, "bisector");
    expectNear(direction(m[0], Vector3(0, 0, 1)), Vector3(1, 0, 0), 1e-3f, "before the corner");
    expectNear(direction(m[4], Vector3(0, 0, 1)), Vector3(0, 1, 0), 1e-3f, "after the corner");

    // On the top face the letters lie on the top.
    m.clear();
    const std::vector<float> two = {2, 2};
    ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(model, Vector3(0, 0, 20), Vector3(0, 0, 1), 0.5f, 3, 1.5f, two,
                                                        m),
              2);
    for (const auto& mat : m) {
        expectNear(direction(mat, Vector3(0, 0, 1)), Vector3(0, 0, 1), 1e-3f, "top normal");
        EXPECT_NEAR(apply(mat, Vector3(0, 0, 0)).z, 19.5f, 1e-3f);
        EXPECT_NEAR(apply(mat, Vector3(0, 0, 1.5f)).z, 21.0f, 1e-3f);
    }

    // 2 mm off every outline: nothing, matrices untouched.
    std::vector<bvmesh::Matrix4> untouched(3, bvmesh::Matrix4::identity);
    EXPECT_EQ(graph::LayoutFontModel().getModelsLayout(model, Vector3(12, 0, 8), Vector3(1, 0, 0), 0, 3, 1, two,
                                                        untouched),
              0);
    EXPECT_EQ(untouched.size(), 3u);
    EXPECT_EQ(graph::LayoutFontModel().getModelsLayout(nullptr, Vector3(10, 0, 8), Vector3(1, 0, 0), 0, 3, 1, two,
                                                        untouched),
              0);

    // Longer than the 80 mm outline: a leading run.
    m.clear();
    const std::vector<float> many(30, 5.0f);
    const int placed =
        graph::LayoutFontModel().getModelsLayout(model, Vector3(10, 0, 8), Vector3(1, 0, 0), 0, 3, 1, many, m);
    EXPECT_GT(placed, 10);
    EXPECT_LE(placed, 16);
    EXPECT_EQ(m.size(), size_t(placed));
}

TEST(OutlineTextTest, RingHelpers)
{
    using ClipperLib::IntPoint;
    graph::LayoutFontModelRing ring;
    // A square of 10 mm with a repeated point where the text starts.
    const ClipperLib::Path square = {IntPoint(0, 0), IntPoint(0, 0), IntPoint(100000, 0), IntPoint(100000, 100000),
                                     IntPoint(0, 100000)};
    const Vector3 n = ring.getNormal(square, IntPoint(0, 0), 0.5f);
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(n.y, -1.0f, 1e-5f);  // outward below the bottom edge

    const IntPoint straight = graph::LayoutFontModelRing::getCornerNormal2(IntPoint(-10, 0), IntPoint(10, 0), 1000000);
    EXPECT_EQ(straight.X, 0);
    EXPECT_EQ(std::llabs(straight.Y), 1000000);
    const IntPoint none = graph::LayoutFontModelRing::getCornerNormal2(IntPoint(0, 0), IntPoint(0, 0), 1000000);
    EXPECT_EQ(none.X, 0);
    EXPECT_EQ(none.Y, 0);

    EXPECT_NEAR(ring.getClosestPos(square, Vector3(5, -3, 0)), 1.5f, 1e-5f);

    // The ring restarted half the text's width behind the middle of its first
    // edge: a start within 0.01 mm of a corner snaps to the corner, one
    // 0.05 mm away gets a point of its own on the edge.
    const ClipperLib::Path plain = {IntPoint(0, 0), IntPoint(100000, 0), IntPoint(100000, 100000),
                                    IntPoint(0, 100000)};
    const ClipperLib::Path snapped = ring.getAdjustedRing(plain, 0.5f, {10.006f});
    EXPECT_EQ(snapped, plain);
    const ClipperLib::Path split = ring.getAdjustedRing(plain, 0.5f, {10.1f});
    const ClipperLib::Path expected = {IntPoint(0, 500), IntPoint(0, 0), IntPoint(100000, 0),
                                       IntPoint(100000, 100000), IntPoint(0, 100000)};
    EXPECT_EQ(split, expected);
}

TEST(OutlineTextTest, ContourStackGivesTheSameMatrices)
{
    // The same 20 mm box as 0.1 mm layers of one counter-clockwise square.
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 0.0f;
    data->thickness = 0.1f;
    for (int i = 0; i < 200; ++i)
        data->layers.push_back({{bvmesh::Vector2(-10, -10), bvmesh::Vector2(10, -10), bvmesh::Vector2(10, 10),
                                 bvmesh::Vector2(-10, 10), bvmesh::Vector2(-10, -10)}});
    auto slc = std::make_shared<graph::SlcModel>();
    slc->setData(std::make_shared<graph::RenderSlcData>(data));

    const std::vector<float> widths = {2, 3, 2, 1, 4};
    std::vector<bvmesh::Matrix4> fromMesh, fromSlc;
    const Vector3 point(10, 8, 8.05f), normal(1, 0, 0);
    ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(box20(), point, normal, 0.5f, 4, 1.5f, widths, fromMesh), 5);
    ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(slc, point, normal, 0.5f, 4, 1.5f, widths, fromSlc), 5);
    for (size_t j = 0; j < 5; ++j)
        for (const Vector3& p : {Vector3(0, 0, 0), Vector3(widths[j], 4, 1.5f)})
            expectNear(apply(fromMesh[j], p), apply(fromSlc[j], p), 0.01f, "same placement");
}
