// Scene model timings: picks run per mouse move, the collision check after
// every edit, preview tessellation once per loaded package.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/SvgModel.h"

namespace {

// Normals and the bounding box are computed here, ahead of any timing loop, so the benchmarks do
// not pay for them.
std::shared_ptr<bvmesh::Mesh> sphere(int slices)
{
    auto mesh = bvmesh::Simple3DObject::makeSphere(10.0f, slices, slices);
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

void BM_PointPickSphere(benchmark::State& state)
{
    auto mesh = sphere(static_cast<int>(state.range(0)));
    const bvmesh::Ray ray(bvmesh::Vector3(0.3f, 0.2f, 50.0f), bvmesh::Vector3(0.0f, 0.0f, -1.0f));
    std::vector<graph::PickResult> hits;
    for (auto _ : state)
        benchmark::DoNotOptimize(graph::PublicFunc::pointPick(mesh, ray, hits));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->faceCount()));
}
// The argument sets both subdivision counts, so going from 64 to 256 gives about sixteen times the
// faces.
BENCHMARK(BM_PointPickSphere)->Arg(64)->Arg(256);

void BM_RectanglePickSphere(benchmark::State& state)
{
    auto mesh = sphere(256);
    double projection[16] = {};
    // With an identity view and w = 1 this is a plain scale: x = 10 on the rim becomes 0.2, and
    // (0.2 + 1) / 2 * 1000 puts it at pixel 600, the middle of the rectangle in x.
    projection[0] = projection[5] = 0.02;
    projection[10] = -0.01;
    projection[15] = 1.0;
    const int viewport[4] = {0, 0, 1000, 1000};
    // A rectangle at the sphere's rim: the box does not reject it.
    const bvmesh::Vector2 a(598.0f, 498.0f), b(602.0f, 502.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            graph::PublicFunc::rectanglePick(mesh, bvmesh::Matrix4::identity, projection, viewport, a, b));
}
BENCHMARK(BM_RectanglePickSphere);

void BM_CollisionCheckTwoSpheres(benchmark::State& state)
{
    auto a = std::make_shared<graph::MeshModel>(sphere(64));
    auto b = std::make_shared<graph::MeshModel>(sphere(64));
    // Two radii of 10 at a distance of 19 leave an overlap of 1 along x, so the boxes cannot
    // settle the check.
    b->translate(bvmesh::Vector3(19.0f, 0.0f, 0.0f), true);
    for (auto _ : state) {
        // Built anew each time so that no earlier result carries over; the box and matrix queries
        // therefore count in the time.
        std::vector<graph::CollisionInfo> infos(2);
        infos[0].model = a;
        infos[0].aabb = a->allAABB();
        infos[0].matrix = a->fullTransformedMatrix();
        infos[1].model = b;
        infos[1].aabb = b->allAABB();
        infos[1].matrix = b->fullTransformedMatrix();
        graph::PublicFunc::collisionCheck(infos);
        benchmark::DoNotOptimize(infos[0].isCollide);
    }
}
BENCHMARK(BM_CollisionCheckTwoSpheres)->Unit(benchmark::kMillisecond);

void BM_PreviewTessellation(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the 200 layers stays out of the time, but model and file are destroyed at the
        // end of the body with the timer running.
        state.PauseTiming();
        graph::svg_file_t file;
        file.layerHeight = 0.05f;
        for (int layer = 0; layer < 200; ++layer) {
            graph::svg_layer_t l;
            graph::svg_part_t part;
            for (int k = 0; k < 360; ++k) {
                const float t = static_cast<float>(k) * 0.0174533f;
                part.points.push_back({20.0f * std::cos(t), 20.0f * std::sin(t)});
            }
            for (int k = 0; k < 360; ++k) {
                // The negated angle runs the inner circle the opposite way round to the outer one,
                // marking it as a hole by its winding.
                const float t = -static_cast<float>(k) * 0.0174533f;
                part.points.push_back({10.0f * std::cos(t), 10.0f * std::sin(t)});
            }
            // Each entry is one past a contour's last point: the outer circle is 0 to 359, the
            // inner 360 to 719.
            part.contourEnds = {360, 720};
            l.parts.push_back(part);
            file.layers.push_back(l);
        }
        graph::SvgModel model;
        state.ResumeTiming();
        model.initialize("bench.svgx", file, nullptr, nullptr);
    }
}
BENCHMARK(BM_PreviewTessellation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
