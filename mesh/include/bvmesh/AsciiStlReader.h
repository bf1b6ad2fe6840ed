#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "bvmesh/TextLines.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// Whether an STL file is binary. A file of exactly 84 bytes and 50 per
// triangle its count states is binary, also when its header begins with
// "solid"; any other file is ASCII when it opens as the ASCII grammar does:
// "solid" (after a UTF-8 byte order mark and blank lines), then on a later
// line "facet" or "endsolid". Reads no more than those words hold (a long
// solid name or the lines of a binary file are passed over, not kept) and
// leaves the stream cleared, at its start.
bool isBinaryStl(std::istream& stream);

// Reads an ASCII STL by its grammar, facet by facet:
//
//   solid [name]
//     facet [normal nx ny nz]        (the stored normal is never used)
//       outer loop
//         vertex x y z               (exactly three vertex lines)
//       endloop
//     endfacet
//   endsolid [name]
//
// Keywords in any case, lines of any length, blank lines anywhere, one solid
// after another. A facet whose loop does not hold exactly three vertices, a
// coordinate that is not a number as a whole, or a line out of place refuses
// the file, naming its line: a facet is never completed from the next one's
// corners. A file that ends inside a facet was cut short: the facets before
// it are whole.
class AsciiStlReader {
public:
    explicit AsciiStlReader(std::istream& stream) : m_lines(stream) {}

    enum class Read { Facet, End, CutShort, Error };

    // The next facet's corners, in file order.
    Read next(Vector3 corners[3]);
    // Why reading failed ("line 12: a facet's loop holds 4 vertices, not
    // three").
    const std::string& error() const { return m_error; }
    uint64_t bytes() const { return m_lines.bytes(); }

    // Counts the facet lines from the stream's start, as far as `limit`
    // (counting stops past it), and returns the stream to its start; false on
    // a read error of the stream. `counted`, when given, hears after each
    // line how many bytes are behind it.
    static bool countFacets(std::istream& stream, uint64_t limit, uint64_t& facets,
                            const std::function<void(uint64_t)>& counted = {});

private:
    enum class Place { Outside, InSolid, InFacet, InLoop, AfterLoop };
    enum class Step { More, Facet, Error };
    // One line's statement, its first token `key` and the rest after it.
    Step step(std::string_view key, TextTokens& rest, Vector3 corners[3]);
    Step fail(const std::string& what);

    TextLineReader m_lines;
    std::string m_line;
    std::string m_error;
    Place m_place = Place::Outside;
    int m_corners = 0;
};

}  // namespace bvmesh
