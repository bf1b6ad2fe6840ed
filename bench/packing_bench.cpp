// The voxel collision test of two 100 mm models at 0.2 mm, as the scene's
// collision check runs it after an edit: both models voxelized inside their
// own boxes, free degrees without rays, a checker over the union of the boxes
// plus 0.4 mm, one isCollide over the overlap. Reports the time per stage and
// the peak resident memory of the process (peak_rss_MB).
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run bench/packing_bench.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "packing3D/PackItem.h"
#include "packing3D/Voxelizer.h"
#include "packing3D/voxelCollideCheck.h"
#include "support/PackFixtures.h"

namespace {

constexpr float kVoxel = 0.2f;      // mm
constexpr float kDiameter = 100.0f;  // mm
constexpr float kOverlap = 10.0f;    // mm the two models interpenetrate along x

double peakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

struct Models {
    std::shared_ptr<bvmesh::Mesh> a, b;
    bvmesh::AABB all;
};

const Models& models()
{
    static const Models m = [] {
        Models out;
        const float r = kDiameter / 2.0f;
        out.a = packing_test::makeSphereMesh(r, bvmesh::Vector3(r, r, r), 6);
        out.b = packing_test::makeSphereMesh(r, bvmesh::Vector3(3 * r - kOverlap, r, r), 6);
        out.all = out.a->getAABB();
        out.all.merge(out.b->getAABB());
        return out;
    }();
    return m;
}

std::shared_ptr<packing3D::PackItem> voxelize(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::AABB& frame,
                                              bool fixed)
{
    auto item = std::make_shared<packing3D::PackItem>();
    const bvmesh::AABB box = mesh->getAABB();
    packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, kVoxel, item, true, false);
    item->getFreeDegree2();
    item->m_isFixed = fixed;
    item->m_fixedPos = box.min - frame.min;
    return item;
}

void BM_VoxelizeModel100mm(benchmark::State& state)
{
    const Models& m = models();
    for (auto _ : state) {
        auto item = voxelize(m.a, m.all, false);
        benchmark::DoNotOptimize(item->m_table.data());
    }
    state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_CollideTwoModels100mm(benchmark::State& state)
{
    const Models& m = models();
    const auto tested = voxelize(m.a, m.all, false);
    const auto other = voxelize(m.b, m.all, true);
    const std::vector<std::shared_ptr<packing3D::PackItem>> fixed{other};
    bool result = false;
    for (auto _ : state) {
        const bvmesh::Vector3 size = m.all.getSize() + bvmesh::Vector3(0.4f, 0.4f, 0.4f);
        packing3D::voxelCollideCheck check(size.x, size.y, size.z, kVoxel);
        bvmesh::Vector3 lo = m.b->getAABB().min - m.all.min;
        bvmesh::Vector3 hi = m.a->getAABB().max - m.all.min;
        std::vector<int> hits;
        result = check.isCollide(tested, fixed, lo, hi, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["collide"] = result ? 1 : 0;
    state.counters["cells_M"] = double(m.all.getSize().x / kVoxel) * (m.all.getSize().y / kVoxel) *
                                (m.all.getSize().z / kVoxel) / 1e6;
    state.counters["peak_rss_MB"] = peakRssMB();
}

// The whole check of one edit: voxelize both models, then test.
void BM_CollisionCheckEndToEnd(benchmark::State& state)
{
    const Models& m = models();
    for (auto _ : state) {
        const auto tested = voxelize(m.a, m.all, false);
        const auto other = voxelize(m.b, m.all, true);
        const bvmesh::Vector3 size = m.all.getSize() + bvmesh::Vector3(0.4f, 0.4f, 0.4f);
        packing3D::voxelCollideCheck check(size.x, size.y, size.z, kVoxel);
        bvmesh::Vector3 lo = m.b->getAABB().min - m.all.min;
        bvmesh::Vector3 hi = m.a->getAABB().max - m.all.min;
        std::vector<int> hits;
        benchmark::DoNotOptimize(check.isCollide(tested, {other}, lo, hi, hits));
    }
    state.counters["peak_rss_MB"] = peakRssMB();
}

}  // namespace

BENCHMARK(BM_VoxelizeModel100mm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CollideTwoModels100mm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CollisionCheckEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
