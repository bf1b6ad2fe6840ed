// Vertex merging and adjacency of TriMesh on CAD-like meshes, whose vertices
// sit on a regular grid. Run with --benchmark_filter=Merge to see the time per
// triangle stay flat as the mesh grows (near-linear merging).

#include "TriMesh.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using bvslicer::Point3i32;
using bvslicer::TriMesh;

namespace {

// A closed box whose six sides are tessellated on one grid (25 µm steps, as
// a CAD export would), about `triangles` triangles in all. Coordinates repeat
// across many vertices and x + y + z is constant along whole diagonals, which
// is what defeats a hash that merely adds the coordinates.
std::vector<Point3i32> gridBoxSoup(int64_t triangles)
{
    // Six faces of n x n cells, two triangles per cell.
    int n = 1;
    while (int64_t(12) * (n + 1) * (n + 1) <= triangles)
        ++n;
    const int32_t step = 25;
    std::vector<Point3i32> soup;
    soup.reserve(static_cast<size_t>(12) * n * n * 3);

    auto quad = [&](Point3i32 a, Point3i32 b, Point3i32 c, Point3i32 d) {
        soup.insert(soup.end(), {a, b, c, a, c, d});
    };
    const int32_t s = n * step;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int32_t u0 = i * step, u1 = (i + 1) * step, v0 = j * step, v1 = (j + 1) * step;
            quad({u0, v1, 0}, {u1, v1, 0}, {u1, v0, 0}, {u0, v0, 0}); // bottom, facing down
            quad({u0, v0, s}, {u1, v0, s}, {u1, v1, s}, {u0, v1, s}); // top
            quad({u0, 0, v0}, {u1, 0, v0}, {u1, 0, v1}, {u0, 0, v1}); // front
            quad({u0, s, v1}, {u1, s, v1}, {u1, s, v0}, {u0, s, v0}); // back
            quad({0, u0, v1}, {0, u1, v1}, {0, u1, v0}, {0, u0, v0}); // left
            quad({s, u0, v0}, {s, u1, v0}, {s, u1, v1}, {s, u0, v1}); // right
        }
    }
    return soup;
}

void BM_MergeGridBox(benchmark::State& state)
{
    const std::vector<Point3i32> soup = gridBoxSoup(state.range(0));
    const int64_t triangles = static_cast<int64_t>(soup.size() / 3);
    size_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Point3i32> copy = soup;
        state.ResumeTiming();
        TriMesh mesh(std::move(copy));
        vertices = mesh.vertices.size();
        benchmark::DoNotOptimize(mesh.faces.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetItemsProcessed(state.iterations() * triangles);
    state.SetComplexityN(triangles);
}

} // namespace

BENCHMARK(BM_MergeGridBox)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);


namespace {

// Adjacency alone: the indexed constructor on the merged mesh.
void BM_AdjacencyGridBox(benchmark::State& state)
{
    const TriMesh merged(gridBoxSoup(state.range(0)));
    const int64_t triangles = static_cast<int64_t>(merged.faces.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Point3i32> vertices = merged.vertices;
        std::vector<bvslicer::tri_face_t> faces = merged.faces;
        state.ResumeTiming();
        TriMesh mesh(std::move(vertices), std::move(faces));
        benchmark::DoNotOptimize(mesh.faces.data());
    }
    state.SetItemsProcessed(state.iterations() * triangles);
    state.SetComplexityN(triangles);
}

} // namespace

BENCHMARK(BM_AdjacencyGridBox)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
