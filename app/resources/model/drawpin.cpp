// Writes the drawing pin the rotate tool stands on a hovered face: a needle
// from its point at the origin up the +z axis with a round head, 8 mm long,
// as a binary STL file. The build runs it into the program's resource
// model folder.

#include "bvmesh/Matrix4.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.stl\n", argv[0]);
        return 2;
    }
    using bvmesh::Matrix4;
    using bvmesh::Simple3DObject;
    using bvmesh::Vector3;
    const bvmesh::MeshList parts = {
        {Simple3DObject::makeFrustum(0.3f, 0.02f, 1.0f, 24, false, false), Matrix4::identity},
        {Simple3DObject::makeCylinder(0.3f, 5.8f, 24), Matrix4::makeTranslation(Vector3(0.0f, 0.0f, 1.0f))},
        {Simple3DObject::makeSphere(1.2f, 24, 16), Matrix4::makeTranslation(Vector3(0.0f, 0.0f, 6.8f))},
    };
    bvmesh::STLParser writer(nullptr);
    if (writer.saveMesh(argv[1], parts, true, nullptr) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
