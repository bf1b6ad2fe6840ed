// Support library benchmarks. The support slicer on the 1,000,000-triangle benchmark torus (80 mm
// across, 20 mm tall, resting on z = 0) at 0.1 mm, beside the engine's
// slicing stage on the same torus and layers; goal: support at most 1.3×
// the engine. A second case flips every third facet, so every contour falls
// apart into open chains that must be joined without a quadratic scan.
// Two more close sections across the openings of broken meshes: a tube with
// 0.2 mm walls, open at both ends, with 30 % of its triangles missing, and
// the open car body of ../shared/models/beetle-alt.obj scaled to 60 mm.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <ostream>
#include <streambuf>
#include <vector>

#include "OptParser.h"
#include "ProgressMgr.h"
#include "Slice.h"
#include "SliceData.h"
#include "TriMesh.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/Simple3DObject.h"
#include "support/ModelSliceData.h"
#include "support/PillarSupport.h"
#include "support/Slicer.h"
#include "support/SupportGenerator.h"
#include "support/SupportLayoutProj.h"
#include "support/SupportPt.h"

#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr float kLayerHeight = 0.1f; // mm

std::shared_ptr<bvmesh::Mesh> benchTorus(long triangles)
{
    const int tube = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
    const int ring = std::max(4, static_cast<int>(triangles / (2L * tube)));
    return bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, tube, ring);
}

const bvmesh::Matrix4 kLift = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 10.0f));

size_t countRings(const support::SliceData& out)
{
    size_t rings = 0;
    for (const support::LayerData& layer : out.layers)
        for (const support::ModelData& model : layer.models)
            rings += model.polygons.size();
    return rings;
}

void sliceAllLayers(benchmark::State& state, const std::shared_ptr<bvmesh::Mesh>& mesh,
                    const bvmesh::Matrix4& placement)
{
    const std::vector<support::TriMesh> meshes{support::TriMesh({mesh, placement}, 0)};
    size_t rings = 0;
    for (auto _ : state) {
        support::SliceData out;
        support::Slicer slicer(250, 50);
        slicer.doSlice(meshes, {}, 0.0f, kLayerHeight, out);
        rings = countRings(out);
        benchmark::DoNotOptimize(rings);
    }
    state.counters["faces"] = static_cast<double>(mesh->faceCount());
    state.counters["rings"] = static_cast<double>(rings);
}

void BM_SupportSliceTorus(benchmark::State& state)
{
    sliceAllLayers(state, benchTorus(state.range(0)), kLift);
}

void BM_SupportTriMeshTorus(benchmark::State& state)
{
    const auto mesh = benchTorus(state.range(0));
    for (auto _ : state) {
        support::TriMesh converted({mesh, kLift}, 0);
        benchmark::DoNotOptimize(converted.m_facets.data());
    }
}

struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

void BM_EngineSliceTorus(benchmark::State& state)
{
    using namespace bvslicer;
    NullBuffer nullBuffer;
    std::ostream quiet(&nullBuffer);
    ProgressMgr::set_stream(&quiet);

    const auto mesh = benchTorus(state.range(0));
    std::vector<Point3i32> soup;
    soup.reserve(mesh->indices().size());
    for (uint32_t i : mesh->indices()) {
        const bvmesh::Vector3 p = kLift * mesh->vertices()[i];
        soup.push_back({static_cast<int32_t>(std::lround(p.x * 1000.0)), static_cast<int32_t>(std::lround(p.y * 1000.0)),
                        static_cast<int32_t>(std::lround(p.z * 1000.0))});
    }
    std::vector<TriMesh> meshes;
    meshes.emplace_back(std::move(soup));
    opt_model_t model;
    const std::vector<const opt_model_t*> models = {&model};

    slice_data_t blank;
    const int32_t thickness = 100; // µm
    for (int k = 0; k < 200; ++k) {
        layer_data_t layer;
        layer.thickness = thickness;
        layer.z = thickness / 2 + k * thickness;
        blank.layers.push_back(layer);
    }
    for (auto _ : state) {
        state.PauseTiming();
        slice_data_t data = blank;
        state.ResumeTiming();
        Slice slice(meshes, models);
        slice.doCraft(data);
        benchmark::DoNotOptimize(data.layers.data());
    }
    ProgressMgr::set_stream(nullptr);
}

void BM_SupportSliceFlippedFacets(benchmark::State& state)
{
    const auto source = benchTorus(state.range(0));
    auto mesh = std::make_shared<bvmesh::Mesh>(*source);
    auto& idx = mesh->indices();
    for (size_t f = 0; f < idx.size() / 3; f += 3)
        std::swap(idx[f * 3 + 1], idx[f * 3 + 2]);
    const std::vector<support::TriMesh> meshes{support::TriMesh({mesh, kLift}, 0)};
    size_t rings = 0;
    for (auto _ : state) {
        support::SliceData out;
        support::Slicer slicer(250, 50);
        slicer.doSlice(meshes, {}, 0.0f, kLayerHeight, out);
        rings = countRings(out);
        benchmark::DoNotOptimize(rings);
    }
    state.counters["faces"] = static_cast<double>(mesh->faceCount());
    state.counters["rings"] = static_cast<double>(rings);
}

// A tube 10 mm tall of radius 10 with 0.2 mm walls (outer wall facing out,
// inner wall facing the axis), no ends, 360 columns by 40 rows, three
// triangles in ten left out at random.
std::shared_ptr<bvmesh::Mesh> brokenThinTube()
{
    constexpr double kPi = 3.14159265358979323846;
    auto mesh = std::make_shared<bvmesh::Mesh>();
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    uint64_t state = 12345;
    auto random = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    const int columns = 360;
    const int rows = 40;
    for (const double r : {10.0, 9.8}) {
        const uint32_t base = static_cast<uint32_t>(v.size());
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const double a = 2.0 * kPi * i / columns;
                v.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)),
                             static_cast<float>(10.0 * j / rows)});
            }
        auto at = [&](int i, int j) { return base + static_cast<uint32_t>(j * columns + (i % columns)); };
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                const uint32_t tri[2][3] = {{a, b, c}, {a, c, d}};
                for (const auto& t : tri) {
                    if (random() < 0.3)
                        continue;
                    if (r > 9.9)
                        idx.insert(idx.end(), {t[0], t[1], t[2]});
                    else
                        idx.insert(idx.end(), {t[0], t[2], t[1]});
                }
            }
    }
    mesh->normals().assign(idx.size() / 3, bvmesh::Vector3());
    mesh->updateBoundingBox();
    return mesh;
}

// The mesh of a model file, scaled evenly so that its largest side is
// `size` mm and set on z = 0; null when the file cannot be read.
std::shared_ptr<bvmesh::Mesh> scaledModel(const std::string& file, float size, bvmesh::Matrix4& placement)
{
    std::string tree = __FILE__;
    tree = tree.substr(0, tree.rfind("/bench/"));
    for (const std::string& path : {tree + "/../shared/models/" + file, tree + "/../../shared/models/" + file,
                                    "../shared/models/" + file, "../../shared/models/" + file}) {
        auto mesh = bvmesh::MeshLoader::loadMesh(path, nullptr, nullptr);
        if (!mesh || mesh->faceCount() == 0)
            continue;
        bvmesh::Vector3 lo = mesh->vertices().front(), hi = lo;
        for (const bvmesh::Vector3& p : mesh->vertices()) {
            lo = bvmesh::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = bvmesh::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        const float scale = size / std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
        placement = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, -lo.z * scale)) *
                    bvmesh::Matrix4::makeScaling(bvmesh::Vector3(scale, scale, scale));
        return mesh;
    }
    return nullptr;
}

void BM_SupportSliceBrokenThinTube(benchmark::State& state)
{
    sliceAllLayers(state, brokenThinTube(), bvmesh::Matrix4::identity);
}

void BM_SupportSliceOpenScan(benchmark::State& state)
{
    bvmesh::Matrix4 placement = bvmesh::Matrix4::identity;
    const auto mesh = scaledModel("beetle-alt.obj", 60.0f, placement);
    if (!mesh) {
        state.SkipWithError("no ../shared/models/beetle-alt.obj beside the project");
        return;
    }
    sliceAllLayers(state, mesh, placement);
}

// Peak resident memory of the process so far, MB.
double peakMemoryMb()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

support::ModelInfo torusPlate(long triangles)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = benchTorus(triangles);
    model.matrix = kLift;
    info.meshes.push_back(model);
    return info;
}

// Preparation of the slice cache on the 200,000-triangle torus: slicing at
// 0.1 mm and both part tables. Goal: at most 2 s.
void BM_SliceCachePreparation(benchmark::State& state)
{
    const support::ModelInfo info = torusPlate(state.range(0));
    support::SupportParam param;
    param.layerHeight = 0.1f;
    for (auto _ : state) {
        support::ModelSliceData cache;
        cache.sliceModel(info, param, nullptr, nullptr, 0, 98);
        cache.optimizeData(param, nullptr, nullptr, 99, 100);
        benchmark::DoNotOptimize(cache.m_offsetPolygons.data());
    }
    state.counters["peakMB"] = peakMemoryMb();
}

// Hollowing of the same torus at step 0.2 mm, wall 2.5 mm. Goals: at most
// 5 s, peak memory below 1 GB.
void BM_InteriorShell(benchmark::State& state)
{
    const support::ModelInfo info = torusPlate(state.range(0));
    support::SimpleHollowParam param;
    param.step = 0.2f;
    param.wallThickness = 2.5f;
    size_t triangles = 0;
    for (auto _ : state) {
        support::ModelSliceData cache;
        std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> shell;
        cache.makeInteriorShell(info, shell, param, nullptr, nullptr, 0, 100);
        triangles = shell.first ? shell.first->faceCount() : 0;
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["shellFaces"] = static_cast<double>(triangles);
    state.counters["peakMB"] = peakMemoryMb();
}

// Routing with Y-merging and cross-braces of the contacts under the
// 200,000-triangle torus lying flat, lifted 5 mm, one contact per 1.0 mm of
// its underside. Goal: at most 4 s.
void BM_PillarRouting(benchmark::State& state)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = benchTorus(state.range(0));
    model.matrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 15.0f));
    info.meshes.push_back(model);
    support::SupportParam param;
    param.layerHeight = 0.1f;
    param.spacing = 1.0f;
    param.yConnection = true;
    param.linkPosts = true;
    param.structureParam.postDiameter = 0.8f;
    support::ModelSliceData cache;
    cache.sliceModel(info, param, nullptr, nullptr, 0, 98);
    cache.optimizeData(param, nullptr, nullptr, 99, 100);

    std::vector<support::SupportPath> contacts;
    for (float x = -40.0f; x <= 40.0f; x += 1.0f) {
        for (float y = -40.0f; y <= 40.0f; y += 1.0f) {
            const float rho = std::sqrt(x * x + y * y);
            const float d = rho - 30.0f;
            if (std::fabs(d) >= 9.5f)
                continue;
            const float dz = -std::sqrt(100.0f - d * d);
            support::SupportPath path;
            support::SupportPoint p;
            p.pt = ClipperLib::IntPoint(std::lround(x * 10000.0), std::lround(y * 10000.0));
            p.z = static_cast<int>((15.0f + dz) / param.layerHeight + 0.5f);
            path.points.push_back(p);
            path.normal = bvmesh::Vector3(d * x / rho / 10.0f, d * y / rho / 10.0f, dz / 10.0f);
            contacts.push_back(path);
        }
    }
    size_t nodes = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<support::PathNode>> out;
        support::PillarSupport router(&cache);
        router.generatePaths(out, contacts, param, nullptr, nullptr, 88, 99);
        nodes = out.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["contacts"] = static_cast<double>(contacts.size());
    state.counters["nodes"] = static_cast<double>(nodes);
}

const bvmesh::Matrix4 kLiftFive = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 15.0f));

// Contact points from the slice layers of the 200,000-triangle torus lying
// flat, lifted 5 mm, at 0.1 mm (slicing not timed). Goals: at most 10 s
// single-threaded, below 1 GB.
void BM_SliceLayout(benchmark::State& state)
{
    const auto mesh = benchTorus(state.range(0));
    const std::vector<support::TriMesh> meshes{support::TriMesh({mesh, kLiftFive}, 0)};
    support::SliceData slices;
    support::Slicer slicer(250, 50);
    slicer.doSlice(meshes, {}, 0.0f, kLayerHeight, slices);
    support::SupportParam param;
    param.layerHeight = kLayerHeight;
    const bvmesh::AABB box(bvmesh::Vector3(-40.0f, -40.0f, 5.0f), bvmesh::Vector3(40.0f, 40.0f, 25.0f));
    size_t points = 0;
    for (auto _ : state) {
        support::SupportLayoutProj proj;
        std::vector<support::SupportPath> out;
        proj.makeLayout(slices, param, {box}, out, {});
        points = out.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["peakMB"] = peakMemoryMb();
}

// Contact points found on the mesh of the same torus (overhang analysis and
// face-region sampling).
void BM_MeshSupportPoints(benchmark::State& state)
{
    std::vector<support::MeshInfoAABB> models(1);
    models[0].mesh = benchTorus(state.range(0));
    models[0].matrix = kLiftFive;
    support::SupportParam param;
    param.layerHeight = kLayerHeight;
    size_t points = 0;
    for (auto _ : state) {
        std::vector<support::SupportPath> out;
        support::SupportPt sampler(models, param, out);
        sampler.setProgressCallback(nullptr, nullptr, 11, 84);
        sampler.generate();
        points = out.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["peakMB"] = peakMemoryMb();
}

// The automatic run (defaults, 0.1 mm, Y-merging and braces) on the
// 200,000-triangle torus lying flat lifted 5 mm (range 0) or a
// 200,000-triangle sphere of radius 20 mm lifted 5 mm (range 1). Goals: at
// most 8 s single-threaded, below 1 GB.
void BM_AutomaticRun(benchmark::State& state)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    if (state.range(0) == 0) {
        model.mesh = benchTorus(200000);
        model.matrix = kLiftFive;
    } else {
        model.mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 400, 251);
        model.matrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 25.0f));
    }
    info.meshes.push_back(model);
    support::SupportParam param;
    param.layerHeight = kLayerHeight;
    param.yConnection = true;
    param.linkPosts = true;
    size_t structures = 0;
    for (auto _ : state) {
        support::SupportGenerator generator;
        generator.clearup();
        std::vector<std::vector<std::shared_ptr<support::SupportStructure>>> out;
        generator.generateSupport(out, {0}, info, param, {}, nullptr, nullptr);
        structures = out.empty() ? 0 : out[0].size();
        benchmark::DoNotOptimize(structures);
    }
    state.counters["faces"] = static_cast<double>(model.mesh->faceCount());
    state.counters["structures"] = static_cast<double>(structures);
    state.counters["peakMB"] = peakMemoryMb();
}

// Heap in use now, MB (glibc's count of allocated bytes, after handing
// freed pages back), so a cache that is released shows as a drop.
double heapInUseMb()
{
    malloc_trim(0);
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// What leaving support mode gives back: the heap held after the automatic
// run on the 200,000-triangle sphere (the plate's slice cache and the part
// meshes stay for the support editor), and after the generator's clearup,
// which the scene calls when the user leaves support mode.
void BM_SupportModeClearup(benchmark::State& state)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 400, 251);
    model.matrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 25.0f));
    info.meshes.push_back(model);
    support::SupportParam param;
    param.layerHeight = kLayerHeight;
    double before = 0, held = 0, after = 0;
    for (auto _ : state) {
        support::SupportGenerator generator;
        generator.clearup();
        before = heapInUseMb();
        std::vector<std::vector<std::shared_ptr<support::SupportStructure>>> out;
        generator.generateSupport(out, {0}, info, param, {}, nullptr, nullptr);
        out.clear();
        held = heapInUseMb();
        generator.clearup();
        after = heapInUseMb();
    }
    state.counters["heapBeforeMB"] = before;
    state.counters["heapInSupportModeMB"] = held;
    state.counters["heapAfterLeavingMB"] = after;
}

// One routed single support with braces to its neighbours, as the editor
// previews it at every mouse move, on the prepared torus (cache warm).
// Goal: at most 30 ms.
void BM_RoutedSingleSupport(benchmark::State& state)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = benchTorus(state.range(0));
    model.matrix = kLiftFive;
    info.meshes.push_back(model);
    support::SupportParam param;
    param.layerHeight = kLayerHeight;
    param.linkPosts = true;
    support::SupportGenerator generator;
    generator.clearup();
    generator.prepareForSupport(info, param, nullptr, nullptr);
    std::vector<support::SupportData> existing;
    for (int i = -2; i <= 2; ++i) {
        support::SupportData d;
        d.bottomPart = true;
        d.path = {bvmesh::Vector3(30.0f + 3.0f * i, 0.0f, 5.0f), bvmesh::Vector3(30.0f + 3.0f * i, 0.0f, 4.0f),
                  bvmesh::Vector3(30.0f + 3.0f * i, 0.0f, 0.2f)};
        existing.push_back(d);
    }
    size_t parts = 0;
    float x = 29.0f;
    for (auto _ : state) {
        const auto made = generator.generateSinglePillarSupport_1(info, existing, bvmesh::Vector3(x, 1.5f, 5.1f),
                                                                  bvmesh::Vector3(0.0f, 0.0f, -1.0f), param);
        parts = made.size();
        x = x > 31.0f ? 29.0f : x + 0.1f;
        benchmark::DoNotOptimize(parts);
    }
    state.counters["structures"] = static_cast<double>(parts);
}

} // namespace

BENCHMARK(BM_SupportModeClearup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutomaticRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RoutedSingleSupport)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceLayout)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MeshSupportPoints)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PillarRouting)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SliceCachePreparation)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_InteriorShell)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SupportSliceTorus)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineSliceTorus)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SupportTriMeshTorus)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SupportSliceFlippedFacets)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SupportSliceBrokenThinTube)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SupportSliceOpenScan)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
