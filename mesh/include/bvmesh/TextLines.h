#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace bvmesh {

// The text readers of the mesh formats (ASCII STL, OBJ) share one way of
// cutting a file into lines and a line into tokens, so both read the same
// spellings the same way.

// Blanks separate tokens: spaces and tabs as the formats have them, and the
// carriage return, vertical tab and form feed that editors and exporters
// leave behind.
inline bool isTextBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a text line by line, lines of any length, without their line feed.
// A UTF-8 byte order mark before the first line is no part of it.
class TextLineReader {
public:
    explicit TextLineReader(std::istream& stream) : m_stream(stream) {}

    enum class Read { Ok, End, Error };

    Read next(std::string& line);
    // The line read last, counted from 1.
    size_t lineNumber() const { return m_lines; }
    // Bytes read so far, line ends included.
    uint64_t bytes() const { return m_bytes; }
    // False when the line read last ended the file without a line feed: a
    // file cut short ends so.
    bool lineEnded() const { return m_ended; }

private:
    std::istream& m_stream;
    size_t m_lines = 0;
    uint64_t m_bytes = 0;
    bool m_ended = true;
};

// The tokens of a text: runs of characters other than blanks. The text must
// outlive the tokens.
class TextTokens {
public:
    explicit TextTokens(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool next(std::string_view& token)
    {
        while (m_p != m_end && isTextBlank(*m_p)) {
            ++m_p;
        }
        if (m_p == m_end) {
            return false;
        }
        const char* start = m_p;
        while (m_p != m_end && !isTextBlank(*m_p)) {
            ++m_p;
        }
        token = std::string_view(start, static_cast<size_t>(m_p - start));
        return true;
    }
    // Whether tokens remain.
    bool empty()
    {
        while (m_p != m_end && isTextBlank(*m_p)) {
            ++m_p;
        }
        return m_p == m_end;
    }

private:
    const char* m_p;
    const char* m_end;
};

// Whether the token is the keyword, in any case (keyword in lower case).
bool isKeyword(std::string_view token, std::string_view keyword);

// Reads a whole token as a number, in the C locale's spelling whatever the
// process locale: false when any of it is not part of the number ("10,5",
// "1x", an empty token). The token must be followed by a blank or the end of
// a NUL-terminated text.
bool readNumber(std::string_view token, double& value);

}  // namespace bvmesh
