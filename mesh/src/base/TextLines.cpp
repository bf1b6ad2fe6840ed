/*
 * Reads a stream line by line with byte and line counts, and tests tokens as keywords or numbers.
 */
#include "bvmesh/TextLines.h"

#include "bvmesh/MeshUtils.h"

namespace bvmesh {

TextLineReader::Read TextLineReader::next(std::string& line)
{
    if (!std::getline(m_stream, line)) {
        return m_stream.bad() ? Read::Error : Read::End;
    }
    // End of file here means the last line had no newline: "ab" counts 2 bytes, "ab\n" counts 3.
    m_ended = !m_stream.eof();
    m_bytes += line.size() + (m_ended ? 1 : 0);
    if (m_lines++ == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        line.erase(0, 3);
    }
    return Read::Ok;
}

bool isKeyword(std::string_view token, std::string_view keyword)
{
    if (token.size() != keyword.size()) {
        return false;
    }
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        // Only the token is folded, so keyword must be given in lower case.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != keyword[i]) {
            return false;
        }
    }
    return true;
}

bool readNumber(std::string_view token, double& value)
{
    if (token.empty()) {
        return false;
    }
    const char* end = nullptr;
    value = MeshUtils::parseDouble(token.data(), &end);
    // Leftover characters, as in "1.5x", fail the token, yet value is already overwritten.
    return end == token.data() + token.size();
}

}  // namespace bvmesh
