// Projection rafts rendered off-screen, and supports, a raft and a
// free-standing post drawn by the scene.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/GraphFixtures.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/DataCache.h"
#include "graph/MeshModel.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "graph/ShaderManager.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportBatch.h"
#include "graph/SupportRaft.h"
#include "support/GlContext.h"
#include "support/SupportGenerator.h"

using namespace graph;
using bvmesh::Vector3;

namespace {

// A box from lo to hi as its own closed mesh.
std::shared_ptr<bvmesh::Mesh> box(const Vector3& lo, const Vector3& hi)
{
    auto mesh = bvmesh::Simple3DObject::makeCube(1.0f);
    const Vector3 size = hi - lo;
    for (auto& v : mesh->vertices())
        v = Vector3(lo.x + (v.x + 0.5f) * size.x, lo.y + (v.y + 0.5f) * size.y, lo.z + v.z * size.z);
    return mesh;
}

std::shared_ptr<MeshModel> modelOf(const std::vector<std::pair<Vector3, Vector3>>& boxes)
{
    auto mesh = box(boxes[0].first, boxes[0].second);
    for (size_t i = 1; i < boxes.size(); ++i)
        mesh->mergeMesh(*box(boxes[i].first, boxes[i].second));
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return std::make_shared<MeshModel>(mesh);
}

// Binary STL of the placed mesh, written here so the checker reads what the
// raft holds and nothing else.
bool writeStl(const QString& path, const bvmesh::Mesh& mesh, const bvmesh::Matrix4& m)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray header(80, '\0');
    f.write(header);
    const quint32 count = static_cast<quint32>(mesh.indices().size() / 3);
    f.write(reinterpret_cast<const char*>(&count), 4);
    for (size_t t = 0; t < count; ++t) {
        float rec[12] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const Vector3 p = PublicFunc::transformPoint(m, mesh.vertices()[mesh.indices()[3 * t + k]]);
            rec[3 + 3 * k] = p.x;
            rec[4 + 3 * k] = p.y;
            rec[5 + 3 * k] = p.z;
        }
        f.write(reinterpret_cast<const char*>(rec), sizeof rec);
        f.write("\0\0", 2);
    }
    return true;
}

struct MeshReport {
    int parts = -1, backwards = -1, reversed = -1, disconnected = -1;
    double volume = 0.0;
};

MeshReport admesh(const QString& path)
{
    QProcess p;
    p.start("admesh", {path});
    MeshReport r;
    if (!p.waitForFinished(20000))
        return r;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    auto number = [&](const QString& label) {
        const auto m = QRegularExpression(QRegularExpression::escape(label) + "\\s*:\\s*([-0-9.]+)").match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    r.parts = static_cast<int>(number("Number of parts"));
    r.backwards = static_cast<int>(number("Backwards edges"));
    r.reversed = static_cast<int>(number("Facets reversed"));
    r.disconnected = static_cast<int>(number("Total disconnected facets"));
    r.volume = number("Volume");
    return r;
}

class SupportSceneRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        ASSERT_TRUE(gl.isValid());
        Scene::instance()->destroy();
        testing::internal::CaptureStdout();
        manager.initialize(40, 40, 40, 90, 90, {}, QString());
        testing::internal::GetCapturedStdout();
        manager.setViewport(0, 0, 400, 300);
    }
    void TearDown() override
    {
        Singleton<DataCache>::instance()->clearUnattachedSupport();
        manager.destroy();
        graphtest::resetScene();
    }
    QColor at(const Vector3& p)
    {
        const Vector3 s = Scene::instance()->sceneToViewport(p);
        return gl.pixel(static_cast<int>(s.x), static_cast<int>(s.y));
    }
    static bool supportColoured(const QColor& c) { return c.red() > c.green() + 40 && c.red() > c.blue() + 60; }

    graphtest::GlContext gl{400, 300};
    SceneManagerImpl manager;
};

TEST_F(SupportSceneRender, ProjectionRaftsAreClosedSlabsAroundTheFootprint)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Vector3, Vector3>> boxes;
        int shells;
        float holeArea;  // mm², the hole left inside the grown outline
    };
    const float offset = 2.0f;
    const std::vector<Case> cases = {
        {"L-shape", {{{0, 0, 0}, {30, 8, 5}}, {{0, 0, 0}, {8, 24, 5}}}, 1, 0.0f},
        {"plate with a wide through-hole",
         {{{0, 0, 0}, {30, 8, 3}}, {{0, 22, 0}, {30, 30, 3}}, {{0, 8, 0}, {8, 22, 3}}, {{22, 8, 0}, {30, 22, 3}}},
         1,
         (14 - 2 * offset) * (14 - 2 * offset)},
        {"two far blocks", {{{0, 0, 0}, {10, 10, 4}}, {{40, 0, 0}, {50, 10, 4}}}, 2, 0.0f},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = modelOf(c.boxes);
        model->translate(Vector3(-5, 3, 0), true);
        const bvmesh::AABB footprint = model->aabb();
        SupportRaft raft;
        raft.makeRaft(RaftProjection, model, offset, 0.5f);
        ASSERT_TRUE(raft.mesh());
        ASSERT_FALSE(raft.mesh()->indices().empty());
        const bvmesh::AABB b = raft.aabb();
        EXPECT_NEAR(b.min.x, footprint.min.x - offset, 0.15f);
        EXPECT_NEAR(b.max.x, footprint.max.x + offset, 0.15f);
        EXPECT_NEAR(b.min.y, footprint.min.y - offset, 0.15f);
        EXPECT_NEAR(b.max.y, footprint.max.y + offset, 0.15f);
        EXPECT_NEAR(b.min.z, 0.0f, 1e-5f);
        EXPECT_NEAR(b.max.z, 0.5f, 1e-5f);

        const QString path = dir.filePath(QString("raft-%1.stl").arg(c.shells * 10 + int(c.holeArea)));
        ASSERT_TRUE(writeStl(path, *raft.mesh(), raft.transformMatrix()));
        const MeshReport r = admesh(path);
        EXPECT_EQ(r.parts, c.shells);
        EXPECT_EQ(r.backwards, 0);
        EXPECT_EQ(r.reversed, 0);
        EXPECT_EQ(r.disconnected, 0);
        EXPECT_GT(r.volume, 0.0);
        // A hole wider than twice the offset stays open: a ray through its
        // middle misses the slab.
        PickInfo info;
        const Vector3 centre = footprint.getCenter();
        const bool hitsMiddle = raft.pointPick(info, bvmesh::Ray(Vector3(centre.x, centre.y, 5), Vector3(0, 0, -1)));
        if (c.holeArea > 0.0f)
            EXPECT_FALSE(hitsMiddle);
        if (c.shells == 2)
            EXPECT_FALSE(hitsMiddle);  // the gap between the two blocks
    }
    // A negative offset grows nothing: the slab keeps to the footprint.
    auto block = modelOf({{{0, 0, 0}, {10, 10, 4}}});
    SupportRaft tight;
    tight.makeRaft(RaftProjection, block, -3.0f, 0.5f);
    ASSERT_TRUE(tight.mesh());
    EXPECT_NEAR(tight.aabb().max.x - tight.aabb().min.x, 10.0f, 0.15f);
}

TEST_F(SupportSceneRender, SupportsRaftAndFreePostInTheSupportColour)
{
    auto model = graphtest::cubeModel(10.0f);
    model->translate(Vector3(0, 0, 6), true);  // raised over its supports
    Scene::instance()->addModel(model);

    auto raft = std::make_shared<SupportRaft>();
    raft->makeRaft(RaftRectangle, model, 4.0f, 0.5f);
    model->setSupportRaft(raft);
    std::vector<Vector3> feet{{-3, -3, 0}, {3, -3, 0}, {-3, 3, 0}, {3, 3, 0}};
    for (const auto& foot : feet) {
        graph::support::SupportData data;
        data.topTip = true;
        data.bottomPiece = true;
        data.path = {foot + Vector3(0, 0, 6), foot + Vector3(0, 0, 4), foot + Vector3(0, 0, 0.4f), foot};
        data.contact = data.path.front();
        auto s = std::make_shared<Support>();
        s->setType(2);
        s->setParam(graph::support::SupportStructureParam());
        s->setData(data, raft->height());
        ASSERT_FALSE(s->supportParts().empty());
        s->setParentModel(model, false);
        model->addSupport(s);
    }
    // The free-standing post: held by the data cache only, no batch.
    graph::support::SupportData loose;
    loose.bottomPiece = true;
    loose.path = {{15, 0, 8}, {15, 0, 0}};
    auto post = std::make_shared<Support>();
    post->setType(2);
    post->setParam(graph::support::SupportStructureParam());
    post->setData(loose, 0.0f);
    ASSERT_FALSE(post->supportParts().empty());
    Singleton<DataCache>::instance()->addUnattachedSupport(post);
    EXPECT_EQ(post->supportBatch(), nullptr);

    manager.setViewMode(HomeView);
    // Supports that just arrived wait (briefly) until their batch is built.
    for (int frame = 0; frame == 0 || (manager.awaitsSupportForms() && frame < 200); ++frame) {
        if (frame > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager.render();
    }
    EXPECT_FALSE(manager.awaitsSupportForms());
    gl.image().save("/tmp/scene_support_home.png");
    for (const auto& foot : feet)
        if (foot.y < 0)  // the front posts; the model hides the others from this view
            EXPECT_TRUE(supportColoured(at(foot + Vector3(0, 0, 2)))) << at(foot + Vector3(0, 0, 2)).name().toStdString();
    EXPECT_TRUE(supportColoured(at(Vector3(15, 0, 4)))) << at(Vector3(15, 0, 4)).name().toStdString();
    // The raft's margin beyond the model, seen from above.
    manager.setViewMode(TopView);
    manager.render();
    gl.image().save("/tmp/scene_support_top.png");
    EXPECT_TRUE(supportColoured(at(Vector3(-7, 0, 0.5f)))) << at(Vector3(-7, 0, 0.5f)).name().toStdString();
    EXPECT_TRUE(supportColoured(at(Vector3(15, 0, 8)))) << at(Vector3(15, 0, 8)).name().toStdString();
}

TEST_F(SupportSceneRender, APickedFreePostTakesThePickedColour)
{
    // Unit part meshes of this test's context: earlier tests drew theirs in
    // contexts of their own.
    ::support::SupportGenerator().clearup();
    graph::support::SupportData loose;
    loose.bottomPiece = true;
    loose.path = {{0, 0, 8}, {0, 0, 0}};
    auto post = std::make_shared<Support>();
    post->setType(2);
    post->setParam(graph::support::SupportStructureParam());
    post->setData(loose, 0.0f);
    Singleton<DataCache>::instance()->addUnattachedSupport(post);
    manager.setRenderMode(SupportMode, true);
    manager.setViewMode(TopView);
    const ColorManager* colours = ColorManager::instance();
    // The share of green in the lit colour tells the support colour (orange)
    // from the picked one (red).
    auto greenShare = [](const QColor& c) { return c.greenF() / std::max(c.redF(), 1e-3); };
    const double between = (colours->m_supportColor.g / colours->m_supportColor.r +
                            colours->m_pickedSupportColor.g / colours->m_pickedSupportColor.r) / 2;
    const Vector3 top(0, 0, 8);
    manager.render();
    EXPECT_GT(greenShare(at(top)), between) << at(top).name().toStdString();
    Singleton<PickContainer>::instance()->addSupport(post);
    ASSERT_TRUE(post->isPicked());
    manager.render();
    EXPECT_LT(greenShare(at(top)), between) << at(top).name().toStdString();
    gl.image().save("/tmp/scene_support_free_post_picked.png");
    Singleton<PickContainer>::instance()->clearSupport();
    manager.setRenderMode(ModelMode, true);
}

// A plain post from `top` straight down to the floor.
std::shared_ptr<Support> postAt(const Vector3& top)
{
    graph::support::SupportData data;
    data.topTip = true;
    data.bottomPiece = true;
    data.path = {top, top - Vector3(0, 0, 2), Vector3(top.x, top.y, 0.4f), Vector3(top.x, top.y, 0)};
    data.contact = top;
    auto s = std::make_shared<Support>();
    s->setType(2);
    s->setParam(graph::support::SupportStructureParam());
    s->setData(data, 0.0f);
    return s;
}

int solidBatches(const Model& model)
{
    int current = 0;
    for (const auto& batch : model.supportBatchRender().batches())
        current += batch->isSolidCurrent();
    return current;
}

void waitUntilSettled() { std::this_thread::sleep_for(std::chrono::milliseconds(SupportBatch::kSettleMs + 30)); }

// Draws frames until `done` holds (solid forms are built on pool threads);
// false when it did not within 10 s.
bool renderUntil(SceneManagerImpl& manager, const std::function<bool()>& done)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        manager.render();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A model's supports draw part by part while they change and from their
// batches once settled; both give one picture, which follows every change
// and is cut at the clip heights like the model.
TEST_F(SupportSceneRender, BatchedSupportsMatchTheirPartsAndFollowChanges)
{
    auto model = graphtest::cubeModel(10.0f);
    model->translate(Vector3(0, 0, 6), true);
    Scene::instance()->addModel(model);
    std::vector<std::shared_ptr<Support>> posts;
    for (const Vector3& foot : {Vector3(-3, -3, 0), Vector3(3, -3, 0), Vector3(-3, 3, 0), Vector3(3, 3, 0)}) {
        posts.push_back(postAt(foot + Vector3(0, 0, 6)));
        posts.back()->setParentModel(model, false);
        model->addSupport(posts.back());
    }
    ASSERT_EQ(model->supportBatchRender().batches().size(), 1u);
    EXPECT_EQ(posts[0]->supportBatch(), model->supportBatchRender().batches()[0]);
    manager.setViewMode(FrontView);

    // A new batch is built at once; a changed one waits until its supports
    // settle and is drawn part by part meanwhile.
    EXPECT_TRUE(renderUntil(manager, [&] { return solidBatches(*model) == 1; }));
    const QImage batched = gl.image();
    posts[0]->translate(Vector3(1, 0, 0));
    posts[0]->translate(Vector3(-1, 0, 0));
    manager.render();
    EXPECT_EQ(solidBatches(*model), 0);
    const QImage parts = gl.image();
    waitUntilSettled();
    EXPECT_TRUE(renderUntil(manager, [&] { return solidBatches(*model) == 1; }));
    int differing = 0;
    for (int y = 0; y < parts.height(); ++y)
        for (int x = 0; x < parts.width(); ++x)
            differing += parts.pixel(x, y) != batched.pixel(x, y);
    EXPECT_LE(differing, 40);
    EXPECT_TRUE(supportColoured(at(Vector3(-3, -3, 3))));

    // A moving view draws the parts' simplified meshes: fewer faces, the
    // posts where they stand. That form is built alongside the other.
    const auto& batch = *model->supportBatchRender().batches()[0];
    RenderMesh::setViewMoving(true);
    EXPECT_TRUE(renderUntil(manager, [&] { return batch.movingFaces() > 0; }));
    RenderMesh::setViewMoving(false);
    EXPECT_LT(batch.movingFaces(), batch.standingFaces());
    for (const Vector3& p : {Vector3(-3, -3, 3), Vector3(3, -3, 1), Vector3(3, -3, 5.5f)})
        EXPECT_TRUE(supportColoured(at(p))) << p.x << ' ' << p.z;

    // Moving a post shows at once and again after its batch is rebuilt;
    // until then a moving view draws the simplified parts one by one.
    posts[0]->translate(Vector3(-3, 0, 0));
    const unsigned standingParts = graphtest::primitivesOf([&] { manager.render(); });
    RenderMesh::setViewMoving(true);
    const unsigned movingParts = graphtest::primitivesOf([&] { manager.render(); });
    RenderMesh::setViewMoving(false);
    EXPECT_EQ(solidBatches(*model), 0);
    EXPECT_LT(movingParts, standingParts);
    EXPECT_TRUE(supportColoured(at(Vector3(-6, -3, 3))));
    waitUntilSettled();
    EXPECT_TRUE(renderUntil(manager, [&] { return solidBatches(*model) == 1; }));
    EXPECT_TRUE(supportColoured(at(Vector3(-6, -3, 3))));
    // A change while the form is being built: the form of the old supports
    // is not taken.
    posts[0]->translate(Vector3(3, 0, 0));
    waitUntilSettled();
    manager.render();  // starts building the form with the post back in place
    posts[0]->translate(Vector3(-3, 0, 0));
    waitUntilSettled();
    EXPECT_TRUE(renderUntil(manager, [&] { return solidBatches(*model) == 1; }));
    EXPECT_TRUE(supportColoured(at(Vector3(-6, -3, 3))));
    // A changed state (hover, pick) recolours without a rebuild.
    posts[1]->setStatus(RenderStatus::Picked);
    EXPECT_EQ(solidBatches(*model), 1);

    // Supports above the upper clip height are cut like the model.
    Scene::instance()->setUpperClipPlane(2.0f);
    manager.render();
    EXPECT_TRUE(supportColoured(at(Vector3(3, -3, 1))));
    EXPECT_FALSE(supportColoured(at(Vector3(3, -3, 4)))) << at(Vector3(3, -3, 4)).name().toStdString();
    Scene::instance()->setUpperClipPlane(FLOAT_MAX);

    // A removed post leaves its batch and the picture.
    model->removeSupport(posts[0]);
    EXPECT_EQ(posts[0]->supportBatch(), nullptr);
    waitUntilSettled();
    manager.render();
    EXPECT_FALSE(supportColoured(at(Vector3(-6, -3, 3))));

    // Thumbnails show the supports, drawn from the batches in the model
    // colour: small ones from the simplified forms, large ones in full.
    for (int side : {128, 320}) {
        QImage bare, supported;
        ASSERT_TRUE(manager.getModelImage(bare, side, side, false, 0.1f, false, false));
        ASSERT_TRUE(manager.getModelImage(supported, side, side, true, 0.1f, false, false));
        supported.save(QString("/tmp/thumb_supported_%1.png").arg(side));
        int differing = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                differing += supported.pixel(x, y) != bare.pixel(x, y);
        EXPECT_GT(differing, side * side / 400) << side;
    }

    model->clearSupport();
    EXPECT_EQ(posts[1]->supportBatch(), nullptr);
    EXPECT_FALSE(model->supportBatchRender().isValid());
}

// Holds every pool thread until it goes, so that forms built on the pool
// stay unbuilt meanwhile.
class PoolHeld {
public:
    PoolHeld()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        m_started.acquire(m_threads);
    }
    ~PoolHeld()
    {
        m_gate.release(m_threads);
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    int m_threads = 0;
    QSemaphore m_started, m_gate;
};

// Supports that just arrived are left out of the view until their batch's
// form is built, for at most a short wait, instead of stalling that frame
// with a draw per part; the view is told to draw again. Pictures never
// leave them out.
TEST_F(SupportSceneRender, ArrivingSupportsWaitBrieflyForTheirForm)
{
    auto model = graphtest::cubeModel(10.0f);
    model->translate(Vector3(0, 0, 6), true);
    Scene::instance()->addModel(model);
    manager.setViewMode(FrontView);
    QImage bare;
    ASSERT_TRUE(manager.getModelImage(bare, 128, 128, true, 0.1f, false, false));
    gl.rebind();
    const auto addPosts = [](const std::shared_ptr<Model>& to, const std::vector<Vector3>& tops) {
        for (const Vector3& top : tops) {
            auto post = postAt(top);
            post->setParentModel(to, false);
            to->addSupport(post);
        }
    };
    {
        PoolHeld held;
        addPosts(model, {Vector3(-3, -3, 6), Vector3(3, -3, 6)});
        manager.render();
        EXPECT_TRUE(manager.awaitsSupportForms());
        EXPECT_FALSE(supportColoured(at(Vector3(-3, -3, 3))));
        QImage supported;
        ASSERT_TRUE(manager.getModelImage(supported, 128, 128, true, 0.1f, false, false));
        EXPECT_NE(supported, bare);
        gl.rebind();
    }
    EXPECT_TRUE(renderUntil(manager, [&] { return solidBatches(*model) == 1; }));
    EXPECT_FALSE(manager.awaitsSupportForms());
    EXPECT_TRUE(supportColoured(at(Vector3(-3, -3, 3))));

    // A form that takes longer than the wait: the parts are drawn.
    auto other = graphtest::cubeModel(4.0f);
    other->translate(Vector3(14, 0, 8), true);
    Scene::instance()->addModel(other);
    PoolHeld held;
    addPosts(other, {Vector3(14, -1, 8)});
    manager.render();
    EXPECT_TRUE(manager.awaitsSupportForms());
    std::this_thread::sleep_for(std::chrono::milliseconds(SupportBatch::kArrivalWaitMs + 30));
    manager.render();
    EXPECT_FALSE(manager.awaitsSupportForms());
    EXPECT_TRUE(supportColoured(at(Vector3(14, -1, 3))));
    EXPECT_TRUE(supportColoured(at(Vector3(-3, -3, 3))));
}

// After many supports change at once their batches are rebuilt over several
// frames, each frame within its budget, and drawn part by part meanwhile.
TEST_F(SupportSceneRender, ManyChangedBatchesAreRebuiltOverSeveralFrames)
{
    auto model = graphtest::cubeModel(10.0f);
    model->translate(Vector3(0, 0, 6), true);
    Scene::instance()->addModel(model);
    const int facets = SupportBatch::supportFacetCount(*postAt(Vector3(0, 0, 6)));
    ASSERT_GT(facets, 0);
    const int count = static_cast<int>(3 * SupportBatchRender::kRebuildFaces / facets) + 1;
    for (int i = 0; i < count; ++i) {
        auto s = postAt(Vector3(-4.5f + 9.0f * float(i % 10) / 9.0f, -4.5f + 0.5f * float(i / 10), 6));
        s->setParentModel(model, false);
        model->addSupport(s);
    }
    const size_t batches = model->supportBatchRender().batches().size();
    ASSERT_GE(batches, 3u);
    waitUntilSettled();
    // Every frame takes on at most the budget of built forms, whatever the
    // pool threads have ready.
    int frames = 0, before = 0;
    EXPECT_TRUE(renderUntil(manager, [&] {
        const int built = solidBatches(*model) - before;
        EXPECT_LE(size_t(std::max(built - 1, 0)) * SupportBatch::kMaxFacets, SupportBatchRender::kRebuildFaces);
        frames += built > 0;
        before += built;
        return before == static_cast<int>(batches);
    }));
    EXPECT_GE(frames, 2);
    EXPECT_TRUE(supportColoured(at(Vector3(-4.5f, -4.5f, 3))));
}

}  // namespace
