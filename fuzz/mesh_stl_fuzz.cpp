// The mesh core's STL reader, binary or ASCII, reached through the file dispatch as the
// desktop program does: a consistent mesh or none, never an exception.

#include "FuzzSupport.h"
#include "bvmesh/MeshLoader.h"
#include "mesh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("stl");
    file.write(data, size);
    checkLoadedMesh(bvmesh::MeshLoader::loadMesh(file.path(), nullptr, nullptr));
    return 0;
}
