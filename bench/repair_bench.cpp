// The automatic mesh repair on a generated torus with every kind of defect
// the repair handles, and on the Stanford bunny scan, driven as the scene
// model drives it (up to three rounds of check and repair, a last check, the
// compacted write-back and a fresh check of the result), against admesh
// repairing the same mesh from a binary STL file in the same run.
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run build/bench/repair_bench.
// Counters: faces, volume (mm^3) and a checksum (digest) of the result, so
// that a faster repair can be seen to give the same mesh; x_admesh, the
// repair's time over admesh's time on the same triangle count (admesh
// skipped: 0); cpu_s, admesh_cpu_s and x_admesh_cpu, the same in processor
// seconds (the repair's threads all counted), which a busy machine disturbs
// less; and peak_MB, the peak resident megabytes while it ran. Sound cones
// and fan-capped cylinders of 125k to 4M faces, and the shared scans as
// published and with their corners moved by rounding errors, are repaired
// the same way. The crowded meshes
// (faces on one edge, random faces on few vertices, a fan whose rim edges
// carry three faces) report each step's seconds and peak resident
// megabytes (<n>_<step>_s, <n>_<step>_MB), the error level and whether
// anything was written. The repair's
// diagnostic lines are sent to /dev/null while it runs, unless the
// environment sets REPAIR_BENCH_VERBOSE.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PeakMemory.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"
#include "bvrepair/RepairModel.h"
#include "support/CrowdedMeshes.h"
#include "support/SoundShapes.h"

using bvmesh::Vector3;

namespace {

constexpr float kMainRadius = 30.0f;
constexpr float kTubeRadius = 10.0f;

// A torus of about `triangles` faces with: holes, a reversed patch, stray
// triangles, duplicated faces, vertices pushed through the far side of the
// tube, and a seam whose vertices are listed twice.
std::shared_ptr<bvmesh::Mesh> brokenTorus(long triangles)
{
    const int tube = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
    const int ring = std::max(4, static_cast<int>(triangles / (2L * tube)));
    auto torus = bvmesh::Simple3DObject::makeTorus(kMainRadius, kTubeRadius, tube, ring);
    std::vector<Vector3> v = torus->vertices();
    std::vector<uint32_t> idx = torus->indices();
    const std::size_t faces = idx.size() / 3;

    // Vertices pushed through the opposite wall of the tube.
    for (int k = 0; k < 4; ++k) {
        Vector3& p = v[(static_cast<std::size_t>(k) * 7919u * 13u + 101u) % v.size()];
        Vector3 centre(p.x, p.y, 0.0f);
        centre = centre * (kMainRadius / centre.length());
        p = centre - (p - centre) * 1.15f;
    }
    // A seam: the faces of one band use copies of their vertices.
    std::vector<uint32_t> copyOf(v.size(), UINT32_MAX);
    for (std::size_t f = faces / 3; f < faces / 3 + static_cast<std::size_t>(2 * tube); ++f) {
        for (int k = 0; k < 3; ++k) {
            uint32_t& c = idx[3 * f + static_cast<std::size_t>(k)];
            if (copyOf[c] == UINT32_MAX) {
                copyOf[c] = static_cast<uint32_t>(v.size());
                v.push_back(v[c]);
            }
            c = copyOf[c];
        }
    }
    // A reversed patch of 2 % of the faces.
    for (std::size_t f = faces / 2; f < faces / 2 + faces / 50; ++f) {
        std::swap(idx[3 * f + 1], idx[3 * f + 2]);
    }
    // Duplicated faces.
    for (std::size_t k = 0; k < 30; ++k) {
        const std::size_t f = (k * 104729u + 17u) % faces;
        idx.insert(idx.end(), {idx[3 * f], idx[3 * f + 2], idx[3 * f + 1]});
    }
    // Stray triangles far from the torus.
    for (int k = 0; k < 30; ++k) {
        const uint32_t base = static_cast<uint32_t>(v.size());
        const Vector3 at(60.0f + float(k), 0.0f, 0.0f);
        v.push_back(at);
        v.push_back(at + Vector3(0.05f, 0.0f, 0.0f));
        v.push_back(at + Vector3(0.0f, 0.05f, 0.0f));
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
    // Holes: pairs of neighbouring faces removed at 20 places.
    std::vector<char> drop(idx.size() / 3, 0);
    for (std::size_t k = 0; k < 20; ++k) {
        const std::size_t f = (k * 7907u * 29u + 3u * faces / 4) % faces;
        drop[f] = 1;
        drop[(f + 1) % faces] = 1;
    }
    std::vector<uint32_t> kept;
    for (std::size_t f = 0; f < drop.size(); ++f) {
        if (!drop[f]) {
            kept.insert(kept.end(), idx.begin() + 3 * f, idx.begin() + 3 * f + 3);
        }
    }
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices() = v;
    mesh->indices() = kept;
    mesh->generateNormal();
    mesh->updateBoundingBox();
    mesh->initFacesFlags();
    return mesh;
}

double signedVolume(const bvmesh::Mesh& mesh)
{
    double volume = 0.0;
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        const Vector3& a = v[idx[f]];
        const Vector3& b = v[idx[f + 1]];
        const Vector3& c = v[idx[f + 2]];
        volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                   double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
    }
    return volume;
}

// A checksum of the vertex bits and the index list (48 bits, exact in a
// double), so that "same result" means the same mesh, not only the same sums.
double digest(const bvmesh::Mesh& mesh)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t word) {
        for (int b = 0; b < 4; ++b) {
            h ^= (word >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (const Vector3& p : mesh.vertices()) {
        for (float c : {p.x, p.y, p.z}) {
            uint32_t bits = 0;
            std::memcpy(&bits, &c, sizeof bits);
            mix(bits);
        }
    }
    for (uint32_t i : mesh.indices()) {
        mix(i);
    }
    return static_cast<double>(h & ((1ull << 48) - 1));
}

// Standard output to /dev/null while alive.
class Quiet {
public:
    Quiet()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet()
    {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

// As the model manager repairs a model (up to three rounds of check and
// repair, the compacted write-back, a fresh check of the result and, when
// that finds defects, one more round on the fresh binding); returns whether
// defects are left. `mesh` is replaced by what the model is left with.
bool repairLikeTheScene(std::shared_ptr<bvmesh::Mesh>& mesh)
{
    const repairtest::ManagedRepair repaired = repairtest::repairLikeTheManager(mesh);
    mesh = repaired.mesh;
    return repaired.error;
}

// Processor seconds (user and system) of this process's threads so far.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Processor seconds of the children waited for so far.
double childrenCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return double(use.ru_utime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec) + double(use.ru_stime.tv_sec) +
           1e-6 * double(use.ru_stime.tv_usec);
}

// Seconds admesh takes to read, repair (all fixes, its default) and write
// the mesh, the least of three runs, and in `cpu` its processor seconds
// (the least of three: on a busy machine they tell the work where the
// elapsed time tells the load); 0 when admesh is not installed.
double admeshSeconds(const bvmesh::Mesh& mesh, double& cpu)
{
    cpu = 0.0;
    if (std::system("command -v admesh > /dev/null 2>&1") != 0) {
        return 0.0;
    }
    char in[] = "/tmp/repairbenchXXXXXX.stl";
    const int fd = mkstemps(in, 4);
    if (fd < 0) {
        return 0.0;
    }
    close(fd);
    const std::string out = std::string(in) + ".out.stl";
    auto copy = std::make_shared<bvmesh::Mesh>(mesh);
    bvmesh::STLParser writer(nullptr);
    if (writer.saveMesh(in, {{copy, bvmesh::Matrix4::identity}}, true, nullptr) != 0) {
        std::remove(in);
        return 0.0;
    }
    const std::string command = "admesh -b '" + out + "' '" + in + "' > /dev/null 2>&1";
    double best = 0.0;
    for (int run = 0; run < 3; ++run) {
        const double cpuBefore = childrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = childrenCpuSeconds() - cpuBefore;
        if (rc != 0) {
            best = 0.0;
            cpu = 0.0;
            break;
        }
        best = run == 0 ? seconds : std::min(best, seconds);
        cpu = run == 0 ? used : std::min(cpu, used);
    }
    std::remove(in);
    std::remove(out.c_str());
    return best;
}

using benchpeak::peakMb;
using benchpeak::resetPeak;

// Repairs `source` as the scene does, once per iteration, and reports the
// counters described at the top.
void repairAndCount(benchmark::State& state, const std::shared_ptr<bvmesh::Mesh>& source)
{
    double admeshCpu = 0.0;
    const double admesh = admeshSeconds(*source, admeshCpu);
    std::shared_ptr<bvmesh::Mesh> result;
    bool errors = true;
    double total = 0.0;
    double cpu = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        result = std::make_shared<bvmesh::Mesh>(*source);
        resetPeak();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        if (std::getenv("REPAIR_BENCH_VERBOSE")) {
            errors = repairLikeTheScene(result);
        } else {
            Quiet quiet;
            errors = repairLikeTheScene(result);
        }
        cpu += processCpuSeconds() - cpuStart;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, peakMb());
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["faces_in"] = static_cast<double>(source->faceCount());
    state.counters["faces"] = static_cast<double>(result->faceCount());
    state.counters["volume"] = signedVolume(*result);
    state.counters["digest"] = digest(*result);
    state.counters["errors_left"] = errors ? 1.0 : 0.0;
    state.counters["admesh_s"] = admesh;
    state.counters["x_admesh"] = admesh > 0.0 ? mean / admesh : 0.0;
    // The same in processor seconds, the repair's threads all counted.
    const double meanCpu = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_s"] = meanCpu;
    state.counters["admesh_cpu_s"] = admeshCpu;
    state.counters["x_admesh_cpu"] = admeshCpu > 0.0 ? meanCpu / admeshCpu : 0.0;
    state.counters["peak_MB"] = peak;
}

void BM_RepairBrokenTorus(benchmark::State& state) { repairAndCount(state, brokenTorus(state.range(0))); }

// A real scan with open holes in its base: the Stanford bunny from the
// shared models folder beside the source tree (or one folder further up),
// or the OBJ or STL file named by REPAIR_BENCH_MESH.
void BM_RepairBunny(benchmark::State& state)
{
    std::vector<std::string> paths;
    if (const char* named = std::getenv("REPAIR_BENCH_MESH")) {
        paths.push_back(named);
    } else {
        std::string tree = __FILE__;
        tree = tree.substr(0, tree.rfind("/bench/"));
        paths = {tree + "/../shared/models/stanford-bunny.obj", tree + "/../../shared/models/stanford-bunny.obj"};
    }
    for (const std::string& path : paths) {
        const auto source = bvmesh::MeshLoader::loadMesh(path, nullptr, nullptr);
        if (source && source->faceCount() > 0) {
            repairAndCount(state, source);
            return;
        }
    }
    state.SkipWithError(("no mesh at " + paths.front() + " (set REPAIR_BENCH_MESH)").c_str());
}

// Meshes whose vertices carry huge numbers of faces, as broken exports and
// point-cloud triangulations give them. REPAIR_BENCH_DIVIDE shrinks them
// (e.g. 100 for a quick look at the old code).
long crowdedSize(long faces)
{
    const char* divide = std::getenv("REPAIR_BENCH_DIVIDE");
    const long by = divide ? std::max(1L, std::atol(divide)) : 1L;
    return std::max(16L, faces / by);
}

// As the scene's repair, with the time and the peak memory of each step
// (bind, each check and repair, the write-back) as counters.
void repairCrowded(benchmark::State& state, const std::shared_ptr<bvmesh::Mesh>& source)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = std::make_shared<bvmesh::Mesh>(*source);
        state.ResumeTiming();
        std::unique_ptr<Quiet> quiet;
        if (!std::getenv("REPAIR_BENCH_VERBOSE")) {
            quiet = std::make_unique<Quiet>();
        }
        bvrepair::RepairModel model;
        int stepNo = 0;
        auto step = [&](const char* name, auto run) {
            resetPeak();
            const auto start = std::chrono::steady_clock::now();
            run();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::string key = std::to_string(stepNo++) + "_" + name;
            state.counters[key + "_s"] = seconds;
            state.counters[key + "_MB"] = peakMb();
        };
        bvmesh::meshCheck_t check;
        bool errors = true;
        step("bind", [&] { model.setMeshPtr(mesh, true); });
        for (int round = 0; round < 3; ++round) {
            step("check", [&] { errors = model.checkModel(check, 0, nullptr, nullptr); });
            if (!errors) {
                break;
            }
            step("repair", [&] { model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr); });
        }
        if (errors) {
            step("check", [&] { errors = model.checkModel(check, 0, nullptr, nullptr); });
        }
        bool written = false;
        step("write", [&] { written = model.updateRepairMeshData(); });
        quiet.reset();
        state.counters["faces_in"] = static_cast<double>(source->faceCount());
        state.counters["faces"] = static_cast<double>(mesh->faceCount());
        state.counters["errors_left"] = errors ? 1.0 : 0.0;
        state.counters["err_level"] = static_cast<double>(check.errLevel);
        state.counters["written"] = written ? 1.0 : 0.0;
    }
}

void BM_RepairFacesOnOneEdge(benchmark::State& state) { repairCrowded(state, repairtest::facesOnOneEdge(crowdedSize(state.range(0)))); }
void BM_RepairRandomOnFewVertices(benchmark::State& state)
{
    repairCrowded(state, repairtest::randomOnFewVertices(crowdedSize(state.range(0)), static_cast<uint32_t>(state.range(1))));
}
void BM_RepairFanWithTripleRim(benchmark::State& state) { repairCrowded(state, repairtest::fanWithTripleRim(std::max(3L, crowdedSize(state.range(0)) / 3))); }

// Sound models the repair must keep as they are: a closed cone and a
// cylinder whose flat sides are fans from one centre, of `faces` faces.
void BM_RepairSoundCone(benchmark::State& state)
{
    repairAndCount(state, repairtest::makeFanCone(static_cast<int>(state.range(0) / 2)));
}
void BM_RepairSoundCylinder(benchmark::State& state)
{
    repairAndCount(state, repairtest::makeFanCylinder(static_cast<int>(state.range(0) / 4)));
}

// The shared scans and the machined part: as published (variant 0), with
// half of the face corners moved by 1e-7 of the diagonal (1), and with 5 %
// of them moved (2), each face with its own corners as an STL file has them.
void BM_RepairScan(benchmark::State& state)
{
    static const char* const scans[] = {"spot.obj",       "stanford-bunny.obj", "beast.obj",
                                        "ogre.obj",       "beetle-alt.obj",     "adis16480.stl"};
    const char* name = scans[state.range(0)];
    const auto scan = repairtest::loadScan(name);
    if (!scan || scan->faceCount() == 0) {
        state.SkipWithError("the shared models are not beside the source tree");
        return;
    }
    state.SetLabel(std::string(name) + (state.range(1) == 0 ? "" : state.range(1) == 1 ? " half moved" : " 5% moved"));
    if (state.range(1) == 0) {
        repairAndCount(state, scan);
    } else {
        repairAndCount(state, repairtest::jitteredSoup(*scan, state.range(1) == 1 ? 0.5 : 0.05, 1e-7, 7u));
    }
}

// The same scans step by step (see repairCrowded).
void BM_RepairScanSteps(benchmark::State& state)
{
    static const char* const scans[] = {"stanford-bunny.obj", "ogre.obj", "beetle-alt.obj", "beast.obj"};
    const auto scan = repairtest::loadScan(scans[state.range(0)]);
    if (!scan || scan->faceCount() == 0) {
        state.SkipWithError("the shared models are not beside the source tree");
        return;
    }
    state.SetLabel(scans[state.range(0)]);
    repairCrowded(state, scan);
}

}  // namespace

BENCHMARK(BM_RepairScanSteps)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairSoundCone)->RangeMultiplier(4)->Range(125000, 2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairSoundCylinder)->RangeMultiplier(4)->Range(125000, 2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairScan)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairFacesOnOneEdge)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairRandomOnFewVertices)->Args({2000000, 1000})->Args({1000000, 10})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairFanWithTripleRim)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairBrokenTorus)->Arg(200000)->Arg(800000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepairBunny)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
