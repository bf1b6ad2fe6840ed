// The generator: contact directions, the frame of the automatic run, single
// supports placed by hand, parameter checks and the library lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Simple3DObject.h"
#include "support/MachinedParts.h"
#include "support/SupportGenerator.h"
#include "support/SupportNormal.h"
#include "support/SupportPt.h"

using bvmesh::Matrix4;
using bvmesh::Vector3;
using support::StructurePtr;
using support::SupportGenerator;
using support::SupportGeneratorImpl;
using support::SupportParam;
using support::SupportPath;

namespace {

// A box [x0, x1] × [y0, y1] × [z0, z1] with outward normals from its winding.
std::shared_ptr<bvmesh::Mesh> box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("box");
    auto& v = mesh->vertices();
    for (int i = 0; i < 8; ++i)
        v.emplace_back((i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0);
    mesh->indices() = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    for (size_t i = 0; i < mesh->indices().size(); i += 3) {
        const auto* t = &mesh->indices()[i];
        mesh->normals().push_back((v[t[1]] - v[t[0]]).crossProduct(v[t[2]] - v[t[0]]).normalisedCopy());
    }
    mesh->updateBoundingBox();
    return mesh;
}

support::MeshInfoAABB model(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix4& m = Matrix4::identity)
{
    support::MeshInfoAABB info;
    info.mesh = mesh;
    info.matrix = m;
    info.aabb = mesh->getAABB();
    return info;
}

SupportParam runParam()
{
    SupportParam p;
    p.layerHeight = 0.1f;
    p.spacing = 2.0f;
    p.raftHeight = 0.2f;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.4f;
    p.structureParam.baseDiameter = 1.6f;
    return p;
}

struct Reports {
    std::vector<int> values;
    static void record(int percent, void* user) { static_cast<Reports*>(user)->values.push_back(percent); }
};

SupportPath contactAt(double x, double y, int layer, int id, const Vector3& normal = Vector3())
{
    SupportPath p;
    support::SupportPoint sp;
    sp.pt = ClipperLib::IntPoint(std::llround(x * 10000), std::llround(y * 10000));
    sp.z = layer;
    p.points.push_back(sp);
    p.id = id;
    p.normal = normal;
    return p;
}

class Generator : public ::testing::Test {
protected:
    void SetUp() override { SupportGenerator().clearup(); }
    void TearDown() override { SupportGenerator().clearup(); }
};

} // namespace

// ------------------------------------------------------------- normals

TEST(ContactNormals, PicksDirectionsAndLowerCrossing)
{
    support::ModelInfo info;
    // Two stacked slabs: the vertical line meets both bottoms inside the band.
    auto mesh = box(0, 0, 5.0f, 10, 10, 5.5f);
    info.meshes.push_back(model(mesh));
    info.slcModels.emplace_back();
    SupportParam p = runParam();
    std::vector<SupportPath> paths{contactAt(5, 5, 50, 0), contactAt(2, 2, 50, 0, Vector3(0, 3, 0)),
                                   contactAt(5, 5, 50, 1), contactAt(50, 50, 50, 0)};
    support::SupportNormal::generatePathNormal(paths, info, p);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_NEAR(paths[0].normal.z, -1.0f, 1e-6f); // picked: the slab's bottom face
    EXPECT_EQ(paths[0].points[0].pt, ClipperLib::IntPoint(50000, 50000));
    EXPECT_EQ(paths[1].normal, Vector3(0, 3, 0)); // kept as it was
    EXPECT_EQ(paths[2].normal, Vector3::negativeUnitZ); // contour stack
    EXPECT_EQ(paths[3].normal, Vector3::negativeUnitZ); // no hit

    // The lower of two crossings inside the band wins.
    Vector3 hit, normal;
    int face = -1;
    std::vector<Vector3> placed = mesh->vertices();
    ASSERT_TRUE(support::SupportNormal::pointPick(Vector3(5, 5, 5.2f), mesh, placed, 1.0f, hit, normal, face));
    EXPECT_FLOAT_EQ(hit.z, 5.0f);
    EXPECT_LT(normal.z, 0.0f);

    // Non-uniform scale: the normal of a slanted face stays perpendicular to
    // the placed face.
    auto wedge = std::make_shared<bvmesh::Mesh>("wedge");
    wedge->vertices() = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
    wedge->indices() = {0, 2, 1, 1, 2, 3};
    const Vector3 n0 = Vector3(1, 0, -1).normalisedCopy();
    wedge->normals() = {n0, n0};
    support::ModelInfo scaled;
    const Matrix4 m = Matrix4::makeTranslation(Vector3(0, 0, 5)).concatenate(Matrix4::makeScaling(Vector3(4, 1, 1)));
    scaled.meshes.push_back(model(wedge, m));
    std::vector<SupportPath> one{contactAt(2, 0.5, 55, 0)};
    support::SupportNormal::generatePathNormal(one, scaled, p);
    ASSERT_EQ(one.size(), 1u);
    const Vector3 faceDir = Vector3(4, 0, 1).normalisedCopy(); // the placed face rises 1 over 4
    EXPECT_NEAR(one[0].normal.dotProduct(faceDir), 0.0f, 1e-5f);
    EXPECT_NEAR(one[0].normal.length(), 1.0f, 1e-5f);
}

// ------------------------------------------------------------ run frame

TEST_F(Generator, UnsupportedTypeAndBadParameters)
{
    SupportGenerator g;
    support::ModelInfo info;
    info.meshes.push_back(model(box(0, 0, 5, 4, 4, 7)));
    std::vector<std::vector<StructurePtr>> out(3);
    SupportParam p = runParam();
    p.type = static_cast<support::SupportType>(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.generateSupport(out, {0}, info, p, {}, nullptr, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "support type (1) not supported\n");
    EXPECT_EQ(out.size(), 3u);

    struct Case {
        const char* name;
        void (*change)(SupportParam&);
    };
    const Case cases[] = {
        {"spacing", [](SupportParam& q) { q.spacing = 0.0f; }},
        {"layer", [](SupportParam& q) { q.layerHeight = 0.00001f; }},
        {"post", [](SupportParam& q) { q.structureParam.postDiameter = std::nanf(""); }},
        {"tip", [](SupportParam& q) { q.structureParam.tipDiameter = -1.0f; }},
        {"base", [](SupportParam& q) { q.structureParam.baseDiameter = INFINITY; }},
    };
    for (const Case& c : cases) {
        SupportParam q = runParam();
        c.change(q);
        std::vector<std::vector<StructurePtr>> o;
        testing::internal::CaptureStdout();
        EXPECT_EQ(g.generateSupport(o, {0}, info, q, {}, nullptr, nullptr), -1) << c.name;
        EXPECT_TRUE(g.generateSinglePillarSupport_1(info, {}, Vector3(0, 0, 5), Vector3(0, 0, -1), q).empty());
        EXPECT_EQ(g.generateSinglePillarSupport_2(info, Vector3(0, 0, 10), Vector3(0, 0, -1), Vector3(3, 0, 5),
                                                  Vector3(0, 0, 1), true, true, q),
                  nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("out of range"), std::string::npos) << c.name;
        EXPECT_TRUE(o.empty()) << c.name;
    }
}

TEST_F(Generator, NonFiniteModelIsRefused)
{
    // A sphere whose top vertex is NaN: the run refuses it and says why,
    // instead of slicing it to nothing and answering "no supports".
    auto sphere = bvmesh::Simple3DObject::makeSphere(4.0f, 24, 12);
    for (auto& v : sphere->vertices())
        v += Vector3(0, 0, 6);
    auto top = std::max_element(sphere->vertices().begin(), sphere->vertices().end(),
                                [](const Vector3& a, const Vector3& b) { return a.z < b.z; });
    support::ModelInfo clean;
    clean.meshes.push_back(model(sphere));
    SupportGenerator g;
    std::vector<std::vector<StructurePtr>> out;
    ASSERT_EQ(g.generateSupport(out, {0}, clean, runParam(), {}, nullptr, nullptr), 0);
    ASSERT_FALSE(out.at(0).empty());

    top->z = std::nanf("");
    support::ModelInfo info;
    info.meshes.push_back(model(box(20, 0, 5, 24, 4, 7)));
    info.meshes.push_back(model(sphere));
    for (bool prepare : {true, false}) {
        std::vector<std::vector<StructurePtr>> o;
        testing::internal::CaptureStdout();
        const int code = prepare ? g.prepareForSupport(info, runParam(), nullptr, nullptr)
                                 : g.generateSupport(o, {0, 1}, info, runParam(), {}, nullptr, nullptr);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(code, 0) << prepare;
        EXPECT_NE(said.find("model 1 has a coordinate that is not a finite number"), std::string::npos) << said;
    }
    // A placement that is not finite is refused as well.
    support::ModelInfo moved;
    Matrix4 m = Matrix4::identity;
    m[0][3] = INFINITY;
    moved.meshes.push_back(model(box(0, 0, 5, 4, 4, 7), m));
    std::vector<std::vector<StructurePtr>> o;
    testing::internal::CaptureStdout();
    EXPECT_NE(g.generateSupport(o, {0}, moved, runParam(), {}, nullptr, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(Generator, RunOrderProgressAndLinks)
{
    SupportGenerator g;
    support::ModelInfo info;
    info.meshes.push_back(model(box(0, 0, 10, 6, 6, 12)));
    info.meshes.push_back(model(box(20, 0, 10, 26, 6, 12)));
    info.meshes.push_back(model(box(40, 0, 10, 46, 6, 12)));
    SupportParam p = runParam();
    p.linkPosts = true;
    std::vector<std::vector<StructurePtr>> out;
    Reports reports;
    ASSERT_EQ(g.generateSupport(out, {2, 0}, info, p, {}, &Reports::record, &reports), 0);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_FALSE(out[0].empty());
    ASSERT_FALSE(out[1].empty());
    for (const auto& s : out[0])
        for (const auto& q : s->data.path)
            EXPECT_GT(q.x, 38.0f);
    for (const auto& s : out[1])
        for (const auto& q : s->data.path)
            EXPECT_LT(q.x, 8.0f);

    // Every pillar starts at the model's underside and stands on the raft,
    // or ends where it joins another support (Y-merging).
    int braces = 0;
    for (const auto& list : out) {
        for (const auto& s : list) {
            if (s->type == support::Link) {
                ++braces;
                EXPECT_EQ(s->links.size(), 2u);
                continue;
            }
            if (s->data.topTip) {
                EXPECT_NEAR(s->data.path.front().z, 10.0f, p.layerHeight + 1e-4f);
            }
            EXPECT_FALSE(s->data.onModel);
            EXPECT_FALSE(s->meshes.empty());
            const Vector3 end = s->data.path.back();
            if (std::fabs(end.z - p.raftHeight) <= 0.5f * p.layerHeight + 1e-4f)
                continue;
            double joined = 1e9;
            for (const auto& other : list) {
                if (other == s)
                    continue;
                const auto& q = other->data.path;
                for (size_t i = 0; i + 1 < q.size(); ++i) {
                    const Vector3 u = q[i + 1] - q[i];
                    const float l2 = u.squaredLength();
                    const float t = l2 > 0 ? std::max(0.0f, std::min(1.0f, (end - q[i]).dotProduct(u) / l2)) : 0.0f;
                    joined = std::min(joined, double((q[i] + u * t - end).length()));
                }
            }
            EXPECT_LT(joined, p.structureParam.postDiameter / 2 + 0.15) << end.x << " " << end.y << " " << end.z;
        }
    }
    EXPECT_GT(braces, 0);

    // 0, slicing and points side by side up to 76, routing and the
    // structures from there to 100.
    const auto& r = reports.values;
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front(), 0);
    EXPECT_EQ(r.back(), 100);
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end())) << ::testing::PrintToString(r);
    EXPECT_NE(std::find(r.begin(), r.end(), 76), r.end());
}

// The contact points of mesh models are found beside the slicing. The bar
// follows both as they go, told on the caller's thread, rising: the front
// of the run (up to where routing begins) is no short stretch of slicing
// values followed by the points' values in one burst, but a value for about
// every step of the slicing's half, whichever of the two goes faster.
TEST_F(Generator, FrontProgressFollowsSlicingAndPointsOnTheCallersThread)
{
    support::ModelInfo info;
    auto ball = bvmesh::Simple3DObject::makeSphere(8.0f, 64, 48);
    ball->updateBoundingBox();
    info.meshes.push_back(model(ball, Matrix4::makeTranslation(Vector3(0, 0, 13))));
    info.meshes.push_back(model(box(20, 0, 10, 26, 6, 12)));
    const SupportParam p = runParam();

    struct Told {
        std::vector<std::pair<std::thread::id, int>> reports;
        static void record(int percent, void* user)
        {
            static_cast<Told*>(user)->reports.emplace_back(std::this_thread::get_id(), percent);
        }
    } told;
    std::vector<std::vector<StructurePtr>> out;
    ASSERT_EQ(SupportGenerator().generateSupport(out, {0, 1}, info, p, {}, &Told::record, &told), 0);
    std::vector<int> values;
    for (const auto& r : told.reports) {
        EXPECT_EQ(r.first, std::this_thread::get_id()) << r.second;
        values.push_back(r.second);
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 100);
    // Over 200 layers: the slicing's half of the bar is told a step at a
    // time, whatever the points' share jumps.
    std::set<int> front;
    for (int v : values)
        if (v > 0 && v <= 76)
            front.insert(v);
    EXPECT_GE(front.size(), 40u) << ::testing::PrintToString(values);
    EXPECT_EQ(*front.rbegin(), 76);
}

// Routing walks each pillar down to the plate, so the taller the models the
// more of a run it takes: its share of the bar begins lower for tall models.
TEST_F(Generator, RoutingsShareOfTheBarGrowsWithTheModelsHeight)
{
    struct Case {
        float slabAt; // mm; 0.1 mm layers
        int routingStart;
    } const cases[] = {{5.0f, 76}, {55.0f, 76}, {130.0f, 71}, {200.0f, 67}, {260.0f, 67}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slabAt);
        SupportGenerator().clearup();
        support::ModelInfo info;
        info.meshes.push_back(model(box(0, 0, c.slabAt, 6, 6, c.slabAt + 0.5f)));
        info.aabb = info.meshes[0].aabb;
        Reports reports;
        std::vector<std::vector<StructurePtr>> out;
        ASSERT_EQ(SupportGenerator().generateSupport(out, {0}, info, runParam(), {}, &Reports::record, &reports), 0);
        const std::vector<int>& r = reports.values;
        ASSERT_TRUE(std::is_sorted(r.begin(), r.end())) << ::testing::PrintToString(r);
        EXPECT_EQ(SupportGenerator::routingStart(c.slabAt / 0.1f + 5.0f), c.routingStart);
        // The front ends exactly where routing begins; routing's values
        // follow it.
        const auto routing = std::find(r.begin(), r.end(), c.routingStart);
        ASSERT_NE(routing, r.end()) << ::testing::PrintToString(r);
        EXPECT_TRUE(std::all_of(routing, r.end(), [&](int v) { return v >= c.routingStart; }));
        EXPECT_GT(r.end() - routing, 2) << ::testing::PrintToString(r);
        EXPECT_EQ(r.back(), 100);
        EXPECT_FALSE(out[0].empty());
    }
}

// A model none of whose faces looks down (a shell open at the bottom) gives
// no contact and nothing to route: the stages before routing take the whole
// bar, which then moves on as they go instead of jumping a quarter at the
// end. Turned over by a mirroring placement, its top looks down.
TEST_F(Generator, NothingToRouteGivesTheWholeBarToTheStagesBefore)
{
    auto open = box(0, 0, 5, 6, 6, 11);
    open->indices().erase(open->indices().begin(), open->indices().begin() + 6); // the bottom
    open->normals().erase(open->normals().begin(), open->normals().begin() + 2);
    support::SupportContactInfo stored;
    stored.position = Vector3(3, 3, 5);
    struct Case {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        Matrix4 matrix;
        bool storedContact;
        int routingStart;
    };
    const Matrix4 mirrored = Matrix4::makeTranslation(Vector3(0, 0, 16)) * Matrix4::makeScaling(Vector3(1, 1, -1));
    const std::vector<Case> cases = {
        {"open at the bottom", open, Matrix4::identity, false, 99},
        {"open at the bottom, mirrored upside down", open, mirrored, false, 76},
        {"open at the bottom with a contact of its own", open, Matrix4::identity, true, 76},
        {"closed", box(0, 0, 5, 6, 6, 11), Matrix4::identity, false, 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportGenerator().clearup();
        support::ModelInfo info;
        info.meshes.push_back(model(c.mesh, c.matrix));
        info.meshes[0].aabb = bvmesh::AABB(Vector3(0, 0, 5), Vector3(6, 6, 11));
        if (c.storedContact) {
            info.meshes[0].regenerate = true;
            info.meshes[0].contacts.push_back(stored);
        }
        info.aabb = info.meshes[0].aabb;
        EXPECT_EQ(SupportGenerator::routingStart(info, runParam()), c.routingStart);
        Reports reports;
        std::vector<std::vector<StructurePtr>> out;
        ASSERT_EQ(SupportGenerator().generateSupport(out, {0}, info, runParam(), {}, &Reports::record, &reports), 0);
        const std::vector<int>& r = reports.values;
        ASSERT_TRUE(std::is_sorted(r.begin(), r.end())) << ::testing::PrintToString(r);
        EXPECT_NE(std::find(r.begin(), r.end(), c.routingStart), r.end()) << ::testing::PrintToString(r);
        EXPECT_EQ(out[0].empty(), c.routingStart == 99);
    }
}

// The contact-point step's bar never goes back: its first step ("one above
// the start") lies above the early fractions of a range narrower than 100,
// and each model's share starts where the one before ended.
TEST_F(Generator, MeshPointProgressNeverFalls)
{
    auto ball = bvmesh::Simple3DObject::makeSphere(8.0f, 64, 48);
    ball->updateBoundingBox();
    const SupportParam p = runParam();
    struct Case {
        int models, start, end;
    };
    for (const Case& c : std::vector<Case>{{1, 11, 84}, {1, 0, 100}, {1, 40, 45}, {2, 11, 84}, {3, 11, 13}}) {
        SCOPED_TRACE(std::to_string(c.models) + " models, " + std::to_string(c.start) + " to " + std::to_string(c.end));
        std::vector<support::MeshInfoAABB> meshes;
        for (int i = 0; i < c.models; ++i)
            meshes.push_back(model(ball, Matrix4::makeTranslation(Vector3(30.0f * i, 0, 13))));
        Reports told;
        std::vector<SupportPath> paths;
        support::SupportPt points(meshes, p, paths);
        points.setProgressCallback(&Reports::record, &told, c.start, c.end);
        points.generate();
        ASSERT_FALSE(told.values.empty());
        EXPECT_TRUE(std::is_sorted(told.values.begin(), told.values.end()));
        EXPECT_GE(told.values.front(), c.start);
        EXPECT_LE(told.values.back(), c.end + 1);
    }
}

// A gently rippled underside makes one large overhang region whose faces
// are each held against every concave edge: the longest step of the contact
// points on a rough model. The bar moves through it in small steps instead of
// jumping over the region's whole share at its end.
TEST_F(Generator, MeshPointProgressMovesThroughALargeRoughRegion)
{
    auto ball = bvmesh::Simple3DObject::makeSphere(20.0f, 160, 80);
    for (auto& v : ball->vertices()) {
        const float k = 1.0f + 0.01f * std::sin(0.9f * v.x) * std::sin(0.7f * v.y) * std::cos(0.8f * v.z);
        v = v * k;
    }
    ball->normals().clear(); // taken from the displaced faces' winding
    ball->updateBoundingBox();
    std::vector<support::MeshInfoAABB> meshes{model(ball, Matrix4::makeTranslation(Vector3(0, 0, 27)))};
    SupportParam p = runParam();
    p.spacing = 2.5f;
    p.overhangAngle = 40.0f;
    Reports told;
    std::vector<SupportPath> paths;
    support::SupportPt points(meshes, p, paths);
    points.setProgressCallback(&Reports::record, &told, 0, 10000);
    points.generate();
    ASSERT_GE(told.values.size(), 2u);
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(std::is_sorted(told.values.begin(), told.values.end()));
    int widest = 0;
    for (size_t i = 1; i < told.values.size(); ++i)
        widest = std::max(widest, told.values[i] - told.values[i - 1]);
    EXPECT_LE(widest, 1500) << ::testing::PrintToString(told.values);
}

// A machined part's undersides are few long thin faces making large regions
// with many candidates each: the bar moves through a region's candidates
// and picks, and a region's share goes with its area as well as its faces,
// so no step of the contact points takes more than 15 % of the bar, with
// the desktop's settings and the library's own, upright and upside down.
TEST_F(Generator, MeshPointProgressMovesThroughAMachinedPart)
{
    SupportParam desktop = runParam();
    desktop.spacing = 2.5f;
    desktop.overhangAngle = 40.0f;
    SupportParam defaults;
    defaults.layerHeight = 0.1f;
    for (bool upsideDown : {false, true})
        for (const SupportParam* p : {&desktop, &defaults}) {
            SCOPED_TRACE(std::string(upsideDown ? "upside down" : "upright") +
                         (p == &desktop ? ", desktop settings" : ", library defaults"));
            std::vector<support::MeshInfoAABB> meshes{model(support_test::makeMachinedPart(120.0f, upsideDown))};
            Reports told;
            std::vector<SupportPath> paths;
            support::SupportPt points(meshes, *p, paths);
            points.setProgressCallback(&Reports::record, &told, 0, 10000);
            points.generate();
            ASSERT_GE(told.values.size(), 2u);
            ASSERT_FALSE(paths.empty());
            EXPECT_TRUE(std::is_sorted(told.values.begin(), told.values.end()));
            int widest = told.values.front();
            for (size_t i = 1; i < told.values.size(); ++i)
                widest = std::max(widest, told.values[i] - told.values[i - 1]);
            EXPECT_LE(widest, 1500) << ::testing::PrintToString(told.values);
        }
}

// A cone on its tip whose tip and base centre are each shared by 10,000
// faces, numbered first or last: the whole run ends (its contact points
// once took a time growing with the square of the faces) and holds the tip.
TEST_F(Generator, CrowdedConeIsSupportedAtItsTip)
{
    for (bool tipLast : {false, true}) {
        SCOPED_TRACE(tipLast ? "tip last" : "tip first");
        auto cone = support_test::makeCrowdedCone(20000, tipLast);
        support::ModelInfo info;
        info.meshes.push_back(model(cone));
        SupportParam p = runParam();
        p.spacing = 2.5f;
        p.overhangAngle = 40.0f;
        support::SupportGenerator g;
        std::vector<std::vector<support::StructurePtr>> out;
        ASSERT_EQ(g.generateSupport(out, {0}, info, p, {}, nullptr, nullptr), 0);
        ASSERT_EQ(out.size(), 1u);
        const bool atTip = std::any_of(out[0].begin(), out[0].end(), [](const support::StructurePtr& s) {
            if (!s->data.topTip || s->data.path.empty())
                return false;
            const Vector3& q = s->data.path.front();
            return std::hypot(q.x, q.y) < 0.2f && std::fabs(q.z - 3.0f) < 0.2f;
        });
        EXPECT_TRUE(atTip) << out[0].size() << " structures";
    }
}

TEST(GeneratorSteps, NodesKeptForConversion)
{
    auto node = [](std::vector<int> layers, bool topTip, bool bottomPart) {
        support::PathNode n;
        for (int z : layers) {
            support::SupportPoint p;
            p.z = z;
            n.points.push_back(p);
        }
        n.topTip = topTip;
        n.bottomPart = bottomPart;
        return n;
    };
    SupportParam p = runParam();
    p.raftHeight = 0.0f; // raft top: layer 0
    EXPECT_FALSE(SupportGeneratorImpl::keepNode(node({40, 3}, true, false), p));
    EXPECT_TRUE(SupportGeneratorImpl::keepNode(node({40, 0}, true, false), p));
    EXPECT_TRUE(SupportGeneratorImpl::keepNode(node({40, 3}, false, false), p));
    p.exteriorSupport = true;
    EXPECT_FALSE(SupportGeneratorImpl::keepNode(node({40, 20, 5}, true, true), p));
    p.exteriorSupport = false;
    EXPECT_TRUE(SupportGeneratorImpl::keepNode(node({40, 20, 5}, true, true), p));
    p.raftHeight = 0.2f; // layer 2
    p.exteriorSupport = true;
    EXPECT_TRUE(SupportGeneratorImpl::keepNode(node({40, 20, 2}, true, true), p));
}

TEST(GeneratorSteps, RegeneratedModelsKeepTheirEarlierContacts)
{
    support::ModelInfo info;
    info.meshes.push_back(model(box(0, 0, 4, 6, 6, 6)));
    info.meshes.push_back(model(box(20, 0, 4, 26, 6, 6)));
    info.meshes[1].regenerate = true;
    support::SupportContactInfo c;
    c.position = Vector3(21.5f, 2.25f, 4.0f);
    info.meshes[1].contacts.push_back(c);
    std::vector<SupportPath> paths{contactAt(1, 1, 40, 0), contactAt(22, 2, 40, 1), contactAt(2, 2, 40, 0)};
    SupportGeneratorImpl::getOldContactPtIfRegenSupport(info, paths, 0.1f);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].id, 0);
    EXPECT_EQ(paths[1].id, 0);
    EXPECT_EQ(paths[2].id, 1);
    EXPECT_EQ(paths[2].points[0].pt, ClipperLib::IntPoint(215000, 22500));
    EXPECT_EQ(paths[2].points[0].z, 40);
    EXPECT_EQ(paths[2].normal, Vector3());

    // Stored supports without points contribute no earlier contact.
    std::vector<support::SupportDataParamPair> existing(2);
    existing[1].data.path = {Vector3(1, 2, 3.05f)};
    std::vector<support::EarlierContact> earlier;
    SupportGeneratorImpl::convertSupportPoints(existing, 0.1f, earlier);
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].first.pt, ClipperLib::IntPoint(10000, 20000));
    EXPECT_EQ(earlier[0].first.z, 30);
}

// ------------------------------------------------------- single supports

TEST_F(Generator, StraightSupports)
{
    SupportGenerator g;
    support::ModelInfo info;
    info.meshes.push_back(model(box(-20, -2, 3, -10, 2, 12)));
    const SupportParam p = runParam();
    const Vector3 down(0, 0, -1), up(0, 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.generateSinglePillarSupport_2(info, Vector3(0, 0, 10), down, Vector3(3, 0, 5), up, true, true, p),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "call beginSupport first!\n");

    ASSERT_EQ(g.prepareForSupport(info, p, nullptr, nullptr), 0);
    const auto s = g.generateSinglePillarSupport_2(info, Vector3(0, 0, 10), down, Vector3(3, 0, 5), up, true, true, p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data.transform, Matrix4::identity);
    EXPECT_EQ(s->data.path.front(), Vector3(0, 0, 10));
    EXPECT_EQ(s->data.path.back(), Vector3(3, 0, 5));
    EXPECT_TRUE(s->data.onModel);
    EXPECT_FALSE(s->meshes.empty());
    const auto swapped =
        g.generateSinglePillarSupport_2(info, Vector3(3, 0, 5), up, Vector3(0, 0, 10), down, true, true, p);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->data.path, s->data.path);

    EXPECT_EQ(g.generateSinglePillarSupport_2(info, Vector3(0, 0, 10), down, Vector3(6, 0, 5), up, true, true, p),
              nullptr);
    // Through the model.
    EXPECT_EQ(g.generateSinglePillarSupport_2(info, Vector3(-15, 0, 12), down, Vector3(-15, 0, 0.2f), up, true, true,
                                              p),
              nullptr);
    // Lower end at the raft: no bottom tip, not on the model.
    const auto raft =
        g.generateSinglePillarSupport_2(info, Vector3(0, 0, 10), down, Vector3(0, 0, 0.2f), up, true, true, p);
    ASSERT_NE(raft, nullptr);
    EXPECT_FALSE(raft->data.onModel);
    EXPECT_EQ(raft->data.path.size(), 3u); // top, the tip's end, the raft
    EXPECT_EQ(raft->data.path.back(), Vector3(0, 0, 0.2f));
}

TEST_F(Generator, RoutedSingleSupports)
{
    SupportGenerator g;
    support::ModelInfo info;
    info.meshes.push_back(model(box(-10, -10, 5, 10, 10, 7)));
    SupportParam p = runParam();
    p.linkPosts = true;
    ASSERT_EQ(g.prepareForSupport(info, p, nullptr, nullptr), 0);
    EXPECT_TRUE(g.generateSinglePillarSupport_1(info, {}, Vector3(0, 0, 0.005f), Vector3(0, 0, -1), p).empty());

    const auto alone = g.generateSinglePillarSupport_1(info, {}, Vector3(0, 0, 5), Vector3(0, 0, -1), p);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(alone[0]->links.empty());
    EXPECT_TRUE(alone[0]->linkedIndices.empty());
    EXPECT_GE(alone[0]->data.path.size(), 2u);

    // Beside a 3 × 3 grid of pillars 3 mm apart.
    std::vector<support::SupportData> grid;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            support::SupportData d;
            d.topTip = true;
            d.bottomPart = true;
            d.path = {Vector3(i * 3.0f, j * 3.0f, 5.0f), Vector3(i * 3.0f, j * 3.0f, 4.2f),
                      Vector3(i * 3.0f, j * 3.0f, 0.2f)};
            grid.push_back(d);
        }
    }
    const auto linked = g.generateSinglePillarSupport_1(info, grid, Vector3(7.5f, 3.0f, 5), Vector3(0, 0, -1), p);
    ASSERT_FALSE(linked.empty());
    EXPECT_EQ(linked[0]->type, support::Main);
    std::set<int> neighbours;
    for (size_t k = 1; k < linked.size(); ++k) {
        EXPECT_EQ(linked[k]->type, support::Link);
        ASSERT_EQ(linked[k]->links.size(), 1u);
        EXPECT_EQ(linked[k]->links[0], linked[0]);
        for (int idx : linked[k]->linkedIndices) {
            ASSERT_GE(idx, 0);
            ASSERT_LT(idx, 9);
            neighbours.insert(idx);
            // The brace reaches the named pillar.
            double nearest = 1e9;
            for (const auto& q : linked[k]->data.path)
                nearest = std::min(nearest, std::hypot(double(q.x - grid[static_cast<size_t>(idx)].path[0].x),
                                                       double(q.y - grid[static_cast<size_t>(idx)].path[0].y)));
            EXPECT_LT(nearest, 0.5);
        }
    }
    EXPECT_LE(neighbours.size(), 1u);
    EXPECT_GE(linked.size(), 2u); // the grid is near enough to brace to
    EXPECT_EQ(neighbours.size(), 1u);
}

TEST_F(Generator, ArbitraryStoredSupportsDoNotUpsetARun)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-30.0f, 30.0f);
    std::uniform_int_distribution<int> count(0, 4), pick(0, 9);
    const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f};
    auto value = [&]() { return pick(rng) == 0 ? odd[pick(rng) % 6] : coord(rng); };
    SupportGenerator g;
    for (int round = 0; round < 6; ++round) {
        support::ModelInfo info;
        info.meshes.push_back(model(box(0, 0, 4, 6, 6, 6)));
        info.meshes.push_back(model(box(10, 0, 4, 16, 6, 6)));
        info.meshes[1].regenerate = true;
        std::vector<support::SupportDataParamPair> existing(static_cast<size_t>(count(rng)));
        for (auto& e : existing)
            for (int k = count(rng); k > 0; --k)
                e.data.path.emplace_back(value(), value(), value());
        for (int k = count(rng); k > 0; --k) {
            support::SupportContactInfo c;
            c.position = Vector3(value(), value(), value());
            info.meshes[1].contacts.push_back(c);
        }
        if (round % 2)
            info.slcModels.emplace_back(); // the contour-stack road, with an empty stack
        std::vector<std::vector<StructurePtr>> out;
        EXPECT_EQ(g.generateSupport(out, {0, 1}, info, runParam(), existing, nullptr, nullptr), 0);
        EXPECT_EQ(out.size(), 2u);
    }
}

// ------------------------------------------------------------------ lock

TEST_F(Generator, RunAndPartRebuildsAtOnce)
{
    SupportGenerator g;
    support::ModelInfo info;
    info.meshes.push_back(model(box(0, 0, 4, 8, 8, 6)));
    const SupportParam p = runParam();
    std::atomic<bool> done{false};
    std::vector<std::vector<StructurePtr>> out;
    std::thread task([&] {
        for (int i = 0; i < 2; ++i) {
            out.clear();
            g.generateSupport(out, {0}, info, p, {}, nullptr, nullptr);
        }
        done = true;
    });
    support::SupportData d;
    d.path = {Vector3(0, 0, 5), Vector3(0, 0, 3), Vector3(0, 0, 0.2f)};
    d.bottomPart = true;
    size_t rebuilt = 0;
    bool sound = true;
    while (!done || rebuilt < 50) {
        const auto parts = g.getSupportMeshInfo(support::Pillar, d, p.structureParam, p.raftHeight);
        sound = sound && parts.size() == 2u; // tip and foot
        for (const auto& part : parts)
            sound = sound && part.mesh && !part.mesh->vertices().empty();
        ++rebuilt;
    }
    EXPECT_TRUE(sound);
    task.join();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].empty());
}
