// The engine's SLC contour reader: a contour stack whose box can be taken in
// integer micrometres, or a runtime error with a message.

#include "FuzzSupport.h"
#include "SlcLoader.h"
#include "bvcommon/VirtualFile.h"

#include <exception>
#include <memory>

using namespace bvslicer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto file = std::make_shared<MemFile>(fuzz::bytes(data), static_cast<long long>(size));
    try {
        const SlcData slc = SlcLoader::load(file);
        const AABB3i box = slc.calcAabb();
        (void)box;
    } catch (const std::exception& e) {
        fuzz::check(e.what() && *e.what(), "a reader error without a message");
    }
    return 0;
}
