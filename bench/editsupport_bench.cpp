// The support preview follows the mouse: one hover step over a prepared
// model of about 200 000 triangles (pick, single pillar from the slice
// cache, part meshes, preview hand-over) must stay within 30 ms. The bare
// pick of the same point is measured beside it. No OpenGL is needed: the
// preview is only handed to the scene, drawing is not measured.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/Simple3DObject.h"
#include "graph/DataCache.h"
#include "graph/EditManagerImpl.h"
#include "graph/MeshModel.h"
#include "graph/Scene.h"

namespace {

struct Setup {
    Setup()
    {
        graph::Scene* s = graph::Scene::instance();
        s->initialize(bvmesh::Vector3(200, 120, 150), bvmesh::Vector2(200, 120), {}, nullptr);
        s->setViewPort(0, 0, 1280, 800);
        // 2 x 316 x 316 faces: about 200 000 triangles; floating 5 mm up so
        // that its whole lower half overhangs.
        auto mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 316, 316);
        mesh->generateNormal();
        mesh->updateBoundingBox();
        triangles = static_cast<int64_t>(mesh->faceCount());
        model = std::make_shared<graph::MeshModel>(mesh);
        model->translate(bvmesh::Vector3(0, 0, 5.0f - model->aabb().min.z), true);
        s->addModel(model);
        s->setView(static_cast<graph::ViewMode>(2));  // from below, onto the overhang
        param.param.type = 2;
        param.param.minLength = 0.1f;
        param.param.density = 2.5f;
        edit.prepareForSupport(param, nullptr, nullptr);
        // Screen points across the underside.
        for (int i = 0; i < 16; ++i) {
            const float a = static_cast<float>(i) * 0.39f;
            const bvmesh::Vector3 p =
                s->sceneToViewport(bvmesh::Vector3(12.0f * std::cos(a), 12.0f * std::sin(a), 10.0f));
            points.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
        }
    }
    graph::EditManagerImpl edit;
    graph::SupportParam param;
    std::shared_ptr<graph::MeshModel> model;
    std::vector<std::pair<int, int>> points;
    int64_t triangles = 0;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_BarePick(benchmark::State& state)
{
    Setup& s = setup();
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = s.points[i++ % s.points.size()];
        graph::PickInfo pick;
        benchmark::DoNotOptimize(
            graph::Scene::instance()->pointPickModel(pick, bvmesh::Vector2(static_cast<float>(p.first),
                                                                           static_cast<float>(p.second))));
    }
    state.counters["triangles"] = static_cast<double>(s.triangles);
}
BENCHMARK(BM_BarePick)->Unit(benchmark::kMillisecond);

void BM_SupportHoverStep(benchmark::State& state)
{
    Setup& s = setup();
    size_t i = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        const auto& p = s.points[i++ % s.points.size()];
        s.edit.mouseMoveForSupport(p.first, p.second, s.param, false, true);
        shown += graph::Scene::instance()->getPreviewSupport() ? 1 : 0;
    }
    state.counters["triangles"] = static_cast<double>(s.triangles);
    // Share of steps that ended with a preview (should be 1: every point lies
    // on the overhang).
    state.counters["previewed"] =
        benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SupportHoverStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
