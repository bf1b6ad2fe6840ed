// Loading a 1M-triangle 3MF package: the scene library's adapter (models,
// normals, boxes) against lib3mf alone reading the package into its own
// model. The goal is at most 1.5 times lib3mf's own time.

#include <benchmark/benchmark.h>

#include <Model/COM/NMR_DLLInterfaces.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/_3mfParser.h"

namespace {

const std::string& package()
{
    static const std::string path = [] {
        // 1000 slices × 500 rings × 2 = 1,000,000 triangles.
        auto sphere = bvmesh::Simple3DObject::makeSphere(20.0f, 1000, 501);
        sphere->generateNormal();
        const std::string p = "/tmp/solvandrel_three_mf_bench.3mf";
        graph::_3mfParser parser;
        if (parser.saveModels({{sphere, bvmesh::Matrix4::identity}}, p) != 0)
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

void Lib3mfAlone(benchmark::State& state)
{
    const std::string& path = package();
    for (auto _ : state) {
        NMR::PLib3MFModel* model = nullptr;
        NMR::lib3mf_createmodel(&model);
        NMR::PLib3MFModelReader* reader = nullptr;
        NMR::lib3mf_model_queryreader(model, "3mf", &reader);
        if (NMR::lib3mf_reader_readfromfileutf8(reader, path.c_str()) != LIB3MF_OK)
            state.SkipWithError("lib3mf cannot read the package");
        NMR::lib3mf_release(reader);
        NMR::lib3mf_release(model);
    }
}

void AdapterLoad(benchmark::State& state)
{
    const std::string& path = package();
    for (auto _ : state) {
        graph::_3mfParser parser;
        std::vector<std::shared_ptr<graph::MeshModel>> models;
        if (parser.loadModels(models, path) != 0 || models.size() != 1)
            state.SkipWithError("adapter cannot read the package");
        benchmark::DoNotOptimize(models.data());
    }
}

}  // namespace

BENCHMARK(Lib3mfAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AdapterLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
