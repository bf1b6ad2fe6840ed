// The repair's cost where faces crowd: a closed cone (every side face on the
// apex, every base face on the base centre), a closed cylinder whose caps are
// fans, the pages of a book (every face on one edge) and a machined part of
// long thin faces, from 125k to 4M faces, each repaired as the model manager
// repairs it. Goal: the time grows no faster than n^1.2 from 125k to 4M, and
// the peak memory stays below 1.4 kB a face.
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run build/bench/repair_crowd_bench
// (above 1M faces under a memory cap). Counters: faces in and out, whether
// errors are left and the model was kept as it was, and peak_MB, the peak
// resident megabytes while the repair ran. The repair's diagnostic lines go
// to /dev/null while it runs.
//
// BM_IntersectSearch/<scan> times the intersection search of one check on
// each shared scan (the table, then the pair search, on the threads the
// repair gives it), after a first check that found the shells: table_cpu_s,
// pairs_cpu_s and search_cpu_s in processor seconds, search_s on the clock
// (each the least of ten rounds), and the pairs found.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "ModelRepairImpl.h"
#include "PeakMemory.h"
#include "bvmesh/Mesh.h"
#include "support/CrowdedMeshes.h"
#include "support/SoundShapes.h"

namespace {

// Standard output sent to /dev/null while alive.
class Quiet {
public:
    Quiet()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~Quiet()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int m_saved = -1;
};

// 0 cone, 1 fan-capped cylinder, 2 pages of a book, 3 machined part of long
// thin faces; about `faces` faces each.
repairtest::MeshPtr make(int kind, long faces)
{
    switch (kind) {
    case 0: return repairtest::makeFanCone(static_cast<int>(faces / 2));
    case 1: return repairtest::makeFanCylinder(static_cast<int>(faces / 4));
    case 2: return repairtest::facesOnOneEdge(faces);
    default: return repairtest::makeSlottedPart(static_cast<int>(std::max(1L, faces / 60)));
    }
}

void BM_RepairCrowded(benchmark::State& state)
{
    const auto source = make(static_cast<int>(state.range(0)), state.range(1));
    repairtest::ManagedRepair repaired;
    double peak = 0.0;
    for (auto _ : state) {
        benchpeak::resetPeak();
        Quiet quiet;
        repaired = repairtest::repairLikeTheManager(source);
        peak = std::max(peak, benchpeak::peakMb());
    }
    state.counters["faces_in"] = static_cast<double>(source->faceCount());
    state.counters["faces"] = repaired.mesh ? static_cast<double>(repaired.mesh->faceCount()) : 0.0;
    state.counters["errors_left"] = repaired.error ? 1.0 : 0.0;
    state.counters["kept"] = repaired.kept ? 1.0 : 0.0;
    state.counters["peak_MB"] = peak;
    state.counters["B_per_face"] = peak * 1048576.0 / std::max<double>(1.0, static_cast<double>(source->faceCount()));
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double clockSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_IntersectSearch(benchmark::State& state)
{
    static const char* const scans[] = {"spot.obj",       "stanford-bunny.obj", "beast.obj",
                                        "ogre.obj",       "beetle-alt.obj",     "adis16480.stl"};
    const char* name = scans[state.range(0)];
    repairtest::MeshPtr source;
    {
        Quiet quiet;
        source = repairtest::loadScan(name);
    }
    if (!source || source->faceCount() == 0) {
        state.SkipWithError("the shared models are not beside the source tree");
        return;
    }
    bvrepair::ModelRepairImpl impl;
    {
        Quiet quiet;
        impl.setMeshPtr(std::make_shared<bvmesh::Mesh>(*source), true);
        bvmesh::meshCheck_t check;
        impl.checkModel(check, 0, nullptr, nullptr);
    }
    // The least of the rounds: other work on the machine only adds.
    constexpr int kRounds = 10;
    double table = INFINITY, pairs = INFINITY, wall = INFINITY;
    std::size_t found = 0;
    for (auto _ : state) {
        Quiet quiet;
        for (int round = 0; round < kRounds; ++round) {
            impl.m_searchedFaces.clear();  // a whole search every time
            bvrepair::ModelRepairImpl::IntersectSearch search;
            impl.markLiveFaces(search);
            const double c0 = processSeconds(), w0 = clockSeconds();
            impl.buildIntersectTable(search);
            const double c1 = processSeconds();
            impl.markIntersectQueries(search);
            const double c2 = processSeconds();
            impl.findIntersectPairs(search);
            const double c3 = processSeconds(), w3 = clockSeconds();
            table = std::min(table, c1 - c0);
            pairs = std::min(pairs, c3 - c2);
            wall = std::min(wall, w3 - w0);
            found = 0;
            for (const auto& run : search.pairs) {
                found += run.size();
            }
        }
    }
    state.counters["faces"] = static_cast<double>(source->faceCount());
    state.counters["table_cpu_s"] = table;
    state.counters["pairs_cpu_s"] = pairs;
    state.counters["search_cpu_s"] = table + pairs;
    state.counters["search_s"] = wall;
    state.counters["pairs"] = static_cast<double>(found);
    state.SetLabel(name);
}

}  // namespace

BENCHMARK(BM_IntersectSearch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_RepairCrowded)
    ->ArgsProduct({{0, 1, 2, 3}, {125000, 500000, 1000000, 2000000, 4000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
