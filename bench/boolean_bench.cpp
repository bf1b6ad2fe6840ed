// Union of two overlapping spheres of about 100,000 triangles each: through
// the boolean module (as the program calls it: operands in, reduced result
// out) and through CGAL's exact corefinement called directly on the same
// operands. The goal is the module within 1.5 times the direct call.
// Identical operands, which the module answers without cutting, are timed
// too.
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run build/bench/boolean_bench
// (BOOLEAN_BENCH_MODULE=/absolute/path/zurovavazid.so times another build).

#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshBoolean.h"
#include "support/MeshFixtures.h"
#include "OperandSurface.h"

using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshBoolean;
using bvmesh::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sphere around `centre`: `slices` meridians, `stacks` bands, one vertex per
// pole; 2 * slices * (stacks - 1) triangles, wound outward.
std::shared_ptr<Mesh> sphere(const Vector3& centre, float radius, int slices, int stacks)
{
    auto mesh = std::make_shared<Mesh>("sphere");
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    v.emplace_back(centre.x, centre.y, centre.z + radius);
    for (int s = 1; s < stacks; ++s) {
        const double polar = kPi * s / stacks;
        for (int m = 0; m < slices; ++m) {
            const double az = 2.0 * kPi * m / slices;
            v.emplace_back(static_cast<float>(centre.x + radius * std::sin(polar) * std::cos(az)),
                           static_cast<float>(centre.y + radius * std::sin(polar) * std::sin(az)),
                           static_cast<float>(centre.z + radius * std::cos(polar)));
        }
    }
    const uint32_t south = static_cast<uint32_t>(v.size());
    v.emplace_back(centre.x, centre.y, centre.z - radius);
    auto ring = [&](int s, int m) { return static_cast<uint32_t>(1 + (s - 1) * slices + (m % slices)); };
    for (int m = 0; m < slices; ++m) {
        idx.insert(idx.end(), {0u, ring(1, m), ring(1, m + 1)});
        idx.insert(idx.end(), {south, ring(stacks - 1, m + 1), ring(stacks - 1, m)});
        for (int s = 1; s + 1 < stacks; ++s) {
            idx.insert(idx.end(), {ring(s, m), ring(s + 1, m), ring(s + 1, m + 1)});
            idx.insert(idx.end(), {ring(s, m), ring(s + 1, m + 1), ring(s, m + 1)});
        }
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

struct Operands {
    std::shared_ptr<Mesh> first = sphere(Vector3(0, 0, 0), 10.0f, 316, 159);
    std::shared_ptr<Mesh> second = sphere(Vector3(7.3f, 2.1f, 1.7f), 9.0f, 316, 159);
};

const Operands& operands()
{
    static const Operands o;
    return o;
}

// FNV-1a over the result's point values and corner indices in order: equal
// digests mean the same faces on the same points, so that two builds of the
// module can be compared by their output. Both zeros count as one value.
uint64_t resultDigest(const Mesh& mesh)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        }
    };
    for (const Vector3& p : mesh.vertices()) {
        const float c[3] = {p.x == 0.0f ? 0.0f : p.x, p.y == 0.0f ? 0.0f : p.y, p.z == 0.0f ? 0.0f : p.z};
        mix(c, sizeof(c));
    }
    mix(mesh.indices().data(), mesh.indices().size() * sizeof(mesh.indices()[0]));
    return h;
}

// BOOLEAN_BENCH_DUMP names a file that gets the last result as text: points,
// then faces.
void dumpResult(const std::shared_ptr<Mesh>& mesh)
{
    const char* path = std::getenv("BOOLEAN_BENCH_DUMP");
    if (!mesh || !path || !*path) {
        return;
    }
    if (FILE* f = std::fopen(path, "w")) {
        for (const Vector3& p : mesh->vertices()) {
            std::fprintf(f, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
        }
        const auto& idx = mesh->indices();
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            std::fprintf(f, "f %u %u %u\n", idx[t], idx[t + 1], idx[t + 2]);
        }
        std::fclose(f);
    }
}

void moduleRun(benchmark::State& state, const std::shared_ptr<Mesh>& a, const std::shared_ptr<Mesh>& b,
               bvmesh::BooleanMode mode)
{
    // BOOLEAN_BENCH_MODULE names another build of the module to compare.
    const char* other = std::getenv("BOOLEAN_BENCH_MODULE");
    if (!MeshBoolean::isValid() && !MeshBoolean::init(other && *other ? other : BOOLEAN_MODULE_PATH)) {
        state.SkipWithError("boolean module not loaded");
        return;
    }
    size_t faces = 0;
    uint64_t digest = 0;
    size_t points = 0;
    for (auto _ : state) {
        MeshBoolean op;
        op.addMesh({a, Matrix4()}, bvmesh::BooleanChannelModel);
        op.addMesh({b, Matrix4()}, bvmesh::BooleanChannelTool);
        if (!op.doBoolean(mode)) {
            state.SkipWithError(op.lastError().c_str());
            return;
        }
        std::shared_ptr<Mesh> out;
        op.getMesh(out);
        faces = out ? out->faceCount() : 0;
        benchmark::DoNotOptimize(faces);
        state.PauseTiming();
        digest = out ? resultDigest(*out) : 0;
        dumpResult(out);
        points = out ? out->vertices().size() : 0;
        state.ResumeTiming();
    }
    // In the row's label: the result of the last run.
    char label[64];
    std::snprintf(label, sizeof(label), "%zu points, digest %016llx", points, static_cast<unsigned long long>(digest));
    state.SetLabel(label);
    state.counters["input faces"] = static_cast<double>(a->faceCount() + b->faceCount());
    state.counters["result faces"] = static_cast<double>(faces);
}

void moduleUnion(benchmark::State& state, const std::shared_ptr<Mesh>& a, const std::shared_ptr<Mesh>& b)
{
    moduleRun(state, a, b, bvmesh::BooleanUnion);
}

void BM_ModuleUnion(benchmark::State& state) { moduleUnion(state, operands().first, operands().second); }
BENCHMARK(BM_ModuleUnion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModuleUnionOfIdenticalOperands(benchmark::State& state)
{
    moduleUnion(state, operands().first, operands().first);
}
BENCHMARK(BM_ModuleUnionOfIdenticalOperands)->Unit(benchmark::kMillisecond)->UseRealTime();


// A box cutting the rim of a cone whose apex and base centre every face of
// their bands meets: the faces round those two vertices all overlap in
// their boxes. Goal: near linear in the cone's faces, as on a sphere.
void BM_BoxCutsConeRim(benchmark::State& state)
{
    const int faces = int(state.range(0));
    moduleRun(state, bvmesh_test::makeCone(10.0f, 10.0f, faces / 4, 2), bvmesh_test::makeCube(4.0f, Vector3(8.0f, -2.0f, -1.0f)),
              bvmesh::BooleanSubtraction);
}
// Rows past 1,000,000 faces are run one at a time under a memory cap
// (prlimit --as=6000000000).
BENCHMARK(BM_BoxCutsConeRim)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(125000)->Arg(200000)->Arg(500000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drill through a part whose ends are fans about their centres, of a
// quarter of its faces each. Goal: under 2 s at 200,000 faces.
void BM_DrillFanCappedPart(benchmark::State& state)
{
    moduleRun(state, bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, int(state.range(0)) / 4),
              bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -1.0f, 11.0f, 48), bvmesh::BooleanSubtraction);
}
BENCHMARK(BM_DrillFanCappedPart)->Arg(25000)->Arg(50000)->Arg(125000)->Arg(200000)->Arg(500000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same drill through a sphere of about as many faces, whose points
// meet six faces each but at its poles: the rows above against a surface
// without crowded points or long slivers.
void BM_DrillSphere(benchmark::State& state)
{
    const int faces = int(state.range(0));
    const int slices = std::max(8, int(std::lround(std::sqrt(double(faces)))));
    const int stacks = std::max(3, faces / (2 * slices) + 1);
    moduleRun(state, sphere(Vector3(0, 0, 0), 10.0f, slices, stacks),
              bvmesh_test::makeCylinder(7.0f, 3.0f, 1.5f, -11.0f, 11.0f, 48), bvmesh::BooleanSubtraction);
}
BENCHMARK(BM_DrillSphere)->Arg(125000)->Arg(200000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The operands' own check for self-intersections alone, on the same parts
// as the rows above: the operand is prepared as the module prepares it,
// outside the timed part. Where a point is crowded the cut waits for this
// check, so it lies on the drill's way.
void checkRun(benchmark::State& state, const std::shared_ptr<Mesh>& part)
{
    zurovavazid::TriangleSoup soup;
    for (const Vector3& p : part->vertices())
        soup.points.push_back({p.x, p.y, p.z});
    const auto& idx = part->indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        soup.triangles.push_back({idx[t], idx[t + 1], idx[t + 2]});
    zurovavazid::TriangleSoup prepared;
    std::string error;
    if (!zurovavazid::prepareOperand(soup, 0, prepared, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (zurovavazid::intersectsItself(prepared)) {
            state.SkipWithError("the part was found crossing itself");
            return;
        }
    }
    state.counters["faces"] = static_cast<double>(prepared.triangles.size());
}

void BM_CheckFanCappedPart(benchmark::State& state)
{
    checkRun(state, bvmesh_test::makeCylinder(0.0f, 0.0f, 20.0f, 0.0f, 10.0f, int(state.range(0)) / 4));
}
BENCHMARK(BM_CheckFanCappedPart)->Arg(125000)->Arg(200000)->Arg(500000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckCone(benchmark::State& state)
{
    checkRun(state, bvmesh_test::makeCone(10.0f, 10.0f, int(state.range(0)) / 4, 2));
}
BENCHMARK(BM_CheckCone)->Arg(125000)->Arg(200000)->Arg(500000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckSphere(benchmark::State& state)
{
    const int faces = int(state.range(0));
    const int slices = std::max(8, int(std::lround(std::sqrt(double(faces)))));
    const int stacks = std::max(3, faces / (2 * slices) + 1);
    checkRun(state, sphere(Vector3(0, 0, 0), 10.0f, slices, stacks));
}
BENCHMARK(BM_CheckSphere)->Arg(125000)->Arg(200000)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using ExactSurface = CGAL::Surface_mesh<ExactKernel::Point_3>;

ExactSurface toSurface(const Mesh& mesh)
{
    ExactSurface s;
    for (const Vector3& p : mesh.vertices())
        s.add_vertex(ExactKernel::Point_3(p.x, p.y, p.z));
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        s.add_face(ExactSurface::Vertex_index(idx[t]), ExactSurface::Vertex_index(idx[t + 1]),
                   ExactSurface::Vertex_index(idx[t + 2]));
    return s;
}

// The result's points rounded to floats and its triangles, as a caller
// would take them back.
size_t toFloats(const ExactSurface& s, std::vector<float>& points, std::vector<uint32_t>& triangles)
{
    points.clear();
    triangles.clear();
    for (auto v : s.vertices()) {
        const auto& p = s.point(v);
        points.push_back(static_cast<float>(CGAL::to_double(p.x())));
        points.push_back(static_cast<float>(CGAL::to_double(p.y())));
        points.push_back(static_cast<float>(CGAL::to_double(p.z())));
    }
    for (auto f : s.faces())
        for (auto v : CGAL::vertices_around_face(s.halfedge(f), s))
            triangles.push_back(static_cast<uint32_t>(v.idx()));
    return triangles.size() / 3;
}

// The corefinement alone: the operands are built as exact surfaces outside
// the timed part.
void BM_DirectCorefinementUnion(benchmark::State& state)
{
    size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ExactSurface a = toSurface(*operands().first);
        ExactSurface b = toSurface(*operands().second);
        ExactSurface out;
        state.ResumeTiming();
        if (!CGAL::Polygon_mesh_processing::corefine_and_compute_union(a, b, out)) {
            state.SkipWithError("corefinement failed");
            return;
        }
        faces = out.number_of_faces();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["result faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_DirectCorefinementUnion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same from the program's float meshes to floats again: building the
// exact surfaces and rounding the result are timed too.
void BM_DirectCorefinementUnionFromMeshes(benchmark::State& state)
{
    std::vector<float> points;
    std::vector<uint32_t> triangles;
    size_t faces = 0;
    for (auto _ : state) {
        ExactSurface a = toSurface(*operands().first);
        ExactSurface b = toSurface(*operands().second);
        ExactSurface out;
        if (!CGAL::Polygon_mesh_processing::corefine_and_compute_union(a, b, out)) {
            state.SkipWithError("corefinement failed");
            return;
        }
        faces = toFloats(out, points, triangles);
        benchmark::DoNotOptimize(faces);
    }
    state.counters["result faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_DirectCorefinementUnionFromMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
