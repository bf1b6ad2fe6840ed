#include <gtest/gtest.h>

#include "graph/PublicFunc.h"
#include "graph/SlcModel.h"

using namespace graph;
using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

std::vector<Vector2> square(float x0, float y0, float x1, float y1, bool clockwise)
{
    std::vector<Vector2> s = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    if (clockwise)
        std::reverse(s.begin(), s.end());
    return s;
}

// Ten layers of 0.05 mm: a counter-clockwise 10 x 10 square with a clockwise
// 2 x 2 hole, and in the hole a counter-clockwise 1 x 1 island.
std::shared_ptr<SlcModel> borePlate(bool island = false)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 0.0f;
    data->thickness = 0.05f;
    data->path = "/tmp/plate.slc";
    for (int i = 0; i < 10; ++i) {
        std::vector<std::vector<Vector2>> layer = {square(0, 0, 10, 10, false), square(4, 4, 6, 6, true)};
        if (island)
            layer.push_back(square(4.5f, 4.5f, 5.5f, 5.5f, false));
        data->layers.push_back(layer);
    }
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    return model;
}

}  // namespace

TEST(SlcModel, VolumeNameAndBox)
{
    auto model = borePlate();
    model->calcVolume();
    EXPECT_NEAR(model->volume(), 10 * 96 * 0.05f, 1e-3f);
    EXPECT_EQ(model->name(), "/tmp/plate.slc");
    EXPECT_NEAR(model->aabb().max.x, 10.0f, 1e-5f);
    EXPECT_NEAR(model->aabb().max.z, 0.5f, 1e-5f);
    const bvmesh::AABB moved = model->calcAABB(bvmesh::Matrix4::makeTranslation(Vector3(5, 0, 2)));
    EXPECT_NEAR(moved.min.x, 5.0f, 1e-5f);
    EXPECT_NEAR(moved.min.z, 2.0f, 1e-5f);
    EXPECT_NEAR(moved.max.z, 2.5f, 1e-5f);
    EXPECT_EQ(std::static_pointer_cast<SlcModel>(model->duplicate())->renderData(), model->renderData());
}

TEST(SlcModel, PointTestsHonourHolesAndIslands)
{
    auto plate = borePlate();
    auto withIsland = borePlate(true);
    struct Case {
        Vector2 p;
        bool plate;
        bool island;
    } cases[] = {
        {{1, 1}, true, true},
        {{5, 5}, false, true},      // in the hole; on the island
        {{4.2f, 5}, false, false},  // in the hole, beside the island
        {{11, 5}, false, false},
        {{10, 5}, false, false},    // on the layer box edge: passes the box test only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plate->isPointInPolygons(c.p, 3), c.plate) << c.p.x << "," << c.p.y;
        EXPECT_EQ(withIsland->isPointInPolygons(c.p, 3), c.island) << c.p.x << "," << c.p.y;
    }
    EXPECT_FALSE(plate->isPointInPolygons({1, 1}, -1));
    EXPECT_FALSE(plate->isPointInPolygons({1, 1}, 10));
}

TEST(SlcModel, RayPicksLayersWithinTheClipBand)
{
    auto plate = borePlate();
    plate->translate(Vector3(0, 0, 1), true);
    PickInfo info;
    ASSERT_TRUE(plate->pointPick(info, bvmesh::Ray(Vector3(1, 1, 10), Vector3(0, 0, -1)), FLOAT_MAX, FLOAT_MIN));
    EXPECT_NEAR(info.point.z, 1.45f, 1e-4f);  // top layer 9 at 0.45, moved up by 1
    EXPECT_EQ(info.normal, Vector3(0, 0, 1));
    // Through the hole nothing is hit; a ray parallel to the layers neither.
    EXPECT_FALSE(plate->pointPick(info, bvmesh::Ray(Vector3(5, 5, 10), Vector3(0, 0, -1)), FLOAT_MAX, FLOAT_MIN));
    EXPECT_FALSE(plate->pointPick(info, bvmesh::Ray(Vector3(-5, 1, 1.2f), Vector3(1, 0, 0)), FLOAT_MAX, FLOAT_MIN));
    EXPECT_FALSE(plate->pointPickFarthest(info, bvmesh::Ray(Vector3(1, 1, 10), Vector3(0, 0, -1))));

    // Layer z values are compared in the stack's own frame against the clips.
    auto still = borePlate();
    const bvmesh::Ray down(Vector3(1, 1, 10), Vector3(0, 0, -1));
    ASSERT_TRUE(still->pointPick(info, down, 0.2002f, FLOAT_MIN));  // 0.20 is 0.0002 below: not hit
    EXPECT_NEAR(info.point.z, 0.15f, 1e-4f);
    ASSERT_TRUE(still->pointPick(info, down, 0.202f, FLOAT_MIN));
    EXPECT_NEAR(info.point.z, 0.20f, 1e-4f);
}

TEST(SlcModel, RectanglePickSeesHolesAndScreenRectangle)
{
    double projection[16] = {};
    projection[0] = projection[5] = 0.02;  // +-50 mm onto 100 pixels
    projection[10] = -0.01;
    projection[15] = 1.0;
    const int viewport[4] = {0, 0, 100, 100};
    auto plate = borePlate();  // 0..10 mm: pixels 50..60, hole 54..56
    const bvmesh::Matrix4 view = bvmesh::Matrix4::identity;
    EXPECT_TRUE(plate->rectanglePick({51, 51}, {52, 52}, view, projection, viewport));
    EXPECT_TRUE(plate->rectanglePick({52, 52}, {51, 51}, view, projection, viewport));
    EXPECT_FALSE(plate->rectanglePick({54.5f, 54.5f}, {55.5f, 55.5f}, view, projection, viewport));  // in the hole
    EXPECT_FALSE(plate->rectanglePick({70, 70}, {80, 80}, view, projection, viewport));
    const bvmesh::Rect r = plate->projectionRect(view, projection, viewport, false);
    EXPECT_NEAR(r.min.x, 50.0f, 1e-3f);
    EXPECT_NEAR(r.max.y, 60.0f, 1e-3f);
}
