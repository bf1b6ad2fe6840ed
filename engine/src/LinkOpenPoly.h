#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "GridMap.h"

namespace bvslicer {

// One polyline under work.
struct line_str_t
{
    ClipperLib::Path path; // open, at least two points
    float length = 0.0f;   // open length, um
    bool open = true;      // false once closed or joined into another
};

// One end of a polyline, as stored in the grid.
struct line_str_terminal_t
{
    int32_t line = 0;
    bool isStart = true;
    bool operator==(const line_str_terminal_t& o) const { return line == o.line && isStart == o.isStart; }
};

// A candidate link between two polyline ends; line1 >= line2, and a polyline
// may pair with itself. Under operator< the best gap is the greatest.
struct line_str_gap_t
{
    int32_t line1 = 0;
    int32_t line2 = 0;
    bool isStart1 = false;
    bool isStart2 = false;
    float dist = 0.0f;  // um
    float ratio = 0.0f; // dist / (length1 + length2 + dist)

    bool operator<(const line_str_gap_t& o) const;
};

// Joins open polylines end to end, best gap first, and hands out each one
// whose ends meet as a closed contour.
class LinkOpenPoly
{
public:
    // Returns the closed contours (last point not repeated); `unlinked`
    // receives what is still open. `input` and `unlinked` may be one object.
    // maxGapDist in um (truncated to an integer).
    ClipperLib::Paths link_open_polys(const ClipperLib::Paths& input, ClipperLib::Paths& unlinked,
                                      float maxGapDist, float maxGapRatio);

private:
    void tryClose(int32_t i, ClipperLib::Paths& closed);
    void insertEnds(int32_t i);
    void removeEnds(int32_t i);
    void collectGaps(int32_t i);
    void considerGap(int32_t i, bool isStart1, const line_str_terminal_t& other);
    void join(const line_str_gap_t& gap);
    static float lineLength(const ClipperLib::Path& path);

    int32_t m_maxGapDist = 0;
    float m_maxGapRatio = 0.0f;
    std::vector<line_str_t> m_lines;
    std::vector<line_str_gap_t> m_gaps; // max-heap under line_str_gap_t::operator<
    GridMap<line_str_terminal_t> m_grid;
    std::vector<line_str_terminal_t> m_nearby; // scratch for grid queries
};

} // namespace bvslicer
