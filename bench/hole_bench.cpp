// Cylindrical hole detection on closed cones of 10k to 1M faces (no hole, time
// growing with the faces) and on a plate with 100 through bores of 2,000 wall
// faces each (about 280,000 faces), and the cylinder direction search on one
// bore's wall, which every rim runs: the fast search against the plain one
// it must agree with.
//
// Built with -DSOLVANDREL_BUILD_BENCHMARKS=ON; run build/bench/hole_bench.
// The detector's diagnostic lines are sent to /dev/null while it runs.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "../mesh/src/base/MeshHoleDetector.h"
#include "bvmesh/MeshHole.h"
#include "bvmesh/Vector3.h"

using bvmesh::MeshHole;
using bvmesh::MeshHoleDetector;
using bvmesh::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Plate {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    std::set<int> firstWall;  // the wall faces of the first bore
};

// grid x grid square cells of 10 mm, each with a bore of radius 3 through a
// 5 mm plate; `sides` points around each bore and `rows` rows of quads down
// its wall (2 * sides * rows wall faces). Cells share the points of their
// common edges, so the plate is one closed, consistently oriented surface.
Plate boredPlate(int grid, int sides, int rows) {
    const float half = 5.0f, radius = 3.0f, thickness = 5.0f;
    Plate p;
    std::map<std::tuple<long, long, long>, uint32_t> weld;
    auto vertex = [&](double x, double y, double z) {
        const auto key = std::make_tuple(std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4));
        const auto it = weld.find(key);
        if (it != weld.end())
            return it->second;
        const uint32_t id = static_cast<uint32_t>(p.vertices.size());
        p.vertices.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        weld.emplace(key, id);
        return id;
    };
    auto tri = [&p](uint32_t a, uint32_t b, uint32_t c) { p.indices.insert(p.indices.end(), {a, b, c}); };

    for (int gx = 0; gx < grid; ++gx)
        for (int gy = 0; gy < grid; ++gy) {
            const double cx = (2 * gx + 1) * half, cy = (2 * gy + 1) * half;
            std::vector<std::vector<uint32_t>> rings;  // top square, wall rings top down, bottom square
            auto ring = [&](bool isSquare, double z) {
                std::vector<uint32_t> ids;
                for (int k = 0; k < sides; ++k) {
                    const double a = 2 * kPi * k / sides, c = std::cos(a), s = std::sin(a);
                    double x = radius * c, y = radius * s;
                    if (isSquare) {
                        const double m = std::max(std::fabs(c), std::fabs(s));
                        x = half * c / m;
                        y = half * s / m;
                    }
                    ids.push_back(vertex(cx + x, cy + y, z));
                }
                return ids;
            };
            const auto topSquare = ring(true, thickness);
            const auto bottomSquare = ring(true, 0.0);
            std::vector<std::vector<uint32_t>> wall;
            for (int r = 0; r <= rows; ++r)
                wall.push_back(ring(false, thickness * (rows - r) / rows));
            const bool first = gx == 0 && gy == 0;
            for (int k = 0; k < sides; ++k) {
                const int k1 = (k + 1) % sides;
                const auto& ct = wall.front();
                const auto& cb = wall.back();
                tri(topSquare[k], topSquare[k1], ct[k1]);
                tri(topSquare[k], ct[k1], ct[k]);
                tri(bottomSquare[k], cb[k1], bottomSquare[k1]);
                tri(bottomSquare[k], cb[k], cb[k1]);
                for (int r = 0; r < rows; ++r) {
                    const auto& a = wall[r];
                    const auto& b = wall[r + 1];
                    if (first)
                        p.firstWall.insert({static_cast<int>(p.indices.size() / 3),
                                            static_cast<int>(p.indices.size() / 3) + 1});
                    tri(a[k], a[k1], b[k1]);
                    tri(a[k], b[k1], b[k]);
                }
            }
        }

    // The plate's sides close the top's outer border to the bottom's.
    std::unordered_set<uint64_t> edges;
    auto key = [](uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; };
    const size_t faces = p.indices.size() / 3;
    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
            edges.insert(key(p.indices[3 * f + k], p.indices[3 * f + (k + 1) % 3]));
    const float top = thickness;
    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = p.indices[3 * f + k], b = p.indices[3 * f + (k + 1) % 3];
            if (p.vertices[a].z != top || p.vertices[b].z != top || edges.count(key(b, a)) != 0)
                continue;
            const uint32_t a0 = vertex(p.vertices[a].x, p.vertices[a].y, 0.0);
            const uint32_t b0 = vertex(p.vertices[b].x, p.vertices[b].y, 0.0);
            tri(b, a, a0);
            tri(b, a0, b0);
        }

    std::unordered_set<uint64_t> all;
    for (size_t f = 0; f < p.indices.size() / 3; ++f)
        for (int k = 0; k < 3; ++k)
            all.insert(key(p.indices[3 * f + k], p.indices[3 * f + (k + 1) % 3]));
    for (uint64_t e : all)
        if (all.count((e << 32) | (e >> 32)) == 0) {
            std::fprintf(stderr, "bored plate is not closed\n");
            std::abort();
        }
    return p;
}

const Plate& plate() {
    static const Plate p = boredPlate(10, 200, 5);
    return p;
}

// Keeps the detector's diagnostic lines out of the benchmark's report.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    int m_saved;
};

// The whole detection on `p` for each iteration; the number of hole faces
// it found.
size_t runFindHoles(benchmark::State& state, const Plate& p) {
    size_t holeFaces = 0;
    for (auto _ : state) {
        std::set<int> faces;
        Vector3 dir;
        bool ok;
        {
            QuietStdout quiet;
            MeshHole hole(p.vertices, p.indices, faces, dir);
            ok = hole.findHoles();
        }
        if (!ok)
            state.SkipWithError("detection failed");
        holeFaces = faces.size();
    }
    state.counters["faces"] = static_cast<double>(p.indices.size() / 3);
    state.counters["holeFaces"] = static_cast<double>(holeFaces);
    return holeFaces;
}

void BM_FindHolesBoredPlate(benchmark::State& state) {
    runFindHoles(state, plate());
}
BENCHMARK(BM_FindHolesBoredPlate)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Wall {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
};

// One bore's wall as the cylinder fit sees it: centred on its centroid,
// optionally tilted so that its axis falls between the search directions.
Wall wall(bool tilted) {
    const Plate& p = plate();
    std::set<int> none;
    Vector3 dir;
    MeshHoleDetector d(p.vertices, p.indices, none, dir);
    Wall w;
    d.mapToSubMesh(p.firstWall, w.vertices, w.indices);
    Vector3 m;
    for (const Vector3& v : w.vertices)
        m += v;
    m /= static_cast<float>(w.vertices.size());
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    for (Vector3& v : w.vertices) {
        v -= m;
        if (tilted)
            v = Vector3(v.x, c * v.y - s * v.z, s * v.y + c * v.z);
    }
    return w;
}

// The search as first written: every candidate summed over every face.
Vector3 plainSearch(const Wall& w) {
    Vector3 best = Vector3::unitZ;
    float bestValue = MeshHoleDetector::calcProjectAreas(w.vertices, w.indices, best);
    for (int i = 1; i <= 99; ++i)
        for (int k = 0; k <= 99; ++k) {
            const double theta = i * kPi / 200.0, phi = k * 2.0 * kPi / 100.0;
            const float st = std::sin(static_cast<float>(theta)), ct = std::cos(static_cast<float>(theta));
            const float sp = std::sin(static_cast<float>(phi)), cp = std::cos(static_cast<float>(phi));
            const Vector3 cand(cp * st, sp * st, ct);
            const float value = MeshHoleDetector::calcProjectAreas(w.vertices, w.indices, cand);
            if (value < bestValue) {
                bestValue = value;
                best = cand;
            }
        }
    return best;
}

void BM_MinProjectionDir(benchmark::State& state) {
    const Wall w = wall(state.range(0) != 0);
    Vector3 dir;
    for (auto _ : state) {
        MeshHoleDetector::calcMinProjectionDir(w.vertices, w.indices, dir);
        benchmark::DoNotOptimize(dir);
    }
    if (dir != plainSearch(w))
        state.SkipWithError("fast search disagrees with the plain search");
    state.counters["wallFaces"] = static_cast<double>(w.indices.size() / 3);
}
BENCHMARK(BM_MinProjectionDir)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MinProjectionDirPlain(benchmark::State& state) {
    const Wall w = wall(state.range(0) != 0);
    for (auto _ : state) {
        const Vector3 dir = plainSearch(w);
        benchmark::DoNotOptimize(dir);
    }
}
BENCHMARK(BM_MinProjectionDirPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A closed cone of `faces` faces, apex and base centre each shared by half
// of them: 10 high on a base of radius 5 ("base"), or 10 across on its tip
// ("tip"). No hole may be found, and the time must grow with the faces, not
// with the faces at the apex times the faces: exponent at most 1.2 from 10k
// to 1M faces.
Plate closedCone(long faces, bool onTip) {
    const long n = faces / 2;
    const float h = 10.0f, r = onTip ? 10.0f : 5.0f;
    Plate c;
    c.vertices.emplace_back(0.0f, 0.0f, onTip ? 0.0f : h);  // apex
    c.vertices.emplace_back(0.0f, 0.0f, onTip ? h : 0.0f);  // base centre
    for (long k = 0; k < n; ++k) {
        const double a = 2 * kPi * static_cast<double>(k) / static_cast<double>(n);
        c.vertices.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)),
                                onTip ? h : 0.0f);
    }
    for (long k = 0; k < n; ++k) {
        const uint32_t a = static_cast<uint32_t>(2 + k), b = static_cast<uint32_t>(2 + (k + 1) % n);
        // Counter-clockwise from outside, the apex above or below the base.
        if (onTip)
            c.indices.insert(c.indices.end(), {0u, b, a, 1u, a, b});
        else
            c.indices.insert(c.indices.end(), {0u, a, b, 1u, b, a});
    }
    return c;
}

void BM_FindHolesClosedCone(benchmark::State& state) {
    if (runFindHoles(state, closedCone(state.range(0), state.range(1) != 0)) != 0)
        state.SkipWithError("a hole found on a closed cone");
}
BENCHMARK(BM_FindHolesClosedCone)
    ->ArgNames({"faces", "onTip"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
