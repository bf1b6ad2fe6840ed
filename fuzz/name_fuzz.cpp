// The name glyph files written on the raft: glyphs whose width is the sum of
// their advances, or a runtime error with a message.

#include "FuzzSupport.h"
#include "NameLoader.h"
#include "bvcommon/VirtualFile.h"

#include <exception>
#include <memory>

using namespace bvslicer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto file = std::make_shared<MemFile>(fuzz::bytes(data), static_cast<long long>(size));
    try {
        const NameData name = NameLoader::load(file);
        int64_t width = 0;
        for (const name_char_t& ch : name.chars)
            width += ch.advance;
        fuzz::check(width == name.width, "the name width is not the sum of its advances");
    } catch (const std::exception& e) {
        fuzz::check(e.what() && *e.what(), "a reader error without a message");
    }
    return 0;
}
