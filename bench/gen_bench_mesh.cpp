// Writes a finely tessellated shape as binary STL, the input of the
// benchmarks against the peer: a torus (about 80 mm across, resting on
// z = 0), a bumpy sphere (40 mm, lifted 5 mm: an organic surface full of
// small overhangs) or a figure of primitives (a body with a head, arms held
// out and a brim: overhangs at several heights).
// a closed cone on its tip whose tip and base centre each share half the
// triangles ("cone", tip numbered first, or "cone-tip-last"), a machined
// block with slots, pockets, steps and chamfers as a CAD program exports it
// ("machined", the height argument its length, default 60 mm; a triangle
// count above 8,000 cuts its faces finer), a fan-capped cylinder
// ("cylinder"), pages of a book standing open on one edge ("pages"), a soup
// of loose triangles ("soup"), or a scanned model read from OBJ (y up, as scans are published), turned
// to stand on z, scaled to 50 mm tall and lifted 5 mm like the bumpy sphere.
// Usage: gen_bench_mesh <out.stl> [triangles] [torus|bumpy|figure|cone|cone-tip-last|machined|cylinder|pages|soup|<model.obj>]
//        [height mm]
// (the triangle count does not apply to a scan; the height, default 50, only
// to a scan).
#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"
#include "support/MachinedParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <out.stl> [triangles]\n", argv[0]);
        return 2;
    }
    const long triangles = argc > 2 ? std::atol(argv[2]) : 1000000;
    const std::string shape = argc > 3 ? argv[3] : "torus";
    std::vector<std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>> parts;
    const auto lifted = [](float x, float y, float z) {
        return bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(x, y, z));
    };
    if (shape == "torus") {
        // 2·a·b triangles with twice as many segments around the ring as around the tube.
        const int tube = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
        const int ring = std::max(4, static_cast<int>(triangles / (2L * tube)));
        parts.push_back({bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, tube, ring), lifted(0, 0, 10)});
    } else if (shape == "bumpy") {
        const int stacks = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
        auto mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 2 * stacks, stacks);
        for (auto& v : mesh->vertices()) {
            const float k = 1.0f + 0.08f * std::sin(0.9f * v.x) * std::sin(0.7f * v.y) * std::cos(0.8f * v.z);
            v = v * k;
        }
        parts.push_back({mesh, lifted(0, 0, 27)});
    } else if (shape == "figure") {
        const int n = std::max(8, static_cast<int>(std::lround(std::sqrt(triangles / 1.6))));
        bvmesh::Matrix3 sideways;
        sideways.fromAngleAxis(bvmesh::Vector3::unitY, 1.5707964f);
        parts.push_back({bvmesh::Simple3DObject::makeFrustum(8.0f, 12.0f, 30.0f, n, false, true), lifted(0, 0, 6)});
        parts.push_back({bvmesh::Simple3DObject::makeSphere(9.0f, n, n / 2), lifted(0, 0, 44)});
        parts.push_back({bvmesh::Simple3DObject::makeCylinder(3.0f, 44.0f, n),
                         lifted(-22, 0, 30).concatenate(bvmesh::Matrix4(sideways))});
        parts.push_back({bvmesh::Simple3DObject::makeDisk(9.0f, 20.0f, 2.0f, n), lifted(0, 0, 36)});
    } else if (shape == "cone" || shape == "cone-tip-last") {
        parts.push_back({support_test::makeCrowdedCone(static_cast<int>(triangles), shape != "cone", 5.0f),
                         lifted(0, 0, 0)});
    } else if (shape == "machined") {
        const float length = argc > 4 ? static_cast<float>(std::atof(argv[4])) : 60.0f;
        // A triangle count over the plain part's asks for finer lines: the
        // fineness is corrected a few times towards the count asked for.
        float fineness = 1.0f;
        auto part = support_test::makeMachinedPart(length, false, 5.0f, fineness);
        for (int round = 0; round < 4 && triangles > 8000; ++round) {
            const float got = static_cast<float>(part->indices().size() / 3);
            if (std::abs(got - static_cast<float>(triangles)) < 0.05f * static_cast<float>(triangles))
                break;
            fineness *= std::pow(static_cast<float>(triangles) / got, 0.8f);
            part = support_test::makeMachinedPart(length, false, 5.0f, fineness);
        }
        parts.push_back({part, lifted(0, 0, 0)});
    } else if (shape == "cylinder") {
        parts.push_back({support_test::makeFanCylinder(static_cast<int>(triangles)), lifted(0, 0, 0)});
    } else if (shape == "pages") {
        parts.push_back({support_test::makePages(static_cast<int>(triangles)), lifted(0, 0, 0)});
    } else if (shape == "soup") {
        parts.push_back({support_test::makeSoup(static_cast<int>(triangles)), lifted(0, 0, 0)});
    } else if (shape.size() > 4 && shape.compare(shape.size() - 4, 4, ".obj") == 0) {
        auto mesh = std::make_shared<bvmesh::Mesh>(shape);
        bvmesh::ObjParser reader(nullptr);
        if (reader.loadMesh(shape, *mesh, nullptr) != 0 || mesh->vertices().empty()) {
            std::fprintf(stderr, "cannot read %s\n", shape.c_str());
            return 1;
        }
        float lo = 1e30f, hi = -1e30f;
        for (const auto& v : mesh->vertices()) {
            lo = std::min(lo, v.y);
            hi = std::max(hi, v.y);
        }
        const float height = argc > 4 ? static_cast<float>(std::atof(argv[4])) : 50.0f;
        const float k = hi > lo && height > 0.0f ? height / (hi - lo) : 1.0f;
        for (auto& v : mesh->vertices())
            v = bvmesh::Vector3(v.x * k, -v.z * k, (v.y - lo) * k);
        parts.push_back({mesh, lifted(0, 0, 5)});
    } else {
        std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
        return 2;
    }
    long written = 0;
    for (const auto& part : parts)
        written += static_cast<long>(part.first->indices().size() / 3);
    bvmesh::STLParser writer(nullptr);
    if (writer.saveMesh(argv[1], parts, true, nullptr) != 0)
        return 1;
    std::printf("%s: %ld triangles\n", argv[1], written);
    return 0;
}
