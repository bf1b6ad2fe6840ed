/*
 * Checks the printer frame through its numbers alone, with no drawing: the height shown for given
 * models, the boxes it reports, where grid lines end, and which hole or face is hit. Apart from
 * the static gridLines checks, each test builds its own BaseFrame, so nothing carries over between
 * them. Inside a test the order counts, since update, setPlatformMesh and setFrameSize act on one
 * frame in turn.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bvmesh/Math.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/BaseFrame.h"
#include "graph/RenderMesh.h"

using graph::BaseFrame;
using bvmesh::AABB;
using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

AABB modelsUpTo(float top) { return AABB(Vector3(-5, -5, 0), Vector3(5, 5, top)); }

std::shared_ptr<graph::RenderMesh> platformMesh(float height)
{
    auto mesh = bvmesh::Simple3DObject::makeCube(height);  // stands on z = 0, top at z = height
    return std::make_shared<graph::RenderMesh>(mesh);
}

}  // namespace

TEST(PlatformFrame, ShownHeightFollowsModelsOnTallPrintersOnly)
{
    // A 200 high frame shows 5 above the highest model, capped at its own height: top 40 gives 45,
    // while 199 would give 204 and is cut to 200. A 150 high frame is shown whole.
    struct Case {
        float height;
        float modelTop;  // 0: no models
        float shown;
    } cases[] = {
        {200, 0, 5}, {200, 40, 45}, {200, 199, 200}, {200, 195, 200}, {150, 0, 150}, {150, 40, 150},
    };
    for (const Case& c : cases) {
        BaseFrame frame(Vector3(130, 80, c.height), Vector2(120, 70));
        // A box of zero size at the origin stands for an empty printer, so the 200 high frame
        // shows 0 + 5.
        frame.update(c.modelTop > 0 ? modelsUpTo(c.modelTop) : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0)));
        EXPECT_FLOAT_EQ(frame.getFrameSize().z, c.shown) << c.height << " " << c.modelTop;
        // The print volume itself is unchanged: models may still use it all.
        EXPECT_FLOAT_EQ(frame.getBoundingBox().max.z, c.height);
    }
}

TEST(PlatformFrame, PlatformMeshOnEmptyTallPrinterDoesNotFreezeShownHeight)
{
    BaseFrame frame(Vector3(130, 80, 200), Vector2(120, 70));
    EXPECT_FLOAT_EQ(frame.getFrameSize().z, 5.0f);  // empty printer
    // The mesh spans z = 0 to 12, yet the box bottom moves to -12: the frame counts it below the
    // platform. It must not pass for a model, or the shown height would stop following the tops 40
    // and 199.
    frame.setPlatformMesh(platformMesh(12.0f));
    EXPECT_FLOAT_EQ(frame.getBoundingBox().min.z, -12.0f);
    frame.update(modelsUpTo(40));
    EXPECT_FLOAT_EQ(frame.getFrameSize().z, 45.0f);
    frame.update(modelsUpTo(199));
    EXPECT_FLOAT_EQ(frame.getFrameSize().z, 200.0f);

    // Removing the platform model puts the box bottom back on the platform.
    frame.setPlatformMesh(nullptr);
    EXPECT_FLOAT_EQ(frame.getBoundingBox().min.z, 0.0f);
    EXPECT_FALSE(frame.hasPlatformMesh());
}

TEST(PlatformFrame, BoxesAndSizes)
{
    BaseFrame frame(Vector3(130, 80, 150), Vector2(120, 70));
    EXPECT_EQ(frame.getBoundingBox().min, Vector3(-65, -40, 0));
    EXPECT_EQ(frame.getBoundingBox().max, Vector3(65, 40, 150));
    // Set before the resize, to show that its depth of 8 outlives new dimensions.
    // getFrameBoundingBox leaves that depth out.
    frame.setPlatformMesh(platformMesh(8.0f));
    frame.setFrameSize(Vector3(100, 60, 120), Vector2(90, 50));
    EXPECT_EQ(frame.getBoundingBox().min, Vector3(-50, -30, -8));
    EXPECT_EQ(frame.getFrameBoundingBox().min, Vector3(-50, -30, 0));
    EXPECT_EQ(frame.getFrameBoundingBox().max, Vector3(50, 30, 120));
    EXPECT_EQ(frame.recommendSize(), Vector2(90, 50));
    EXPECT_FLOAT_EQ(frame.getGridSpace(), 10.0f);
}

TEST(PlatformFrame, GridLinesAndBorderStrips)
{
    std::vector<float> lines;
    float strip = 0;
    BaseFrame::gridLines(129.6f / 2, 10.0f, lines, strip);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_FLOAT_EQ(lines.back(), 60.0f);
    EXPECT_NEAR(strip, 64.2f, 1e-4f);

    // The line at 40 lies beyond 40.2 - 0.3 = 39.9 and is dropped, so 30 is the last.
    BaseFrame::gridLines(40.2f, 10.0f, lines, strip);
    EXPECT_FLOAT_EQ(lines.back(), 30.0f);
    EXPECT_NEAR(strip, 39.6f, 1e-4f);
    BaseFrame::gridLines(40.1f, 10.0f, lines, strip);
    EXPECT_FLOAT_EQ(lines.back(), 30.0f);  // 40 > 40.1 - 0.3
    EXPECT_NEAR(strip, 39.5f, 1e-4f);
    // Narrow platform: no line at all, the strip is the last 0.6 mm.
    BaseFrame::gridLines(0.8f, 10.0f, lines, strip);
    EXPECT_TRUE(lines.empty());
    EXPECT_NEAR(strip, 0.2f, 1e-5f);
    // A line closer than 0.6 to the edge: the strip starts 0.6 past it.
    BaseFrame::gridLines(10.5f, 10.0f, lines, strip);
    EXPECT_FLOAT_EQ(lines.back(), 10.0f);
    EXPECT_NEAR(strip, 10.6f, 1e-5f);
}

TEST(PlatformFrame, PlatformHolesAndFacePicks)
{
    BaseFrame frame(Vector3(100, 100, 100), Vector2(0, 0));
    EXPECT_FALSE(frame.isOnPlatHoles(Vector3(0, 0, 0), 1.0f));
    // Centre (10, 0), radius 2; the second argument widens the hole. x = 13 is 3 away: outside 2 +
    // 0.5, inside 2 + 1.5.
    frame.setPlatHoles({{10, 0, 2}});
    EXPECT_TRUE(frame.isOnPlatHoles(Vector3(11, 0, 0), 0.0f));
    EXPECT_FALSE(frame.isOnPlatHoles(Vector3(13, 0, 0), 0.5f));
    EXPECT_TRUE(frame.isOnPlatHoles(Vector3(13, 0, 0), 1.5f));
    EXPECT_FALSE(frame.isOnPlatHoles(Vector3(11, 0, 0.01f), 0.0f));

    // The result tells whether there was a pick to clear: false on a new frame, true after the
    // hits below.
    EXPECT_FALSE(frame.resetPickedFrame());
    BaseFrame::FramePicked face = BaseFrame::PickedNone;
    // From in front, the ray meets the front face first.
    EXPECT_TRUE(frame.pointPick(face, bvmesh::Ray(Vector3(0, -500, 50), Vector3(0, 1, 0))));
    EXPECT_EQ(face, BaseFrame::PickedFront);
    // From above, the top face.
    EXPECT_TRUE(frame.pointPick(face, bvmesh::Ray(Vector3(0, 0, 500), Vector3(0, 0, -1))));
    EXPECT_EQ(face, BaseFrame::PickedTop);
    EXPECT_TRUE(frame.resetPickedFrame());
    EXPECT_FALSE(frame.pointPick(face, bvmesh::Ray(Vector3(0, -500, 500), Vector3(0, -1, 0))));
    EXPECT_EQ(face, BaseFrame::PickedNone);

    EXPECT_EQ(frame.frameColor(false, false), graph::Color(0.5f, 0, 0, 0.25f));
    EXPECT_EQ(frame.frameColor(false, true), graph::Color(1, 1, 1, 0.1f));
    EXPECT_EQ(frame.frameColor(true, true), graph::Color(0.5f, 0, 0, 0.1f));
}
