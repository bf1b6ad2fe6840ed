// Projection raft of a model of about one million triangles with a 2 mm
// offset: the image steps together must cost less than the off-screen render
// of the same model. Needs an OpenGL context (run under Xvfb).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <memory>

#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/ModelProject.h"
#include "graph/Scene.h"

namespace {

// Times the two halves of making a projection raft, the off-screen render and the steps from image
// to mesh, on one shared sphere. Both benchmarks get the sphere, the GL context and the framing
// numbers from setup(), which does its work on the first call, before any timed loop. The span and
// fill kept there belong together: the image is rendered with fill and turned back into
// millimetres with span.
constexpr float kOffset = 2.0f;

struct Setup {
    Setup()
    {
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are static rather than locals of the constructor.
        static int argc = 1;
        static char name[] = "scenesupport_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        QSurfaceFormat format;
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(format);
        surface->create();
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        // The context stays current after the constructor, so rendering must happen on the thread
        // that first called setup().
        ok = context->create() && context->makeCurrent(surface.get());
        // 708 x 708 segments: about a million triangles.
        auto mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 708, 708);
        mesh->generateNormal();
        mesh->updateBoundingBox();
        model = std::make_shared<graph::MeshModel>(mesh);
        graph::Scene::instance()->addModel(model);
        const bvmesh::Vector3 s = model->aabb().getSize();
        // Only the footprint counts here; the model's height does not affect the framing.
        const float c = s.x > s.y ? s.x : s.y;
        span = (c + kOffset) * graph::ModelProject::kMarginFactor;
        // For the sphere c is about 40, so span is 42 times the margin factor and fill is about
        // 0.95 divided by that factor.
        fill = c / span;
    }
    // Members are destroyed in reverse order, so the context and surface go before the application
    // they depend on.
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::shared_ptr<graph::MeshModel> model;
    float span = 0.0f;
    float fill = 1.0f;
    bool ok = false;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_ProjectionRender(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state) {
        QImage image = graph::Scene::instance()->getModelProjectImage(s.model, 1000, 1000, s.fill);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_ProjectionRender)->Unit(benchmark::kMillisecond);

void BM_ProjectionImageSteps(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // Rendered once outside the loop, so that only the image steps are timed.
    const QImage image = graph::Scene::instance()->getModelProjectImage(s.model, 1000, 1000, s.fill);
    for (auto _ : state) {
        auto mesh = graph::ModelProject().meshFromImage(image, s.span, kOffset, 0.5f);
        benchmark::DoNotOptimize(mesh.get());
    }
}
BENCHMARK(BM_ProjectionImageSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
