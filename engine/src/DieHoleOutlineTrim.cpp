/*
 * Cuts stretches of a layer's contour back to the part that follows a hole's outline one layer
 * below. Each piece goes through get_valid_front_back, which measures its segments' directions and
 * its points' distances against the reference, narrows the kept point range first by angle and
 * then by distance, and rates the two ends. The caller applies that range; if the ends are not
 * good and the reference is open, trim_top_linestr_by_len may shorten the piece further. The
 * distance step starts from the range the angle step leaves, so their order matters. The
 * thresholds are members that the trimming methods only read.
 */
#include "DieHoleOutlineTrim.h"

#include <cmath>
#include <cstdint>

#include "BoostGeo.h"
#include "Polygon.h"

namespace bvslicer {

namespace {

// Cosine between two integer vectors; 0 when either has no length.
float cosine(int64_t ux, int64_t uy, int64_t vx, int64_t vy)
{
    const double lengths = std::sqrt(double(ux) * double(ux) + double(uy) * double(uy)) *
                           std::sqrt(double(vx) * double(vx) + double(vy) * double(vy));
    // A repeated point gives a zero vector. The 0 returned for it lies below crossCos, so the
    // segment counts as crossing, but with no length.
    if (lengths <= 0.0)
        return 0.0f;
    // The sign keeps the direction: (100, 0) against (50, 0) gives 1, against (-50, 0) gives -1.
    return float(double(ux * vx + uy * vy) / lengths);
}

// Below this cosine a segment meets the reference at more than 60°.
constexpr float kSharpCornerCos = 0.49999997f;
// Above this cosine an untouched end segment follows the reference within 10°.
constexpr float kStraightEndCos = 0.9848077f;

} // namespace

void DieHoleOutlineTrim::init_vals(const slicer_config_t& config)
{
    // The configured height is in millimetres: 0.2 becomes 200 µm for both the shrink step and the
    // band half-width.
    lenStep = int(config.layerHeight * 1000.0f);
    bandDist = int(config.layerHeight * 1000.0f);
    crossCos = 0.0871558f;
    alignCos = 0.9396926f;
    steepSlope = 0.1305262f;
    gentleSlope = 0.0436194f;
}

ClipperLib::Paths DieHoleOutlineTrim::intersect_line_band(const ClipperLib::Path& line, const ClipperLib::Paths& band)
{
    ClipperLib::Paths out;
    if (line.size() < 2 || band.empty())
        return out;
    // The pieces come out grouped by band part, not in their order along the line.
    for (const ClipperLib::Paths& part : Polygon::split(band)) {
        const ClipperLib::Paths pieces = BoostGeo::intersect_linestr_poly(line, part);
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

ClipperLib::Paths DieHoleOutlineTrim::difference_line_band(const ClipperLib::Path& line,
                                                           const ClipperLib::Paths& band)
{
    ClipperLib::Paths rest{ line };
    if (line.size() < 2)
        return rest;
    // Each part is subtracted from what the earlier parts left, so only stretches outside all of
    // them remain.
    for (const ClipperLib::Paths& part : Polygon::split(band)) {
        ClipperLib::Paths next;
        for (const ClipperLib::Path& piece : rest) {
            const ClipperLib::Paths left = BoostGeo::difference_linestr_poly(piece, part);
            next.insert(next.end(), left.begin(), left.end());
        }
        rest.swap(next);
        if (rest.empty())
            break;
    }
    return rest;
}

// A piece that loses everything is only emptied here and stays in the list until the final
// removal, so the loop never erases while iterating.
void DieHoleOutlineTrim::trim_incomplete_holes_linestrs(const ClipperLib::Path& lower, bool closedLower,
                                                        const ClipperLib::Path& top, ClipperLib::Paths& pieces) const
{
    for (ClipperLib::Path& piece : pieces) {
        // Without a segment there is no direction to judge.
        if (piece.size() < 2) {
            piece.clear();
            continue;
        }
        const int n = int(piece.size());
        int front = 0;
        int back = n - 1;
        const bool good = get_valid_front_back(piece, lower, closedLower, front, back);
        // The two indices are narrowed from opposite ends and may meet or pass each other, which
        // means that no segment is left to keep.
        if (front < back) {
            if (front >= 1 || back < n - 1)
                piece = ClipperLib::Path(piece.begin() + front, piece.begin() + back + 1);
        } else {
            piece.clear();
        }
        // Only open references shrink here; a closed outline below still describes the whole hole.
        if (!good && !closedLower && !top.empty())
            trim_top_linestr_by_len(lower, top, piece);
    }
    Polygon::removeInvalidElem(pieces, 2);
}

// front and back are both input and output: the caller starts them at the first and last point.
// They index points, while cosines and lengths index segments, so segment k joins points k and k +
// 1.
bool DieHoleOutlineTrim::get_valid_front_back(const ClipperLib::Path& piece, const ClipperLib::Path& lower,
                                              bool closedLower, int& front, int& back) const
{
    const size_t n = piece.size();
    if (n < 2)
        return false;
    const size_t segments = n - 1;
    std::vector<float> cosines(segments);
    std::vector<float> lengths(segments);
    float along = 0.0f;
    for (size_t k = 0; k < segments; ++k) {
        cosines[k] = get_linestr_segment_angle(lower, closedLower, piece[k], piece[k + 1]);
        const double dx = double(piece[k + 1].X - piece[k].X);
        const double dy = double(piece[k + 1].Y - piece[k].Y);
        lengths[k] = float(std::sqrt(dx * dx + dy * dy));
        // Weighting by length lets the long segments decide the direction: 900 µm at cosine 1 and
        // 300 µm at -1 sum to 600, so the signs stay as they are.
        along += lengths[k] * cosines[k];
    }
    // Take the piece in the direction in which it follows the reference.
    if (along < 0.0f) {
        for (float& c : cosines)
            c = -c;
    }

    ClipperLib::Path reference = lower;
    // Repeating the first point makes the closing edge count in the point-to-line distances.
    if (closedLower && !lower.empty())
        reference.push_back(lower.front());
    std::vector<float> distances(n);
    for (size_t p = 0; p < n; ++p)
        distances[p] = float(BoostGeo::get_point_linestr_dist(piece[p], reference));

    float total = 0.0f;
    for (float len : lengths)
        total += len;

    get_valid_front_back_by_angle(cosines, lengths, total, front, back);
    get_valid_front_back_by_dist_delta(piece, reference, distances, lengths, total, front, back);
    return is_good_corner(cosines, front, back);
}

// Compares the segment with an edge at one reference vertex: the one nearest to a or to b,
// whichever is closer, with ties going to b.
float DieHoleOutlineTrim::get_linestr_segment_angle(const ClipperLib::Path& lower, bool closedLower,
                                                    const ClipperLib::IntPoint& a,
                                                    const ClipperLib::IntPoint& b) const
{
    if (lower.size() < 2)
        return 0.0f;
    int64_t da = 0;
    int64_t db = 0;
    const int ia = Polygon::findClosestPoint(lower, a, da);
    const int ib = Polygon::findClosestPoint(lower, b, db);
    const int v = da < db ? ia : ib;
    const int last = int(lower.size()) - 1;
    const int64_t sx = b.X - a.X;
    const int64_t sy = b.Y - a.Y;

    // An end vertex of an open line has a single edge. Wrapping round as for a ring would invent
    // an edge between the two ends.
    if (!closedLower && (v == 0 || v == last)) {
        const ClipperLib::IntPoint& p0 = v == 0 ? lower[0] : lower[size_t(last - 1)];
        const ClipperLib::IntPoint& p1 = v == 0 ? lower[1] : lower[size_t(last)];
        return cosine(sx, sy, p1.X - p0.X, p1.Y - p0.Y);
    }
    const ClipperLib::IntPoint& prev = lower[size_t(v == 0 ? last : v - 1)];
    const ClipperLib::IntPoint& here = lower[size_t(v)];
    const ClipperLib::IntPoint& next = lower[size_t(v == last ? 0 : v + 1)];
    const float c1 = cosine(sx, sy, here.X - prev.X, here.Y - prev.Y);
    const float c2 = cosine(sx, sy, next.X - here.X, next.Y - here.Y);
    // The edge the segment runs more nearly parallel (or antiparallel) to.
    return std::fabs(c2) < std::fabs(c1) ? c1 : c2;
}

// Cuts crossing segments off both ends. The scan from each end stops once more than a fifth of the
// piece's length has followed the reference, so a crossing further in does not shorten it.
// Segments between 20° and 85° count neither as following nor as crossing.
void DieHoleOutlineTrim::get_valid_front_back_by_angle(const std::vector<float>& cosines,
                                                       const std::vector<float>& lengths, float total, int& front,
                                                       int& back) const
{
    const int segments = int(cosines.size());
    const float limit = total / 5.0f;

    // An end loses the segments that cross the reference while only a little
    // of the piece has followed it so far.
    auto crosses_early = [&](int k, float aligned, float crossing) {
        // With 400 µm aligned and 300 µm crossing the ratio is 1.33, so the cut moves past this
        // segment; with 500 µm aligned it is 1.67 and the end stays. Below 250 µm aligned the
        // ratio does not matter.
        return cosines[size_t(k)] < crossCos && (aligned < 250.0f || aligned / crossing < 1.5f);
    };

    float aligned = 0.0f;
    float crossing = 0.0f;
    // Counts a segment's length as following or crossing the reference.
    auto add_segment = [&](int k) {
        if (cosines[size_t(k)] > alignCos)
            aligned += lengths[size_t(k)];
        else if (cosines[size_t(k)] < crossCos)
            crossing += lengths[size_t(k)];
    };
    for (int k = front; k < segments; ++k) {
        add_segment(k);
        if (aligned > limit)
            break;
        // The cut also drops shorter aligned segments lying outside the crossing one. The current
        // segment is already counted in crossing.
        if (crosses_early(k, aligned, crossing))
            front = k + 1;
    }

    aligned = 0.0f;
    crossing = 0.0f;
    for (int k = back - 1; k >= 0; --k) {
        if (k >= segments)
            continue;
        add_segment(k);
        if (aligned > limit)
            break;
        // back is a point index, so setting it to k drops segment k and keeps segment k - 1 as the
        // last.
        if (crosses_early(k, aligned, crossing))
            back = k;
    }

    // Both ends now move inward to a segment within 20° of the reference. If there is none, front
    // reaches the segment count and back reaches 0, and the caller empties the piece.
    while (front < segments && !(cosines[size_t(front)] >= alignCos))
        ++front;
    while (back > 0 && back - 1 < segments && !(cosines[size_t(back - 1)] >= alignCos))
        --back;
}

// Removes ends that run steeply in towards the reference, but only if they make up more than half
// of the piece's full length and the piece bulges away from the reference. Otherwise the range
// stays as the angle step left it.
void DieHoleOutlineTrim::get_valid_front_back_by_dist_delta(const ClipperLib::Path& piece,
                                                            const ClipperLib::Path& reference,
                                                            const std::vector<float>& distances,
                                                            const std::vector<float>& lengths, float total,
                                                            int& front, int& back) const
{
    // Rate at which the piece comes closer to the reference walking inward
    // from the front (over segment k) or from the back (over segment k - 1).
    auto from_front = [&](int k) { return (distances[size_t(k)] - distances[size_t(k + 1)]) / lengths[size_t(k)]; };
    auto from_back = [&](int k) {
        return (distances[size_t(k)] - distances[size_t(k - 1)]) / lengths[size_t(k - 1)];
    };

    int f = front;
    float head = 0.0f;
    // A 100 µm segment whose distance falls from 40 to 20 µm has rate 0.2 and is steep; a fall to
    // 30 gives 0.1 and stops the walk. The negated test also walks over a zero-length segment,
    // whose rate is 0/0.
    while (f < back && !(from_front(f) < steepSlope)) {
        head += lengths[size_t(f)];
        ++f;
    }
    int b = back;
    float tail = 0.0f;
    while (f < b && !(from_back(b) < steepSlope)) {
        tail += lengths[size_t(b - 1)];
        --b;
    }
    // If front has already passed back, both walks are skipped, the sum is 0 and the method
    // returns here.
    if (!(head + tail > 0.5f * total) || !is_linestr_trend_away(piece, reference, front, back))
        return;
    // Once a cut is decided it goes on past the steep part while the rate is at least gentleSlope.
    // Using b and then front as bounds keeps the ends from crossing, though they may meet.
    front = f;
    while (front < b && !(from_front(front) < gentleSlope))
        ++front;
    back = b;
    while (back > front && !(from_back(back) < gentleSlope))
        --back;
}

bool DieHoleOutlineTrim::is_linestr_trend_away(const ClipperLib::Path& piece, const ClipperLib::Path& reference,
                                               int s, int e) const
{
    if (s < 0 || e >= int(piece.size()) || s >= e)
        return false;
    const ClipperLib::Path mid(piece.begin() + s, piece.begin() + e + 1);
    // The band selects the part of the reference beside this piece, so bends elsewhere on the hole
    // do not affect the comparison.
    const ClipperLib::Paths band = Polygon::offsetPath(mid, bandDist, false);
    const ClipperLib::Paths near = intersect_line_band(reference, band);
    if (near.empty())
        return false;
    const ClipperLib::IntPoint c1 = BoostGeo::get_centroid_linestr(mid);
    const ClipperLib::IntPoint p1 = Polygon::findClosestPos(ClipperLib::Paths{ mid }, false, c1);
    const ClipperLib::IntPoint c2 = BoostGeo::get_centroid_linestrs(near);
    const ClipperLib::IntPoint p2 = Polygon::findClosestPos(near, false, c2);
    // The centroid of a bent line lies on its concave side: opposite signs
    // mean the two lines bulge to opposite sides.
    return (p2.X - c2.X) * (p1.X - c1.X) + (p2.Y - c2.Y) * (p1.Y - c1.Y) < 0;
}

// An uncut end that follows the reference closely scores 1, and a cut end next to a sharp turn
// scores 2. More than 2 therefore needs at least one sharp cut and a score at the other end: 2 + 1
// passes, 1 + 1 and 2 + 0 do not.
bool DieHoleOutlineTrim::is_good_corner(const std::vector<float>& cosines, int front, int back) const
{
    const int segments = int(cosines.size());
    if (segments == 0)
        return false;
    int frontScore = 0;
    // After a cut, the segment just outside the kept range is judged: front - 1 here, and back at
    // the other end.
    if (front == 0 && cosines.front() > kStraightEndCos)
        frontScore = 1;
    else if (front > 0 && front <= segments && cosines[size_t(front - 1)] < kSharpCornerCos)
        frontScore = 2;
    int backScore = 0;
    if (back == segments && cosines.back() > kStraightEndCos)
        backScore = 1;
    else if (back >= 0 && back < segments && cosines[size_t(back)] < kSharpCornerCos)
        backScore = 2;
    return frontScore + backScore > 2;
}

// Holds a short piece to at most the lower outline's length less one lenStep, so that it dies out
// over the layers. With a step of 200 µm, 500 becomes at most 300, then at most 100, and then the
// target is negative and the piece is dropped.
void DieHoleOutlineTrim::trim_top_linestr_by_len(const ClipperLib::Path& lower, const ClipperLib::Path& top,
                                                 ClipperLib::Path& piece) const
{
    float length = float(Polygon::length(piece, false));
    if (length > float(Polygon::length(top, true)) / 5.0f)
        return;
    const float target = float(Polygon::length(lower, false) - double(lenStep));
    if (target < 10.0f) {
        piece.clear();
        return;
    }
    ClipperLib::Path ref = lower;
    while (length > target) {
        // Half the excess plus 10 µm comes off each end. For a lower line of 1000, a step of 200
        // and a piece of 900, the target is 800 and the cut 60, leaving a reference of 880. The
        // extra 10 µm makes every round shorten the reference, even when the excess is tiny.
        const float cut = (length - target) * 0.5f + 10.0f;
        // ref keeps its cuts from round to round, so the band gets shorter until the piece fits or
        // nothing is left.
        Polygon::trimFront(ref, int64_t(cut));
        Polygon::trimBack(ref, int64_t(cut));
        if (ref.size() < 2) {
            piece.clear();
            return;
        }
        const ClipperLib::Paths parts = intersect_line_band(piece, Polygon::offsetPath(ref, bandDist, false));
        if (parts.empty()) {
            piece.clear();
            return;
        }
        const ClipperLib::Path* shortest = &parts.front();
        double shortestLength = Polygon::length(*shortest, false);
        for (const ClipperLib::Path& part : parts) {
            const double l = Polygon::length(part, false);
            if (l < shortestLength) {
                shortest = &part;
                shortestLength = l;
            }
        }
        // If the band splits the piece, only the shortest part goes on and the others are dropped.
        piece = *shortest;
        length = float(shortestLength);
    }
}

} // namespace bvslicer
