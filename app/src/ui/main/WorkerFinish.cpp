/*
 * Gives the process-wide worker threads one last bounded wait each and counts those left.
 */
#include "WorkerFinish.h"

#include "CollisionCheck.h"
#include "ComMgr.h"
#include "ProfileUpdateMgr.h"
#include "TaskMgr.h"

#include <cstdio>

int finishWorkers(int ms)
{
    int running = 0;
    QThread* threads[] = {TaskMgr::instance(), CollisionCheck::instance(), ComMgr::instance(),
                          ProfileUpdateMgr::instance()};
    for (QThread* t : threads) {
        // The waits follow one another, so four busy threads at 100 ms take about 400 ms.
        if (t->isRunning() && !t->wait(unsigned(ms))) {
            std::printf("worker %s still running at exit\n", t->metaObject()->className());
            ++running;
        }
    }
    return running;
}
