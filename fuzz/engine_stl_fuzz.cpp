// The engine's STL, binary or ASCII reader: a mesh whose faces name existing vertices, or
// a runtime error with a message. Nothing of a failed model is kept.

#include "StlLoader.h"
#include "FuzzSupport.h"
#include "bvcommon/VirtualFile.h"
#include "engine_mesh_check.h"

#include <exception>
#include <memory>

using namespace bvslicer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto file = std::make_shared<MemFile>(fuzz::bytes(data), static_cast<long long>(size));
    try {
        const TriMesh mesh = StlLoader::load(file);
        checkTriMesh(mesh);
    } catch (const std::exception& e) {
        fuzz::check(e.what() && *e.what(), "a reader error without a message");
    }
    return 0;
}
