/*
 * Checks the free helpers of PublicFunc by calling each with small inputs whose answers can be
 * worked out by hand: text and file names, plane geometry, matrices and projection, picking, and
 * joining meshes into models. The tests share no state and can run in any order; two small
 * fixtures, a fixed orthographic camera and a builder for one-triangle meshes, supply the
 * projection and picking cases. No OpenGL context is made, since matrices and viewports are passed
 * as plain arrays. Several cases pin down what comes back for empty, null or degenerate input,
 * which callers may rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

// Orthographic camera looking down -z onto a 100 x 100 window: scene x, y in
// [-50, 50] map to window pixels [0, 100].
struct TopCamera {
    double projection[16] = {};
    int viewport[4] = {0, 0, 100, 100};
    TopCamera()
    {
        // glOrtho(-50, 50, -50, 50, -100, 100) in column-major order.
        projection[0] = 2.0 / 100.0;
        // With this scale, scene x = 10 becomes 0.2 in clip space, and (0.2 + 1) / 2 * 100 gives
        // pixel 60. In short, pixel = scene + 50 on both axes, which the expected values below
        // use. The translation entries stay zero because each range is symmetric.
        projection[5] = 2.0 / 100.0;
        projection[10] = -2.0 / 200.0;
        projection[15] = 1.0;
    }
};

// Each copy brings its own three vertices, so duplicates share a place but no index. Normals and
// the bounding box are computed last because they depend on the finished vertices and indices.
std::shared_ptr<bvmesh::Mesh> triangleMesh(const Vector3& a, const Vector3& b, const Vector3& c, int copies = 1)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (int k = 0; k < copies; ++k) {
        // Taken before the insert, so it is the index of the first new vertex: 0 for the first
        // copy, 3 for the second, whose triangle is then 3, 4, 5.
        const uint32_t base = static_cast<uint32_t>(mesh->vertices().size());
        mesh->vertices().insert(mesh->vertices().end(), {a, b, c});
        mesh->indices().insert(mesh->indices().end(), {base, base + 1, base + 2});
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

}  // namespace

TEST(PublicFuncText, FileNameParts)
{
    // The extension is all that follows the last dot, even when a slash comes after it, and it is
    // returned in lower case.
    EXPECT_EQ(PublicFunc::getFileExt("/a/b.c/file"), "c/file");
    EXPECT_EQ(PublicFunc::getFileExt("Model.STL"), "stl");
    EXPECT_EQ(PublicFunc::getFileExt("/a/noext"), "");
    EXPECT_EQ(PublicFunc::getFileName("C:\\dir/sub\\x.stl"), "x.stl");
    EXPECT_EQ(PublicFunc::getFileName("/home/u/Part.STL"), "Part.STL");
    // Folders keep their case: /Users/A and /users/a are different folders here.
    EXPECT_EQ(PublicFunc::getFilePath("/Users/A/b.stl"), "/Users/A");
    // With no separator in the name there is no folder to cut off, and the whole name comes back.
    EXPECT_EQ(PublicFunc::getFilePath("Name.stl"), "Name.stl");
    EXPECT_EQ(PublicFunc::toUpper("aBc1"), "ABC1");
    EXPECT_EQ(PublicFunc::toLower("aBc1"), "abc1");
}

TEST(PublicFuncText, SplitFileNameNeverThrows)
{
    // A number counts only as digits in a closing pair of parentheses at the end. Other endings,
    // and a number too large for an int, leave the name whole with 0; a parenthesis that is opened
    // but not closed still cuts the name and gives -1.
    struct Case {
        const char* name;
        const char* base;
        int number;
    } cases[] = {
        {"part(3)", "part", 3},
        {"part", "part", 0},
        {"part(3", "part", -1},
        {"my part (12)", "my part ", 12},
        {"photo(copy)", "photo(copy)", 0},
        {"a(1)(2)", "a(1)", 2},
        {"big(99999999999999999999)", "big(99999999999999999999)", 0},
        {"odd()", "odd()", 0},
    };
    for (const auto& c : cases) {
        std::string base;
        // No case expects 77, so a number the call leaves unset shows up as a failure.
        int number = 77;
        ASSERT_NO_THROW(PublicFunc::splitFileName(c.name, base, number)) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

TEST(PublicFuncText, TrimAndTimeAndUtf8)
{
    // A writable array is needed because trim edits the text in place and returns the same
    // pointer, even though leading blanks are removed.
    char text[] = "  word  ";
    char* out = PublicFunc::trim(text);
    EXPECT_EQ(out, text);
    EXPECT_STREQ(text, "word");
    char blanks[] = "   ";
    EXPECT_STREQ(PublicFunc::rightTrim(blanks), "");
    char empty[] = "";
    EXPECT_STREQ(PublicFunc::rightTrim(empty), "");

    const std::string t = PublicFunc::getTimeString();
    ASSERT_EQ(t.size(), 17u);
    EXPECT_EQ(t[8], ' ');
    // The hour runs from 1 to 12, so midnight and noon both read as 12, and the text alone does
    // not sort by time.
    const int hour = std::stoi(t.substr(9, 2));
    EXPECT_GE(hour, 1);
    EXPECT_LE(hour, 12);

    // The input mixes sequences of one, two and three bytes, and each must become a single wide
    // character.
    EXPECT_EQ(PublicFunc::utf8ToWStr("a\xC3\xA9\xE2\x82\xAC"), std::wstring(L"a\u00E9\u20AC"));
}

TEST(PublicFuncText, OpenFileStream)
{
    const std::string path = testing::TempDir() + "graph_open_file_stream.txt";
    std::fstream stream;
    ASSERT_TRUE(PublicFunc::openFileStream(stream, path, false, true));
    stream << "x";
    // The stream is still open for writing here. Opening an open std::fstream fails, so the helper
    // has to close it first, which also flushes the x that is read back below.
    EXPECT_TRUE(PublicFunc::openFileStream(stream, path, true, false));
    char c = 0;
    stream.read(&c, 1);
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(PublicFunc::openFileStream(stream, "/nonexistent/dir/file", false, false));
    EXPECT_TRUE(stream.fail());
}

TEST(PublicFuncGeometry, PolygonsTetraAndTip)
{
    const std::vector<Vector2> ccw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Vector2> cw(ccw.rbegin(), ccw.rend());
    EXPECT_FALSE(PublicFunc::isPolygonClockwise(ccw));
    // The area is signed: positive for counter-clockwise points and negative for clockwise ones.
    // Callers that want a size must take the absolute value.
    EXPECT_FLOAT_EQ(PublicFunc::calPolygonArea(ccw), 1.0f);
    EXPECT_TRUE(PublicFunc::isPolygonClockwise(cw));
    EXPECT_FLOAT_EQ(PublicFunc::calPolygonArea(cw), -1.0f);
    EXPECT_FALSE(PublicFunc::isPolygonClockwise({{0, 0}, {1, 1}}));
    EXPECT_FLOAT_EQ(PublicFunc::calPolygonArea({{0, 0}, {1, 1}}), 0.0f);

    // Without the first point repeated, the closing edge is never examined.
    const std::vector<Vector2> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    std::vector<Vector2> closed = square;
    closed.push_back(square.front());
    EXPECT_TRUE(PublicFunc::isPointInPolygon({2, 2}, closed));
    EXPECT_FALSE(PublicFunc::isPointInPolygon({5, 2}, closed));
    EXPECT_FALSE(PublicFunc::isPointInPolygon({2, 2}, {{0, 0}}));

    const Vector3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_NEAR(PublicFunc::calcTetraVolume(o, x, y, z), 1.0f / 6.0f, 1e-6f);
    // This order of the corners has the opposite orientation, which would turn a signed volume
    // negative; the result must stay positive.
    EXPECT_NEAR(PublicFunc::calcTetraVolume(z, y, o, x), 1.0f / 6.0f, 1e-6f);

    graph::support::SupportStructureParam p;
    p.tipAngle = 0.0f;
    EXPECT_EQ(PublicFunc::calcTipLength(p), 0.0f);
    p.tipAngle = 45.0f;
    p.postDiameter = 1.0f;
    p.tipDiameter = 0.4f;
    // At 45 degrees the length equals half the difference of the diameters: (1.0 - 0.4) / 2 = 0.3.
    EXPECT_NEAR(PublicFunc::calcTipLength(p), 0.3f, 1e-5f);

    Vector3 a(0, 0, 3), b(0, 0, 1), c(0, 0, 2);
    PublicFunc::sortVertexByZ(a, b, c);
    EXPECT_EQ(a.z, 1.0f);
    EXPECT_EQ(b.z, 2.0f);
    EXPECT_EQ(c.z, 3.0f);
}

TEST(PublicFuncGeometry, MatricesRaysAndPlanes)
{
    // The scaling acts first and the translation second, so m takes p to 2p + (1, 2, 3).
    const Matrix4 m = Matrix4::makeTranslation(Vector3(1, 2, 3)).concatenate(Matrix4::makeScaling(Vector3(2, 2, 2)));
    double gl[16];
    PublicFunc::toGLMatrix(m, gl);
    // The array is column-major as OpenGL expects, so the translation lies in elements 12 to 14.
    EXPECT_EQ(gl[12], 1.0);
    EXPECT_EQ(gl[13], 2.0);
    EXPECT_EQ(gl[0], 2.0);

    const bvmesh::Ray ray(Vector3(1, 1, 1), Vector3(0, 0, 5));
    const bvmesh::Ray same = PublicFunc::transformRay(ray, Matrix4::identity);
    EXPECT_EQ(same.origin, ray.origin);
    EXPECT_NEAR(same.direction.z, 1.0f, 1e-6f);
    // Rays are carried forward by m, x = 2 * 1 + 1 = 3, and the direction is brought back to unit
    // length despite the scaling. transformPlane below goes the other way, from scene to model: (5
    // - 3) / 2 = 1.
    const bvmesh::Ray moved = PublicFunc::transformRay(ray, m);
    EXPECT_NEAR(moved.origin.x, 3.0f, 1e-5f);
    EXPECT_NEAR(moved.direction.length(), 1.0f, 1e-5f);

    // The plane z = 5 in scene coordinates is z = 1 for a model placed by m.
    const bvmesh::Plane scenePlane(Vector3(0, 0, 1), Vector3(0, 0, 5));
    const bvmesh::Plane local = PublicFunc::transformPlane(scenePlane, m);
    EXPECT_NEAR(local.normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(local.getDistance(Vector3(7, -3, 1)), 0.0f, 1e-4f);

    // Mirroring flips normals; rotation parts are kept.
    const bvmesh::Matrix3 n = PublicFunc::getNormalMatrix(Matrix4::makeScaling(Vector3(-3, 1, 1)));
    // The factor 3 is dropped and only its sign survives, so normals keep unit length under
    // scaling.
    EXPECT_NEAR((n * Vector3(1, 0, 0)).x, -1.0f, 1e-5f);

    const bvmesh::AABB box = PublicFunc::transformBox(m, bvmesh::AABB(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    EXPECT_NEAR(box.max.z, 5.0f, 1e-5f);
    // Nothing to enclose gives an inverted box, min above max, so callers must test for that
    // before using its size.
    const bvmesh::AABB none = PublicFunc::calcAABB({}, m);
    EXPECT_GT(none.min.x, none.max.x);
    const bvmesh::AABB models = PublicFunc::getModelAABB({}, true);
    EXPECT_GT(models.min.z, models.max.z);
}

TEST(PublicFuncGeometry, ProjectionsWithGlu)
{
    TopCamera cam;
    const Vector3 w = PublicFunc::sceneToViewport(Vector3(10, -20, 0), Matrix4::identity, cam.projection, cam.viewport);
    EXPECT_NEAR(w.x, 60.0f, 1e-3f);
    EXPECT_NEAR(w.y, 30.0f, 1e-3f);
    const bvmesh::Ray ray = PublicFunc::getRay(Vector2(60.7f, 30.2f), Matrix4::identity, cam.viewport, cam.projection);
    EXPECT_NEAR(ray.origin.x, 10.0f, 1e-3f);  // truncated to whole pixels
    EXPECT_NEAR(ray.origin.y, -20.0f, 1e-3f);
    EXPECT_NEAR(ray.direction.z, -1.0f, 1e-5f);

    const bvmesh::Rect r = PublicFunc::calcProjectRect(graphtest::cube(20.0f), Matrix4::identity, cam.projection,
                                                       cam.viewport);
    EXPECT_NEAR(r.min.x, 40.0f, 1e-3f);
    EXPECT_NEAR(r.max.y, 60.0f, 1e-3f);
    const bvmesh::Rect empty = PublicFunc::calcProjectRect(std::vector<Vector3>(), Matrix4::identity, cam.projection,
                                                           cam.viewport);
    EXPECT_GT(empty.min.x, empty.max.x);
    Vector2 mn, mx;
    PublicFunc::projectRect(bvmesh::AABB(Vector3(-5, -5, 0), Vector3(5, 5, 1)), Matrix4::identity, cam.projection,
                            cam.viewport, mn, mx);
    EXPECT_NEAR(mn.x, 45.0f, 1e-3f);
    EXPECT_NEAR(mx.y, 55.0f, 1e-3f);
}

// The joined-matrix projection of many points must frame them exactly as
// projecting each with gluProject does, under a perspective camera, a
// turned and moved model view and an off-origin viewport.
TEST(PublicFuncGeometry, ProjectedRectMatchesGluUnderPerspective)
{
    double projection[16] = {};
    const double f = 1.0 / std::tan(0.5 * 45.0 * M_PI / 180.0), aspect = 1.6, zNear = 1.0, zFar = 1000.0;
    projection[0] = f / aspect;
    projection[5] = f;
    projection[10] = (zFar + zNear) / (zNear - zFar);
    projection[11] = -1.0;
    projection[14] = 2.0 * zFar * zNear / (zNear - zFar);
    const int viewport[4] = {7, -3, 320, 200};
    bvmesh::Matrix3 turn;
    turn.fromEulerAnglesXYZ(-1.2f, 0.1f, 0.7f);
    // The turn comes first, then the move. The points lie within about 90 units of the origin, so
    // 150 units back keeps them all in front of the camera and between the near and far planes.
    const Matrix4 view = Matrix4::makeTranslation(Vector3(3.0f, -2.0f, -150.0f)).concatenate(Matrix4(turn));
    std::vector<Vector3> points;
    for (int i = 0; i < 500; ++i)
        points.emplace_back(float((i * 37) % 101 - 50), float((i * 53) % 89 - 44), float((i * 17) % 61));
    double mv[16];
    PublicFunc::toGLMatrix(view, mv);
    Vector3 lo(FLOAT_MAX, FLOAT_MAX, 0.0f), hi(FLOAT_MIN, FLOAT_MIN, 0.0f);
    // lo and hi carry over from call to call, each widening them by one projected point.
    for (const auto& p : points)
        PublicFunc::calcProjectionAABB(p, mv, projection, viewport, lo, hi);
    const bvmesh::Rect r = PublicFunc::calcProjectRect(points, view, projection, viewport);
    EXPECT_NEAR(r.min.x, lo.x, 1e-3f);
    EXPECT_NEAR(r.min.y, lo.y, 1e-3f);
    EXPECT_NEAR(r.max.x, hi.x, 1e-3f);
    EXPECT_NEAR(r.max.y, hi.y, 1e-3f);
    // Two empty frames could agree in the comparisons above, so the frame must also have a real
    // extent.
    EXPECT_LT(r.min.x, r.max.x);
    EXPECT_LT(r.min.y, r.max.y);
}

TEST(PublicFuncPick, PointPickListsEveryHitNearestFirst)
{
    auto mesh = graphtest::cube(2.0f);
    std::vector<PickResult> hits;
    ASSERT_TRUE(PublicFunc::pointPick(mesh, bvmesh::Ray(Vector3(0, 0, 10), Vector3(0, 0, -1)), hits));
    // The ray runs through the centre of two faces, where the diagonal between a face's two
    // triangles passes, so a face may be reported twice. Only the first and last distances are
    // fixed: 10 - 1 = 9 is not among them, as the faces lie at the distances checked next.
    ASSERT_GE(hits.size(), 2u);
    EXPECT_NEAR(hits.front().distance, 8.0f, 1e-5f);
    EXPECT_NEAR(hits.back().distance, 10.0f, 1e-5f);
    EXPECT_NEAR(hits.front().normal.z, 1.0f, 1e-5f);
    EXPECT_FALSE(PublicFunc::pointPick(mesh, bvmesh::Ray(Vector3(5, 5, 10), Vector3(0, 0, -1)), hits));
    EXPECT_FALSE(PublicFunc::pointPick(nullptr, bvmesh::Ray(), hits));

    // A ray starting on a triangle does not report it; duplicates both count.
    auto tri = triangleMesh(Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0));
    EXPECT_FALSE(PublicFunc::pointPick(tri, bvmesh::Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), hits));
    auto twice = triangleMesh(Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0), 2);
    ASSERT_TRUE(PublicFunc::pointPick(twice, bvmesh::Ray(Vector3(0, 0, 1), Vector3(0, 0, -1)), hits));
    // The same vector served the earlier picks, so a count of exactly 2 also shows that old hits
    // do not pile up.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].distance, hits[1].distance);
}

TEST(PublicFuncPick, RectanglePickIgnoresCornerOrder)
{
    TopCamera cam;
    // A triangle covering window pixels roughly (40..60, 40..60).
    auto tri = triangleMesh(Vector3(-10, -10, 0), Vector3(10, -10, 0), Vector3(0, 10, 0));
    struct Case {
        Vector2 a, b;
        bool hit;
    } cases[] = {
        {{49, 45}, {51, 47}, true},   // small rectangle inside the triangle
        {{30, 30}, {70, 70}, true},   // triangle inside the rectangle
        {{30, 45}, {45, 50}, true},   // crossing an edge
        {{0, 0}, {20, 20}, false},    // far away
        {{40, 58}, {44, 62}, false},  // beside the apex, inside the box only
    };
    // In the last case the triangle's left edge is at x = 49 where y = 58, so a rectangle ending
    // at x = 44 misses it although their bounding boxes overlap.
    for (const auto& c : cases) {
        // Both diagonals of the rectangle, each in both directions, as a user may drag from any
        // corner.
        const Vector2 corners[4][2] = {{c.a, c.b}, {c.b, c.a}, {{c.a.x, c.b.y}, {c.b.x, c.a.y}}, {{c.b.x, c.a.y}, {c.a.x, c.b.y}}};
        for (const auto& pair : corners)
            EXPECT_EQ(PublicFunc::rectanglePick(tri, Matrix4::identity, cam.projection, cam.viewport, pair[0], pair[1]),
                      c.hit)
                << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }
}

TEST(PublicFuncModels, CastsAndJoining)
{
    auto model = graphtest::cubeModel(2.0f, "base");
    model->setSequence(4);
    model->translate(Vector3(10, 0, 0), true);
    std::shared_ptr<Model> asModel = model;
    EXPECT_TRUE(PublicFunc::isMeshModel(asModel));
    EXPECT_FALSE(PublicFunc::isSlcModel(asModel));
    EXPECT_EQ(PublicFunc::modelToSlcModel(asModel), nullptr);
    EXPECT_EQ(PublicFunc::modelToMeshModel(std::vector<std::shared_ptr<Model>>{asModel}).size(), 1u);

    // A second cube given in scene coordinates next to the placed model.
    auto extra = graphtest::cube(2.0f, "extra");
    for (auto& v : extra->vertices())
        v += Vector3(13, 0, 0);
    // The added mesh must be taken from scene into model coordinates. Left as it is, the model's
    // shift of 10 would apply to it again and put it at 22 to 24 instead of 12 to 14.
    auto joined = PublicFunc::addMeshIntoMeshModel(asModel, extra);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->getModelMesh()->vertices().size(), 16u);
    // The first cube fills indices 0 to 35, twelve triangles of three, and the second cube's
    // indices are raised by its 8 vertices.
    EXPECT_EQ(joined->getModelMesh()->indices()[36], 8u);
    EXPECT_EQ(joined->sequence(), 4);
    EXPECT_EQ(joined->name(), "base");
    EXPECT_FALSE(joined->isDirty());
    const bvmesh::AABB box = joined->aabb();
    EXPECT_NEAR(box.min.x, 9.0f, 1e-4f);
    EXPECT_NEAR(box.max.x, 14.0f, 1e-4f);
    // Joining builds a new model; the one passed in keeps its own mesh.
    EXPECT_EQ(model->getModelMesh()->vertices().size(), 8u);
}
