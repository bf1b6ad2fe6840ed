// Engine driver timings with a stand-in engine program (a shell script):
// stop latency (goal: about one second at most) and the per-job cost of the
// driver (work files, parameter file, start, output conversion).

#include "engine/BVEngine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

QString writeEngine(const QTemporaryDir& dir, const QByteArray& body)
{
    const QString path = dir.filePath("bvslicer-dlp");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    // A file created through QFile has no execute bit, so without this the script could not be
    // started by its path.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

engine::SliceProfile profileFor(const QTemporaryDir& dir, const QString& exe)
{
    engine::SliceProfile p;
    p.enginePath = exe;
    p.tempFolder = dir.filePath("work");
    return p;
}

void BM_StopLatency(benchmark::State& state)
{
    QTemporaryDir dir;
    // The script creates `up` beside itself to show that it is running. `exec` then replaces the
    // shell with `sleep`, so the process that was started is the one that sleeps and no child is
    // left behind it.
    const engine::SliceProfile p = profileFor(dir, writeEngine(dir, "echo started > \"$(dirname \"$0\")/up\"\nexec sleep 30"));
    for (auto _ : state) {
        // A marker left from the previous iteration would end the wait below before the new engine
        // has started.
        QFile::remove(dir.filePath("up"));
        engine::BVEngine eng;
        std::thread job([&] { eng.slice(dir.filePath("job.svgx"), {}, p, nullptr, nullptr); });
        while (!QFile::exists(dir.filePath("up")))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer timer;
        timer.start();
        eng.terminal();
        job.join();
        // Covers `terminal()` and the join, so the time runs until `slice` has returned; starting
        // the engine is left out. 250,000,000 ns is reported as 0.25 s.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_StopLatency)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DriverPerJob(benchmark::State& state)
{
    QTemporaryDir dir;
    // `sed` takes the quoted path after `--svg` from the file passed as first argument: `--svg
    // "/tmp/a.svg"` makes the script write `<svg/>` to /tmp/a.svg.
    const engine::SliceProfile p = profileFor(
        dir, writeEngine(dir, "out=$(sed -n 's/.*--svg \"\\([^\"]*\\)\".*/\\1/p' \"$1\"); printf '<svg/>' > \"$out\""));
    for (auto _ : state) {
        QFile::remove(dir.filePath("job.svgx"));
        engine::BVEngine eng;
        benchmark::DoNotOptimize(eng.slice(dir.filePath("job.svgx"), {}, p, nullptr, nullptr));
    }
}
BENCHMARK(BM_DriverPerJob)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
