// Plane cut of a 1M-triangle torus, against the mesh core's binary STL read
// of the same mesh. Goals: the cut at most twice the read; the cut through a
// plane holding 10,000 vertices (open paths to join) within three times the
// first cut.
// The layout's 180-turn orientation search on a 1M-vertex model, against one
// voxelization of that model at 1 mm. Goal: the search at most the
// voxelization.
// One outline layout of a text label (re-slice at every label move) on a
// 1M-triangle model. Goal: under 100 ms, a frame while the label is dragged.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "bvmesh/STLParser.h"
#include "graph/MeshModel.h"
#include "graph/LayoutFontModel.h"
#include "graph/ModelLayout.h"
#include "graph/PlaneCut.h"
#include "packing3D/PackItem.h"
#include "packing3D/Voxelizer.h"
#include "support/ToolFixtures.h"

namespace {

constexpr float kMajor = 40.0f;
constexpr float kMinor = 10.0f;

// 5000 x 100 grid: 1,000,000 triangles; the rings at v = 0 and v = pi lie
// in z = 0, 10,000 vertices.
const bvmesh::Mesh& torus()
{
    static auto mesh = graphtest::torus(kMajor, kMinor, 5000, 100);
    return *mesh;
}

void cutAt(benchmark::State& state, float z)
{
    const bvmesh::Mesh& mesh = torus();
    for (auto _ : state) {
        bvmesh::Mesh upper, lower;
        const bool ok = graph::PlaneCut().cutMesh(mesh, bvmesh::Vector3(0, 0, z), bvmesh::Vector3(0, 0, 1), upper, lower);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["triangles"] = double(mesh.faceCount());
}

void BM_CutTorusMiddle(benchmark::State& state)
{
    // Half-way between two vertex rows: no vertex on the plane.
    cutAt(state, kMinor * float(std::sin(M_PI / 100.0)));
}
BENCHMARK(BM_CutTorusMiddle)->Unit(benchmark::kMillisecond);

void BM_CutTorusThroughVertices(benchmark::State& state)
{
    cutAt(state, 0.0f);
}
BENCHMARK(BM_CutTorusThroughVertices)->Unit(benchmark::kMillisecond);

void BM_ReadTorusStl(benchmark::State& state)
{
    const std::string path = "/tmp/tools_bench_torus_" + std::to_string(getpid()) + ".stl";
    auto copy = std::make_shared<bvmesh::Mesh>(torus());
    bvmesh::STLParser(nullptr).saveMesh(path, {{copy, bvmesh::Matrix4::identity}}, true, nullptr);
    for (auto _ : state) {
        bvmesh::Mesh mesh;
        benchmark::DoNotOptimize(bvmesh::STLParser(nullptr).loadMesh(mesh, path, nullptr));
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadTorusStl)->Unit(benchmark::kMillisecond);

// 1000 x 1000 grid: 1,000,000 vertices.
std::shared_ptr<graph::MeshModel> bigModel()
{
    static auto model = std::make_shared<graph::MeshModel>(graphtest::torus(kMajor, kMinor, 1000, 1000));
    return model;
}

void BM_OrientationSearch(benchmark::State& state)
{
    std::shared_ptr<graph::Model> model = bigModel();
    std::shared_ptr<bvmesh::Mesh> noSupport;
    for (auto _ : state) {
        bvmesh::AABB box;
        graph::ModelLayout layout(300, 300, 300);
        benchmark::DoNotOptimize(layout.rotModel2MinBox(model, noSupport, box, 10.0f, graph::contourCenter));
    }
}
BENCHMARK(BM_OrientationSearch)->Unit(benchmark::kMillisecond);

void BM_VoxelizeAt1mm(benchmark::State& state)
{
    auto model = bigModel();
    for (auto _ : state) {
        auto item = std::make_shared<packing3D::PackItem>();
        benchmark::DoNotOptimize(packing3D::Voxelizer::voxelizeMesh(model->getModelMesh(),
                                                                    model->fullTransformedMatrix(), model->allAABB(),
                                                                    1.0f, item, true, true));
    }
}
BENCHMARK(BM_VoxelizeAt1mm)->Unit(benchmark::kMillisecond);

void BM_OutlineLayout(benchmark::State& state)
{
    static auto model = std::make_shared<graph::MeshModel>(graphtest::torus(kMajor, kMinor, 5000, 100));
    const std::vector<float> widths(8, 4.0f);
    graph::LayoutFontModel layout;
    for (auto _ : state) {
        std::vector<bvmesh::Matrix4> matrices;
        benchmark::DoNotOptimize(layout.getModelsLayout(model, bvmesh::Vector3(kMajor + kMinor, 0, 0.5f),
                                                        bvmesh::Vector3(1, 0, 0), 0.5f, 5, 1.5f, widths, matrices));
    }
}
BENCHMARK(BM_OutlineLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
