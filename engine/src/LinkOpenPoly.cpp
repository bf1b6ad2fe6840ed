/*
 * Closes open polylines by bridging the best remaining gap between two ends until no acceptable
 * gap is left. Polylines whose ends already coincide are closed first; the ends of the rest go
 * into a grid, and pairs that lie near enough become candidates in a max-heap. Taking a candidate
 * joins its polylines into a new entry at the back of m_lines, which then offers candidates of its
 * own. Gaps and grid entries refer to polylines by index, so used-up entries are marked not open
 * and stay in place until the run ends.
 */
#include "LinkOpenPoly.h"

#include <algorithm>
#include <cmath>

#include "Polygon.h"

namespace bvslicer {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Shorter distance wins, then smaller ratio, then a start-to-end link, which needs no reversal.
// The index and end flags only break ties, so equal gaps pop in a fixed order. With distances 50
// and 80, the gap of 50 is the greater element and pops first.
bool line_str_gap_t::operator<(const line_str_gap_t& o) const
{
    // "this < o" means o is the better gap.
    if (dist != o.dist)
        return o.dist < dist;
    if (ratio != o.ratio)
        return o.ratio < ratio;
    const bool kind = isStart1 != isStart2;
    const bool oKind = o.isStart1 != o.isStart2;
    if (kind != oKind)
        return oKind;
    if (line1 != o.line1)
        return o.line1 < line1;
    if (line2 != o.line2)
        return o.line2 < line2;
    if (isStart1 != o.isStart1)
        return !o.isStart1;
    if (isStart2 != o.isStart2)
        return !o.isStart2;
    return false;
}

float LinkOpenPoly::lineLength(const Path& path)
{
    return static_cast<float>(Polygon::length(path, false));
}

static const IntPoint& endPoint(const line_str_t& line, bool isStart)
{
    return isStart ? line.path.front() : line.path.back();
}

Paths LinkOpenPoly::link_open_polys(const Paths& input, Paths& unlinked, float maxGapDist, float maxGapRatio)
{
    m_maxGapDist = static_cast<int32_t>(maxGapDist);
    m_maxGapRatio = maxGapRatio;
    // A new grid drops the ends of an earlier call, whose indices would now name other polylines.
    m_grid = GridMap<line_str_terminal_t>(m_maxGapDist);

    m_lines.clear();
    // Each join lowers the number of open polylines by at least one, so n inputs lead to at most n
    // appended entries and the vector does not reallocate.
    m_lines.reserve(input.size() * 2);
    for (const Path& p : input) {
        line_str_t line;
        line.path = p;
        line.length = lineLength(p);
        m_lines.push_back(std::move(line));
    }
    // From here on `input` is not read again, so it may alias `unlinked`.

    Paths closed;
    const int32_t count = static_cast<int32_t>(m_lines.size());
    for (int32_t i = 0; i < count; ++i)
        tryClose(i, closed);
    for (int32_t i = 0; i < count; ++i)
        if (m_lines[i].open)
            insertEnds(i);

    m_gaps.clear();
    // Needs the ends of all open polylines in the grid, because a pair is only taken up from its
    // higher index.
    for (int32_t i = 0; i < count; ++i)
        if (m_lines[i].open)
            collectGaps(i);

    while (!m_gaps.empty()) {
        std::pop_heap(m_gaps.begin(), m_gaps.end());
        // Copied out, since join() pushes new gaps into the same vector.
        const line_str_gap_t gap = m_gaps.back();
        m_gaps.pop_back();
        // Gaps of polylines that were joined meanwhile are skipped here
        // rather than removed eagerly.
        if (!m_lines[gap.line1].open || !m_lines[gap.line2].open)
            continue;
        join(gap);
        tryClose(static_cast<int32_t>(m_lines.size()) - 1, closed);
    }

    unlinked.clear();
    for (line_str_t& line : m_lines)
        if (line.open)
            unlinked.push_back(std::move(line.path));
    m_lines.clear();
    return closed;
}

// Moves polyline i to `closed` if its first and last points are equal; otherwise leaves it alone.
// The repeated last point is dropped.
void LinkOpenPoly::tryClose(int32_t i, Paths& closed)
{
    line_str_t& line = m_lines[i];
    if (!line.open || line.path.empty() || !(line.path.front() == line.path.back()))
        return;
    // The ends leave the grid while the points are still there to find them.
    removeEnds(i);
    line.path.pop_back();
    closed.push_back(std::move(line.path));
    line.path.clear();
    line.open = false;
}

void LinkOpenPoly::insertEnds(int32_t i)
{
    const line_str_t& line = m_lines[i];
    if (line.path.empty())
        return;
    m_grid.insert(line.path.front().X, line.path.front().Y, {i, true});
    m_grid.insert(line.path.back().X, line.path.back().Y, {i, false});
}

void LinkOpenPoly::removeEnds(int32_t i)
{
    const line_str_t& line = m_lines[i];
    if (line.path.empty())
        return;
    m_grid.remove(line.path.front().X, line.path.front().Y, {i, true});
    m_grid.remove(line.path.back().X, line.path.back().Y, {i, false});
}

// Offers the gaps from both ends of polyline i to polylines of lower index and to itself. A
// freshly joined polyline has the highest index, so it meets every other end still in the grid.
void LinkOpenPoly::collectGaps(int32_t i)
{
    const line_str_t& line = m_lines[i];
    if (line.path.empty())
        return;

    const IntPoint start = line.path.front();
    m_grid.get_nearby(start.X, start.Y, m_nearby);
    for (const line_str_terminal_t& t : m_nearby) {
        if (t.line > i || (t.line == i && t.isStart))
            continue;
        considerGap(i, true, t);
    }

    const IntPoint end = line.path.back();
    m_grid.get_nearby(end.X, end.Y, m_nearby);
    for (const line_str_terminal_t& t : m_nearby) {
        if (t.line < i || (t.line == i && t.isStart))
            considerGap(i, false, t);
    }
}

// Pushes the gap only if it passes both limits. The ratio weighs the gap against the polylines it
// links: lengths 300 and 500 with a gap of 200 give 200 / 1000 = 0.2.
void LinkOpenPoly::considerGap(int32_t i, bool isStart1, const line_str_terminal_t& other)
{
    const IntPoint& a = endPoint(m_lines[i], isStart1);
    const IntPoint& b = endPoint(m_lines[other.line], other.isStart);
    const double dx = static_cast<double>(a.X - b.X);
    const double dy = static_cast<double>(a.Y - b.Y);
    line_str_gap_t gap;
    gap.line1 = i;
    gap.line2 = other.line;
    gap.isStart1 = isStart1;
    gap.isStart2 = other.isStart;
    gap.dist = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    gap.ratio = gap.dist / (m_lines[i].length + m_lines[other.line].length + gap.dist);
    // A NaN ratio (two zero-length ends meeting) fails this test too.
    if (!(gap.dist <= static_cast<float>(m_maxGapDist) && gap.ratio <= m_maxGapRatio))
        return;
    m_gaps.push_back(gap);
    std::push_heap(m_gaps.begin(), m_gaps.end());
}

// Concatenates the two point lists so that the linked ends become neighbours; the bridge is simply
// the segment between them. Ends that already touch leave the shared point in twice.
void LinkOpenPoly::join(const line_str_gap_t& gap)
{
    Path joined;
    {
        const line_str_t& a = m_lines[gap.line1];
        const line_str_t& b = m_lines[gap.line2];
        const Path& pa = a.path;
        const Path& pb = b.path;
        joined.reserve(pa.size() + pb.size() + 1);
        if (gap.line1 == gap.line2) {
            joined = pa;
            // Repeating the first point makes the ends equal, which is what the tryClose() after
            // the join looks for.
            joined.push_back(pa.front());
        } else if (gap.isStart1 && !gap.isStart2) {
            joined.insert(joined.end(), pb.begin(), pb.end());
            joined.insert(joined.end(), pa.begin(), pa.end());
        } else if (!gap.isStart1 && gap.isStart2) {
            joined.insert(joined.end(), pa.begin(), pa.end());
            joined.insert(joined.end(), pb.begin(), pb.end());
        } else if (gap.isStart1) {
            // Two starts: the shorter one, reversed, leads.
            if (b.length <= a.length) {
                joined.insert(joined.end(), pb.rbegin(), pb.rend());
                joined.insert(joined.end(), pa.begin(), pa.end());
            } else {
                joined.insert(joined.end(), pa.rbegin(), pa.rend());
                joined.insert(joined.end(), pb.begin(), pb.end());
            }
        } else {
            // Two ends: the longer one leads, the shorter follows reversed.
            if (b.length <= a.length) {
                joined.insert(joined.end(), pa.begin(), pa.end());
                joined.insert(joined.end(), pb.rbegin(), pb.rend());
            } else {
                joined.insert(joined.end(), pb.begin(), pb.end());
                joined.insert(joined.end(), pa.rbegin(), pa.rend());
            }
        }
    }

    // The sources are used up: their ends leave the grid and their points
    // are released, since long runs of joins would otherwise keep every
    // intermediate copy alive.
    for (int32_t src : {gap.line1, gap.line2}) {
        line_str_t& line = m_lines[src];
        // A polyline linked to itself is listed twice; the second pass stops here.
        if (!line.open)
            continue;
        removeEnds(src);
        line.open = false;
        Path().swap(line.path);
    }

    line_str_t line;
    line.length = lineLength(joined);
    line.path = std::move(joined);
    m_lines.push_back(std::move(line));
    const int32_t index = static_cast<int32_t>(m_lines.size()) - 1;
    insertEnds(index);
    // Follows insertEnds() so that the new polyline finds its own other end as a candidate too.
    collectGaps(index);
}

} // namespace bvslicer
