#pragma once

#include <iosfwd>
#include <memory>

#include "NameData.h"

namespace bvslicer {

class IVirtualFile;

// Reads a name glyph file: the outlines of a model's name, character by
// character, written by the desktop program from its user-interface font.
class NameLoader
{
public:
    static NameData load(const std::shared_ptr<IVirtualFile>& file);

    // Reads one character record. `fileSize` bounds what the counts of the
    // record may announce before anything is allocated for them.
    static void loadChar(std::istream& in, name_char_t& ch, long long fileSize);
};

} // namespace bvslicer
