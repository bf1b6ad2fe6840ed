// Boolean operations through the loadable boolean module: the loader's
// failure paths, what the wrapper hands over and accepts back, and the
// geometry of real results (closed, outward, free of self-intersections,
// with the expected volume), checked by test code of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshBoolean.h"
#include "SelfIntersection.h"
#include "support/MeshFixtures.h"

using bvmesh::BooleanChannelModel;
using bvmesh::BooleanChannelTool;
using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshBoolean;
using bvmesh::Vector3;

namespace {

const double kPi = 3.14159265358979323846;

std::string modulePath(const char* name) { return std::string(TEST_BIN_DIR) + "/" + name; }

const std::string kModule = modulePath("zurovavazid.so");
const std::string kNoEntryModule = modulePath("zurovavazid_noentry.so");
const std::string kFakeModule = modulePath("zurovavazid_fake.so");

// Closed cylinder around the z axis through (cx, cy), from z0 to z1, as a
// prism over a regular polygon of `segments` corners starting at angle 0.
// Sphere of `radius` around the origin: `slices` meridians (even, so the
// sphere is symmetric under x -> -x), `stacks` bands, one vertex per pole.
std::shared_ptr<Mesh> makeSphere(float radius, int slices, int stacks)
{
    auto mesh = std::make_shared<Mesh>("sphere");
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    v.emplace_back(0.0f, 0.0f, radius);
    for (int s = 1; s < stacks; ++s) {
        const double polar = kPi * s / stacks;
        for (int m = 0; m < slices; ++m) {
            const double az = 2.0 * kPi * m / slices;
            v.emplace_back(static_cast<float>(radius * std::sin(polar) * std::cos(az)),
                           static_cast<float>(radius * std::sin(polar) * std::sin(az)),
                           static_cast<float>(radius * std::cos(polar)));
        }
    }
    const uint32_t south = static_cast<uint32_t>(v.size());
    v.emplace_back(0.0f, 0.0f, -radius);
    auto ring = [&](int s, int m) { return static_cast<uint32_t>(1 + (s - 1) * slices + (m % slices)); };
    for (int m = 0; m < slices; ++m) {
        idx.insert(idx.end(), {0u, ring(1, m), ring(1, m + 1)});
        idx.insert(idx.end(), {south, ring(stacks - 1, m + 1), ring(stacks - 1, m)});
        for (int s = 1; s + 1 < stacks; ++s) {
            idx.insert(idx.end(), {ring(s, m), ring(s + 1, m), ring(s + 1, m + 1)});
            idx.insert(idx.end(), {ring(s, m), ring(s + 1, m + 1), ring(s, m + 1)});
        }
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// Volume of the part of a closed mesh with x >= plane: each face is clipped
// to that half-space and summed as tetrahedra from a point on the plane, so
// the cut face (which lies in the plane) adds nothing.
double volumeBeyondX(const Mesh& mesh, double plane)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        std::vector<std::array<double, 3>> in;
        for (int k = 0; k < 3; ++k) {
            const Vector3& a = v[idx[t + k]];
            const Vector3& b = v[idx[t + (k + 1) % 3]];
            const double da = a.x - plane, db = b.x - plane;
            if (da >= 0) {
                in.push_back({a.x - plane, a.y, a.z});
            }
            if ((da >= 0) != (db >= 0)) {
                const double s = da / (da - db);
                in.push_back({0.0, a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)});
            }
        }
        for (size_t k = 1; k + 1 < in.size(); ++k) {
            const auto& p = in[0];
            const auto& q = in[k];
            const auto& r = in[k + 1];
            sum += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                    p[2] * (q[0] * r[1] - q[1] * r[0])) / 6.0;
        }
    }
    return sum;
}

// Total length of the directed edges without their opposite: the open
// border of a surface.
double borderLength(const Mesh& mesh)
{
    const auto& idx = mesh.indices();
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            ++edges[{idx[t + k], idx[t + (k + 1) % 3]}];
        }
    }
    double length = 0.0;
    for (const auto& e : edges) {
        if (edges.count({e.first.second, e.first.first}) == 0) {
            length += mesh.vertices()[e.first.first].distance(mesh.vertices()[e.first.second]);
        }
    }
    return length;
}

bool selfIntersects(const Mesh& mesh) { return bvmesh_test::selfIntersects(mesh.vertices(), mesh.indices()); }

double polygonArea(float radius, int segments)
{
    return 0.5 * segments * double(radius) * radius * std::sin(2.0 * kPi / segments);
}

std::pair<std::shared_ptr<Mesh>, Matrix4> placed(std::shared_ptr<Mesh> mesh, const Matrix4& m = Matrix4())
{
    return {std::move(mesh), m};
}

// Runs one operation and returns the result, failing the test on the way.
std::shared_ptr<Mesh> run(const std::pair<std::shared_ptr<Mesh>, Matrix4>& model,
                          const std::pair<std::shared_ptr<Mesh>, Matrix4>& tool, bvmesh::BooleanMode mode)
{
    MeshBoolean op;
    EXPECT_TRUE(op.addMesh(model, BooleanChannelModel)) << op.lastError();
    EXPECT_TRUE(op.addMesh(tool, BooleanChannelTool)) << op.lastError();
    EXPECT_TRUE(op.doBoolean(mode)) << op.lastError();
    std::shared_ptr<Mesh> out;
    EXPECT_TRUE(op.getMesh(out)) << op.lastError();
    return out ? out : std::make_shared<Mesh>();
}

void expectSolid(const Mesh& mesh, double volume)
{
    EXPECT_TRUE(bvmesh_test::closedAndOriented(mesh.indices()));
    EXPECT_FALSE(selfIntersects(mesh));
    // Positive and as expected: the closed surface faces outward.
    EXPECT_NEAR(bvmesh_test::signedVolume(mesh.vertices(), mesh.indices()), volume, 1e-3 * volume);
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MeshBoolean::uninit();
        ASSERT_TRUE(MeshBoolean::init(kModule)) << MeshBoolean::initError();
    }
    void TearDown() override { MeshBoolean::uninit(); }
};

// ---------------------------------------------------------------- loading

TEST(BooleanLoading, RefusedPathsLeaveTheModuleUnloaded)
{
    MeshBoolean::uninit();
    const std::string bin = TEST_BIN_DIR;
    const std::string refused[] = {
        "",
        bin + "/missing-module.so",
        "zurovavazid.so",                        // bare name: the loader would search for it
        "bin/zurovavazid.so",                    // relative to the working folder
        bin + "/../bin/zurovavazid.so",          // not normalised
        bin + "/./zurovavazid.so",
        bin,                                     // a folder, not a file
        kNoEntryModule,                          // loads, but lacks iv3dDone
    };
    for (const std::string& path : refused) {
        EXPECT_FALSE(MeshBoolean::init(path)) << path;
        EXPECT_FALSE(MeshBoolean::isValid()) << path;
        EXPECT_FALSE(MeshBoolean::initError().empty()) << path;
    }
    EXPECT_NE(MeshBoolean::initError().find("iv3dDone"), std::string::npos) << MeshBoolean::initError();
    // The refused library was unloaded again.
    EXPECT_EQ(dlopen(kNoEntryModule.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // A later init with the module's real path succeeds.
    EXPECT_TRUE(MeshBoolean::init(kModule)) << MeshBoolean::initError();
    EXPECT_TRUE(MeshBoolean::isValid());
    EXPECT_TRUE(MeshBoolean::initError().empty());
    MeshBoolean::uninit();
    EXPECT_FALSE(MeshBoolean::isValid());
}

TEST(BooleanLoading, SecondInitKeepsTheLoadedModule)
{
    MeshBoolean::uninit();
    ASSERT_TRUE(MeshBoolean::init(kModule));
    MeshBoolean op;  // a processor of the first load
    // Already loaded: even a path that would be refused changes nothing.
    EXPECT_TRUE(MeshBoolean::init(kModule));
    EXPECT_TRUE(MeshBoolean::init("elsewhere.so"));
    auto cube = bvmesh_test::makeCube(1.0f);
    EXPECT_TRUE(op.addMesh(placed(cube), BooleanChannelModel));
    EXPECT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(1.0f, Vector3(0.5f, 0.5f, 0.5f))), BooleanChannelTool));
    EXPECT_TRUE(op.doBoolean(bvmesh::BooleanUnion)) << op.lastError();
    MeshBoolean::uninit();
}

TEST(BooleanLoading, WithoutTheModuleEveryOperationFails)
{
    MeshBoolean::uninit();
    MeshBoolean op;
    auto cube = bvmesh_test::makeCube(1.0f);
    std::shared_ptr<Mesh> out = cube;
    EXPECT_FALSE(op.addMesh(placed(cube), BooleanChannelModel));
    EXPECT_FALSE(op.doBoolean(bvmesh::BooleanUnion));
    EXPECT_FALSE(op.getMesh(out));
    EXPECT_FALSE(op.lastError().empty());
    op.reset();
    EXPECT_EQ(out, cube);
    EXPECT_EQ(out->faceCount(), 12u);
}

// ------------------------------------------------ what crosses the boundary

class FakeModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MeshBoolean::uninit();
        ASSERT_TRUE(MeshBoolean::init(kFakeModule)) << MeshBoolean::initError();
    }
    void TearDown() override { MeshBoolean::uninit(); }
};

TEST_F(FakeModuleTest, PlacementIsBakedAndWindingKept)
{
    // The stand-in module answers mode 3 with its first operand as received.
    struct Case {
        const char* name;
        Matrix4 matrix;
        Vector3 corner;  // where vertex (1, 1, 1) ends up
        Vector3 boxMax;
    };
    const Case cases[] = {
        {"translation", Matrix4::makeTranslation(Vector3(10, 0, 0)), Vector3(11, 1, 1), Vector3(11, 1, 1)},
        {"mirror", Matrix4::makeScaling(Vector3(-1, 1, 1)), Vector3(-1, 1, 1), Vector3(0, 1, 1)},
        // w' = 2 everywhere: points are divided by it.
        {"projective", Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2), Vector3(0.5f, 0.5f, 0.5f),
         Vector3(0.5f, 0.5f, 0.5f)},
    };
    auto cube = bvmesh_test::makeCube(1.0f);
    for (const Case& c : cases) {
        MeshBoolean op;
        ASSERT_TRUE(op.addMesh(placed(cube, c.matrix), BooleanChannelModel)) << c.name;
        ASSERT_TRUE(op.addMesh(placed(cube), BooleanChannelTool)) << c.name;
        ASSERT_TRUE(op.doBoolean(bvmesh::BooleanSubtraction)) << c.name;
        std::shared_ptr<Mesh> out;
        ASSERT_TRUE(op.getMesh(out)) << c.name;
        ASSERT_EQ(out->vertices().size(), 8u) << c.name;
        for (size_t i = 0; i < 8; ++i) {
            const Vector3 expected = c.matrix * cube->vertices()[i];
            EXPECT_EQ(out->vertices()[i], expected) << c.name << " vertex " << i;
        }
        EXPECT_EQ(out->vertices()[7], c.corner) << c.name;
        EXPECT_EQ(out->indices(), cube->indices()) << c.name;
        // Normals and box are rebuilt for the new geometry.
        EXPECT_EQ(out->normals().size(), 12u);
        EXPECT_EQ(out->getAABB().max, c.boxMax) << c.name;
    }
}

TEST_F(FakeModuleTest, EmptyMeshIsHandedOverAsNothing)
{
    MeshBoolean op;
    ASSERT_TRUE(op.addMesh(placed(std::make_shared<Mesh>()), BooleanChannelModel));
    ASSERT_TRUE(op.doBoolean(bvmesh::BooleanSubtraction));
    std::shared_ptr<Mesh> out = bvmesh_test::makeCube(1.0f);
    ASSERT_TRUE(op.getMesh(out));
    EXPECT_TRUE(out->vertices().empty());
    EXPECT_TRUE(out->indices().empty());
}

TEST_F(FakeModuleTest, MalformedResultsAreRefusedAndLeaveTheMeshAlone)
{
    auto cube = bvmesh_test::makeCube(1.0f);
    const std::pair<bvmesh::BooleanMode, const char*> cases[] = {
        {bvmesh::BooleanUnion, "4 corners"},         // a quadrilateral
        {bvmesh::BooleanIntersection, "point 7"},    // index beyond the points
    };
    for (const auto& c : cases) {
        MeshBoolean op;
        ASSERT_TRUE(op.addMesh(placed(cube), BooleanChannelModel));
        ASSERT_TRUE(op.doBoolean(c.first));
        std::shared_ptr<Mesh> out = bvmesh_test::makeCube(2.0f);
        const Mesh* before = out.get();
        EXPECT_FALSE(op.getMesh(out));
        EXPECT_NE(op.lastError().find(c.second), std::string::npos) << op.lastError();
        EXPECT_EQ(out.get(), before);
        EXPECT_EQ(out->vertices().size(), 8u);
        EXPECT_EQ(out->faceCount(), 12u);
    }
    // No result at all.
    MeshBoolean op;
    ASSERT_TRUE(op.addMesh(placed(cube), BooleanChannelModel));
    EXPECT_FALSE(op.doBoolean(bvmesh::BooleanSubtractionOpen));
    std::shared_ptr<Mesh> out = cube;
    EXPECT_FALSE(op.getMesh(out));
    EXPECT_EQ(out->faceCount(), 12u);
}

TEST_F(FakeModuleTest, MeshWithIndicesOutOfRangeIsNotHandedOver)
{
    auto broken = bvmesh_test::makeCube(1.0f);
    broken->indices()[5] = 8;
    MeshBoolean op;
    EXPECT_FALSE(op.addMesh(placed(broken), BooleanChannelModel));
    EXPECT_NE(op.lastError().find("out of range"), std::string::npos) << op.lastError();
    EXPECT_FALSE(op.addMesh(placed(nullptr), BooleanChannelModel));
}

// ------------------------------------------------------------- geometry

TEST_F(ModuleTest, UnionOfOverlappingCubes)
{
    struct Case {
        Vector3 offset;
        double volume;
    };
    const Case cases[] = {
        {Vector3(1.0f, 0.5f, 0.25f), 16.0 - 1.0 * 1.5 * 1.75},  // general position
        {Vector3(1.0f, 0.0f, 0.0f), 16.0 - 4.0},                // four shared face planes
        {Vector3(2.0f, 0.0f, 0.0f), 16.0},                      // touching in one whole face
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset.x << " " << c.offset.y << " " << c.offset.z);
        auto out = run(placed(bvmesh_test::makeCube(2.0f)),
                       placed(bvmesh_test::makeCube(2.0f), Matrix4::makeTranslation(c.offset)), bvmesh::BooleanUnion);
        expectSolid(*out, c.volume);
    }
}

TEST_F(ModuleTest, CylinderSubtractedFromCube)
{
    const int n = 64;
    const double disk = polygonArea(1.0f, n);
    struct Case {
        const char* name;
        float z0, z1;
        double volume;
    };
    const Case cases[] = {
        {"through hole", -1.0f, 5.0f, 64.0 - 4.0 * disk},
        {"blind hole", 1.0f, 5.0f, 64.0 - 3.0 * disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = run(placed(bvmesh_test::makeCube(4.0f)), placed(bvmesh_test::makeCylinder(2, 2, 1, c.z0, c.z1, n)),
                       bvmesh::BooleanSubtraction);
        expectSolid(*out, c.volume);
    }
}

// A drill through a fan-capped part standing on z = 0 crosses the bottom
// cap's faces in points whose z is exactly zero. The solver rounds such a
// point from an interval whose zero may have either sign, depending on what
// it compared before; the module hands every one out as +0, so that the
// same operation gives the same bits however the solver got there.
TEST_F(ModuleTest, CutPointsOnAZeroPlaneComeOutAsPositiveZero)
{
    auto part = bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, 25000 / 4);
    auto out = run(placed(part), placed(bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -1.0f, 11.0f, 48)),
                   bvmesh::BooleanSubtraction);
    size_t zeros = 0;
    size_t negativeZeros = 0;
    for (const Vector3& p : out->vertices()) {
        for (float c : {p.x, p.y, p.z}) {
            if (c == 0.0f) {
                ++zeros;
                negativeZeros += std::signbit(c) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(zeros, 48u);  // at least the drill's own corners on the cap
    EXPECT_EQ(negativeZeros, 0u);
}

// A box cutting the rim of fine cones, 5,000 faces each, whose faces crowd
// round the apex and the base centre: the result is the part of the cone
// short of the box's face, its volume from the cone's own faces clipped
// there.
TEST_F(ModuleTest, BoxCuttingTheRimOfAFineCone)
{
    for (int stacks : {1, 2}) {
        SCOPED_TRACE(stacks);
        auto cone = bvmesh_test::makeCone(10.0f, 10.0f, 5000 / (2 * stacks), stacks);
        const double whole = bvmesh_test::signedVolume(cone->vertices(), cone->indices());
        auto box = bvmesh_test::makeCube(40.0f, Vector3(8.0f, -20.0f, -10.0f));
        auto out = run(placed(cone), placed(box), bvmesh::BooleanSubtraction);
        expectSolid(*out, whole - volumeBeyondX(*cone, 8.0));
    }
}

TEST_F(ModuleTest, IntersectionOfTwoSpheres)
{
    // The spheres are mirror images across x = 0.5, so their lens is twice
    // the part of the first sphere beyond that plane.
    auto sphere = makeSphere(1.0f, 64, 32);
    const double lens = 2.0 * volumeBeyondX(*sphere, 0.5);
    ASSERT_GT(lens, 1.2);  // the exact lens of unit spheres 1 apart is 5/12 pi
    auto out = run(placed(sphere), placed(sphere, Matrix4::makeTranslation(Vector3(1, 0, 0))),
                   bvmesh::BooleanIntersection);
    expectSolid(*out, lens);
    EXPECT_NEAR(out->getAABB().min.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out->getAABB().max.x, 1.0f, 1e-5f);
}

TEST_F(ModuleTest, MirroredOperandIsTakenAsTheSolidItEncloses)
{
    // A mirroring placement turns the cylinder inside out; the winding is
    // passed on as it is and the module still cuts the hole.
    const int n = 32;
    auto out = run(placed(bvmesh_test::makeCube(4.0f)),
                   placed(bvmesh_test::makeCylinder(-2, 2, 1, -1, 5, n), Matrix4::makeScaling(Vector3(-1, 1, 1))),
                   bvmesh::BooleanSubtraction);
    expectSolid(*out, 64.0 - 4.0 * polygonArea(1.0f, n));
}

TEST_F(ModuleTest, OpenSubtractionLeavesTheCutOpen)
{
    const int n = 48;
    const double disk = polygonArea(1.0f, n);
    const double rim = n * 2.0 * std::sin(kPi / n);  // perimeter of one hole
    struct Case {
        const char* name;
        float z0;
        double border;  // length of the open cut
        double area;    // what is left of the cube's surface
    };
    const Case cases[] = {
        {"through hole", -1.0f, 2 * rim, 96.0 - 2 * disk},
        {"blind hole", 1.0f, rim, 96.0 - disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = run(placed(bvmesh_test::makeCube(4.0f)), placed(bvmesh_test::makeCylinder(2, 2, 1, c.z0, 5, n)),
                       bvmesh::BooleanSubtractionOpen);
        EXPECT_NEAR(borderLength(*out), c.border, 1e-4 * c.border);
        EXPECT_NEAR(bvmesh_test::surfaceArea(out->vertices(), out->indices()), c.area, 1e-4 * c.area);
        EXPECT_FALSE(selfIntersects(*out));
        // Only the cube's own faces are left: every normal is along an axis.
        for (const Vector3& normal : out->normals()) {
            EXPECT_NEAR(std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z), 1.0f, 1e-5f);
        }
    }
}

TEST_F(ModuleTest, RepeatedRunsReplaceTheResultAndResetDropsOperands)
{
    // The eraser's order: test for contact, then cut.
    MeshBoolean op;
    ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(2.0f)), BooleanChannelModel));
    ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(2.0f, Vector3(1, 1, 1))), BooleanChannelTool));
    std::shared_ptr<Mesh> out;
    ASSERT_TRUE(op.doBoolean(bvmesh::BooleanIntersection)) << op.lastError();
    ASSERT_TRUE(op.getMesh(out));
    EXPECT_NEAR(bvmesh_test::signedVolume(out->vertices(), out->indices()), 1.0, 1e-6);
    ASSERT_TRUE(op.doBoolean(bvmesh::BooleanSubtraction)) << op.lastError();
    ASSERT_TRUE(op.getMesh(out));
    expectSolid(*out, 7.0);

    op.reset();
    EXPECT_FALSE(op.doBoolean(bvmesh::BooleanUnion));
    EXPECT_NE(op.lastError().find("missing"), std::string::npos) << op.lastError();
    // Disjoint operands: the intersection exists and is empty.
    ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(1.0f)), BooleanChannelModel));
    ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(1.0f, Vector3(5, 0, 0))), BooleanChannelTool));
    ASSERT_TRUE(op.doBoolean(bvmesh::BooleanIntersection)) << op.lastError();
    ASSERT_TRUE(op.getMesh(out));
    EXPECT_EQ(out->faceCount(), 0u);
}

TEST_F(ModuleTest, OperandsAFewFloatStepsApartAreTakenAsOne)
{
    // The same sphere placed twice along different paths: the copies differ
    // by rounding only. The result must come quickly and be sound.
    auto sphere = makeSphere(1.0f, 40, 20);
    const double volume = bvmesh_test::signedVolume(sphere->vertices(), sphere->indices());
    const float angle = 2e-7f;
    const Matrix4 nearly(std::cos(angle), -std::sin(angle), 0, 5e-8f, std::sin(angle), std::cos(angle), 0, 0,
                         0, 0, 1, 0, 0, 0, 0, 1);
    const std::pair<bvmesh::BooleanMode, double> cases[] = {
        {bvmesh::BooleanUnion, volume},
        {bvmesh::BooleanIntersection, volume},
        {bvmesh::BooleanSubtraction, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto out = run(placed(sphere), placed(sphere, nearly), c.first);
        if (c.second > 0) {
            expectSolid(*out, c.second);
        } else {
            EXPECT_NEAR(bvmesh_test::signedVolume(out->vertices(), out->indices()), 0.0, 1e-4);
            EXPECT_FALSE(selfIntersects(*out));
        }
    }
}

TEST_F(ModuleTest, OperandsThatAreNotSolidsAreRefused)
{
    auto open = bvmesh_test::makeCube(2.0f);
    open->indices().resize(open->indices().size() - 3);

    auto crossing = bvmesh_test::makeCube(2.0f);  // two cubes through each other in one mesh
    crossing->mergeMesh(*bvmesh_test::makeCube(2.0f, Vector3(1, 1, 1)));

    auto fin = bvmesh_test::makeCube(2.0f);  // a third face on one edge
    fin->vertices().emplace_back(1.0f, -1.0f, 1.0f);
    fin->indices().insert(fin->indices().end(), {0, 1, 8});

    auto flat = std::make_shared<Mesh>();  // a closed sheet of no volume
    flat->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    flat->indices() = {0, 1, 2, 0, 2, 1};

    const std::pair<std::shared_ptr<Mesh>, const char*> cases[] = {
        {open, "not closed"},
        {crossing, "intersects itself"},
        {fin, "not a manifold"},
        {flat, "operand 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        MeshBoolean op;
        ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(1.0f)), BooleanChannelModel));
        ASSERT_TRUE(op.addMesh(placed(c.first), BooleanChannelTool));
        EXPECT_FALSE(op.doBoolean(bvmesh::BooleanSubtraction));
        EXPECT_NE(op.lastError().find(c.second), std::string::npos) << op.lastError();
        EXPECT_NE(op.lastError().find("operand 1"), std::string::npos) << op.lastError();
        std::shared_ptr<Mesh> out;
        EXPECT_FALSE(op.getMesh(out));
        EXPECT_FALSE(out);
    }
}

TEST_F(ModuleTest, EmptyOperandsGiveTheOtherOperandOrNothing)
{
    auto pointsOnly = std::make_shared<Mesh>();  // points but no faces
    pointsOnly->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    const std::pair<std::shared_ptr<Mesh>, const char*> empties[] = {
        {std::make_shared<Mesh>(), "no points, no faces"},
        {pointsOnly, "points, no faces"},
    };
    const double cube = 8.0;
    struct Case {
        bvmesh::BooleanMode mode;
        bool emptyFirst;
        double volume;  // 0: the result has no faces
    };
    const Case cases[] = {
        {bvmesh::BooleanUnion, false, cube},          {bvmesh::BooleanUnion, true, cube},
        {bvmesh::BooleanIntersection, false, 0.0},    {bvmesh::BooleanIntersection, true, 0.0},
        {bvmesh::BooleanSubtraction, false, cube},    {bvmesh::BooleanSubtraction, true, 0.0},
        {bvmesh::BooleanSubtractionOpen, false, cube}, {bvmesh::BooleanSubtractionOpen, true, 0.0},
    };
    for (const auto& empty : empties) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << empty.second << ", mode " << c.mode << ", empty first "
                                            << c.emptyFirst);
            auto solid = placed(bvmesh_test::makeCube(2.0f));
            auto out = c.emptyFirst ? run(placed(empty.first), solid, c.mode) : run(solid, placed(empty.first), c.mode);
            if (c.volume > 0) {
                expectSolid(*out, c.volume);
            } else {
                EXPECT_EQ(out->faceCount(), 0u);
            }
        }
        SCOPED_TRACE(empty.second);
        auto out = run(placed(empty.first), placed(empty.first), bvmesh::BooleanUnion);
        EXPECT_EQ(out->faceCount(), 0u);
    }
}

TEST_F(ModuleTest, OperandsTouchingInAnEdgeOrAPointUniteAsTwoShells)
{
    // Two boxes sharing only an edge, and a sphere resting on a box at its
    // pole: both kinds of contact are handled alike.
    auto sphere = makeSphere(1.0f, 16, 8);
    const double sphereVolume = bvmesh_test::signedVolume(sphere->vertices(), sphere->indices());
    struct Case {
        const char* name;
        std::pair<std::shared_ptr<Mesh>, Matrix4> tool;
        double volume;
    };
    const Case cases[] = {
        {"edge", placed(bvmesh_test::makeCube(2.0f, Vector3(2, 2, 0))), 16.0},
        {"point", placed(sphere, Matrix4::makeTranslation(Vector3(1, 1, 3))), 8.0 + sphereVolume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshBoolean op;
        ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(2.0f)), BooleanChannelModel));
        ASSERT_TRUE(op.addMesh(c.tool, BooleanChannelTool));
        ASSERT_TRUE(op.doBoolean(bvmesh::BooleanUnion)) << op.lastError();
        std::shared_ptr<Mesh> out;
        ASSERT_TRUE(op.getMesh(out));
        EXPECT_TRUE(bvmesh_test::closedAndOriented(out->indices()));
        EXPECT_NEAR(bvmesh_test::signedVolume(out->vertices(), out->indices()), c.volume, 1e-4 * c.volume);
        // Nothing of either shell is lost: the surfaces add up.
        const double area = 24.0 + bvmesh_test::surfaceArea(c.tool.first->vertices(), c.tool.first->indices());
        EXPECT_NEAR(bvmesh_test::surfaceArea(out->vertices(), out->indices()), area, 1e-4 * area);
    }
}

TEST_F(ModuleTest, IdenticalOperandsAreAnsweredAtOnce)
{
    auto sphere = makeSphere(1.0f, 32, 16);
    const double volume = bvmesh_test::signedVolume(sphere->vertices(), sphere->indices());
    const std::pair<bvmesh::BooleanMode, double> cases[] = {
        {bvmesh::BooleanUnion, volume},
        {bvmesh::BooleanIntersection, volume},
        {bvmesh::BooleanSubtraction, 0.0},
        {bvmesh::BooleanSubtractionOpen, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto out = run(placed(sphere), placed(sphere), c.first);
        if (c.second > 0) {
            expectSolid(*out, c.second);
            EXPECT_EQ(out->faceCount(), sphere->faceCount());
        } else {
            EXPECT_EQ(out->faceCount(), 0u);
        }
    }
}

TEST_F(ModuleTest, SelfIntersectionsAreFoundAsAnExactCheckFindsThem)
{
    // A 2 mm cube with its corner (2, 2, 2) moved: dented in, pulled out,
    // or pushed through the cube so that its faces cross faces they share
    // a corner with, or none. The module refuses exactly the operands an
    // independent exact check finds crossing themselves, whether the other
    // operand lies apart or cuts through the moved corner (the crossing
    // faces then lie on the cut, where the solver works while the check
    // runs).
    const Vector3 corners[] = {Vector3(1, 1, 1),      Vector3(2, 2, 3),      Vector3(-1, -1, -1),
                               Vector3(1.5f, 1.5f, -0.5f), Vector3(2, 2, 0.5f), Vector3(0.2f, 2, 2),
                               Vector3(-0.5f, 2, 2)};
    const Vector3 modelCorners[] = {Vector3(5, 5, 5), Vector3(0.7f, 0.6f, 0.8f)};
    size_t crossings = 0;
    for (const Vector3& modelCorner : modelCorners) {
        for (const Vector3& corner : corners) {
            SCOPED_TRACE(testing::Message() << "corner at " << corner.x << " " << corner.y << " " << corner.z
                                            << ", model at " << modelCorner.x);
            auto dented = bvmesh_test::makeCube(2.0f);
            dented->vertices()[7] = corner;
            const bool crossing = selfIntersects(*dented);
            crossings += crossing ? 1 : 0;
            MeshBoolean op;
            ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(1.0f, modelCorner)), BooleanChannelModel));
            ASSERT_TRUE(op.addMesh(placed(dented), BooleanChannelTool));
            const bool done = op.doBoolean(bvmesh::BooleanUnion);
            EXPECT_EQ(done, !crossing) << op.lastError();
            if (crossing) {
                EXPECT_NE(op.lastError().find("operand 1 intersects itself"), std::string::npos) << op.lastError();
            }
        }
    }
    // Both kinds are among the cases.
    EXPECT_GT(crossings, 2u);
    EXPECT_LT(crossings, 2 * std::size(corners) - 2);
}

TEST_F(ModuleTest, UnweldedSoupIsWeldedFirst)
{
    // One vertex per face corner, as triangle files store them.
    auto cube = bvmesh_test::makeCube(2.0f);
    auto soup = std::make_shared<Mesh>();
    for (uint32_t i : cube->indices()) {
        soup->indices().push_back(static_cast<uint32_t>(soup->vertices().size()));
        soup->vertices().push_back(cube->vertices()[i]);
    }
    auto out = run(placed(soup), placed(bvmesh_test::makeCube(2.0f, Vector3(1, 1, 1))), bvmesh::BooleanUnion);
    expectSolid(*out, 15.0);
}

}  // namespace

// ------------------------------------------------- long slivers and fans

// Fine parts whose faces are long radial slivers, as CAD programs give
// them: a cylinder whose ends are fans about their centres and a cone. The
// drill, a label set into a face and an eraser box leave the part closed,
// outward and of the volume a plain reckoning gives: the drill's prism, the
// label's part standing out, the part beyond the eraser's face from the
// part's own faces clipped there.
struct SliverCase {
    const char* name;
    bool cone;
    const char* tool;  // "drill", "label" or "erase"
    // 0 upright, 1 upside down, 2 tilted about two axes: the faces round
    // the apex and along the rims then turn other ways seen along the axes.
    int turn = 0;
};

namespace {

// The part turned about the x axis by `aboutX` and then about the y axis by
// `aboutY` (degrees), its points rounded to floats again.
void turnPart(Mesh& part, double aboutX, double aboutY)
{
    const double ax = aboutX * kPi / 180.0, ay = aboutY * kPi / 180.0;
    for (Vector3& p : part.vertices()) {
        const double y = p.y * std::cos(ax) - p.z * std::sin(ax);
        const double z1 = p.y * std::sin(ax) + p.z * std::cos(ax);
        const double x = p.x * std::cos(ay) + z1 * std::sin(ay);
        const double z = -p.x * std::sin(ay) + z1 * std::cos(ay);
        p = Vector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }
    part.generateNormal();
    part.updateBoundingBox();
}

}  // namespace

class SliverParts : public ModuleTest, public ::testing::WithParamInterface<SliverCase> {};

TEST_P(SliverParts, ComeOutClosedOutwardAndOfTheReckonedVolume)
{
    const SliverCase& c = GetParam();
    const int faces = 8000;
    auto part = c.cone ? bvmesh_test::makeCone(10.0f, 10.0f, faces / 4, 2)
                       : bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, faces / 4);
    if (c.turn == 1) {
        turnPart(*part, 180.0, 0.0);
    } else if (c.turn == 2) {
        turnPart(*part, 20.0, 35.0);
    }
    const double whole = bvmesh_test::signedVolume(part->vertices(), part->indices());
    const std::string tool = c.tool;
    std::shared_ptr<Mesh> out;
    double expected = 0.0;
    if (tool == "drill") {
        out = run(placed(part), placed(bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -1.0f, 11.0f, 48)),
                  bvmesh::BooleanSubtraction);
        expected = whole - 10.0 * polygonArea(1.5f, 48);
    } else if (tool == "label") {
        // A 4 mm block standing 1 mm out of the top of the cylinder or the
        // bottom of the cone, the rest of it inside.
        const float z = c.cone ? -1.0f : 7.0f;
        out = run(placed(part), placed(bvmesh_test::makeCube(4.0f, Vector3(2.0f, -2.0f, z))), bvmesh::BooleanUnion);
        expected = whole + 16.0;
    } else {
        out = run(placed(part), placed(bvmesh_test::makeCube(60.0f, Vector3(8.0f, -30.0f, -20.0f))),
                  bvmesh::BooleanSubtraction);
        expected = whole - volumeBeyondX(*part, 8.0);
    }
    expectSolid(*out, expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SliverParts,
                         ::testing::Values(SliverCase{"FanCylinderDrill", false, "drill"},
                                           SliverCase{"FanCylinderLabel", false, "label"},
                                           SliverCase{"FanCylinderErase", false, "erase"},
                                           SliverCase{"ConeLabel", true, "label"},
                                           SliverCase{"ConeErase", true, "erase"},
                                           SliverCase{"ConeEraseUpsideDown", true, "erase", 1},
                                           SliverCase{"ConeEraseTilted", true, "erase", 2},
                                           SliverCase{"FanCylinderEraseTilted", false, "erase", 2}),
                         [](const ::testing::TestParamInfo<SliverCase>& info) { return std::string(info.param.name); });

namespace {

// A fine cone whose apex and base centre meet 64 faces each, with one point
// moved: a point of the ring round the apex slid along the surface, pulled
// out, or swung across or round the axis so that its faces cross faces
// they share only the apex with; the apex pushed down through the base or
// the base centre lifted over the apex.
// The faces round a crowded point are settled by their fan as a whole, not
// pair by pair; the module still refuses exactly the operands an
// independent exact check finds crossing themselves, with the other operand
// apart or cutting the apex.
struct FanCrossingCase {
    const char* name;
    int point;  // 0 the apex, 1 the first point of the ring round it, -1 the base centre
    Vector3 to;
    bool crossing;  // as the exact check finds it
};

class CrowdedFanCrossings : public ModuleTest, public ::testing::WithParamInterface<FanCrossingCase> {};

TEST_P(CrowdedFanCrossings, AreRefusedAsAnExactCheckFindsThem)
{
    const FanCrossingCase& c = GetParam();
    auto cone = bvmesh_test::makeCone(10.0f, 10.0f, 64, 2);
    cone->vertices()[c.point < 0 ? cone->vertices().size() - 1 : size_t(c.point)] = c.to;
    cone->generateNormal();
    cone->updateBoundingBox();
    const bool crossing = selfIntersects(*cone);
    ASSERT_EQ(crossing, c.crossing);
    for (const Vector3& at : {Vector3(30, 30, 30), Vector3(-1, -1, 8)}) {
        SCOPED_TRACE(testing::Message() << "model at " << at.x);
        MeshBoolean op;
        ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(2.0f, at)), BooleanChannelModel));
        ASSERT_TRUE(op.addMesh(placed(cone), BooleanChannelTool));
        const bool done = op.doBoolean(bvmesh::BooleanUnion);
        EXPECT_EQ(done, !crossing) << op.lastError();
        if (crossing) {
            EXPECT_NE(op.lastError().find("operand 1 intersects itself"), std::string::npos) << op.lastError();
        } else {
            std::shared_ptr<Mesh> out;
            op.getMesh(out);
            ASSERT_TRUE(out);
            EXPECT_FALSE(selfIntersects(*out));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CrowdedFanCrossings,
    ::testing::Values(FanCrossingCase{"SlidTowardTheApex", 1, Vector3(4.0f, 0.0f, 6.0f), false},
                      FanCrossingCase{"PulledOut", 1, Vector3(6.0f, 0.0f, 5.0f), false},
                      FanCrossingCase{"SwungAcrossTheAxis", 1, Vector3(-5.0f, 0.3f, 4.0f), false},
                      FanCrossingCase{"SwungRoundAnEighth", 1, Vector3(3.5f, 3.6f, 5.1f), true},
                      FanCrossingCase{"SwungRoundAQuarter", 1, Vector3(0.2f, 5.0f, 5.2f), true},
                      FanCrossingCase{"ApexThroughTheBase", 0, Vector3(0.1f, 0.2f, -3.0f), true},
                      FanCrossingCase{"BaseCentreOverTheApex", -1, Vector3(0.0f, 0.0f, 12.0f), false}),
    [](const ::testing::TestParamInfo<FanCrossingCase>& info) { return std::string(info.param.name); });

}  // namespace

// ------------------------------------------------- the operands' own check against all pairs

namespace {

// Small shapes whose faces crowd a point or run long beside each other:
// fans, cones, fan-capped cylinders and a double cone whose pages meet at
// the two ends of its spine, each as it is and with one point moved so
// that it crosses itself or only dents; a cube with a corner pushed
// through it, spelled several ways. The module refuses exactly the
// operands that every pair of faces, tried in turn, finds crossing, with
// the other operand apart and cutting through the crowded point.
struct CheckCase {
    const char* name;
    const char* shape;  // "cylinder", "cone", "pages" or "cube"
    int point;          // the point moved: -1 none, -2 the last
    Vector3 to;
    bool crossing;  // as every pair finds it
    // How the cube is handed over: 0 indexed, 1 one point per corner,
    // 2 wound inside out, 3 mirrored by its placement; 4 the part tilted.
    int spelling = 0;
};

// A double cone about the z axis: `pages` faces from each end of its
// spine, (0, 0, -4) and (0, 0, 4), to a ring of radius 5.
std::shared_ptr<Mesh> makePages(int pages)
{
    auto mesh = std::make_shared<Mesh>();
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    v.emplace_back(0.0f, 0.0f, -4.0f);
    v.emplace_back(0.0f, 0.0f, 4.0f);
    for (int m = 0; m < pages; ++m) {
        const double a = 2.0 * kPi * m / pages;
        v.emplace_back(static_cast<float>(5.0 * std::cos(a)), static_cast<float>(5.0 * std::sin(a)), 0.0f);
    }
    for (int m = 0; m < pages; ++m) {
        const uint32_t r0 = 2 + uint32_t(m), r1 = 2 + uint32_t((m + 1) % pages);
        idx.insert(idx.end(), {0u, r1, r0, 1u, r0, r1});
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

class OperandChecks : public ModuleTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(OperandChecks, RefuseExactlyWhatAllPairsFindCrossing)
{
    const CheckCase& c = GetParam();
    const std::string shape = c.shape;
    std::shared_ptr<Mesh> part = shape == "cylinder" ? bvmesh_test::makeCylinder(0.0f, 0.0f, 5.0f, 0.0f, 4.0f, 96)
                                 : shape == "cone"   ? bvmesh_test::makeCone(5.0f, 5.0f, 96, 2)
                                 : shape == "pages"  ? makePages(96)
                                                     : bvmesh_test::makeCube(2.0f);
    if (c.point != -1) {
        part->vertices()[c.point == -2 ? part->vertices().size() - 1 : size_t(c.point)] = c.to;
    }
    if (c.spelling == 4) {
        turnPart(*part, 20.0, 35.0);
    }
    part->generateNormal();
    part->updateBoundingBox();
    // The crowded point (the moved one where one is), which the second
    // model cube is cut through.
    const size_t hubIndex = c.point == -2 ? part->vertices().size() - 1
                            : c.point >= 0 ? size_t(c.point)
                            : shape == "cylinder" ? part->vertices().size() - 1
                            : shape == "pages" ? 1 : shape == "cube" ? 7 : 0;
    Vector3 hub = part->vertices()[hubIndex];
    const bool crossing = bvmesh_test::selfIntersectsByAllPairs(part->vertices(), part->indices());
    ASSERT_EQ(crossing, c.crossing);
    // The reference agrees with the search-based exact check on these.
    EXPECT_EQ(crossing, selfIntersects(*part));
    Matrix4 placement;
    if (c.spelling == 1) {
        auto soup = std::make_shared<Mesh>();
        for (uint32_t i : part->indices()) {
            soup->indices().push_back(static_cast<uint32_t>(soup->vertices().size()));
            soup->vertices().push_back(part->vertices()[i]);
        }
        part = soup;
    } else if (c.spelling == 2) {
        for (size_t t = 0; t + 2 < part->indices().size(); t += 3) {
            std::swap(part->indices()[t + 1], part->indices()[t + 2]);
        }
    } else if (c.spelling == 3) {
        placement = Matrix4::makeScaling(Vector3(-1.0f, 1.0f, 1.0f));
    }
    if (c.spelling == 3) {
        hub.x = -hub.x;
    }
    for (const Vector3& at : {Vector3(40, 40, 40), hub - Vector3(0.5f, 0.5f, 0.5f)}) {
        SCOPED_TRACE(testing::Message() << "model at " << at.x << " " << at.y << " " << at.z);
        MeshBoolean op;
        ASSERT_TRUE(op.addMesh(placed(bvmesh_test::makeCube(1.0f, at)), BooleanChannelModel));
        ASSERT_TRUE(op.addMesh(placed(part, placement), BooleanChannelTool));
        const bool done = op.doBoolean(bvmesh::BooleanUnion);
        EXPECT_EQ(done, !crossing) << op.lastError();
        if (crossing) {
            EXPECT_NE(op.lastError().find("operand 1 intersects itself"), std::string::npos) << op.lastError();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, OperandChecks,
    ::testing::Values(CheckCase{"FanCappedCylinder", "cylinder", -1, Vector3(), false},
                      CheckCase{"FanCappedCylinderTilted", "cylinder", -1, Vector3(), false, 4},
                      CheckCase{"CylinderTopCentreDented", "cylinder", -2, Vector3(0.0f, 0.0f, 2.0f), false},
                      CheckCase{"CylinderTopCentreThroughTheBottom", "cylinder", -2, Vector3(0.5f, 0.3f, -2.0f), true},
                      CheckCase{"CylinderRimPointSwungRound", "cylinder", 1, Vector3(0.0f, 5.0f, 4.0f), true},
                      CheckCase{"Cone", "cone", -1, Vector3(), false},
                      CheckCase{"ConeTilted", "cone", -1, Vector3(), false, 4},
                      CheckCase{"ConeApexThroughTheBase", "cone", 0, Vector3(0.1f, 0.2f, -2.0f), true},
                      CheckCase{"ConeBaseCentreLifted", "cone", -2, Vector3(0.0f, 0.0f, 2.0f), false},
                      CheckCase{"Pages", "pages", -1, Vector3(), false},
                      CheckCase{"PagesTilted", "pages", -1, Vector3(), false, 4},
                      CheckCase{"PagesLowerEndPastTheUpper", "pages", 0, Vector3(0.0f, 0.0f, 6.0f), false},
                      CheckCase{"PageSwungRound", "pages", 2, Vector3(0.0f, 5.0f, 0.5f), true},
                      CheckCase{"CubeCornerThrough", "cube", 7, Vector3(-0.5f, 2.0f, 2.0f), true},
                      CheckCase{"CubeCornerThroughAsSoup", "cube", 7, Vector3(-0.5f, 2.0f, 2.0f), true, 1},
                      CheckCase{"CubeCornerThroughInsideOut", "cube", 7, Vector3(-0.5f, 2.0f, 2.0f), true, 2},
                      CheckCase{"CubeCornerThroughMirrored", "cube", 7, Vector3(-0.5f, 2.0f, 2.0f), true, 3},
                      CheckCase{"CubeCornerDented", "cube", 7, Vector3(1.0f, 1.0f, 1.0f), false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace

// ------------------------------------------------- crossings away from the cut

// A fan-capped part, crowded at both cap centres, drilled by a fan-capped
// pin, itself crowded at its own. Only the faces near the other operand can
// spoil the cut; the rest of each operand is checked while the cut runs,
// and a crossing found there still refuses the operation, naming the part
// before the pin when both cross.
struct AwayCase {
    const char* name;
    bool partCrosses;  // a point of the top rim swung round a quarter
    bool pinCrosses;   // the pin's top centre pushed through its bottom
    float pinX, pinY;  // where the pin stands: near the swung point or across the part
};

class CrowdedCrossingsAwayFromTheCut : public ModuleTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(CrowdedCrossingsAwayFromTheCut, RefuseAsTheWholeOperandsCrossThemselves)
{
    const AwayCase& c = GetParam();
    auto part = bvmesh_test::makeCylinder(0.0f, 0.0f, 5.0f, 0.0f, 4.0f, 96);
    if (c.partCrosses) {
        part->vertices()[1] = Vector3(0.0f, 5.0f, 4.0f);  // the top rim's first point
    }
    auto pin = bvmesh_test::makeCylinder(c.pinX, c.pinY, 1.0f, -1.0f, 5.0f, 48);
    if (c.pinCrosses) {
        pin->vertices().back() = Vector3(c.pinX + 0.1f, c.pinY + 0.06f, -2.0f);
    }
    for (auto* mesh : {&part, &pin}) {
        (*mesh)->generateNormal();
        (*mesh)->updateBoundingBox();
    }
    ASSERT_EQ(bvmesh_test::selfIntersectsByAllPairs(part->vertices(), part->indices()), c.partCrosses);
    ASSERT_EQ(bvmesh_test::selfIntersectsByAllPairs(pin->vertices(), pin->indices()), c.pinCrosses);
    // On one processor the cut waits for the whole checks; on more it runs
    // beside them.
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
        }
    }
    for (const cpu_set_t* allowed : {&one, &all}) {
        SCOPED_TRACE(testing::Message() << CPU_COUNT(allowed) << " processors");
        ASSERT_EQ(sched_setaffinity(0, sizeof(*allowed), allowed), 0);
        MeshBoolean op;
        EXPECT_TRUE(op.addMesh(placed(part), BooleanChannelModel));
        EXPECT_TRUE(op.addMesh(placed(pin), BooleanChannelTool));
        const bool done = op.doBoolean(bvmesh::BooleanSubtraction);
        std::shared_ptr<Mesh> out;
        const bool got = done && op.getMesh(out);
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        ASSERT_EQ(done, !c.partCrosses && !c.pinCrosses) << op.lastError();
        if (done) {
            ASSERT_TRUE(got);
            expectSolid(*out,
                        bvmesh_test::signedVolume(part->vertices(), part->indices()) - 4.0 * polygonArea(1.0f, 48));
        } else {
            const std::string named = c.partCrosses ? "operand 0 intersects itself" : "operand 1 intersects itself";
            EXPECT_NE(op.lastError().find(named), std::string::npos) << op.lastError();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drills, CrowdedCrossingsAwayFromTheCut,
    ::testing::Values(AwayCase{"NeitherCrosses", false, false, -2.5f, -2.5f},
                      AwayCase{"PartCrossesAtTheCut", true, false, 1.5f, 2.5f},
                      AwayCase{"PartCrossesAcrossFromTheCut", true, false, -2.5f, -2.5f},
                      AwayCase{"PinCrosses", false, true, -2.5f, -2.5f},
                      AwayCase{"PinCrossesAndPartAcrossFromIt", true, true, -2.5f, -2.5f}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

namespace {

// A 2 mm cube from the origin and another one turned about the z axis by
// `angle` (radians) round its centre, (2, 1, 1) moved by `shift` along x:
// its faces across y meet the first cube's nearly in their planes (shift
// 1), or its face at x = 2 leans on the first cube's (shift 2). The points
// where the cut runs between nearly parallel faces are far from floats, and
// rounding them folds the slivers along it unless the tidy step finds them.
struct NearPlaneCase {
    const char* name;
    double angle;
    float shift;
    bvmesh::BooleanMode mode;
    double volume;  // to a thousandth
};

std::shared_ptr<Mesh> turnedCube(double angle, float shift)
{
    auto cube = bvmesh_test::makeCube(2.0f, Vector3(shift, 0.0f, 0.0f));
    const double cx = shift + 1.0, cy = 1.0;
    for (Vector3& p : cube->vertices()) {
        const double x = cx + (p.x - cx) * std::cos(angle) - (p.y - cy) * std::sin(angle);
        const double y = cy + (p.x - cx) * std::sin(angle) + (p.y - cy) * std::cos(angle);
        p = Vector3(static_cast<float>(x), static_cast<float>(y), p.z);
    }
    cube->generateNormal();
    cube->updateBoundingBox();
    return cube;
}

}  // namespace

class NearlyCoplanarCuts : public ModuleTest, public ::testing::WithParamInterface<NearPlaneCase> {};

TEST_P(NearlyCoplanarCuts, ComeOutClosedOutwardAndOfTheReckonedVolume)
{
    const NearPlaneCase& c = GetParam();
    auto out = run(placed(bvmesh_test::makeCube(2.0f)), placed(turnedCube(c.angle, c.shift)), c.mode);
    expectSolid(*out, c.volume);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NearlyCoplanarCuts,
    ::testing::Values(NearPlaneCase{"UnionTurnedAThousandth", 1e-3, 1.0f, bvmesh::BooleanUnion, 12.0},
                      NearPlaneCase{"UnionTurnedAMillionth", 1e-6, 1.0f, bvmesh::BooleanUnion, 12.0},
                      NearPlaneCase{"IntersectionTurnedAThousandth", 1e-3, 1.0f, bvmesh::BooleanIntersection, 4.0},
                      NearPlaneCase{"IntersectionTurnedAMillionth", 1e-6, 1.0f, bvmesh::BooleanIntersection, 4.0},
                      NearPlaneCase{"SubtractionTurnedAThousandth", 1e-3, 1.0f, bvmesh::BooleanSubtraction, 4.0},
                      NearPlaneCase{"SubtractionTurnedAMillionth", 1e-6, 1.0f, bvmesh::BooleanSubtraction, 4.0},
                      NearPlaneCase{"UnionLeaningOnAFace", 1e-5, 2.0f, bvmesh::BooleanUnion, 16.0},
                      NearPlaneCase{"SubtractionLeaningOnAFace", 1e-5, 2.0f, bvmesh::BooleanSubtraction, 8.0}),
    [](const ::testing::TestParamInfo<NearPlaneCase>& info) { return std::string(info.param.name); });

namespace {

// A box cutting the rim of a fine cone, both moved `offset` mm along x
// (and half that along y), where float steps are coarse enough that
// rounding the cut folds its slivers: the tidy step then makes pass after
// pass, the later ones over a few faces each. At the origin rounding folds
// nothing and only the check runs.
struct TidyCase {
    const char* name;
    int faces;
    float offset;
    bool mayFold;  // far from the origin, where floats are coarse
};

std::shared_ptr<Mesh> movedBy(std::shared_ptr<Mesh> mesh, float offset)
{
    for (Vector3& p : mesh->vertices()) {
        p.x += offset;
        p.y += 0.5f * offset;
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// Runs the cut on the processors in `allowed`, restoring the thread's own
// set afterwards. Null, with the module's reason in `error`, when the
// module refuses it.
std::shared_ptr<Mesh> cutConeOn(const TidyCase& c, const cpu_set_t& allowed, std::string& error)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    EXPECT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    EXPECT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    auto cone = movedBy(bvmesh_test::makeCone(10.0f, 10.0f, c.faces / 4, 2), c.offset);
    auto box = movedBy(bvmesh_test::makeCube(4.0f, Vector3(8.0f, -2.0f, -1.0f)), c.offset);
    MeshBoolean op;
    EXPECT_TRUE(op.addMesh(placed(cone), BooleanChannelModel));
    EXPECT_TRUE(op.addMesh(placed(box), BooleanChannelTool));
    std::shared_ptr<Mesh> out;
    if (!op.doBoolean(bvmesh::BooleanSubtraction) || !op.getMesh(out)) {
        error = op.lastError();
        out.reset();
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof(own), &own), 0);
    return out;
}

}  // namespace

class TidyOnThreads : public ModuleTest, public ::testing::WithParamInterface<TidyCase> {};

// The tidy step's searches are shared among the processors the process may
// use; what it keeps, and in what order, must not depend on how many.
TEST_P(TidyOnThreads, OneProcessorAndAllGiveTheSameResult)
{
    const TidyCase& c = GetParam();
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    std::string singleError;
    std::string sharedError;
    const auto single = cutConeOn(c, one, singleError);
    const auto shared = cutConeOn(c, all, sharedError);
    // Folds that the tidy step cannot undo make the cut fail; a result that
    // crosses itself is never handed out as a success.
    ASSERT_EQ(single == nullptr, shared == nullptr) << singleError << " / " << sharedError;
    if (!single) {
        ASSERT_TRUE(c.mayFold) << singleError;
        EXPECT_EQ(singleError, sharedError);
        return;
    }
    ASSERT_GT(single->faceCount(), 0u);
    EXPECT_TRUE(bvmesh_test::closedAndOriented(shared->indices()));
    EXPECT_FALSE(selfIntersects(*shared));
    ASSERT_EQ(single->vertices().size(), shared->vertices().size());
    ASSERT_EQ(single->indices().size(), shared->indices().size());
    for (size_t i = 0; i < single->vertices().size(); ++i) {
        const Vector3& a = single->vertices()[i];
        const Vector3& b = shared->vertices()[i];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "point " << i;
    }
    EXPECT_EQ(single->indices(), shared->indices());
}

INSTANTIATE_TEST_SUITE_P(Cones, TidyOnThreads,
                         ::testing::Values(TidyCase{"NothingFolded", 10000, 0.0f, false},
                                           TidyCase{"FoldsTidiedOverManyPasses", 10000, 30000.0f, true},
                                           TidyCase{"FoldsOfAFinerCone", 20000, 10000.0f, true}),
                         [](const ::testing::TestParamInfo<TidyCase>& info) { return std::string(info.param.name); });

#include <thread>

namespace {

// The same operation on the same operands, for a user who expects the same
// file each time: the solver's search for crossing faces visits candidates
// in an order that depends on where its boxes were allocated, which must not
// reach the result's order of points and faces.
struct RepeatCase {
    const char* name;
    std::shared_ptr<Mesh> (*model)();
    std::shared_ptr<Mesh> (*tool)();
    bvmesh::BooleanMode mode;
};

std::shared_ptr<Mesh> fanCappedPart() { return bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, 2000); }
std::shared_ptr<Mesh> drill() { return bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -1.0f, 11.0f, 48); }
// Starting in the plane of the part's lower end: boxes of both operands
// begin at the same height.
std::shared_ptr<Mesh> blindDrill() { return bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, 0.0f, 6.0f, 48); }
std::shared_ptr<Mesh> coarserPart() { return bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, 500); }
std::shared_ptr<Mesh> block() { return bvmesh_test::makeCube(10.0f); }
std::shared_ptr<Mesh> notch() { return bvmesh_test::makeCube(4.0f, Vector3(0.0f, 3.0f, 6.0f)); }
// Sharing one edge: the union keeps both shells, with the points of that
// edge twice, at the same spot.
std::shared_ptr<Mesh> smallCube() { return bvmesh_test::makeCube(2.0f); }
std::shared_ptr<Mesh> cubeAtItsEdge() { return bvmesh_test::makeCube(2.0f, Vector3(2.0f, 2.0f, 0.0f)); }
std::shared_ptr<Mesh> fineCone() { return bvmesh_test::makeCone(10.0f, 10.0f, 2500, 2); }
std::shared_ptr<Mesh> rimBox() { return bvmesh_test::makeCube(4.0f, Vector3(8.0f, -2.0f, -1.0f)); }
std::shared_ptr<Mesh> sphere() { return makeSphere(10.0f, 96, 48); }
std::shared_ptr<Mesh> shiftedSphere()
{
    auto mesh = makeSphere(9.0f, 80, 40);
    for (Vector3& p : mesh->vertices()) {
        p += Vector3(7.3f, 2.1f, 1.7f);
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// The result's bytes: point coordinates as stored, then corner indices.
std::vector<unsigned char> resultBytes(const Mesh& mesh)
{
    std::vector<unsigned char> bytes;
    const auto append = [&bytes](const void* data, size_t size) {
        const auto* from = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), from, from + size);
    };
    for (const Vector3& p : mesh.vertices()) {
        const float c[3] = {p.x, p.y, p.z};
        append(c, sizeof(c));
    }
    append(mesh.indices().data(), mesh.indices().size() * sizeof(uint32_t));
    return bytes;
}

}  // namespace

class RepeatedRuns : public ModuleTest, public ::testing::WithParamInterface<RepeatCase> {};

// Runs on one processor, on two and on all the process may use, with blocks
// of many sizes allocated (and some released) between the runs so that the
// solver's allocations land elsewhere each time.
TEST_P(RepeatedRuns, GiveTheSameBytesWhateverTheHeapAndProcessors)
{
    const RepeatCase& c = GetParam();
    const auto model = c.model();
    const auto tool = c.tool();
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    std::vector<cpu_set_t> sets;
    for (int wanted : {1, 2, CPU_SETSIZE}) {
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        sets.push_back(set);
    }
    std::vector<std::unique_ptr<char[]>> ballast;
    std::vector<unsigned char> first;
    for (int run = 0; run < 6; ++run) {
        // From the second run on, blocks of sizes from a few bytes to a
        // megabyte, most released again: holes of all sizes below what the
        // run allocates, in another pattern each run.
        for (double size = 24.0 + 8.0 * run; run > 0 && size < 1.5e6; size *= 1.07) {
            ballast.emplace_back(new char[size_t(size)]);
            ballast.back()[0] = char(run);
        }
        for (size_t k = 0; k < ballast.size(); ++k) {
            if (k % (2 + run % 3) != 0) {
                ballast[k].reset();
            }
        }
        // Every other run on a thread of its own, whose allocations come
        // from another part of the heap.
        const cpu_set_t& set = sets[run % sets.size()];
        std::shared_ptr<Mesh> out;
        bool ok = false;
        std::string error;
        const auto operate = [&] {
            if (sched_setaffinity(0, sizeof(set), &set) != 0) {
                error = "cannot choose the processors";
                return;
            }
            MeshBoolean op;
            ok = op.addMesh(placed(model), BooleanChannelModel) && op.addMesh(placed(tool), BooleanChannelTool) &&
                 op.doBoolean(c.mode) && op.getMesh(out);
            error = op.lastError();
            sched_setaffinity(0, sizeof(all), &all);
        };
        if (run % 2 == 1) {
            std::thread(operate).join();
        } else {
            operate();
        }
        ASSERT_TRUE(ok) << error;
        ASSERT_GT(out->faceCount(), 0u);
        const std::vector<unsigned char> bytes = resultBytes(*out);
        if (run == 0) {
            first = bytes;
            EXPECT_EQ(bvmesh_test::closedAndOriented(out->indices()), c.mode != bvmesh::BooleanSubtractionOpen);
        } else {
            ASSERT_EQ(bytes.size(), first.size()) << "run " << run;
            EXPECT_TRUE(bytes == first) << "run " << run << " differs from the first";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RepeatedRuns,
    ::testing::Values(RepeatCase{"DrillThroughFanCappedPart", fanCappedPart, drill, bvmesh::BooleanSubtraction},
                      RepeatCase{"BlindDrillFromAnEndFace", coarserPart, blindDrill, bvmesh::BooleanSubtraction},
                      RepeatCase{"NotchFlushWithTwoFaces", block, notch, bvmesh::BooleanSubtraction},
                      RepeatCase{"BlockUnitedWithAFlushBox", block, notch, bvmesh::BooleanUnion},
                      RepeatCase{"CubesSharingAnEdge", smallCube, cubeAtItsEdge, bvmesh::BooleanUnion},
                      RepeatCase{"BoxCutsConeRim", fineCone, rimBox, bvmesh::BooleanSubtraction},
                      RepeatCase{"BoxCutsConeRimLeftOpen", fineCone, rimBox, bvmesh::BooleanSubtractionOpen},
                      RepeatCase{"UnionOfSpheres", sphere, shiftedSphere, bvmesh::BooleanUnion},
                      RepeatCase{"IntersectionOfSpheres", sphere, shiftedSphere, bvmesh::BooleanIntersection}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// ------------------------------------------- cut near the other operand

// The module cuts only the faces that can meet the other operand and joins
// the others to the result afterwards; ZUROVAVAZID_CUT_WHOLE set makes it
// cut the whole surfaces. Both ways must give the same bytes, or fail
// alike, for each mode: fan caps whose slivers reach across the cut, parts
// touching along a face or an edge, a label standing on a plate, a shell
// near the tool but clear of it, a tool wholly inside or outside, and
// operands turned inside out by a mirroring placement.
using Placed = std::pair<std::shared_ptr<Mesh>, Matrix4>;

struct NearCutShape {
    const char* name;
    Placed (*model)();
    Placed (*tool)();
};

struct NearCutCase {
    NearCutShape shape;
    bvmesh::BooleanMode mode;
};

class NearCut : public ModuleTest, public ::testing::WithParamInterface<NearCutCase> {};

struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<unsigned char> bytes;
};

Outcome runOnce(const Placed& model, const Placed& tool, bvmesh::BooleanMode mode)
{
    MeshBoolean op;
    Outcome o;
    std::shared_ptr<Mesh> out;
    o.ok = op.addMesh(model, BooleanChannelModel) && op.addMesh(tool, BooleanChannelTool) && op.doBoolean(mode) &&
           op.getMesh(out);
    o.error = op.lastError();
    if (o.ok && out) {
        o.bytes = resultBytes(*out);
    }
    return o;
}

TEST_P(NearCut, GivesWhatCuttingTheWholeSurfacesGives)
{
    const NearCutCase& c = GetParam();
    const Placed model = c.shape.model();
    const Placed tool = c.shape.tool();
    const Outcome near = runOnce(model, tool, c.mode);
    ASSERT_EQ(setenv("ZUROVAVAZID_CUT_WHOLE", "1", 1), 0);
    const Outcome whole = runOnce(model, tool, c.mode);
    unsetenv("ZUROVAVAZID_CUT_WHOLE");
    EXPECT_EQ(near.ok, whole.ok) << near.error << " / " << whole.error;
    EXPECT_EQ(near.error, whole.error);
    ASSERT_EQ(near.bytes.size(), whole.bytes.size());
    EXPECT_TRUE(near.bytes == whole.bytes);
}

Placed fanCappedPart() { return placed(bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, 400)); }
Placed drill() { return placed(bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -1.0f, 11.0f, 48)); }
Placed longDrill() { return placed(bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -11.0f, 11.0f, 48)); }
Placed sphereOfTen() { return placed(makeSphere(10.0f, 64, 32)); }
Placed rimCone() { return placed(bvmesh_test::makeCone(10.0f, 10.0f, 200, 2)); }
Placed rimBox() { return placed(bvmesh_test::makeCube(4.0f, Vector3(8.0f, -2.0f, -1.0f))); }
Placed plate() { return placed(bvmesh_test::makeCube(1.0f), Matrix4::makeScaling(Vector3(40.0f, 30.0f, 2.0f))); }
Placed label()
{
    return placed(bvmesh_test::makeCube(1.0f, Vector3(2.0f, 5.0f, 1.5f)), Matrix4::makeScaling(Vector3(5.0f, 2.0f, 1.0f)));
}
// Standing on the plate: its base lies in the plate's top face.
Placed labelOnTop()
{
    return placed(bvmesh_test::makeCube(1.0f, Vector3(2.0f, 5.0f, 2.0f)), Matrix4::makeScaling(Vector3(5.0f, 2.0f, 1.0f)));
}
// A block with a bar beside it whose far end lies outside the drill's box
// and whose near end lies inside that box but clear of the drill: the bar's
// faces there are near the drill without being cut.
Placed blockAndBar()
{
    auto mesh = bvmesh_test::makeCube(4.0f);
    const auto bar = bvmesh_test::makeCube(1.0f);
    const uint32_t base = static_cast<uint32_t>(mesh->vertices().size());
    for (const Vector3& p : bar->vertices()) {
        mesh->vertices().emplace_back(-10.0f + 11.25f * p.x, 1.05f + 0.2f * p.y, 4.5f + 0.2f * p.z);
    }
    for (uint32_t i : bar->indices()) {
        mesh->indices().push_back(base + i);
    }
    return placed(mesh);
}
Placed blockDrill() { return placed(bvmesh_test::makeCylinder(2.0f, 2.0f, 1.0f, -1.0f, 5.0f, 48)); }
Placed cube() { return placed(bvmesh_test::makeCube(2.0f)); }
Placed cubeOnItsFace() { return placed(bvmesh_test::makeCube(2.0f, Vector3(2.0f, 0.0f, 0.0f))); }
Placed cubeOnItsEdge() { return placed(bvmesh_test::makeCube(2.0f, Vector3(2.0f, 2.0f, 0.0f))); }
Placed bigCube() { return placed(bvmesh_test::makeCube(10.0f)); }
Placed cubeWithin() { return placed(bvmesh_test::makeCube(2.0f, Vector3(4.0f, 4.0f, 4.0f))); }
Placed cubeAway() { return placed(bvmesh_test::makeCube(2.0f, Vector3(5.0f, 0.0f, 0.0f))); }
Placed mirroredFanCappedPart()
{
    return placed(bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, 400),
                  Matrix4::makeScaling(Vector3(-1.0f, 1.0f, 1.0f)));
}
Placed mirroredDrill()
{
    return placed(bvmesh_test::makeCylinder(-7.0f, 3.0f, 1.5f, -1.0f, 11.0f, 48),
                  Matrix4::makeScaling(Vector3(-1.0f, 1.0f, 1.0f)));
}

std::vector<NearCutCase> nearCutCases()
{
    const NearCutShape shapes[] = {
        {"DrillThroughFanCaps", fanCappedPart, drill},
        {"DrillThroughSphere", sphereOfTen, longDrill},
        {"BoxThroughConeRim", rimCone, rimBox},
        {"LabelOnPlate", plate, label},
        {"LabelStandingOnPlate", plate, labelOnTop},
        {"ShellBesideTheDrill", blockAndBar, blockDrill},
        {"TouchingAlongAFace", cube, cubeOnItsFace},
        {"TouchingAlongAnEdge", cube, cubeOnItsEdge},
        {"ToolWhollyInside", bigCube, cubeWithin},
        {"ToolWhollyOutside", cube, cubeAway},
        {"InsideOutModel", mirroredFanCappedPart, drill},
        {"InsideOutTool", fanCappedPart, mirroredDrill},
    };
    std::vector<NearCutCase> cases;
    for (const NearCutShape& s : shapes) {
        for (bvmesh::BooleanMode mode : {bvmesh::BooleanUnion, bvmesh::BooleanIntersection, bvmesh::BooleanSubtraction,
                                         bvmesh::BooleanSubtractionOpen}) {
            cases.push_back({s, mode});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, NearCut, ::testing::ValuesIn(nearCutCases()),
                         [](const ::testing::TestParamInfo<NearCutCase>& info) {
                             const char* mode = info.param.mode == bvmesh::BooleanUnion          ? "Union"
                                                : info.param.mode == bvmesh::BooleanIntersection ? "Intersection"
                                                : info.param.mode == bvmesh::BooleanSubtraction  ? "Subtraction"
                                                                                                 : "SubtractionLeftOpen";
                             return std::string(info.param.shape.name) + mode;
                         });
