// Plane cut on shapes where many faces meet at one vertex or one edge,
// against a sphere of the same size: run once per shape and size, each in
// its own process so that the peak memory is the cut's.
//
//   build/bench/cut_bench <shape> <faces>
//   shapes: sphere cone cone1 conetilt coneaxis fancylinder slivers pages soup
//
// Prints one line: shape, faces, seconds for the cut, complete or not, the
// peak resident memory in MB, the pieces' face counts and a digest of both
// pieces' vertices and faces (equal digests: byte-identical pieces). The goal: time and memory grow near
// linearly (fitted exponent at most 1.2 from 125k to 4M faces) on every
// shape, as on the sphere.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>

#include "graph/PlaneCut.h"
#include "support/CrowdedSolids.h"

namespace {

std::shared_ptr<bvmesh::Mesh> sphere(int faces)
{
    // 2 * slices * (stacks - 1) faces with slices = 2 * stacks.
    const int stacks = std::max(3, int(std::sqrt(faces / 4.0)));
    const int slices = 2 * stacks;
    auto mesh = std::make_shared<bvmesh::Mesh>("sphere");
    auto& vs = mesh->vertices();
    auto& idx = mesh->indices();
    const float r = 50.0f;
    vs.emplace_back(0.0f, 0.0f, r);
    for (int s = 1; s < stacks; ++s)
        for (int m = 0; m < slices; ++m) {
            const double p = M_PI * s / stacks, a = 2.0 * M_PI * m / slices;
            vs.emplace_back(float(r * std::sin(p) * std::cos(a)), float(r * std::sin(p) * std::sin(a)),
                            float(r * std::cos(p)));
        }
    const uint32_t south = uint32_t(vs.size());
    vs.emplace_back(0.0f, 0.0f, -r);
    auto at = [&](int s, int m) { return uint32_t(1 + (s - 1) * slices + (m % slices)); };
    for (int m = 0; m < slices; ++m) {
        idx.insert(idx.end(), {0u, at(1, m), at(1, m + 1)});
        idx.insert(idx.end(), {south, at(stacks - 1, m + 1), at(stacks - 1, m)});
        for (int s = 1; s + 1 < stacks; ++s) {
            idx.insert(idx.end(), {at(s, m), at(s + 1, m), at(s + 1, m + 1)});
            idx.insert(idx.end(), {at(s, m), at(s + 1, m + 1), at(s, m + 1)});
        }
    }
    return mesh;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s sphere|cone|cone1|conetilt|coneaxis|fancylinder|slivers|pages|soup <faces>\n", argv[0]);
        return 2;
    }
    const std::string shape = argv[1];
    const int faces = std::atoi(argv[2]);
    std::shared_ptr<bvmesh::Mesh> mesh;
    bvmesh::Vector3 point(0, 0, 0.3f), normal(0, 0, 1);
    if (shape == "sphere") {
        mesh = sphere(faces);
    } else if (shape == "cone") {
        // Across its rings: one ring of faces / 8 points.
        mesh = graphtest::ringedCone(50.0f, 100.0f, faces / 8, 4);
        point = bvmesh::Vector3(0, 0, 40.0f);
    } else if (shape == "cone1") {
        // One band of slivers from apex to rim, cut across: one ring of
        // faces / 2 points.
        mesh = graphtest::ringedCone(50.0f, 100.0f, faces / 2, 1);
        point = bvmesh::Vector3(0, 0, 50.3f);
    } else if (shape == "conetilt") {
        mesh = graphtest::ringedCone(50.0f, 100.0f, faces / 2, 1);
        point = bvmesh::Vector3(0, 0, 50.3f);
        normal = bvmesh::Vector3(0.3f, 0.2f, 1.0f);
    } else if (shape == "coneaxis") {
        // Along the axis, through the apex every face of the band meets.
        mesh = graphtest::ringedCone(50.0f, 100.0f, faces / 2, 1);
        normal = bvmesh::Vector3(1, 0, 0);
    } else if (shape == "fancylinder") {
        // Through both cap centres, along the axis.
        mesh = graphtest::fanCylinder(50.0f, 100.0f, faces / 128, 63);
        normal = bvmesh::Vector3(0, 1, 0);
    } else if (shape == "slivers") {
        // Across one band of long slivers: one ring of faces / 4 points.
        mesh = graphtest::fanCylinder(50.0f, 100.0f, faces / 4, 1);
        point = bvmesh::Vector3(0, 0, 50.3f);
    } else if (shape == "pages") {
        // Across the spine: faces / 8 rings meeting in one point.
        mesh = graphtest::pagesOnOneEdge(faces / 8, 50.0f, 100.0f);
        point = bvmesh::Vector3(0, 0, 50.3f);
    } else if (shape == "soup") {
        mesh = graphtest::triangleSoup(faces, 1);
        point = bvmesh::Vector3(0, 0, 50.3f);
    } else {
        std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
        return 2;
    }
    bvmesh::Mesh upper, lower;
    const auto t0 = std::chrono::steady_clock::now();
    const bool complete = graph::PlaneCut().cutMesh(*mesh, point, normal, upper, lower);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    uint64_t digest = 0xcbf29ce484222325ull;
    auto mix = [&digest](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            digest = (digest ^ p[i]) * 0x100000001b3ull;
    };
    for (const bvmesh::Mesh* piece : {&upper, &lower}) {
        mix(piece->vertices().data(), piece->vertices().size() * sizeof(bvmesh::Vector3));
        mix(piece->indices().data(), piece->indices().size() * sizeof(uint32_t));
    }
    std::printf("%s %zu %.3f %s %.0f %zu %zu %016llx\n", shape.c_str(), mesh->faceCount(), s,
                complete ? "complete" : "incomplete", use.ru_maxrss / 1024.0, upper.indices().size() / 3,
                lower.indices().size() / 3, static_cast<unsigned long long>(digest));
    return 0;
}
