#pragma once

#include "WaitEvent.h"

#include "graph/PublicFunc.h"

#include <QMetaType>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

// Collision flag of each model, ordered by the model's address.
using CollisionResult = std::map<std::shared_ptr<graph::Model>, bool>;
Q_DECLARE_METATYPE(CollisionResult)

// What the collision thread needs of the scene façade: one record per model,
// the test itself on a snapshot, and storing the flags in the scene (GUI
// thread). The façade installs itself with CollisionCheck::setScene.
class CollisionScene {
public:
    virtual ~CollisionScene() = default;
    virtual void collisionModelInfos(std::vector<graph::CollisionInfo>& infos) = 0;
    virtual void collisionCheck(std::vector<graph::CollisionInfo>& infos) = 0;
    virtual void setModelCollision(const CollisionResult& result) = 0;
};

// Tests in the background whether the models on the platform collide, so
// dragging and editing stay smooth. Requests coalesce: while a pass runs,
// further requests only replace the pending list, and the next pass tests
// the newest list once.
class CollisionCheck : public QThread {
    Q_OBJECT
public:
    CollisionCheck();
    ~CollisionCheck() override;

    static CollisionCheck* instance();

    // The scene the checks run on; not owned. Set before the first request.
    static void setScene(CollisionScene* scene);

    // After an edit that moves, adds, removes or reshapes models.
    void needCheck();
    // Ends the thread; waits at most ms milliseconds and says whether it ended.
    bool exit(int ms);

signals:
    void checkEnded(CollisionResult result);

public slots:
    void onCheckEnded(CollisionResult result);

protected:
    void run() override;

private:
    static CollisionScene* scene();

    std::atomic<bool> m_exit{false};
    std::vector<graph::CollisionInfo> m_pending;
    QMutex m_lock;
    WaitEvent m_wake{false};
};
