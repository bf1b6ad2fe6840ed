// The collision thread against a stand-in scene: the single-model shortcut,
// coalescing of requests during a pass, and ending the thread.

#include "CollisionCheck.h"
#include "support/TaskTestEnv.h"

#include <QMutex>
#include <QThread>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// These tests need a model's identity alone, so an int stands behind the pointer: the aliasing
// constructor shares ownership of the int while get() returns its address as a Model*. No member
// of such a model may be touched.
std::shared_ptr<graph::Model> model(int id)
{
    auto owner = std::make_shared<int>(id);
    return std::shared_ptr<graph::Model>(owner, reinterpret_cast<graph::Model*>(owner.get()));
}

int idOf(const std::shared_ptr<graph::Model>& m)
{
    // Undoes the cast made in model(), so model(3) gives 3; a pointer from elsewhere must not be
    // passed.
    return *reinterpret_cast<int*>(m.get());
}

// Models collide when their ids are odd; a pass may be held open.
class FakeScene : public CollisionScene {
public:
    void collisionModelInfos(std::vector<graph::CollisionInfo>& infos) override
    {
        QMutexLocker guard(&lock);
        for (const std::shared_ptr<graph::Model>& m : models) {
            graph::CollisionInfo info;
            info.model = m;
            infos.push_back(info);
        }
    }
    void collisionCheck(std::vector<graph::CollisionInfo>& infos) override
    {
        {
            // The lock ends with this block, before the pass may wait below; held longer, it would
            // keep a test from changing the models during a held pass.
            QMutexLocker guard(&lock);
            QStringList ids;
            for (const auto& info : infos)
                ids << QString::number(idOf(info.model));
            passes << ids.join(',');
        }
        // Released once per pass: a test acquires it to wait for a pass, or lets tryAcquire time
        // out to show that none began.
        passStarted.release();
        if (holdPass)
            releasePass.acquire();
        for (auto& info : infos)
            info.isCollide = idOf(info.model) % 2 == 1;
    }
    void setModelCollision(const CollisionResult& result) override
    {
        QString text;
        for (const auto& r : result)
            text += QStringLiteral("%1=%2 ").arg(idOf(r.first)).arg(r.second);
        applied << text.trimmed();
        appliedOn = QThread::currentThread();
    }

    QMutex lock;
    std::vector<std::shared_ptr<graph::Model>> models;
    QStringList passes;
    QStringList applied;
    QThread* appliedOn = nullptr;
    std::atomic<bool> holdPass{false};
    QSemaphore passStarted;
    QSemaphore releasePass;
};

class Collisions : public ::testing::Test {
protected:
    void SetUp() override
    {
        taskTestSetup();
        CollisionCheck::setScene(&scene);
    }
    void TearDown() override
    {
        // The thread has to end while the scene is still set, since a pass in progress calls into
        // it.
        EXPECT_TRUE(check.exit(5000));
        CollisionCheck::setScene(nullptr);
    }
    FakeScene scene;
    CollisionCheck check;
};

TEST_F(Collisions, NoModelOrOneModelNeedsNoPass)
{
    check.needCheck();
    EXPECT_TRUE(scene.applied.isEmpty());
    scene.models = {model(3)};
    check.needCheck();
    // Marked at once, on the calling thread.
    EXPECT_EQ(scene.applied, QStringList{"3=0"});
    // Gives a wrongly started pass 200 ms to show itself.
    EXPECT_FALSE(scene.passStarted.tryAcquire(1, 200));
    EXPECT_TRUE(scene.passes.isEmpty());
}

TEST_F(Collisions, ASingleModelFromAnotherThreadIsMarkedOnTheGuiThread)
{
    scene.models = {model(5)};
    std::unique_ptr<QThread> worker(QThread::create([this] { check.needCheck(); }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    // The worker has finished, yet nothing is marked until this thread handles its events, which
    // happens inside waitFor.
    EXPECT_TRUE(scene.applied.isEmpty());
    ASSERT_TRUE(waitFor([this] { return !scene.applied.isEmpty(); }, 5000));
    EXPECT_EQ(scene.applied, QStringList{"5=0"});
    EXPECT_EQ(scene.appliedOn, QThread::currentThread());
}

TEST_F(Collisions, RequestsDuringAPassCoalesceIntoOneMorePass)
{
    scene.models = {model(1), model(2)};
    scene.holdPass = true;
    check.needCheck();
    ASSERT_TRUE(scene.passStarted.tryAcquire(1, 5000));
    // Four requests, last = 3 to 6, arrive while the pass over 1,2 is held. They merge into one
    // pass that sees the final list, 2,6.
    for (int last = 3; last <= 6; ++last) {
        QMutexLocker guard(&scene.lock);
        scene.models = {model(2), model(last)};
        // Unlocked first because needCheck may read the scene on this thread, and locking a QMutex
        // twice on one thread deadlocks.
        guard.unlock();
        check.needCheck();
    }
    // Cleared before the release, or the second pass would wait as well.
    scene.holdPass = false;
    scene.releasePass.release();
    ASSERT_TRUE(scene.passStarted.tryAcquire(1, 5000));
    ASSERT_TRUE(waitFor([&] { return scene.applied.size() == 2; }));
    EXPECT_FALSE(scene.passStarted.tryAcquire(1, 300));
    EXPECT_EQ(scene.passes, (QStringList{"1,2", "2,6"}));
    // Applied on this (the GUI) thread through the queued signal.
    ASSERT_EQ(scene.applied.size(), 2);
    EXPECT_TRUE(scene.applied[1] == "2=0 6=0" || scene.applied[1] == "6=0 2=0") << scene.applied[1].toStdString();
}

TEST(CollisionExit, IdleThreadEndsAndSecondExitReturnsAtOnce)
{
    taskTestSetup();
    CollisionCheck check;
    EXPECT_TRUE(check.exit(1000));
    EXPECT_TRUE(check.exit(100));
}

} // namespace
