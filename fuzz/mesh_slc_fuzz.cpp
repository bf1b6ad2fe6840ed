// The mesh core's SLC contour reader, reached through the file dispatch: a
// contour stack or none, never an exception.

#include "FuzzSupport.h"
#include "bvmesh/MeshLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("slc");
    file.write(data, size);
    const auto slc = bvmesh::MeshLoader::loadSlcModel(file.path(), nullptr, nullptr);
    if (slc)
        fuzz::check(slc->path == file.path(), "a loaded contour stack does not name its file");
    return 0;
}
