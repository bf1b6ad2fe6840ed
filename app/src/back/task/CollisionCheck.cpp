/*
 * needCheck gathers one record per model from the scene, stores the list under the lock and wakes
 * the loop in run, which copies it, has the scene test it and emits checkEnded. The queued
 * connection carries that result back to the thread the object lives in, where onCheckEnded stores
 * the flags. The scene pointer is atomic because both threads read it.
 */
#include "CollisionCheck.h"

#include "Singleton.h"

#include <climits>

namespace {
std::atomic<CollisionScene*> g_scene{nullptr};
}

CollisionCheck::CollisionCheck()
{
    qRegisterMetaType<CollisionResult>("CollisionResult");
    connect(this, &CollisionCheck::checkEnded, this, &CollisionCheck::onCheckEnded, Qt::QueuedConnection);
    start(QThread::InheritPriority);
}

CollisionCheck::~CollisionCheck()
{
    // A QThread must not be destroyed while it runs, so this waits without limit.
    exit(-1);
}

CollisionCheck* CollisionCheck::instance()
{
    return Singleton<CollisionCheck>::instance();
}

void CollisionCheck::setScene(CollisionScene* s)
{
    g_scene = s;
}

CollisionScene* CollisionCheck::scene()
{
    return g_scene.load();
}

void CollisionCheck::needCheck()
{
    CollisionScene* s = scene();
    if (!s)
        return;
    std::vector<graph::CollisionInfo> infos;
    s->collisionModelInfos(infos);
    if (infos.empty())
        return;
    if (infos.size() == 1) {
        // A single model collides with nothing; no pass needed. The flags
        // reach the scene only on the GUI thread: a request from another
        // thread (a task merging labels) goes through the queued signal.
        CollisionResult single{{infos.front().model, false}};
        if (QThread::currentThread() == thread())
            s->setModelCollision(single);
        else
            emit checkEnded(single);
        return;
    }
    QMutexLocker guard(&m_lock);
    m_pending = std::move(infos);
    m_wake.set(true);
}

bool CollisionCheck::exit(int ms)
{
    m_exit = true;
    m_wake.set(true);
    return wait(ms < 0 ? ULONG_MAX : static_cast<unsigned long>(ms));
}

void CollisionCheck::onCheckEnded(CollisionResult result)
{
    if (CollisionScene* s = scene())
        s->setModelCollision(result);
}

void CollisionCheck::run()
{
    while (!m_exit) {
        m_wake.waitTrue(ULONG_MAX);
        // The reset comes before the list is read: a request arriving afterwards sets the event
        // again and gets its own pass, whereas the reverse order could lose it.
        m_wake.set(false);
        if (m_exit)
            break;
        std::vector<graph::CollisionInfo> infos;
        {
            QMutexLocker guard(&m_lock);
            infos = m_pending;
        }
        CollisionScene* s = scene();
        if (!s || infos.empty())
            continue;
        s->collisionCheck(infos);
        CollisionResult result;
        // The keys share ownership, so the models outlive the queued delivery.
        for (const graph::CollisionInfo& info : infos)
            result[info.model] = info.isCollide;
        emit checkEnded(result);
    }
}
