/*
 * Checks a mesh model's picking, mesh sharing, volume, display options, label merging and screen
 * projection on cubes small enough to work the expected numbers out by hand. The fixture cube is
 * centred on x and y and stands on z = 0; a test places it, then compares results in scene, model
 * or screen coordinates. The scene is a singleton, so the tests that count its rerender requests
 * reset it before and after, and take the count once their setup is done.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector2;
using bvmesh::Vector3;

TEST(MeshModelPick, MovedModelIsHitOnItsPlacedSurface)
{
    auto model = graphtest::cubeModel(2.0f);  // z in [0, 2]
    model->translate(Vector3(10, 5, 1), true);
    // A turn of 45 degrees about z through the model's own centre keeps that centre at (10, 5) and
    // leaves the heights alone, so the top stays at 2 + 1 = 3. Turned about the scene origin
    // instead, the cube would leave the ray's path.
    model->rotate(Vector3(0, 0, 1), static_cast<float>(M_PI / 4), RotatePolicy::AroundModelCenter, Vector3(), false);
    PickInfo info;
    ASSERT_TRUE(model->pointPick(info, bvmesh::Ray(Vector3(10, 5, 20), Vector3(0, 0, -1)), FLOAT_MAX, FLOAT_MIN));
    EXPECT_NEAR(info.point.x, 10.0f, 1e-4f);
    EXPECT_NEAR(info.point.z, 3.0f, 1e-4f);
    EXPECT_NEAR(info.normal.z, 1.0f, 1e-4f);
    // The triangle comes back in scene coordinates as well; in the mesh's own frame this corner
    // lies at z = 2.
    EXPECT_NEAR(info.triangle.getVertex(0).z, 3.0f, 1e-4f);
    // The unmoved spot is empty now.
    EXPECT_FALSE(model->pointPick(info, bvmesh::Ray(Vector3(0, 0, 20), Vector3(0, 0, -1)), FLOAT_MAX, FLOAT_MIN));

    PickInfo far;
    ASSERT_TRUE(model->pointPickFarthest(far, bvmesh::Ray(Vector3(10, 5, 20), Vector3(0, 0, -1))));
    EXPECT_NEAR(far.point.z, 1.0f, 1e-4f);
    EXPECT_NEAR(far.normal.z, -1.0f, 1e-4f);
}

TEST(MeshModelPick, ClipBandKeepsHitsWithinOneHundredthMillimetre)
{
    auto model = graphtest::cubeModel(2.0f);  // top at z = 2, bottom at 0
    const bvmesh::Ray down(Vector3(0.1f, 0.2f, 10), Vector3(0, 0, -1));
    struct Case {
        float upper;
        float expectedZ;
        bool hit;
    } cases[] = {
        {FLOAT_MAX, 2.0f, true},
        {1.995f, 2.0f, true},   // 0.005 above the upper clip: accepted
        {1.98f, 0.0f, true},    // 0.02 above: skipped, the bottom face is next
        {-0.02f, 0.0f, false},  // everything clipped
    };
    for (const auto& c : cases) {
        // A new PickInfo for each case, so that the distance checked after a miss cannot be left
        // over from an earlier hit.
        PickInfo info;
        EXPECT_EQ(model->pointPick(info, down, c.upper, FLOAT_MIN), c.hit) << c.upper;
        if (c.hit)
            EXPECT_NEAR(info.point.z, c.expectedZ, 1e-4f) << c.upper;
        else
            EXPECT_EQ(info.distance, FLOAT_MAX);
    }
}

TEST(MeshModel, DuplicatesShareTheMesh)
{
    auto model = graphtest::cubeModel(2.0f, "shared");
    model->setErrorEdges({Vector3(0, 0, 0), Vector3(1, 0, 0)});
    model->translate(Vector3(3, 0, 0), true);
    auto copy = std::static_pointer_cast<MeshModel>(model->duplicate());
    EXPECT_EQ(copy->getModelMesh().get(), model->getModelMesh().get());
    EXPECT_TRUE(copy->errorEdges().empty());
    EXPECT_EQ(copy->name(), "shared");
    EXPECT_EQ(copy->fullTransformedMatrix(), model->fullTransformedMatrix());
    EXPECT_EQ(copy->scene(), nullptr);

    // Replacing the mesh by the one already held changes nothing.
    graphtest::resetScene();
    Scene::instance()->addModel(model);
    // The box is asked for before the count is read, so that nothing it may trigger is put down to
    // setModelMesh.
    model->aabb();
    const int before = Scene::instance()->rerenderRequests();
    model->setModelMesh(model->getModelMesh());
    EXPECT_EQ(Scene::instance()->rerenderRequests(), before);
    graphtest::resetScene();
}

TEST(MeshModel, BoxCentreVolumeAndDisplayOptions)
{
    auto model = graphtest::cubeModel(2.0f);
    model->translate(Vector3(5, 0, 0), true);
    EXPECT_NEAR(model->aabb().min.x, 4.0f, 1e-5f);
    EXPECT_EQ(model->modelCenter(), Vector3(0, 0, 1));  // own frame, placement ignored

    // Inward-facing triangles still give a positive volume.
    auto inverted = graphtest::cube(2.0f);
    auto& idx = inverted->indices();
    // Swapping two corners of each triangle reverses its winding, which turns the signed volume
    // from 8 to -8.
    for (size_t i = 0; i + 2 < idx.size(); i += 3)
        std::swap(idx[i + 1], idx[i + 2]);
    MeshModel inside(inverted);
    inside.calcVolume();
    EXPECT_NEAR(inside.volume(), 8.0f, 1e-4f);

    graphtest::resetScene();
    Scene* scene = Scene::instance();
    scene->addModel(model);
    int before = scene->rerenderRequests();
    // The steep limit is not on display yet, so changing it needs no redraw.
    model->setSteepSinValue(0.3f);
    EXPECT_EQ(scene->rerenderRequests(), before);
    model->showSteep(true);
    model->setDisplayMode(DisplayMode::Outline);
    // One request comes from showing the steep areas and one from the new mode; setting the same
    // mode again adds none.
    EXPECT_EQ(scene->rerenderRequests(), before + 2);
    model->setDisplayMode(DisplayMode::Outline);
    EXPECT_EQ(scene->rerenderRequests(), before + 2);
    scene->removeModel(model);
    EXPECT_EQ(model->displayMode(), DisplayMode::Shaded);
    EXPECT_FALSE(model->isSteepShown());
    graphtest::resetScene();
}

TEST(MeshModel, MergedLabelsBecomeGeometryInTheModelFrame)
{
    auto model = graphtest::cubeModel(2.0f);
    EXPECT_EQ(model->mergeFontModel(), nullptr);
    model->translate(Vector3(10, 0, 0), true);
    // The matrix repeats the shift that the vertices are given below. The merge must not apply it
    // again: vertex 8 would then land at x = 11.5, not 0.5.
    auto l1 = std::make_shared<FontModel>(model, graphtest::cube(1.0f), Matrix4::makeTranslation(Vector3(11, 0, 2)));
    auto l2 = std::make_shared<FontModel>(model, graphtest::cube(1.0f), Matrix4::identity);
    // Labels carry their vertices in scene coordinates.
    for (auto& v : l1->mesh()->vertices())
        v += Vector3(11, 0, 2);
    model->addFontModel(l1);
    model->addFontModel(l2);
    auto merged = model->mergeFontModel();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->vertices().size(), 24u);
    EXPECT_EQ(merged->indices()[36 + 36], 16u);  // second label offset by 8 + 8
    EXPECT_NEAR(merged->vertices()[8].x, 0.5f, 1e-5f);  // 11 - 0.5 - 10
    EXPECT_EQ(model->getModelMesh()->vertices().size(), 8u);
}

TEST(MeshModel, ScreenRectangleAndRectanglePickFollowPlacement)
{
    // With this matrix and the viewport below, a scene x lands on pixel (0.02 * x + 1) / 2 * 100 =
    // 50 + x. The cube spans x from 15 to 25, hence pixels 65 to 75.
    double projection[16] = {};
    projection[0] = projection[5] = 0.02;
    projection[10] = -0.01;
    projection[15] = 1.0;
    const int viewport[4] = {0, 0, 100, 100};
    auto model = graphtest::cubeModel(10.0f);
    model->translate(Vector3(20, 0, 0), true);
    const bvmesh::Rect r = model->projectionRect(Matrix4::identity, projection, viewport, true);
    EXPECT_NEAR(r.min.x, 65.0f, 1e-3f);
    EXPECT_NEAR(r.max.x, 75.0f, 1e-3f);
    // The rectangle overlaps the cube by one pixel column only, so touching is enough. The next
    // one covers pixels 45 to 55, where the cube would be if its placement were ignored.
    EXPECT_TRUE(model->rectanglePick(Vector2(74, 49), Vector2(80, 51), Matrix4::identity, projection, viewport));
    EXPECT_FALSE(model->rectanglePick(Vector2(40, 40), Vector2(60, 60), Matrix4::identity, projection, viewport));
}
