// Supports, support contacts and rectangle rafts as scene objects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Support.h"
#include "graph/SupportBatch.h"
#include "graph/SupportRaft.h"
#include "support/GraphFixtures.h"

namespace {

using bvmesh::Matrix4;
using bvmesh::Vector3;
using graph::Support;

::testing::AssertionResult near3(const Vector3& a, const Vector3& b, float tol = 1e-3f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

Vector3 apply(const Matrix4& m, const Vector3& p) { return graph::PublicFunc::transformPoint(m, p); }

graph::support::SupportStructureParam shape(float tipAngle)
{
    // With these sizes a tip that narrows from post to contact at 45 degrees is (2.0 - 0.6) / 2 /
    // tan 45 = 0.7 long, the figure behind the expected points below.
    graph::support::SupportStructureParam p;
    p.postDiameter = 2.0f;
    p.tipDiameter = 0.6f;
    p.tipAngle = tipAngle;
    p.baseHeight = 0.4f;
    return p;
}

// A support whose data is set directly, as a project reader does, so no tip
// height is remembered.
std::shared_ptr<Support> rawSupport(const std::vector<Vector3>& path, bool topTip, bool bottom)
{
    // The fields are written through data() and setData is not called. The path runs from contact
    // to foot; an empty one keeps a default contact, because front() needs an element.
    auto s = std::make_shared<Support>();
    s->setType(2);
    s->data().topTip = topTip;
    s->data().bottomPiece = bottom;
    s->data().path = path;
    s->data().contact = path.empty() ? Vector3() : path.front();
    s->setParam(shape(45.0f));
    return s;
}

bool allFinite(const std::vector<Vector3>& path)
{
    for (const auto& p : path)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    return true;
}

Matrix4 turnedAndMoved()
{
    // A turn of 0.5 radians about z followed by a move of (7, -3, 2), held in the last column.
    const float a = 0.5f;
    Matrix4 m = Matrix4::identity;
    m[0][0] = std::cos(a);
    m[0][1] = -std::sin(a);
    m[1][0] = std::sin(a);
    m[1][1] = std::cos(a);
    m[0][3] = 7.0f;
    m[1][3] = -3.0f;
    m[2][3] = 2.0f;
    return m;
}

// A hit must lie on the ray and on its triangle, with a unit normal at right
// angles to the triangle.
void expectSoundHit(const graph::PickInfo& info, const bvmesh::Ray& ray)
{
    const Vector3 e1 = info.triangle.getVertex(1) - info.triangle.getVertex(0);
    const Vector3 e2 = info.triangle.getVertex(2) - info.triangle.getVertex(0);
    EXPECT_NEAR(info.normal.length(), 1.0f, 1e-4f);
    // Both edges are checked because under shear or uneven scaling a normal carried along like a
    // direction would no longer stand at right angles to the face.
    EXPECT_NEAR(info.normal.dotProduct(e1.normalisedCopy()), 0.0f, 1e-3f);
    EXPECT_NEAR(info.normal.dotProduct(e2.normalisedCopy()), 0.0f, 1e-3f);
    EXPECT_NEAR((info.point - info.triangle.getVertex(0)).dotProduct(info.normal), 0.0f, 1e-3f);
    const Vector3 along = (info.point - ray.origin).crossProduct(ray.direction.normalisedCopy());
    EXPECT_NEAR(along.length(), 0.0f, 1e-3f);
}

TEST(SceneSupportPath, UpdateDataKnownPaths)
{
    struct Case {
        const char* name;
        std::vector<Vector3> path;
        bool topTip, bottom;
        graph::support::SupportStructureParam param;
        std::vector<Vector3> expected;
    };
    graph::support::SupportStructureParam wideTip = shape(45.0f);
    wideTip.tipDiameter = 3.0f;  // tip length -0.5: used as 0.5, tip clamped to the post
    // Tip length is 0.7 and base height 0.4, giving 10 - 0.7 = 9.3 and 0.4 in the first case. A
    // tip from 0.5 would end at -0.2, so it stops at 0. A path that ends at z 2 stands on the
    // model and gets a second tip, 2 + 0.7 = 2.7, in place of a base. In the last case 0.7 + 0.4 =
    // 1.1 does not fit into a length of 1, and a single inner point at about 0.936 remains.
    const std::vector<Case> cases = {
        {"straight with tip and base", {{0, 0, 10}, {0, 0, 0}}, true, true, shape(45.0f),
         {{0, 0, 10}, {0, 0, 9.3f}, {0, 0, 0.4f}, {0, 0, 0}}},
        {"tip wider than post", {{0, 0, 10}, {0, 0, 0}}, true, true, wideTip,
         {{0, 0, 10}, {0, 0, 9.5f}, {0, 0, 0.4f}, {0, 0, 0}}},
        {"tip below the platform is cut at z 0", {{0, 0, 0.5f}, {0, 0, 0}}, true, false, shape(45.0f),
         {{0, 0, 0.5f}, {0, 0, 0}}},
        {"bottom tip on the model", {{0, 0, 10}, {0, 0, 5}, {0, 0, 2}}, true, true, shape(45.0f),
         {{0, 0, 10}, {0, 0, 9.3f}, {0, 0, 2.7f}, {0, 0, 2}}},
        {"too short for both ends", {{0, 0, 1}, {0, 0, 0}}, true, true, shape(45.0f),
         {{0, 0, 1}, {0, 0, 1 - 0.1f / 1.1f * 0.7f}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = rawSupport(c.path, c.topTip, c.bottom);
        s->updateData(c.param, 0.0f);
        const auto& got = s->data().path;
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(near3(got[i], c.expected[i]));
    }
    auto wide = rawSupport({{0, 0, 10}, {0, 0, 0}}, true, true);
    wide->updateData(wideTip, 0.0f);
    // The limit is written back to the support's own parameters: 3.0 becomes 2.0.
    EXPECT_FLOAT_EQ(wide->param().tipDiameter, wide->param().postDiameter);
}

TEST(SceneSupportPath, TipKeepsSpreadWhenAngleChanges)
{
    graph::support::SupportData data;
    data.topTip = true;
    data.bottomPiece = true;
    data.path = {{0, 0, 10}, {0, 0, 9}, {0, 0, 0}};
    Support s;
    // setData measures the tip from the path, 10 - 9 = 1 at 45 degrees, and keeps that pair.
    s.setData({}, data, 2, shape(45.0f));
    EXPECT_FLOAT_EQ(s.tipHeight(), 1.0f);
    EXPECT_FLOAT_EQ(s.tipAngle(), 45.0f);
    s.updateData(shape(60.0f), 0.0f);
    // The half width 1 x tan 45 = 1 is kept, so the tip becomes 1 / tan 60 = 0.577 long. Working
    // from the diameters would give 0.7 / tan 60 = 0.404.
    EXPECT_NEAR(10.0f - s.data().path[1].z, 1.0f / std::tan(60.0f * 3.14159265f / 180.0f), 1e-4f);
    // A second change scales from the same remembered pair.
    s.updateData(shape(60.0f), 0.0f);
    // Scaling the current 0.577 again would give 0.333 instead.
    EXPECT_NEAR(10.0f - s.data().path[1].z, 0.57735f, 1e-4f);
    // The rebuilt support has parts from the support library.
    EXPECT_FALSE(s.supportParts().empty());
    EXPECT_GT(s.facetCount(), 0u);
}

// Damaged paths (a project written badly) and degenerate angles never turn
// into infinite points.
TEST(SceneSupportPath, DamagedInputsLeaveFinitePaths)
{
    // One point has no direction, so neither end can be built and the path must come back
    // untouched.
    auto single = rawSupport({{1, 2, 3}}, true, true);
    single->updateData(shape(30.0f), 0.0f);
    ASSERT_EQ(single->data().path.size(), 1u);
    EXPECT_TRUE(near3(single->data().path[0], Vector3(1, 2, 3)));

    graph::support::SupportData data;
    data.topTip = true;
    data.path = {{0, 0, 10}, {0, 0, 9}, {0, 0, 0}};
    Support zeroAngle;
    zeroAngle.setData({}, data, 2, shape(45.0f));
    zeroAngle.updateData(shape(0.0f), 0.0f);
    EXPECT_TRUE(allFinite(zeroAngle.data().path));

    // A tip lying flat with its start below the platform never meets z = 0.
    auto flat = rawSupport({{0, 0, -1}, {5, 0, -1}}, true, false);
    flat->updateData(shape(45.0f), 0.0f);
    EXPECT_TRUE(allFinite(flat->data().path));
}

TEST(SceneSupport, TransformMatrixBothWays)
{
    // The matrix maps the unit height of a part onto the line between two points by shearing: z 0
    // goes to b and z 1 to a, while x and y offsets are unchanged, so (0, 0, 0.5) lands on (0.5,
    // 0, 3). The last argument swaps the two ends.
    const Vector3 a(1, 0, 5), b(0, 0, 1);
    const Matrix4 up = Support::makeTransformMatrix(a, b, false);
    EXPECT_TRUE(near3(apply(up, Vector3(0, 0, 0)), b));
    EXPECT_TRUE(near3(apply(up, Vector3(0, 0, 1)), a));
    EXPECT_TRUE(near3(apply(up, Vector3(0.5f, 0, 0)), b + Vector3(0.5f, 0, 0)));  // sections stay level
    const Matrix4 down = Support::makeTransformMatrix(a, b, true);
    EXPECT_TRUE(near3(apply(down, Vector3(0, 0, 0)), a));
    EXPECT_TRUE(near3(apply(down, Vector3(0, 0, 1)), b));
    // Equal points leave no length to divide by; the matrix must still hold finite numbers.
    const Matrix4 flat = Support::makeTransformMatrix(Vector3(0, 0, 2), Vector3(0, 0, 2), false);
    EXPECT_TRUE(std::isfinite(flat[0][2]) && std::isfinite(flat[2][2]));
}

TEST(SceneSupport, PartCountsAndTipSize)
{
    std::vector<graph::support::MeshTypeInfo> parts;
    for (int kind : {0, 1, 2, 3, 5, 6}) {
        graph::support::MeshTypeInfo p;
        p.type = static_cast<graph::support::SupportMeshType>(kind);
        p.mesh = graphtest::cube(1.0f);
        parts.push_back(p);
    }
    Support s(parts, graph::support::SupportData(), shape(45.0f));
    int tips = -1, bottoms = -1, others = -1;
    s.getPartCount(tips, bottoms, others);
    EXPECT_EQ(tips, 2);
    EXPECT_EQ(bottoms, 1);
    EXPECT_EQ(others, 3);
    EXPECT_EQ(s.facetCount(), 6u * 12u);
    EXPECT_EQ(s.getMeshInfo().size(), 6u);

    graph::support::SupportStructureParam p = shape(45.0f);
    p.tipBallDiameter = 0.8f;
    for (int kind : {0, 1, 2}) {
        p.tipType = kind;
        s.setParam(p);
        EXPECT_FLOAT_EQ(s.getMaxTipSize(), kind == 0 ? 0.6f : 0.8f) << kind;
    }
}

TEST(SceneSupport, BoxIsCachedUntilTheNextChange)
{
    graph::support::MeshTypeInfo part;
    part.mesh = graphtest::cube(2.0f);
    // The support copies the part record but shares its mesh, so the vertex changed below also
    // changes inside the support.
    Support s({part}, graph::support::SupportData(), shape(45.0f));
    EXPECT_TRUE(near3(s.getAABB().min, Vector3(-1, -1, 0)));
    s.setTransformMatrix(Matrix4::makeTranslation(Vector3(10, 0, 0)));
    EXPECT_TRUE(near3(s.getAABB().min, Vector3(9, -1, 0)));
    // The parts' own meshes are never read again until the next change.
    part.mesh->vertices()[0] = Vector3(-100, -100, -100);
    EXPECT_TRUE(near3(s.getAABB().min, Vector3(9, -1, 0)));
    // Moving drops the stored box, and the rebuilt one includes the changed vertex: (-100, -100,
    // -100) + (10, 0, 1) = (-90, -100, -99).
    s.translate(Vector3(0, 0, 1));
    EXPECT_TRUE(near3(s.getAABB().min, Vector3(-90, -100, -99)));
    Support empty;
    empty.updateAABB();
    EXPECT_FALSE(empty.getAABB().isValid());
}

TEST(SceneSupport, PicksOnMovedTurnedSupports)
{
    graph::support::MeshTypeInfo lower, upper;
    lower.mesh = graphtest::cube(1.0f);
    lower.matrix = Support::makeTransformMatrix(Vector3(0.5f, 0.2f, 4), Vector3(0, 0, 0), false);  // sheared
    upper.mesh = graphtest::cube(1.0f);
    upper.matrix = Matrix4::makeTranslation(Vector3(0, 0, 6));
    Support s({lower, upper}, graph::support::SupportData(), shape(45.0f));
    // The scaling acts first, then the turn and the move. Stretching y alone is what makes simply
    // transformed normals wrong on the slanted sides.
    s.setTransformMatrix(turnedAndMoved().concatenate(Matrix4::makeScaling(Vector3(1, 2, 1))));

    // From above: the upper part is hit first.
    const Vector3 target = apply(s.transformMatrix(), Vector3(0.1f, 0.1f, 7));
    // The upper cube spans z 6 to 7 before the support's matrix, so local z 7 is its top face, 20
    // below the ray's start.
    const bvmesh::Ray down(target + Vector3(0, 0, 20), Vector3(0, 0, -1));
    graph::PickInfo info;
    bool hit = false;
    ASSERT_TRUE(s.pointPick(info, hit, down));
    EXPECT_TRUE(hit);
    EXPECT_TRUE(near3(info.point, target));
    EXPECT_NEAR(info.distance, 20.0f, 1e-3f);
    EXPECT_TRUE(near3(info.normal, Vector3(0, 0, 1)));
    expectSoundHit(info, down);

    // From the side into the sheared part.
    const Vector3 side = apply(s.transformMatrix(), Vector3(0.25f, 0.1f, 2));
    // At half its height the lower part's axis has shifted to (0.25, 0.1), so the ray aims at its
    // middle and passes below the upper part.
    const bvmesh::Ray across(side + Vector3(30, 0, 0), Vector3(-1, 0, 0));
    ASSERT_TRUE(s.pointPick(info, hit, across));
    expectSoundHit(info, across);
    EXPECT_GT(info.normal.x, 0.0f);

    graph::PickInfo untouched;
    // hit was true after the first pick, so a miss must write false, while the PickInfo keeps its
    // starting distance.
    EXPECT_FALSE(s.pointPick(untouched, hit, bvmesh::Ray(Vector3(100, 100, 100), Vector3(0, 0, 1))));
    EXPECT_FALSE(hit);
    EXPECT_EQ(untouched.distance, graph::FLOAT_MAX);
}

TEST(SceneSupport, EqualHitsKeepTheEarlierPart)
{
    graph::support::MeshTypeInfo first, second;
    first.mesh = graphtest::cube(1.0f);
    second.mesh = graphtest::cube(1.0f);
    second.type = graph::support::BottomTip;
    Support s({first, second}, graph::support::SupportData(), shape(45.0f));
    graph::PickInfo a, b;
    const bvmesh::Ray ray(Vector3(0, 0, 4), Vector3(0, 0, -1));
    bool hit = false;
    ASSERT_TRUE(s.pointPick(a, hit, ray));
    ASSERT_TRUE(s.pointPick(b, ray, s.supportParts()[0]));
    EXPECT_NEAR(a.distance, 3.0f, 1e-4f);
    EXPECT_TRUE(near3(a.point, b.point));
}

TEST(SceneSupport, LinksAndBatchesDoNotKeepSupportsAlive)
{
    auto a = std::make_shared<Support>();
    auto b = std::make_shared<Support>();
    a->addConnection(b, false);
    a->addConnection(b, true);
    b->addConnection(a, true);
    // Two links to the same support may exist; removing takes away the first, with flag false, and
    // leaves the other.
    a->removeConnection(b);
    ASSERT_EQ(a->connections().size(), 1u);
    EXPECT_TRUE(a->connections()[0].flag);
    b->clecrConnection();
    b->clecrConnection();
    EXPECT_TRUE(b->connections().empty());
    // The link back is restored so that a and b point at each other, and a and its batch will do
    // so too. Owning pointers in both directions of either pair would keep the two alive after the
    // resets.
    b->addConnection(a, true);

    auto batch = std::make_shared<graph::SupportBatch>();
    batch->addSupportUnchecked(a);
    a->setSupportBatch(batch);
    EXPECT_EQ(a->supportBatch(), batch);

    std::weak_ptr<Support> wa = a, wb = b;
    std::weak_ptr<graph::SupportBatch> wbatch = batch;
    a.reset();
    b.reset();
    batch.reset();
    EXPECT_TRUE(wa.expired());
    EXPECT_TRUE(wb.expired());
    EXPECT_TRUE(wbatch.expired());
}

TEST(SceneSupport, CopiesShareMeshesAndStartFresh)
{
    graph::support::MeshTypeInfo part;
    part.mesh = graphtest::cube(1.0f);
    auto model = graphtest::cubeModel(4.0f);
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{part}, graph::support::SupportData(),
                                       shape(45.0f));
    s->setParentModel(model, true);
    s->setStatus(graph::RenderStatus::Picked);
    s->setSupportBatch(std::make_shared<graph::SupportBatch>());
    auto other = graphtest::cubeModel(2.0f);
    // The copy takes its parent from the argument, and the picked state and batch are not carried
    // over. The mesh pointer is the same, so a vertex changed through one shows in the other.
    auto copy = s->duplicate(other);
    EXPECT_EQ(copy->parentModel(), other);
    EXPECT_FALSE(copy->isPicked());
    EXPECT_EQ(copy->supportBatch(), nullptr);
    EXPECT_EQ(copy->supportParts()[0].mesh, part.mesh);
}

TEST(SceneSupportContact, PositionFollowsTheSupportOnRequest)
{
    graph::support::SupportData data;
    data.contact = Vector3(1, 2, 3);
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{}, data, shape(45.0f));
    s->setTransformMatrix(Matrix4::makeTranslation(Vector3(10, 0, 0)));
    graph::SupportContact contact(nullptr, s);
    // The constructor takes the contact point from the data as it stands; the support's matrix
    // counts only after updatePosition: 1 + 10 = 11.
    EXPECT_TRUE(near3(contact.pos(), Vector3(1, 2, 3)));
    contact.updatePosition();
    EXPECT_TRUE(near3(contact.pos(), Vector3(11, 2, 3)));

    auto other = std::make_shared<Support>(*s);
    other->setTransformMatrix(Matrix4::makeTranslation(Vector3(0, 5, 0)));
    auto model = graphtest::cubeModel(1.0f);
    auto copy = contact.duplicate(model, other);
    // A duplicate works out its position from the new support at once: 2 + 5 = 7 in y, without a
    // call to updatePosition.
    EXPECT_TRUE(near3(copy->pos(), Vector3(1, 7, 3)));
    EXPECT_EQ(copy->parentModel(), model);
    EXPECT_EQ(copy->support(), other);
}

TEST(SceneSupportContact, PickOnTheMarkerMesh)
{
    graph::RenderMesh marker(graphtest::cube(1.0f));
    graph::support::SupportData data;
    data.contact = Vector3(0, 0, 0);
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{}, data, shape(45.0f));
    s->setTransformMatrix(turnedAndMoved());
    graph::SupportContact contact(&marker, s);
    contact.updatePosition();
    graph::PickInfo info;
    info.distance = 42.0f;
    const bvmesh::Ray ray(contact.pos() + Vector3(0.1f, 0.1f, 10), Vector3(0, 0, -1));
    ASSERT_TRUE(contact.pointPick(info, ray));
    EXPECT_TRUE(near3(info.point, contact.pos() + Vector3(0.1f, 0.1f, 1)));
    // This pick leaves the distance as the caller set it, unlike the pick on a whole support, so
    // it cannot be used to rank hits.
    EXPECT_EQ(info.distance, 42.0f);
    expectSoundHit(info, ray);
    graph::PickInfo missed;
    EXPECT_FALSE(contact.pointPick(missed, bvmesh::Ray(Vector3(50, 50, 50), Vector3(0, 0, -1))));
    EXPECT_EQ(missed.distance, graph::FLOAT_MAX);
}

class SceneRaftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A model whose own box spans x 10..30, y -5..5, z 0..8.
        auto mesh = graphtest::cube(1.0f);
        // The unit cube spans -0.5 to 0.5 in x and y and 0 to 1 in z, so x ends at 0.5 x 20 + 20 =
        // 30.
        for (auto& v : mesh->vertices())
            v = Vector3(v.x * 20 + 20, v.y * 10, v.z * 8);
        // The box and normals do not follow direct writes to the vertices, and the raft takes its
        // footprint from the box.
        mesh->updateBoundingBox();
        mesh->generateNormal();
        model = std::make_shared<graph::MeshModel>(mesh);
    }
    std::shared_ptr<graph::MeshModel> model;
};

TEST_F(SceneRaftTest, RectangleRaftCoversTheGrownFootprint)
{
    auto raft = std::make_shared<graph::SupportRaft>();
    raft->makeRaft(graph::RaftRectangle, model, 0.1f, 0.2f);
    // The offset of 0.1 widens each side, 10 to 9.9 and 30 to 30.1, while the slab stands on z 0.
    EXPECT_TRUE(near3(raft->aabb().min, Vector3(9.9f, -5.1f, 0)));
    EXPECT_TRUE(near3(raft->aabb().max, Vector3(30.1f, 5.1f, 0.2f)));
    EXPECT_FALSE(raft->isDirty());

    raft->setHeight(1.0f);
    EXPECT_FLOAT_EQ(raft->height(), 1.0f);
    // setHeight stores the number; the box keeps 0.2 until the raft is made again.
    EXPECT_NEAR(raft->aabb().max.z, 0.2f, 1e-5f);

    // Cleared first so that the flag seen afterwards can only come from the raft, which passes its
    // change on to the model.
    model->clearDirtyFlag();
    raft->transform(Matrix4::makeTranslation(Vector3(5, 0, 0)));
    EXPECT_NEAR(raft->aabb().min.x, 14.9f, 1e-4f);
    EXPECT_TRUE(raft->isDirty());
    EXPECT_TRUE(model->isDirty());

    // A negative offset never shrinks the raft under the footprint.
    raft->makeRaft(graph::RaftRectangle, model, -3.0f, 0.2f);
    // The offset of -3 counts as 0, and making the raft again also discards the earlier move by 5:
    // x starts at 10, not 15.
    EXPECT_TRUE(near3(raft->aabb().min, Vector3(10, -5, 0)));
    EXPECT_TRUE(near3(raft->aabb().max, Vector3(30, 5, 0.2f)));
}

TEST_F(SceneRaftTest, NoRaftKeepsTheBoxAndPicksNothing)
{
    graph::SupportRaft raft;
    raft.makeRaft(graph::RaftRectangle, model, 0.1f, 0.2f);
    const bvmesh::AABB before = raft.aabb();
    raft.makeRaft(graph::RaftNone, model, 0.1f, 0.2f);
    // The mesh is gone but the box remains, so a valid box does not prove that a raft exists; the
    // mesh pointer does.
    EXPECT_EQ(raft.mesh(), nullptr);
    EXPECT_TRUE(near3(raft.aabb().min, before.min));
    graph::PickInfo info;
    EXPECT_FALSE(raft.pointPick(info, bvmesh::Ray(Vector3(20, 0, 5), Vector3(0, 0, -1))));

    graph::SupportRaft orphan;
    orphan.makeRaft(graph::RaftRectangle, nullptr, 0.1f, 0.2f);
    EXPECT_EQ(orphan.mesh(), nullptr);
}

TEST_F(SceneRaftTest, PickOnAMovedTurnedRaft)
{
    graph::SupportRaft raft;
    raft.makeRaft(graph::RaftRectangle, model, 0.1f, 0.2f);
    raft.transform(turnedAndMoved());
    // The raft's matrix stretches a unit block to size, so local z 1 is the top whatever the
    // raft's height.
    const Vector3 top = apply(raft.transformMatrix(), Vector3(0.2f, 0.1f, 1.0f));
    const bvmesh::Ray ray(top + Vector3(0, 0, 10), Vector3(0, 0, -1));
    graph::PickInfo info;
    ASSERT_TRUE(raft.pointPick(info, ray));
    EXPECT_TRUE(near3(info.point, top));
    EXPECT_TRUE(near3(info.normal, Vector3(0, 0, 1)));
    EXPECT_EQ(info.distance, graph::FLOAT_MAX);
    expectSoundHit(info, ray);
    // Side walls of the stretched, turned block: the normal stays at right
    // angles to the wall.
    const Vector3 wall = apply(raft.transformMatrix(), Vector3(0.5f, 0.2f, 0.5f));
    const Vector3 dir = apply(raft.transformMatrix(), Vector3(-1, 0.2f, 0.5f)) - wall;
    // dir runs 1.5 local units inward and is not of unit length. Stepping back twice puts the
    // start at local x 3.5, outside the wall at 0.5.
    const bvmesh::Ray into(wall - dir * 2.0f, dir);
    ASSERT_TRUE(raft.pointPick(info, into));
    expectSoundHit(info, into);
}

TEST_F(SceneRaftTest, CopyStartsWithoutModel)
{
    graph::SupportRaft raft;
    raft.makeRaft(graph::RaftRectangle, model, 0.5f, 0.3f);
    auto copy = raft.duplicate(model);
    EXPECT_EQ(copy->mesh(), raft.mesh());
    EXPECT_EQ(copy->model(), model);
    EXPECT_FLOAT_EQ(copy->offset(), 0.5f);
    EXPECT_FLOAT_EQ(copy->height(), 0.3f);
    EXPECT_EQ(copy->raftType(), graph::RaftRectangle);
    EXPECT_TRUE(near3(copy->aabb().max, raft.aabb().max));
    graph::SupportRaft plain(raft);
    // The copy constructor leaves the model link empty, while duplicate sets it to the model it is
    // given.
    EXPECT_EQ(plain.model(), nullptr);
}

}  // namespace
