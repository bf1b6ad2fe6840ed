// The mesh core's topology, step by step, on crowded meshes: a closed cone
// of 160,000 faces with its apex and base centre numbered first (0) or last
// (1), a fan of 160,000 faces on one vertex (2), 2,000 faces on one edge (3)
// and 160,000 random faces on 64 vertices (4); and, for the common case, a
// sound torus of 1,000,000 faces (5); and the sides of 2,000 to 200,000
// nested shells. Goal: every step O(n log n) in the faces, whatever the
// number of faces at a vertex or of shells, and a cone as fast numbered one
// way as the other. The shells from named sides and their walk (the repair's
// questions) on the same meshes, and on cones of 125k to 4M faces.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshTopology.h"
#include "bvmesh/Simple3DObject.h"

namespace {

struct Faces {
    std::vector<bvmesh::Vector3> vertices;
    std::vector<uint32_t> indices;
};

Faces make(int kind)
{
    Faces m;
    std::mt19937 random(1);
    if (kind == 5) {
        auto torus = bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, 500, 1000);
        m.vertices = torus->vertices();
        m.indices = torus->indices();
        return m;
    }
    if (kind <= 1) {
        const uint32_t n = 80000;
        const uint32_t rim = kind == 1 ? 0 : 2, apex = kind == 1 ? n : 0, base = apex + 1;
        m.vertices.resize(n + 2);
        m.vertices[apex] = bvmesh::Vector3(0, 0, 30);
        m.vertices[base] = bvmesh::Vector3(0, 0, 0);
        for (uint32_t i = 0; i < n; ++i) {
            const double a = 2 * 3.14159265358979 * i / n;
            m.vertices[rim + i] =
                bvmesh::Vector3(static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), 0);
            const uint32_t p = rim + i, q = rim + (i + 1) % n;
            m.indices.insert(m.indices.end(), {apex, p, q, base, q, p});
        }
        return m;
    }
    const uint32_t n = kind == 2 ? 160000 : kind == 3 ? 2000 : 64;
    for (uint32_t i = 0; i < n + 2; ++i)
        m.vertices.emplace_back(static_cast<float>(random() % 1000) / 50.0f, static_cast<float>(random() % 1000) / 50.0f,
                                static_cast<float>(random() % 1000) / 50.0f);
    for (uint32_t i = 0; i < 160000 && (kind != 3 || i < n); ++i) {
        if (kind == 2)
            m.indices.insert(m.indices.end(), {0, i + 1, i + 2});
        else if (kind == 3)
            m.indices.insert(m.indices.end(), {i % 2 ? 0u : 1u, i % 2 ? 1u : 0u, i + 2});
        else
            m.indices.insert(m.indices.end(), {random() % n, random() % n, random() % n});
    }
    return m;
}

void BM_PairEdges(benchmark::State& state)
{
    const Faces m = make(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bvmesh::pairEdges(m.indices, m.vertices.size()).halves.data());
}

void BM_PairEdgesAcrossGaps(benchmark::State& state)
{
    const Faces m = make(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bvmesh::pairEdgesAcrossGaps(m.vertices, m.indices, 1e-5).halves.data());
}

void BM_FindShells(benchmark::State& state)
{
    const Faces m = make(static_cast<int>(state.range(0)));
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(m.indices, m.vertices.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(bvmesh::findShells(edges, m.indices.size() / 3).count);
}

void BM_VertexRings(benchmark::State& state)
{
    const Faces m = make(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bvmesh::vertexRings(m.indices, m.vertices.size()).faces.data());
}

// The shells from a caller's own pairing (per side the face across it, as
// the repair names them) and their walk from each shell's lowest face.
std::vector<uint32_t> acrossOf(const Faces& m)
{
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(m.indices, m.vertices.size());
    std::vector<uint32_t> across(m.indices.size(), bvmesh::MeshEdges::none);
    for (std::size_t h = 0; h < across.size(); ++h) {
        const uint32_t p = edges.partner(static_cast<uint32_t>(h));
        across[h] = p == bvmesh::MeshEdges::none ? p : p / 3;
    }
    return across;
}

void BM_WalkShells(benchmark::State& state)
{
    const Faces m = make(static_cast<int>(state.range(0)));
    const std::vector<uint32_t> across = acrossOf(m);
    for (auto _ : state) {
        const bvmesh::MeshShells shells = bvmesh::findShells(across, m.indices.size() / 3);
        benchmark::DoNotOptimize(bvmesh::walkShells(across, shells).faces.data());
    }
}

// A closed cone of `faces` faces, its apex and base centre numbered first:
// the rings, the shells from named sides and their walk as the repair asks
// for them, from 125k to 4M faces (goal: linear, whatever crowds the apex).
void BM_RepairTopologyOnCone(benchmark::State& state)
{
    Faces m;
    const uint32_t n = static_cast<uint32_t>(state.range(0) / 2);
    m.vertices.resize(n + 2);
    m.vertices[0] = bvmesh::Vector3(0, 0, 30);
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979 * i / n;
        m.vertices[2 + i] = bvmesh::Vector3(static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), 0);
        const uint32_t p = 2 + i, q = 2 + (i + 1) % n;
        m.indices.insert(m.indices.end(), {0, p, q, 1, q, p});
    }
    const std::vector<uint32_t> across = acrossOf(m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bvmesh::vertexRings(m.indices, m.vertices.size()).faces.data());
        const bvmesh::MeshShells shells = bvmesh::findShells(across, m.indices.size() / 3);
        benchmark::DoNotOptimize(bvmesh::walkShells(across, shells).faces.data());
    }
    state.counters["faces"] = static_cast<double>(m.indices.size() / 3);
}

void BM_OrientOutward(benchmark::State& state)
{
    Faces m = make(static_cast<int>(state.range(0)));
    // Inside out, so that the search for containers runs too.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
        std::swap(m.indices[i + 1], m.indices[i + 2]);
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(m.indices, m.vertices.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(bvmesh::orientOutward(m.vertices, m.indices, edges).turn.data());
}

// `count` small closed boxes in a grid, each holding a smaller one, all in
// one hollow box, every shell written inside out: the shells' depths (0 to
// 3) come from three lines per shell, not from a test per pair, so the time
// grows with the shells, not with their square.
Faces nestedBoxes(int count)
{
    Faces m;
    const auto box = [&m](double x0, double y0, double z0, double x1, double y1, double z1) {
        const uint32_t base = static_cast<uint32_t>(m.vertices.size());
        for (int k = 0; k < 8; ++k)
            m.vertices.push_back(bvmesh::Vector3(float(k & 1 ? x1 : x0), float(k & 2 ? y1 : y0), float(k & 4 ? z1 : z0)));
        // Inside out: each side clockwise from outside.
        for (uint32_t q : {0x0231u, 0x4576u, 0x0154u, 0x2673u, 0x0462u, 0x1375u}) {
            const uint32_t a = q >> 12 & 15, b = q >> 8 & 15, c = q >> 4 & 15, d = q & 15;
            m.indices.insert(m.indices.end(), {base + a, base + c, base + b, base + a, base + d, base + c});
        }
    };
    const int side = static_cast<int>(std::ceil(std::sqrt(double(count))));
    box(-2, -2, -2, 3 * side + 2, 3 * side + 2, 5);
    box(-1, -1, -1, 3 * side + 1, 3 * side + 1, 4);
    for (int i = 0; i < count; ++i) {
        const double x = 3 * (i % side), y = 3 * (i / side);
        box(x, y, 0, x + 2, y + 2, 2);
        box(x + 0.5, y + 0.5, 0.5, x + 1.5, y + 1.5, 1.5);
    }
    return m;
}

void BM_OrientOutwardNested(benchmark::State& state)
{
    const Faces m = nestedBoxes(static_cast<int>(state.range(0)));
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(m.indices, m.vertices.size());
    bvmesh::ShellOrientation side;
    for (auto _ : state)
        side = bvmesh::orientOutward(m.vertices, m.indices, edges);
    // Turned: the hollow box's wall (depth 0) and the boxes in its cavity
    // (depth 2); the cavity (1) and the boxes in those (3) look in as given.
    if (side.turnedFaces != 12 * (1 + static_cast<std::size_t>(state.range(0))))
        state.SkipWithError("a shell took the wrong side");
    state.counters["shells"] = static_cast<double>(side.shells);
}

} // namespace

BENCHMARK(BM_OrientOutwardNested)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairEdges)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairEdgesAcrossGaps)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindShells)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexRings)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkShells)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairTopologyOnCone)->Arg(125000)->Arg(250000)->Arg(500000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrientOutward)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
