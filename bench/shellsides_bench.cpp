// Taking faces by their true side before a support run: on the
// 1,000,000-triangle benchmark torus and on the largest shared scan
// (../shared/models/ogre.obj, about 124,000 triangles), sound as given (only
// the check runs) and wholly inside out (the faces are turned and the run
// gets a copy). Goal: a small share of an automatic run, linear in the faces.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "bvmesh/Mesh.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/Simple3DObject.h"
#include "support/ShellSides.h"

namespace {

std::shared_ptr<bvmesh::Mesh> torus(long triangles)
{
    const int tube = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
    const int ring = std::max(4, static_cast<int>(triangles / (2L * tube)));
    auto mesh = bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, tube, ring);
    mesh->generateNormal();
    return mesh;
}

std::shared_ptr<bvmesh::Mesh> scan()
{
    for (std::string up = "../"; up.size() < 7 * 3; up += "../") {
        const std::string path = up + "shared/models/ogre.obj";
        if (!std::ifstream(path))
            continue;
        auto mesh = std::make_shared<bvmesh::Mesh>(path);
        bvmesh::ObjParser reader(nullptr);
        if (reader.loadMesh(path, *mesh, nullptr) != 0)
            return nullptr;
        mesh->generateNormal();
        return mesh;
    }
    return nullptr;
}

void insideOut(bvmesh::Mesh& mesh)
{
    auto& f = mesh.indices();
    for (size_t i = 0; i + 2 < f.size(); i += 3)
        std::swap(f[i + 1], f[i + 2]);
    mesh.generateNormal();
}

// First arg 0: sound as given; 1: inside out. Second arg 0: a mesh the
// step has not seen (the whole orientation); 1: the same mesh again (found
// by its fingerprint, as in the next run on an unchanged plate).
void run(benchmark::State& state, const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    if (!mesh) {
        state.SkipWithError("the scan ogre.obj in ../shared/models is not there");
        return;
    }
    if (state.range(0) == 1)
        insideOut(*mesh);
    support::ModelInfo info;
    support::MeshInfoAABB m;
    m.mesh = mesh;
    info.meshes.push_back(m);
    if (state.range(1) == 1)
        support::ShellSides::outward(info);
    for (auto _ : state) {
        if (state.range(1) == 0) {
            state.PauseTiming();
            info.meshes[0].mesh = std::make_shared<bvmesh::Mesh>(*mesh);
            state.ResumeTiming();
        }
        const support::ModelInfo out = support::ShellSides::outward(info);
        benchmark::DoNotOptimize(out.meshes[0].mesh.get());
    }
    state.counters["triangles"] = static_cast<double>(mesh->faceCount());
}

void BM_ShellSidesTorus(benchmark::State& state)
{
    run(state, torus(1000000));
}

void BM_ShellSidesScan(benchmark::State& state)
{
    run(state, scan());
}

} // namespace

BENCHMARK(BM_ShellSidesTorus)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellSidesScan)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
