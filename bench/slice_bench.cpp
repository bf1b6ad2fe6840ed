// Mesh slicing throughput: a generated 1,000,000-triangle sphere cut into
// 2,000 layers, the engine's main cost after rasterising.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>
#include <streambuf>
#include <vector>

#include "OptParser.h"
#include "ProgressMgr.h"
#include "Slice.h"
#include "SliceData.h"
#include "TriMesh.h"

using namespace bvslicer;

namespace {

// Builds a sphere as a triangle soup in whole micrometres, prepares 2,000 empty layers through its
// height and times the slicing of one into the other. Each pass works on a fresh copy of the empty
// layers, and progress output is swallowed meanwhile. The counters report the faces of the mesh
// and the parts found in the last pass.
constexpr int kStacks = 500;
constexpr int kSlices = 1000; // 2 * 500 * 1000 = 1,000,000 triangles
constexpr int kLayers = 2000;
constexpr int32_t kRadius = 20000; // um

TriMesh makeSphere()
{
    const double pi = std::acos(-1.0);
    // One row of points per ring, poles included: 501 * 1,000. A pole's whole row rounds to a
    // single point, so one of the two triangles in each cell touching a pole has no area.
    std::vector<Point3i32> grid((kStacks + 1) * kSlices);
    for (int i = 0; i <= kStacks; ++i) {
        const double theta = pi * i / kStacks; // 0 at the bottom pole
        for (int j = 0; j < kSlices; ++j) {
            const double phi = 2.0 * pi * j / kSlices;
            Point3i32& p = grid[i * kSlices + j];
            p.x = static_cast<int32_t>(std::lround(kRadius * std::sin(theta) * std::cos(phi)));
            p.y = static_cast<int32_t>(std::lround(kRadius * std::sin(theta) * std::sin(phi)));
            p.z = static_cast<int32_t>(std::lround(kRadius - kRadius * std::cos(theta)));
        }
    }
    std::vector<Point3i32> soup;
    soup.reserve(static_cast<size_t>(kStacks) * kSlices * 6);
    for (int i = 0; i < kStacks; ++i) {
        for (int j = 0; j < kSlices; ++j) {
            // The last column wraps to column 0 and reuses its exact integers, so the seam closes
            // without a gap.
            const int jn = (j + 1) % kSlices;
            const Point3i32 a = grid[i * kSlices + j];
            const Point3i32 b = grid[i * kSlices + jn];
            const Point3i32 c = grid[(i + 1) * kSlices + jn];
            const Point3i32 d = grid[(i + 1) * kSlices + j];
            soup.insert(soup.end(), {a, b, c, a, c, d}); // outward, counter-clockwise
        }
    }
    return TriMesh(std::move(soup));
}

struct NullBuffer : std::streambuf {
    // Returning the character reports success; returning end-of-file would put the stream into a
    // failed state.
    int overflow(int c) override { return c; }
};

void BM_SliceSphere(benchmark::State& state)
{
    NullBuffer nullBuffer;
    std::ostream quiet(&nullBuffer);
    ProgressMgr::set_stream(&quiet);

    std::vector<TriMesh> meshes;
    meshes.push_back(makeSphere());
    opt_model_t model;
    const std::vector<const opt_model_t*> models = {&model};

    slice_data_t blank;
    // 40,000 / 2,000 = 20 um, with planes at mid-layer: 10, 30, up to 39,990. The division is in
    // integers, so a layer count that does not divide 40,000 would leave the top uncut.
    const int32_t thickness = 2 * kRadius / kLayers;
    for (int k = 0; k < kLayers; ++k) {
        layer_data_t layer;
        layer.thickness = thickness;
        layer.z = thickness / 2 + k * thickness;
        blank.layers.push_back(layer);
    }

    size_t parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Slicing fills the layers in place, so every pass needs empty ones; the copy is kept off
        // the clock.
        slice_data_t data = blank;
        state.ResumeTiming();
        Slice slice(meshes, models);
        slice.doCraft(data);
        parts = 0;
        for (const layer_data_t& layer : data.layers)
            parts += layer.volumes.at(0).parts.size();
        benchmark::DoNotOptimize(parts);
    }
    state.counters["faces"] = static_cast<double>(meshes[0].faces.size());
    state.counters["parts"] = static_cast<double>(parts);
    // The stream and its buffer are locals, so they are detached before they go out of scope.
    ProgressMgr::set_stream(nullptr);
}

} // namespace

BENCHMARK(BM_SliceSphere)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
