// Loading meshes through the model manager as the load task does: reader,
// unused-vertex drop, model checks, level plane, box and volume.
//
// FewVertices loads n triangles on 10 vertices, so that every edge is
// shared by thousands of triangles; each load step must stay near-linear
// on it (goal: 1M triangles in under 10 s and 1 GB). Sphere loads an
// ordinary closed mesh of 1M triangles, the speed that must be kept, from a
// binary STL, an ASCII STL (read by its grammar) and an OBJ.
// Peak memory is that of the whole process: run one case alone, e.g.
//   /usr/bin/time -v mesh_load_bench --benchmark_filter='FewVertices/stl/1000000'
// The reported peak_rss_mb counter is the process's peak so far.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QString>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bvmesh/HalfEdgeMesh.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/ModelManagerImpl.h"

namespace {

// n triangles, each of three different corners among 10 points on a helix,
// so that no triangle is flat and every pair of points is an edge of many.
std::shared_ptr<bvmesh::Mesh> fewVertices(size_t triangles)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (int i = 0; i < 10; ++i)
        mesh->vertices().emplace_back(10.0f * std::cos(0.7f * i), 10.0f * std::sin(0.7f * i), 2.0f * i);
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> corner(0, 9);
    auto& idx = mesh->indices();
    idx.reserve(3 * triangles);
    while (idx.size() < 3 * triangles) {
        const uint32_t a = corner(random), b = corner(random), c = corner(random);
        if (a != b && b != c && a != c)
            idx.insert(idx.end(), {a, b, c});
    }
    mesh->generateNormal();
    return mesh;
}

std::shared_ptr<bvmesh::Mesh> sphere()
{
    // 1000 slices × 500 rings × 2 = 1,000,000 triangles.
    auto mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 1000, 501);
    mesh->generateNormal();
    return mesh;
}

// Written once per process and kept for every run of the case; key is
// "sphere" or a triangle count.
const std::string& file(const std::string& key, const std::string& ext, bool binary = true)
{
    static std::map<std::string, std::string> written;
    const std::string name = key + (binary ? "" : "_ascii") + "." + ext;
    auto it = written.find(name);
    if (it != written.end())
        return it->second;
    const auto mesh = key == "sphere" ? sphere() : fewVertices(std::stoull(key));
    const std::string path = "/tmp/solvandrel_mesh_load_bench_" + name;
    if (bvmesh::MeshLoader::saveMesh(path, {{mesh, bvmesh::Matrix4::identity}}, binary, nullptr, nullptr) != 0)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return written.emplace(name, path).first->second;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kB on Linux
}

void load(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        graph::ModelManagerImpl manager;
        graph::ModelList models;
        bool error = false;
        const int code = manager.loadModel(models, error, QString::fromStdString(path), nullptr, nullptr);
        if (code != 0 || models.size() != 1)
            state.SkipWithError("the model did not load");
        benchmark::DoNotOptimize(models.data());
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}

void FewVertices(benchmark::State& state, const char* ext)
{
    load(state, file(std::to_string(state.range(0)), ext));
}

void Sphere(benchmark::State& state, const char* ext) { load(state, file("sphere", ext)); }

void SphereAscii(benchmark::State& state) { load(state, file("sphere", "stl", false)); }

// The half-edge structure alone, on the same two kinds of mesh.
void HalfEdges(benchmark::State& state)
{
    const auto mesh = state.range(0) == 0 ? sphere() : fewVertices(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        bvmesh::HalfEdgeMesh halfEdges(mesh->vertices(), mesh->indices());
        benchmark::DoNotOptimize(halfEdges.isClosedAndOriented());
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}

}  // namespace

BENCHMARK_CAPTURE(FewVertices, stl, "stl")
    ->Arg(100000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(FewVertices, obj, "obj")
    ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Sphere, stl, "stl")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Sphere, obj, "obj")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SphereAscii)->Unit(benchmark::kMillisecond)->Iterations(3);
// 0 is the 1M-triangle sphere.
BENCHMARK(HalfEdges)->Arg(0)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
