#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <vector>

namespace bvslicer {

// One character of a model name: its advance and glyph outlines, in
// micrometres, in the glyph's own frame (y grows downwards).
struct name_char_t
{
    int64_t advance = 0;
    ClipperLib::Paths polys;
};

// The glyphs of one model name, as the raft text stage writes them.
struct NameData
{
    int64_t width = 0;      // sum of the advances, um
    int64_t lineHeight = 0; // um
    std::vector<name_char_t> chars;

    bool isEmpty() const { return chars.empty(); }
};

} // namespace bvslicer
