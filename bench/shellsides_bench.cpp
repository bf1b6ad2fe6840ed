// Taking faces by their true side before a support run: on the
// 1,000,000-triangle benchmark torus and on the largest shared scan
// (../shared/models/ogre.obj, about 124,000 triangles), sound as given (only
// the check runs) and wholly inside out (the faces are turned and the run
// gets a copy). Goal: a small share of an automatic run, linear in the faces.
// And crowded meshes, where many faces meet at one vertex or edge: a closed
// cone of 80,000 and 160,000 faces with its apex and base centre numbered
// first or last, a fan of 160,000 faces on one vertex, 2,000 faces on one
// edge and 160,000 random faces on 64 vertices; and a torus of 200,000
// faces with a vertex per face corner. Goal: as fast whichever way a cone
// is numbered.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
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

// A closed cone of `faces` faces: apex and base centre numbered before the
// rim (0) or after it (1).
std::shared_ptr<bvmesh::Mesh> cone(long faces, bool centresLast)
{
    const uint32_t n = static_cast<uint32_t>(faces / 2);
    auto mesh = std::make_shared<bvmesh::Mesh>();
    auto& v = mesh->vertices();
    auto& f = mesh->indices();
    const uint32_t rim = centresLast ? 0 : 2, apex = centresLast ? n : 0, base = apex + 1;
    v.resize(n + 2);
    v[apex] = bvmesh::Vector3(0, 0, 30);
    v[base] = bvmesh::Vector3(0, 0, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979 * i / n;
        v[rim + i] = bvmesh::Vector3(static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), 0);
        const uint32_t p = rim + i, q = rim + (i + 1) % n;
        f.insert(f.end(), {apex, p, q, base, q, p});
    }
    mesh->generateNormal();
    return mesh;
}

// 0: a fan on one vertex; 1: faces on one edge; 2: random faces on few
// vertices.
std::shared_ptr<bvmesh::Mesh> crowded(int kind)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    auto& v = mesh->vertices();
    auto& f = mesh->indices();
    std::mt19937 random(1);
    const uint32_t n = kind == 0 ? 160000 : kind == 1 ? 2000 : 64;
    for (uint32_t i = 0; i < n + 2; ++i)
        v.emplace_back(static_cast<float>(random() % 1000) / 50.0f, static_cast<float>(random() % 1000) / 50.0f,
                       static_cast<float>(random() % 1000) / 50.0f);
    for (uint32_t i = 0; i < 160000 && (kind != 1 || i < n); ++i) {
        if (kind == 0)
            f.insert(f.end(), {0, i + 1, i + 2});
        else if (kind == 1)
            f.insert(f.end(), {i % 2 ? 0u : 1u, i % 2 ? 1u : 0u, i + 2});
        else
            f.insert(f.end(), {random() % n, random() % n, random() % n});
    }
    mesh->generateNormal();
    return mesh;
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

// The whole orientation of a mesh not seen before, by faces to turn.
void turnOnce(benchmark::State& state, const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    for (auto _ : state) {
        const std::vector<uint8_t> turn = support::ShellSides::facesToTurn(*mesh);
        benchmark::DoNotOptimize(turn.data());
    }
    state.counters["triangles"] = static_cast<double>(mesh->faceCount());
}

// Faces (80,000 or 160,000) and the centres numbered last (1) or first (0).
void BM_ShellSidesCone(benchmark::State& state)
{
    turnOnce(state, cone(state.range(0), state.range(1) == 1));
}

// A torus of 200,000 faces written with a vertex per face corner, as some
// exporters do: no edge is shared until the corners are joined by position.
void BM_ShellSidesTorusUnwelded(benchmark::State& state)
{
    const auto welded = torus(200000);
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (uint32_t i : welded->indices()) {
        mesh->indices().push_back(static_cast<uint32_t>(mesh->vertices().size()));
        mesh->vertices().push_back(welded->vertices()[i]);
    }
    mesh->generateNormal();
    turnOnce(state, mesh);
}

void BM_ShellSidesCrowded(benchmark::State& state)
{
    turnOnce(state, crowded(static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(BM_ShellSidesCone)->ArgsProduct({{80000, 160000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellSidesTorusUnwelded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellSidesCrowded)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellSidesTorus)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellSidesScan)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
