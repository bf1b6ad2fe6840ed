// Writes a finely tessellated torus (about 80 mm across, resting on z = 0) as
// binary STL, the input of the engine-against-peer benchmark.
// Usage: gen_bench_mesh <out.stl> [triangles]
#include "bvmesh/Matrix4.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <out.stl> [triangles]\n", argv[0]);
        return 2;
    }
    const long triangles = argc > 2 ? std::atol(argv[2]) : 1000000;
    // 2·a·b triangles with twice as many segments around the ring as around the tube.
    const int tube = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
    const int ring = std::max(4, static_cast<int>(triangles / (2L * tube)));
    const float mainRadius = 30.0f, tubeRadius = 10.0f;
    auto mesh = bvmesh::Simple3DObject::makeTorus(mainRadius, tubeRadius, tube, ring);
    const bvmesh::Matrix4 lift = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, tubeRadius));
    bvmesh::STLParser writer(nullptr);
    if (writer.saveMesh(argv[1], { { mesh, lift } }, true, nullptr) != 0)
        return 1;
    std::printf("%s: %d triangles\n", argv[1], 2 * tube * ring);
    return 0;
}
