/*
 * Builds a table of named ASCII STL texts and holds a small line-by-line reader that gives the
 * expected outcome for any of them. The texts grow from one tetrahedron of four facets: helpers
 * wrap its body in solid lines, replace the first match of a phrase, or replace a phrase
 * throughout, and cases() collects the results. The expected outcome is not stored beside a text;
 * a caller passes the text to referenceRead and compares another reader's result with the Outcome.
 * Nothing here keeps state between calls.
 */
#pragma once

// ASCII STL texts that exporters and hand edits produce, each with what a
// plain reader of the grammar makes of it. The desktop reader and the
// engine's are both held to it, so neither can drift from the format.

#include <array>
#include <cctype>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace stlcases {

using Corner = std::array<double, 3>;
using Facet = std::array<Corner, 3>;

// A refused text carries a line number and no facets. A text cut short keeps the facets completed
// before the cut and leaves line at 0.
struct Outcome {
    enum Kind { Loaded, Refused, CutShort } kind = Loaded;
    std::vector<Facet> facets;  // the whole facets, in file order
    size_t line = 0;            // the refused line, counted from 1
};

// A reader written from the grammar alone: split into lines at line feeds,
// tokens by the C library's white space, numbers through a stream in the
// classic locale that must consume the whole token.
inline Outcome referenceRead(std::string text)
{
    // On a text shorter than three bytes compare looks at what there is and finds it unequal, so
    // an empty text passes through here and comes out as Loaded with no facets.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::vector<std::string> lines;
    std::vector<bool> ended;
    size_t from = 0;
    // Only the last line can lack its line feed, and `ended` remembers that, because a bad last
    // line without one counts as a cut and not as an error. A text ending in a line feed adds no
    // empty line after it.
    while (from < text.size()) {
        const size_t lf = text.find('\n', from);
        lines.push_back(text.substr(from, lf == std::string::npos ? std::string::npos : lf - from));
        ended.push_back(lf != std::string::npos);
        from = lf == std::string::npos ? text.size() : lf + 1;
    }
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto number = [](const std::string& token, double& value) {
        std::istringstream in(token);
        in.imbue(std::locale::classic());
        // The peek is what refuses a number with a tail: "10,5" reads as 10 and leaves ",5", "1mm"
        // reads as 1 and leaves "mm".
        return static_cast<bool>(in >> value) && in.peek() == std::char_traits<char>::eof();
    };
    enum Place { Outside, Solid, FacetOpen, Loop, LoopDone } place = Outside;
    Outcome out;
    Facet facet{};
    size_t corners = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::istringstream in(lines[n]);
        std::vector<std::string> t;
        // Extraction skips blanks, tabs and the carriage return of a CRLF ending alike, so none of
        // them reaches a token.
        for (std::string w; in >> w;)
            t.push_back(w);
        if (t.empty())
            continue;
        const std::string key = lower(t[0]);
        // The branches below move `place` on before `ok` is judged, so the place the line was read
        // in has to be kept for the cut-off check.
        const Place before = place;
        bool ok = true;
        if (place == Outside) {
            ok = key == "solid";
            place = Solid;
        } else if (place == Solid) {
            // Only the first word counts here: the normal's numbers are never parsed, which lets
            // "-1.#IND00e+000" through, and the name after endsolid is not compared with the one
            // after solid.
            ok = key == "facet" || key == "endsolid";
            place = key == "facet" ? FacetOpen : Outside;
        } else if (place == FacetOpen) {
            ok = t.size() == 2 && key == "outer" && lower(t[1]) == "loop";
            place = Loop;
            corners = 0;
        } else if (place == Loop && key == "vertex") {
            // The corner limit is tested before the loop below indexes the facet, so a fourth
            // vertex line is refused and never written past the third corner.
            ok = t.size() == 4 && corners < 3;
            for (int k = 0; ok && k < 3; ++k)
                ok = number(t[1 + k], facet[corners][k]);
            ++corners;
        } else if (place == Loop) {
            ok = key == "endloop" && t.size() == 1 && corners == 3;
            place = LoopDone;
        } else {
            ok = key == "endfacet" && t.size() == 1;
            place = Solid;
            if (ok)
                out.facets.push_back(facet);
        }
        if (!ok) {
            // For example, "vertex 0 " at the very end of the text has two tokens instead of four,
            // but is a cut because no line feed follows. The same words with a line feed are
            // refused.
            if (!ended[n]) {
                // The file was cut on its last line; a facet it broke is
                // not whole.
                if (before != Solid && before != Outside)
                    out.kind = Outcome::CutShort;
                // Between facets, or outside a solid, a broken last line costs no facet, so the
                // kind stays Loaded.
                return out;
            }
            out.kind = Outcome::Refused;
            out.line = n + 1;
            out.facets.clear();
            return out;
        }
    }
    // Reached when every line was good. Ending inside a facet is a cut even after a complete
    // vertex line, while a missing endsolid leaves the place at Solid and still loads.
    if (place == FacetOpen || place == Loop || place == LoopDone)
        out.kind = Outcome::CutShort;
    return out;
}

struct Case {
    const char* name;
    std::string text;
};

// One facet without solid lines. `first` gets its line feed here, but `between` is inserted as it
// stands and must bring its own when it is not empty.
inline std::string facetText(const std::string& first = "vertex 0 0 0", const std::string& between = "")
{
    return "facet normal 0 0 1\nouter loop\n" + first + "\n" + between + "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
}

inline std::string tetraBody()
{
    return "  facet normal 0 0 -1\n    outer loop\n      vertex 0 0 0\n      vertex 0 1 0\n      vertex 1 0 0\n"
           "    endloop\n  endfacet\n"
           "  facet normal 0 -1 0\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n      vertex 0 0 1\n"
           "    endloop\n  endfacet\n"
           "  facet normal -1 0 0\n    outer loop\n      vertex 0 0 0\n      vertex 0 0 1\n      vertex 0 1 0\n"
           "    endloop\n  endfacet\n"
           "  facet normal 1 1 1\n    outer loop\n      vertex 1 0 0\n      vertex 0 1 0\n      vertex 0 0 1\n"
           "    endloop\n  endfacet\n";
}

// The line feed is added here, so a solidLine that already ends in one yields a blank second line.
inline std::string tetra(const std::string& solidLine = "solid t")
{
    return solidLine + "\n" + tetraBody() + "endsolid t\n";
}

// The body with one vertex line replaced.
inline std::string tetraWith(const std::string& from, const std::string& to)
{
    std::string text = tetra();
    text.replace(text.find(from), from.size(), to);
    return text;
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text. Replacing "\n" by "\r\n" would otherwise find
    // its own line feed again and never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

inline std::vector<Case> cases()
{
    // The value is exactly 0.5 however many zeros follow, so the expected corner is easy to tell
    // from one read out of a broken token.
    const std::string digits = "0." + std::string(1, '5') + std::string(1098, '0');  // 1,100 digits after "0."
    const std::string t = tetra();
    std::vector<Case> c = {
        {"plain", t},
        {"solid_name_of_5000_characters", tetra("solid " + std::string(5000, 'n'))},
        {"solid_without_name", tetra("solid")},
        {"line_of_10000_blanks_inside", tetraWith("vertex 0 1 0", "vertex 0" + std::string(10000, ' ') + "1 0")},
        {"vertex_line_of_1120_characters", tetraWith("vertex 0 1 0", std::string(1100, ' ') + "vertex 0 1 0")},
        {"coordinate_of_1100_digits", tetraWith("vertex 1 0 0", "vertex " + digits + " 0 0")},
        {"utf8_bom_before_solid", "\xEF\xBB\xBF" + t},
        {"blank_line_after_solid", tetra("solid t\n")},
        {"blank_lines_everywhere", replaceAll(t, "\n", "\n\n \t\n")},
        {"crlf_line_ends", replaceAll(t, "\n", "\r\n")},
        {"tabs_between_words", replaceAll(t, " ", "\t")},
        {"keywords_in_upper_case", replaceAll(replaceAll(replaceAll(t, "vertex", "VERTEX"), "facet", "FACET"),
                                              "outer loop", "OUTER LOOP")},
        {"exponents_and_signs", tetraWith("vertex 1 0 0", "vertex 1e0 -0.0 +0")},
        {"normal_spelled_as_old_runtimes_did", tetraWith("facet normal 0 0 -1", "facet normal -1.#IND00e+000 0 0")},
        {"two_solids", t + replaceAll(t, "vertex 0 0 0", "vertex 5 5 5")},
        {"no_endsolid", "solid t\n" + tetraBody()},
        {"endsolid_with_a_long_name", "solid t\n" + tetraBody() + "endsolid t a b c\n"},
        {"no_line_feed_after_endsolid", "solid t\n" + tetraBody() + "endsolid t"},
        {"facet_with_two_vertices", tetraWith("      vertex 0 1 0\n      vertex 1 0 0\n", "      vertex 0 1 0\n")},
        {"facet_with_four_vertices", tetraWith("vertex 0 1 0\n", "vertex 0 1 0\nvertex 2 2 2\n")},
        {"vertex_with_two_numbers", tetraWith("vertex 0 1 0", "vertex 10 0")},
        {"vertex_with_four_numbers", tetraWith("vertex 0 1 0", "vertex 0 1 0 1")},
        {"comma_decimal", tetraWith("vertex 1 0 0", "vertex 10,5 0 0")},
        {"trailing_garbage_in_a_number", tetraWith("vertex 1 0 0", "vertex 1mm 0 0")},
        {"vertex_outside_a_facet", "solid t\n" + tetraBody() + "vertex 7 7 7\nendsolid t\n"},
        {"loop_without_outer", tetraWith("    outer loop\n      vertex 0 0 0\n      vertex 1 0 0",
                                         "      vertex 0 0 0\n      vertex 1 0 0")},
        {"endfacet_missing", tetraWith("    endloop\n  endfacet\n  facet normal 0 -1 0",
                                       "    endloop\n  facet normal 0 -1 0")},
        {"words_after_endsolid", t + "this is not a solid\n"},
        {"cut_inside_a_vertex_line", t.substr(0, t.rfind("vertex 0 0 1") + 9)},
        {"cut_after_a_vertex_line", t.substr(0, t.rfind("vertex 0 0 1") + 13)},
    };
    // A vertex line of more than a thousand characters shifted every later
    // corner when lines were cut at 1,024 bytes: three of them, one per
    // facet, make a different shape if any is lost.
    std::string three = t;
    // The blanks go in front of an unchanged line, so the text still describes the same four
    // facets as the plain one.
    for (const char* line : {"vertex 0 1 0\n", "vertex 0 0 1\n", "vertex 1 0 0\n"})
        three.replace(three.find(line), std::string(line).size(),
                      std::string(1200, ' ') + std::string(line));
    c.push_back({"three_long_vertex_lines", three});
    return c;
}

}  // namespace stlcases
