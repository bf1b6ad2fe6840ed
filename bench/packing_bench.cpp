// The voxel collision test of two 100 mm models at 0.2 mm, as the scene's
// collision check runs it after an edit: both models voxelized inside their
// own boxes, free degrees without rays, a checker over the union of the boxes
// plus 0.4 mm, one isCollide over the overlap. Reports the time per stage and
// the peak resident memory of the process (peak_rss_MB).
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run bench/packing_bench.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "packing3D/PackItem.h"
#include "packing3D/Voxelizer.h"
#include "packing3D/voxelCollideCheck.h"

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

// Closed sphere from a subdivided icosahedron (about 20 * 4^levels triangles).
std::shared_ptr<bvmesh::Mesh> sphere(float radius, const bvmesh::Vector3& centre, int levels)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<bvmesh::Vector3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& p : v)
        p.normalise();
    std::vector<uint32_t> f = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,
                               11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8,
                               3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mids;
        auto mid = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto it = mids.find(key);
            if (it != mids.end())
                return it->second;
            v.push_back(((v[a] + v[b]) * 0.5f).normalisedCopy());
            return mids[key] = uint32_t(v.size() - 1);
        };
        std::vector<uint32_t> next;
        for (size_t i = 0; i < f.size(); i += 3) {
            const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
            const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f.swap(next);
    }
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (const auto& p : v)
        mesh->vertices().push_back(p * radius + centre);
    mesh->indices() = f;
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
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
        out.a = sphere(r, bvmesh::Vector3(r, r, r), 6);
        out.b = sphere(r, bvmesh::Vector3(3 * r - kOverlap, r, r), 6);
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
