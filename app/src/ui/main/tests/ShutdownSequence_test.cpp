// The close sequence: the order and the bounded waits of the worker stops,
// and that the scene is not released under a task that still runs.

#include "ShutdownSequence.h"

#include <gtest/gtest.h>

namespace {
struct Recorder {
    QStringList calls;
    // The returned callable keeps a pointer to this recorder, so the recorder has to outlive the
    // sequence and stay where it is. Each test declares it before the sequence, which is therefore
    // destroyed first.
    std::function<void(int)> stop(const QString& name)
    {
        return [this, name](int ms) { calls << QString("%1(%2)").arg(name).arg(ms); };
    }
};

void addProgramSteps(ShutdownSequence& seq, Recorder& r)
{
    seq.add("printers", 50, r.stop("printers"));
    seq.add("printer", 100, r.stop("printer"));
    seq.add("tasks", 100, r.stop("tasks"));
    seq.add("parameter update", 100, r.stop("update"));
    seq.add("scene", 1000, r.stop("scene"), true);
    seq.add("update check", 100, r.stop("check"));
    seq.add("collision", 100, r.stop("collision"));
    seq.add("address probes", 100, r.stop("probes"));
}
}

TEST(Shutdown, StopsEveryWorkerOnceInOrderWithItsWait)
{
    Recorder r;
    ShutdownSequence seq;
    addProgramSteps(seq, r);
    seq.run();
    EXPECT_EQ(r.calls, QStringList({"printers(50)", "printer(100)", "tasks(100)", "update(100)", "scene(1000)",
                                    "check(100)", "collision(100)", "probes(100)"}));
    // A second run has nothing left to do: it reports no steps, and the call count stays at eight.
    EXPECT_TRUE(seq.run().isEmpty());
    EXPECT_EQ(r.calls.size(), 8);
}

TEST(Shutdown, SceneWaitsForARunningSaveBeforeItIsReleased)
{
    Recorder r;
    ShutdownSequence seq;
    addProgramSteps(seq, r);
    // Each wait takes one slice off, so the task counts as running for three waits and as ended
    // after them: 3 × 100 ms gives the 300 expected below.
    int slicesLeft = 3;   // the save ends during the third bounded wait
    int waited = 0;
    seq.taskRunning = [&] { return slicesLeft > 0; };
    seq.waitTask = [&](int ms) {
        EXPECT_LE(ms, 100);
        waited += ms;
        r.calls << "wait";
        --slicesLeft;
    };
    seq.run();
    const int scene = r.calls.indexOf("scene(1000)");
    ASSERT_GE(scene, 0);
    // The waits must sit directly before the scene step and nowhere earlier: update is call 3, the
    // waits are 4 to 6 and the scene is 7.
    EXPECT_EQ(r.calls.mid(scene - 3, 3), QStringList({"wait", "wait", "wait"}));
    EXPECT_EQ(r.calls.indexOf("update(100)"), scene - 4);
    EXPECT_EQ(waited, 300);
}

TEST(Shutdown, SceneIsLeftAloneWhenTheTaskNeverEnds)
{
    Recorder r;
    ShutdownSequence seq;
    addProgramSteps(seq, r);
    // 250 is no multiple of 100, so waits of at most 100 ms must end with a shorter one, as in 100
    // + 100 + 50, to spend the grace exactly. No real time passes, as the wait only adds up.
    seq.taskGraceMs = 250;
    int waited = 0;
    seq.taskRunning = [] { return true; };
    seq.waitTask = [&](int ms) { waited += ms; };
    const QStringList ran = seq.run();
    EXPECT_EQ(waited, 250);
    EXPECT_FALSE(r.calls.contains("scene(1000)"));
    EXPECT_TRUE(ran.contains("skipped: scene"));
    // The workers after the scene still stop.
    EXPECT_EQ(r.calls.last(), "probes(100)");
}
