/*
 * Tells binary STL from text and reads text STL one facet at a time. The free function looks at
 * the size and first words of a stream and leaves it rewound, and countFacets makes a cheap pass
 * over the lines without checking the grammar. The reading itself is a state machine: next pulls
 * lines and hands each to step, which checks it against m_place and moves on to the following
 * state. Since m_place, m_corners and the line reader live in the object, each call of next
 * resumes where the last one stopped.
 */
#include "bvmesh/AsciiStlReader.h"

#include <cstring>
#include <limits>

namespace bvmesh {

namespace {

// 80 bytes of free header, then the facet count in 4 bytes, which is why the count is read at
// kBinaryHead - 4.
constexpr std::streamoff kBinaryHead = 84;
// Twelve floats (a normal and three corners) make 48 bytes, and a 2-byte attribute follows.
constexpr std::streamoff kBinaryRecord = 50;

bool isLineBlank(int c) { return c == '\n' || isTextBlank(static_cast<char>(c)); }

// The next token of the stream, lower-cased, after blanks and line ends. A
// token longer than any keyword is no keyword: reading stops after its first
// characters, so the bytes of a binary file are not walked through.
std::string nextWord(std::istream& stream)
{
    const size_t kLongest = 16;
    int c = stream.get();
    while (c != EOF && isLineBlank(c)) {
        c = stream.get();
    }
    std::string word;
    while (c != EOF && !isLineBlank(c) && word.size() < kLongest) {
        word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        c = stream.get();
    }
    // The line end goes back so that isBinaryStl, skipping the solid's name up to '\n', stops on
    // the same line. Without this a nameless "solid" would lose the line after it.
    if (c == '\n') {
        stream.unget();
    }
    return word;
}

// A token as a message shows it: a long one is cut.
std::string shown(std::string_view token)
{
    const size_t kShown = 24;
    return token.size() <= kShown ? std::string(token) : std::string(token.substr(0, kShown)) + "...";
}

void rewind(std::istream& stream)
{
    // The flags go first: seekg does nothing on a stream whose last read failed.
    stream.clear();
    stream.seekg(0, std::ios_base::beg);
}

}  // namespace

// The size is tried before the text because a binary header may itself begin with "solid".
// Whatever is not recognised as text counts as binary, an empty stream included.
bool isBinaryStl(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios_base::end);
    const std::streamoff size = stream.tellg();
    if (size >= kBinaryHead) {
        unsigned char bytes[4] = {0, 0, 0, 0};
        stream.seekg(kBinaryHead - 4, std::ios_base::beg);
        stream.read(reinterpret_cast<char*>(bytes), 4);
        const uint64_t count = static_cast<uint64_t>(bytes[0]) | (static_cast<uint64_t>(bytes[1]) << 8) |
                               (static_cast<uint64_t>(bytes[2]) << 16) | (static_cast<uint64_t>(bytes[3]) << 24);
        // An exact match is demanded: a count of 2 needs 84 + 2 * 50 = 184 bytes. The count is
        // held in 64 bits, so the product cannot overflow even for the largest 4-byte value.
        if (stream && static_cast<uint64_t>(size) == kBinaryHead + kBinaryRecord * count) {
            rewind(stream);
            return true;
        }
    }
    rewind(stream);
    char mark[3] = {0, 0, 0};
    stream.read(mark, 3);
    // A UTF-8 byte order mark is stepped over. Without one, or with fewer than three bytes to
    // read, the stream returns to its start.
    if (!stream || std::memcmp(mark, "\xEF\xBB\xBF", 3) != 0) {
        rewind(stream);
    }
    bool ascii = nextWord(stream) == "solid";
    if (ascii) {
        // The solid's name, however long, is passed over unread.
        stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        const std::string second = nextWord(stream);
        ascii = second == "facet" || second == "endsolid";
    }
    rewind(stream);
    return !ascii;
}

// Counts lines whose first token is "facet". With a limit of 10 it stops after the 11th, so the
// caller sees facets > limit and the rest of a huge file stays unread. False means only that
// reading failed.
bool AsciiStlReader::countFacets(std::istream& stream, uint64_t limit, uint64_t& facets,
                                 const std::function<void(uint64_t)>& counted)
{
    rewind(stream);
    facets = 0;
    TextLineReader lines(stream);
    std::string line;
    TextLineReader::Read state = TextLineReader::Read::End;
    while (facets <= limit && (state = lines.next(line)) == TextLineReader::Read::Ok) {
        TextTokens tokens(line);
        std::string_view key;
        if (tokens.next(key) && isKeyword(key, "facet")) {
            ++facets;
        }
        if (counted) {
            counted(lines.bytes());
        }
    }
    const bool ok = facets > limit || state != TextLineReader::Read::Error;
    rewind(stream);
    return ok;
}

// Returns Step::Error so that step can refuse a line in one statement. next may still drop the
// message when the line turns out to be a cut last one.
AsciiStlReader::Step AsciiStlReader::fail(const std::string& what)
{
    m_error = "line " + std::to_string(m_lines.lineNumber()) + ": " + what;
    return Step::Error;
}

// The corners are filled over several lines, so they form a whole triangle only when Read::Facet
// comes back; after any other result they may hold part of one.
AsciiStlReader::Read AsciiStlReader::next(Vector3 corners[3])
{
    for (;;) {
        const TextLineReader::Read state = m_lines.next(m_line);
        if (state == TextLineReader::Read::Error) {
            m_error = "the file cannot be read";
            return Read::Error;
        }
        if (state == TextLineReader::Read::End) {
            // A missing endsolid loses nothing; a facet left open does.
            return m_place == Place::Outside || m_place == Place::InSolid ? Read::End : Read::CutShort;
        }
        TextTokens tokens(m_line);
        std::string_view key;
        if (!tokens.next(key)) {
            continue;
        }
        const Place before = m_place;
        const Step done = step(key, tokens, corners);
        if (done == Step::Error && !m_lines.lineEnded()) {
            // The last line ends without a line feed: the file was cut
            // there, and a facet it broke is not whole.
            m_error.clear();
            // For example, a final "endso" between facets gives End, as all facets before it are
            // whole, while a final "vertex 1 2" inside a loop gives CutShort.
            return before == Place::Outside || before == Place::InSolid ? Read::End : Read::CutShort;
        }
        if (done == Step::Error) {
            return Read::Error;
        }
        if (done == Step::Facet) {
            return Read::Facet;
        }
    }
}

// Takes one line that has at least one token. m_place moves only after the line has passed its
// checks, so a refused line leaves the state as it was.
AsciiStlReader::Step AsciiStlReader::step(std::string_view key, TextTokens& rest, Vector3 corners[3])
{
    switch (m_place) {
    case Place::Outside:
        if (!isKeyword(key, "solid")) {
            return fail("a solid begins with \"solid\", not \"" + shown(key) + "\"");
        }
        m_place = Place::InSolid;
        return Step::More;
    case Place::InSolid:
        if (isKeyword(key, "endsolid")) {
            // Back outside, so that another solid may follow in the same file.
            m_place = Place::Outside;
            return Step::More;
        }
        // The rest of the line, where the facet's normal stands, is neither read nor checked.
        if (!isKeyword(key, "facet")) {
            return fail("\"facet\" or \"endsolid\" expected, not \"" + shown(key) + "\"");
        }
        m_place = Place::InFacet;
        return Step::More;
    case Place::InFacet: {
        std::string_view loop;
        if (!isKeyword(key, "outer") || !rest.next(loop) || !isKeyword(loop, "loop") || !rest.empty()) {
            return fail("\"outer loop\" expected");
        }
        m_place = Place::InLoop;
        m_corners = 0;
        return Step::More;
    }
    case Place::InLoop:
        if (isKeyword(key, "vertex")) {
            // Checked before storing: corners has room for three, and a fourth would be written
            // past its end.
            if (m_corners == 3) {
                return fail("a facet's loop holds more than three vertices");
            }
            float xyz[3];
            for (float& value : xyz) {
                std::string_view token;
                double number = 0.0;
                if (!rest.next(token)) {
                    return fail("a vertex needs three numbers");
                }
                if (!readNumber(token, number)) {
                    return fail("\"" + shown(token) + "\" is not a number");
                }
                value = static_cast<float>(number);
            }
            if (!rest.empty()) {
                return fail("a vertex holds three numbers and nothing after them");
            }
            // Stored only once the whole line has passed, so a bad vertex neither changes corners
            // nor advances m_corners.
            corners[m_corners++] = Vector3(xyz[0], xyz[1], xyz[2]);
            return Step::More;
        }
        if (!isKeyword(key, "endloop")) {
            return fail("\"vertex\" or \"endloop\" expected, not \"" + shown(key) + "\"");
        }
        if (!rest.empty()) {
            return fail("\"endloop\" stands alone on its line");
        }
        // Too many vertices were refused above, so this catches 0, 1 or 2.
        if (m_corners != 3) {
            return fail("a facet's loop holds " + std::to_string(m_corners) + " vertices, not three");
        }
        m_place = Place::AfterLoop;
        return Step::More;
    case Place::AfterLoop:
        if (!isKeyword(key, "endfacet")) {
            return fail("\"endfacet\" expected, not \"" + shown(key) + "\"");
        }
        if (!rest.empty()) {
            return fail("\"endfacet\" stands alone on its line");
        }
        // The facet is handed over at "endfacet", not at its third vertex, so one without its
        // closing lines is never returned.
        m_place = Place::InSolid;
        return Step::Facet;
    }
    return Step::More;
}

}  // namespace bvmesh
