// Writes the program's own models for its resource model folder, as binary
// STL files; the build runs it.
//   drawmodels pin OUT.stl
//     the drawing pin the rotate tool stands on a hovered face: a needle
//     from its point at the origin up the +z axis with a round head, 8 mm
//     long;
//   drawmodels plate OUT.stl WIDTH DEPTH
//     a printer's build plate shown under the floor: a slab of the given
//     size (mm) and 6 mm thick with its top face on z = 0.

#include "bvmesh/Matrix4.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using bvmesh::Matrix4;
using bvmesh::Simple3DObject;
using bvmesh::Vector3;

bvmesh::MeshList pin()
{
    return {
        {Simple3DObject::makeFrustum(0.3f, 0.02f, 1.0f, 24, false, false), Matrix4::identity},
        {Simple3DObject::makeCylinder(0.3f, 5.8f, 24), Matrix4::makeTranslation(Vector3(0.0f, 0.0f, 1.0f))},
        {Simple3DObject::makeSphere(1.2f, 24, 16), Matrix4::makeTranslation(Vector3(0.0f, 0.0f, 6.8f))},
    };
}

bvmesh::MeshList plate(float width, float depth)
{
    const float thickness = 6.0f;
    // The unit cube stands on z = 0 centred on the z axis.
    return {{Simple3DObject::makeCube(1.0f),
             Matrix4::makeTranslation(Vector3(0.0f, 0.0f, -thickness))
                 .concatenate(Matrix4::makeScaling(Vector3(width, depth, thickness)))}};
}

bool positive(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text && *end == '\0' && out > 0.0f && out < 10000.0f;
}

}  // namespace

int main(int argc, char** argv)
{
    bvmesh::MeshList parts;
    float width = 0.0f, depth = 0.0f;
    if (argc == 3 && std::strcmp(argv[1], "pin") == 0) {
        parts = pin();
    } else if (argc == 5 && std::strcmp(argv[1], "plate") == 0 && positive(argv[3], width)
               && positive(argv[4], depth)) {
        parts = plate(width, depth);
    } else {
        std::fprintf(stderr, "usage: %s pin OUT.stl | %s plate OUT.stl WIDTH DEPTH\n", argv[0], argv[0]);
        return 2;
    }
    bvmesh::STLParser writer(nullptr);
    if (writer.saveMesh(argv[2], parts, true, nullptr) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
