// svp save and open of a plate with a 1M-triangle mesh and 2,000 supports,
// next to the binary STL write and read of the same mesh (the goal: the svp
// at most 1.5 times the STL). Reading the records and building the scene
// objects from them (supports, contact markers, level plane) are also timed
// apart.
#include <benchmark/benchmark.h>

#include <fstream>

#include <QImage>
#include <QTemporaryDir>

#include "../graph/src/project/ProjectScene.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/ProjectManagerImpl.h"
#include "graph/Scene.h"
#include "graph/Support.h"

namespace {

// Builds one plate in a temporary folder and times saving, opening, record reading and scene
// building against it. The constructor fills the process-wide scene and writes plate.svp and
// plate.stl, which the read benchmarks load; the write benchmarks use w.svp and w.stl, so those
// inputs stay as first written. Each benchmark fetches the shared plate before its loop, which
// keeps the setup out of the timings. `dir` is declared first because the constructor body needs
// it, and it is destroyed last, taking the files with it.
struct Plate {
    QTemporaryDir dir;
    std::shared_ptr<bvmesh::Mesh> mesh;
    std::shared_ptr<graph::MeshModel> model;
    graph::ProjectManagerImpl manager;

    Plate()
    {
        mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 708, 708);  // about 1M triangles
        mesh->generateNormal();
        mesh->updateBoundingBox();
        model = std::make_shared<graph::MeshModel>(mesh);
        for (int i = 0; i < 2000; ++i) {
            graph::support::SupportData data;
            data.topTip = true;
            // Lays the supports on a 50 by 40 grid with unit spacing: i = 123 gives x = 23, y = 2,
            // and the last, i = 1999, gives x = 49, y = 39.
            const float x = float(i % 50), y = float(i / 50);
            // A straight vertical path listed from the top down to z = 0; the contact point lies
            // 0.2 above its upper end.
            data.path = {{x, y, 10}, {x, y, 5}, {x, y, 0}};
            data.contact = {x, y, 10.2f};
            auto s = std::make_shared<graph::Support>(std::vector<graph::support::MeshTypeInfo>{}, data,
                                                      graph::support::SupportStructureParam{});
            s->setParentModel(model, false);
            model->addSupport(s);
        }
        // The project calls are handed no model, so the scene singleton has to hold exactly this
        // one before the save.
        graph::Scene::instance()->clearModel();
        graph::Scene::instance()->addModel(model);
        manager.saveProject(QString::fromStdString(path("plate.svp")), QImage(), QImage(), nullptr, nullptr);
        bvmesh::MeshLoader::saveMesh(path("plate.stl"), {{mesh, bvmesh::Matrix4::identity}}, true, nullptr,
                                     nullptr);
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
};

Plate& plate()
{
    // Built on the first call and kept until the process exits, so any benchmark can run alone or
    // in any order.
    static Plate p;
    return p;
}

void BM_StlWrite(benchmark::State& state)
{
    Plate& p = plate();
    for (auto _ : state)
        bvmesh::MeshLoader::saveMesh(p.path("w.stl"), {{p.mesh, bvmesh::Matrix4::identity}}, true, nullptr,
                                     nullptr);
}
BENCHMARK(BM_StlWrite)->Unit(benchmark::kMillisecond);

void BM_StlRead(benchmark::State& state)
{
    Plate& p = plate();
    // The loaded mesh is a temporary, so releasing it counts in each iteration's time.
    for (auto _ : state)
        benchmark::DoNotOptimize(bvmesh::MeshLoader::loadMesh(p.path("plate.stl"), nullptr, nullptr));
}
BENCHMARK(BM_StlRead)->Unit(benchmark::kMillisecond);

void BM_SvpSave(benchmark::State& state)
{
    Plate& p = plate();
    // A nonzero return from the save means failure and marks the benchmark as failed.
    for (auto _ : state)
        if (p.manager.saveProject(QString::fromStdString(p.path("w.svp")), QImage(), QImage(), nullptr, nullptr))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SvpSave)->Unit(benchmark::kMillisecond);

void BM_SvpOpen(benchmark::State& state)
{
    Plate& p = plate();
    for (auto _ : state) {
        graph::ProjectPtr project;
        if (p.manager.openProject(project, QString::fromStdString(p.path("plate.svp")), nullptr, nullptr))
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_SvpOpen)->Unit(benchmark::kMillisecond);

// The file alone: records and arrays, no scene objects.
void BM_SvpReadRecords(benchmark::State& state)
{
    Plate& p = plate();
    for (auto _ : state) {
        std::ifstream in(p.path("plate.svp"), std::ios::binary);
        // Seeking to the end gives the file size that readPlate takes; the seek back is needed
        // because the header is read from the start, leaving the stream just past it.
        in.seekg(0, std::ios::end);
        const uint64_t size = static_cast<uint64_t>(in.tellg());
        in.seekg(0);
        char header[graph::svp::kHeaderSize];
        in.read(header, sizeof(header));
        graph::svp::Plate records;
        graph::svp::readPlate(in, size, graph::svp::decodeHeader(header), records, {});
        benchmark::DoNotOptimize(records.models.size());
    }
}
BENCHMARK(BM_SvpReadRecords)->Unit(benchmark::kMillisecond);

// Scene objects from read records: level plane, model, supports and markers.
void BM_SvpBuildScene(benchmark::State& state)
{
    Plate& p = plate();
    graph::svp::Plate records;
    // Records come straight from the model in memory, once and outside the loop, so no file access
    // is timed.
    graph::svp::plateFromScene({p.model}, records);
    for (auto _ : state) {
        std::vector<std::shared_ptr<graph::Model>> models;
        graph::svp::sceneFromPlate(records, models);
        benchmark::DoNotOptimize(models.size());
    }
}
BENCHMARK(BM_SvpBuildScene)->Unit(benchmark::kMillisecond);

// The same without the supports: the difference is the support rebuilding.
void BM_SvpBuildSceneNoSupports(benchmark::State& state)
{
    Plate& p = plate();
    graph::svp::Plate records;
    graph::svp::plateFromScene({p.model}, records);
    // Index 0 is the only model, as plateFromScene was given just one; its mesh stays in the
    // records.
    records.models[0].supports.clear();
    for (auto _ : state) {
        std::vector<std::shared_ptr<graph::Model>> models;
        graph::svp::sceneFromPlate(records, models);
        benchmark::DoNotOptimize(models.size());
    }
}
BENCHMARK(BM_SvpBuildSceneNoSupports)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
