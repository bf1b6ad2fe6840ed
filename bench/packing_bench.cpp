// Automatic placement and the voxel collision test, measured the way their
// callers use them:
// - the collision test of two 100 mm spheres at 0.2 mm interpenetrating by
//   10 mm, and the scene's whole collision check of a full 192 x 120 x 200 mm
//   plate of 20 parts at 0.2 mm, each both ways: "after" is the library's test
//   (the overlap region stored window by window), "before" one container of
//   the whole union box as the test used to build it. Both give the same
//   answers (same_answers = 1), which the benchmark checks;
// - packing 200 items on a platform.
//
// Memory: every measured case also runs once in a child process of its own,
// so that its peak resident memory (peak_rss_MB, from getrusage) is its own
// and not the highest of the benchmarks before it. base_rss_MB is what the
// child started with; items_MB the resident memory once the parts are
// voxelized, before the test runs.
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run bench/packing_bench.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bvmesh/Mesh.h"
#include "packing3D/Container.h"
#include "packing3D/PackItem.h"
#include "packing3D/Packing.h"
#include "packing3D/Voxelizer.h"
#include "packing3D/voxelCollideCheck.h"
#include "support/PackFixtures.h"

namespace {

using packing3D::Container;
using packing3D::i32Vec3_t;
using packing3D::PackItem;
using ItemPtr = std::shared_ptr<PackItem>;
using MeshPtr = std::shared_ptr<bvmesh::Mesh>;

constexpr float kVoxel = 0.2f;  // mm, the scene's collision resolution

// ---------------------------------------------------------------------------
// Memory

double currentRssMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

struct ChildReport {
    double baseMB = 0;
    double itemsMB = 0;
    double peakMB = 0;
    double answer = 0;
    bool ok = false;
};

// Runs work in a forked child and returns its report with the child's peak
// resident memory. work fills itemsMB and answer.
ChildReport inChild(const std::function<void(ChildReport&)>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const double base = currentRssMB();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildReport r;
        r.baseMB = base;
        work(r);
        r.peakMB = peakRssMB();
        r.ok = true;
        const ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    ChildReport r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        r = ChildReport{};
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return r;
}

void reportChild(benchmark::State& state, const ChildReport& r)
{
    state.counters["base_rss_MB"] = r.baseMB;
    state.counters["items_MB"] = r.itemsMB;
    state.counters["peak_rss_MB"] = r.peakMB;
    if (!r.ok)
        state.SkipWithError("the measuring child failed");
}

// ---------------------------------------------------------------------------
// The collision test, both ways

// The test as it used to run: one container of the whole frame, every fixed
// item marked into it, then the region compared. Kept here to measure what
// the windowed test saves and to check that both answer alike.
bool wholeFrameCollide(const bvmesh::Vector3& frame, const ItemPtr& item, const std::vector<ItemPtr>& fixed,
                       const bvmesh::Vector3& boxMin, const bvmesh::Vector3& boxMax, std::vector<int>& hits)
{
    Container c(frame.x, frame.y, frame.z, kVoxel);
    hits.assign(fixed.size(), 0);
    if (!c.isValid())
        return false;
    for (size_t k = 0; k < fixed.size(); ++k) {
        const i32Vec3_t pos{int(fixed[k]->m_fixedPos.x / kVoxel), int(fixed[k]->m_fixedPos.y / kVoxel),
                            int(fixed[k]->m_fixedPos.z / kVoxel)};
        c.markItem(*fixed[k], pos, Container::markValue(fixed[k]->m_material, int(k)));
        fixed[k]->m_packPos = pos;
    }
    const int ix = int(item->m_fixedPos.x / kVoxel + 0.5f), iy = int(item->m_fixedPos.y / kVoxel + 0.5f),
              iz = int(item->m_fixedPos.z / kVoxel);
    const int x0 = std::max({int(boxMin.x / kVoxel + 0.5f), ix, 0});
    const int x1 = std::min({int(boxMax.x / kVoxel + 0.5f), ix + item->m_sizeX, c.m_cellsX});
    const int y0 = std::max({int(boxMin.y / kVoxel + 0.5f), iy, 0});
    const int y1 = std::min({int(boxMax.y / kVoxel + 0.5f), iy + item->m_sizeY, c.m_cellsY});
    const int z0 = std::max({int(std::floor(boxMin.z / kVoxel)), iz, 0});
    const int z1 = std::min({int(std::floor(boxMax.z / kVoxel)), iz + item->m_sizeZ, c.m_cellsZ});
    bool any = false;
    for (int z = z0; z < z1; ++z)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (!item->isFilled(x - ix, y - iy, z - iz))
                    continue;
                const uint32_t cell = c.m_cells[size_t(c.cellIndex(x, y, z))];
                const size_t owner = size_t(Container::ownerOf(cell));
                if ((cell & Container::CELL_OCCUPIED) && owner < fixed.size()) {
                    hits[owner] = 1;
                    any = true;
                }
            }
    return any;
}

enum class Way { After, Before };

// A model voxelized as the scene's collision check does: in its own box at
// 0.2 mm, no support, nothing below, free degrees without rays.
ItemPtr voxelize(const MeshPtr& mesh)
{
    auto item = std::make_shared<PackItem>();
    const bvmesh::AABB box = mesh->getAABB();
    packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, kVoxel, item, true, false);
    item->getFreeDegree2();
    return item;
}

struct CheckResult {
    int collisions = 0;     // tests that answered true
    uint64_t hitsHash = 0;  // every answer and hit flag, folded
};

// The scene's collision check over a set of models: each model against the
// later ones whose boxes touch its box, in the frame of their union plus
// 0.4 mm, over the tested box clipped to the others' union (widened by one
// voxel so that touching boxes share a region).
CheckResult checkScene(const std::vector<MeshPtr>& meshes, const std::vector<ItemPtr>& items, Way way)
{
    CheckResult out;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const bvmesh::AABB box = meshes[i]->getAABB();
        std::vector<size_t> later;
        bvmesh::AABB all = box, others = bvmesh::AABB::invalid;
        for (size_t j = i + 1; j < meshes.size(); ++j) {
            if (box.intersect(meshes[j]->getAABB())) {
                later.push_back(j);
                all.merge(meshes[j]->getAABB());
                others.merge(meshes[j]->getAABB());
            }
        }
        if (later.empty())
            continue;
        const ItemPtr& tested = items[i];
        tested->m_isFixed = false;
        tested->m_fixedPos = box.min - all.min;
        std::vector<ItemPtr> fixed;
        for (size_t j : later) {
            items[j]->m_isFixed = true;
            items[j]->m_fixedPos = meshes[j]->getAABB().min - all.min;
            fixed.push_back(items[j]);
        }
        bvmesh::AABB region = box;
        region.min.makeCeil(others.min);
        region.max.makeFloor(others.max);
        const bvmesh::Vector3 pad(kVoxel, kVoxel, kVoxel);
        bvmesh::Vector3 lo = region.min - all.min - pad, hi = region.max - all.min + pad;
        const bvmesh::Vector3 frame = all.getSize() + bvmesh::Vector3(0.4f, 0.4f, 0.4f);
        std::vector<int> hits;
        bool result;
        if (way == Way::After) {
            packing3D::voxelCollideCheck check(frame.x, frame.y, frame.z, kVoxel);
            result = check.isCollide(tested, fixed, lo, hi, hits);
        } else {
            result = wholeFrameCollide(frame, tested, fixed, lo, hi, hits);
        }
        out.collisions += result ? 1 : 0;
        out.hitsHash = out.hitsHash * 1000003u + (result ? 7u : 3u);
        for (int h : hits)
            out.hitsHash = out.hitsHash * 31u + uint64_t(h);
    }
    return out;
}

// Two 100 mm spheres interpenetrating by 10 mm along x.
std::vector<MeshPtr> twoSpheres()
{
    const float r = 50.0f, overlap = 10.0f;
    return {packing_test::makeSphereMesh(r, bvmesh::Vector3(r, r, r), 6),
            packing_test::makeSphereMesh(r, bvmesh::Vector3(3 * r - overlap, r, r), 6)};
}

// A full 192 x 120 x 200 mm plate of 20 parts: a 6 mm tray under the whole
// plate and 19 parts on a 5 x 4 grid above it (one place left for a 200 mm
// tower). Some parts stand 0.1 mm above the tray and touch it through the
// one-voxel margin, others 1 mm above; some neighbours reach into each
// other's place. Boxes and spheres, heights from 20 to 200 mm.
std::vector<MeshPtr> fullPlate()
{
    std::vector<MeshPtr> meshes;
    meshes.push_back(packing_test::makeBoxMesh(bvmesh::Vector3(192, 120, 6)));
    const float pitchX = 192.0f / 5.0f, pitchY = 120.0f / 4.0f;
    const float heights[] = {20, 35, 50, 28, 80, 44, 60, 24, 110, 36, 70, 30, 48, 90, 26, 56, 40, 64, 32};
    int n = 0;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            const bvmesh::Vector3 corner(float(col) * pitchX, float(row) * pitchY, 0.0f);
            if (row == 3 && col == 4) {
                meshes.push_back(packing_test::makeBoxMesh(bvmesh::Vector3(pitchX - 2, pitchY - 2, 200),
                                                           corner + bvmesh::Vector3(1, 1, 0)));
                continue;
            }
            const float lift = 6.0f + ((n % 3 == 0) ? 0.1f : 1.0f);
            // Every fourth part reaches 1 mm into its right neighbour's place.
            const float width = (n % 4 == 1) ? pitchX + 1.0f : pitchX - 1.5f;
            if (n % 5 == 2) {
                const float r = std::min(pitchX, pitchY) / 2.0f - 0.5f;
                meshes.push_back(packing_test::makeSphereMesh(
                    r, corner + bvmesh::Vector3(pitchX / 2, pitchY / 2, lift + r), 5));
            } else {
                meshes.push_back(packing_test::makeBoxMesh(bvmesh::Vector3(width, pitchY - 1.5f, heights[n]),
                                                           corner + bvmesh::Vector3(0.5f, 0.5f, lift)));
            }
            ++n;
        }
    }
    return meshes;
}

// Measures the check of a scene one way: memory in a child, time here.
void runCheck(benchmark::State& state, const std::vector<MeshPtr>& meshes, Way way)
{
    const ChildReport child = inChild([&](ChildReport& r) {
        std::vector<ItemPtr> items;
        for (const MeshPtr& m : meshes)
            items.push_back(voxelize(m));
        r.itemsMB = currentRssMB();
        r.answer = double(checkScene(meshes, items, way).collisions);
    });
    std::vector<ItemPtr> items;
    for (const MeshPtr& m : meshes)
        items.push_back(voxelize(m));
    CheckResult result;
    for (auto _ : state) {
        result = checkScene(meshes, items, way);
        benchmark::DoNotOptimize(result.hitsHash);
    }
    // The other way once more, outside the timing, to compare the answers.
    const CheckResult other = checkScene(meshes, items, way == Way::After ? Way::Before : Way::After);
    state.counters["collisions"] = result.collisions;
    state.counters["same_answers"] = (other.hitsHash == result.hitsHash && other.collisions == result.collisions &&
                                      double(result.collisions) == child.answer)
                                         ? 1
                                         : 0;
    reportChild(state, child);
}

void BM_CollideTwoSpheres100mm(benchmark::State& state)
{
    static const std::vector<MeshPtr> meshes = twoSpheres();
    runCheck(state, meshes, Way(state.range(0)));
}

void BM_CollidePlate20Parts(benchmark::State& state)
{
    static const std::vector<MeshPtr> meshes = fullPlate();
    runCheck(state, meshes, Way(state.range(0)));
}

void BM_VoxelizeModel100mm(benchmark::State& state)
{
    static const std::vector<MeshPtr> meshes = twoSpheres();
    for (auto _ : state) {
        auto item = voxelize(meshes[0]);
        benchmark::DoNotOptimize(item->m_table.data());
    }
}

// ---------------------------------------------------------------------------
// Packing

// 200 solid items of 3 to 14 mm sides on a 192 x 120 x 200 mm platform at
// 1 mm with the row scan: one greedy pass (passes:1) or the randomised
// search of three passes (passes:3).
void BM_Pack200Items(benchmark::State& state)
{
    const auto makeItems = [] {
        std::mt19937 rng(25);
        std::uniform_int_distribution<int> side(3, 14), height(3, 40);
        std::vector<ItemPtr> items;
        for (int i = 0; i < 200; ++i) {
            auto item = packing_test::makeSolidItem(side(rng), side(rng), height(rng), 1.0f);
            item->m_itemId = uint16_t(i);
            items.push_back(item);
        }
        return items;
    };
    const int passes = int(state.range(0));
    const auto pack = [passes](const std::vector<ItemPtr>& items, int& placed) {
        packing3D::Packing solver(items, 192.0f, 120.0f, 200.0f, 1.0f, false, true);
        solver.setRandomSeed(7);
        std::fflush(stdout);
        const int saved = dup(1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);  // the pass lines
        solver.doPackZ0(passes, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr, 0.0f, 1.0f);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(devNull);
        placed = 0;
        for (const packing3D::packResult_t& r : solver.m_results)
            placed += (r.x >= 0.0f && r.y >= 0.0f) ? 1 : 0;
    };
    const ChildReport child = inChild([&](ChildReport& r) {
        const std::vector<ItemPtr> items = makeItems();
        r.itemsMB = currentRssMB();
        int placed = 0;
        pack(items, placed);
        r.answer = placed;
    });
    int placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<ItemPtr> items = makeItems();
        state.ResumeTiming();
        pack(items, placed);
    }
    state.counters["placed"] = placed;
    reportChild(state, child);
}

}  // namespace

BENCHMARK(BM_CollideTwoSpheres100mm)->ArgName("before")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CollidePlate20Parts)->ArgName("before")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VoxelizeModel100mm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pack200Items)->ArgName("passes")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
