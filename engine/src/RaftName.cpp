/*
 * Lays a name out as glyph polygons along rings around a footprint. init_vals must run first,
 * since it turns the settings into the µm distances the other methods read. gen_name_polys then
 * clips the offset footprint rings to the allowed raft top, walks them from the longest down and
 * places one character at a time: get_next_ring_pos finds the positions, make_char_polys turns the
 * glyph to the ring's outward normal. The character index is shared by the rings, so a name broken
 * off on one goes on along the next.
 */
#include "RaftName.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "Polygon.h"
#include "bvcommon/ConfigParser.h"

namespace bvslicer {

using ClipperLib::cInt;

namespace {

constexpr float kPi = 3.1415927f;

// Walking along a ring stops short of a target closer than this (µm).
constexpr double kWalkTolerance = 10.0;

int32_t saturate(double v)
{
    // NaN is caught first because the two clamps would let it through, and casting it to an
    // integer is undefined.
    if (!(v == v))
        return 0;
    v = std::max(v, static_cast<double>(std::numeric_limits<int32_t>::min()));
    v = std::min(v, static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

// mm to µm in single precision, truncated toward zero. The text settings are
// not range-checked on reading, so out-of-range values saturate here instead
// of overflowing.
int32_t toMicron(float mm)
{
    return saturate(static_cast<double>(mm * 1000.0f));
}

double norm(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// The point at a ring position, interpolated in single precision.
ClipperLib::IntPoint ringPoint(const ClipperLib::Path& ring, double position)
{
    // The ring must not be empty, as n divides here. With n = 4, position 3.5 is halfway from the
    // last point back to the first.
    const size_t n = ring.size();
    const size_t i = static_cast<size_t>(position) % n;
    const size_t j = (i + 1) % n;
    const float f = static_cast<float>(position - static_cast<double>(static_cast<size_t>(position)));
    const ClipperLib::IntPoint& a = ring[i];
    const ClipperLib::IntPoint& b = ring[j];
    return ClipperLib::IntPoint(a.X + static_cast<cInt>(static_cast<float>(b.X - a.X) * f),
                                a.Y + static_cast<cInt>(static_cast<float>(b.Y - a.Y) * f));
}

// The direction from `from` toward `to`, `length` long and truncated; zero for
// coinciding points.
ClipperLib::IntPoint scaledDirection(const ClipperLib::IntPoint& from, const ClipperLib::IntPoint& to,
                                     double length)
{
    const double dx = static_cast<double>(to.X - from.X);
    const double dy = static_cast<double>(to.Y - from.Y);
    const double d = norm(dx, dy);
    if (d <= 0.0)
        return ClipperLib::IntPoint(0, 0);
    return ClipperLib::IntPoint(static_cast<cInt>(dx / d * length), static_cast<cInt>(dy / d * length));
}

} // namespace

void RaftName::init_vals(const slicer_config_t& config)
{
    margin = toMicron(config.raft.margin);
    maxMargin = toMicron(config.raftName.maxMargin);
    lineHeight = toMicron(config.raftName.lineHeight);
    precision = toMicron(config.precision);

    // Kept in 64 bits: margin, wall and slope can each be at the int32 limit, and their sum is cut
    // back only at the end.
    int64_t usable = margin;
    if (config.raft.bevelEdge) {
        // The bevel eats its wall width out of the margin and gives back what
        // the raft's slope adds over its thickness.
        const float angle = static_cast<float>(config.raft.edgeAngle) * kPi / 180.0f;
        const int64_t wall = toMicron(config.raft.edgeThickness / std::sin(angle));
        const int32_t layer = toMicron(config.layerHeight);
        const int32_t step = saturate(static_cast<float>(layer) / std::tan(angle));
        // Whole raft layers count, the last one rounded up. At 30 degrees with 0.25 mm layers a
        // step is 433 µm; a 1.1 mm raft has 5 layers, so slope is 2165 µm.
        const int64_t slope =
            saturate(std::ceil(config.raft.thickness / config.layerHeight) * static_cast<float>(step));
        usable = usable - wall + slope;
    }
    usableMargin = saturate(static_cast<double>(usable));
    topOffset = saturate(static_cast<double>(static_cast<int64_t>(usableMargin) - margin - lineHeight / 2));
    // When there is room for maxMargin plus a text line, the centre line lies in the middle of
    // that band; otherwise the text is pushed against the usable edge. For maxMargin 3000 and
    // lineHeight 2000, a usable margin of 6000 gives 2500 and one of 4000 gives 3000.
    const int64_t band = static_cast<int64_t>(maxMargin) + lineHeight;
    ringDistance = usableMargin > band ? saturate(static_cast<double>(band / 2))
                                       : saturate(static_cast<double>(usableMargin - lineHeight / 2));
}

// Also guards the divisions by name.lineHeight in gen_name_polys and make_name_polys, so it has to
// run before them.
void RaftName::check_name(const NameData& name) const
{
    if (lineHeight < kMinLineHeight)
        throw std::runtime_error("invalid raft name line height: it must be at least 0.01 mm.");
    if (name.lineHeight <= 0)
        throw std::runtime_error("invalid name file line height: " + std::to_string(name.lineHeight) + " um.");
}

RaftName::Paths RaftName::gen_name_polys(const Paths& footprint, const Paths& top, const NameData& name)
{
    check_name(name);
    Paths allowed = Polygon::offset(top, topOffset, joinRound);
    Polygon::optimizePolygons(allowed, precision);

    const double textLength = static_cast<double>(saturate(
        lineHeight * (static_cast<double>(name.width) / static_cast<double>(name.lineHeight))));
    const std::vector<name_ring_t> rings = gen_name_rings(footprint, allowed, textLength);

    Paths result;
    size_t charIndex = 0;
    for (const name_ring_t& ring : rings) {
        Paths polys = make_name_polys(ring.first, name, charIndex);
        result.insert(result.end(), std::make_move_iterator(polys.begin()), std::make_move_iterator(polys.end()));
    }
    return result;
}

std::vector<name_ring_t> RaftName::gen_name_rings(const Paths& footprint, const Paths& allowed, double textLength)
{
    const double threshold = std::min(textLength, static_cast<double>(lineHeight));
    Paths candidates;
    for (const Path& path : footprint) {
        // Positive area keeps outer contours; holes run the other way round and carry no text.
        if (Polygon::area(path) > 0.0 && Polygon::length(path, true) > threshold)
            candidates.push_back(path);
    }
    if (std::abs(ringDistance) > 10) {
        candidates = Polygon::offset(candidates, ringDistance, joinRound);
        Polygon::optimizePolygons(candidates, precision);
    }

    std::vector<name_ring_t> rings;
    for (Path& path : Polygon::intersect(candidates, allowed)) {
        if (Polygon::area(path) < 0.0)
            continue;
        const float length = static_cast<float>(Polygon::length(path, true));
        rings.emplace_back(std::move(path), length);
    }
    std::sort(rings.begin(), rings.end(),
              [](const name_ring_t& a, const name_ring_t& b) { return a.second > b.second; });
    return rings;
}

RaftName::Paths RaftName::make_name_polys(const Path& ring, const NameData& name, size_t& charIndex)
{
    Paths result;
    const size_t n = ring.size();
    if (n < 3 || name.isEmpty())
        return result;
    // Every repetition must move the walk on, or the loop below never ends.
    check_name(name);
    if (charIndex >= name.chars.size())
        charIndex = 0;

    const double scale = static_cast<double>(lineHeight) / static_cast<double>(name.lineHeight);
    const double ringEnd = static_cast<double>(n + 1);
    double position = 0.0;
    do {
        const name_char_t& ch = name.chars[charIndex];
        const double advance = static_cast<double>(ch.advance) * scale;
        const double end = get_next_ring_pos(ring, position, advance);
        // charIndex is left as it is, so the next ring starts with this character.
        if (end >= ringEnd)
            break; // the character would run past the ring's end
        // The glyph is centred on half its advance. middle needs its own variable because
        // make_char_polys takes the position by reference.
        double middle = get_next_ring_pos(ring, position, advance * 0.5);
        Paths glyph = make_char_polys(ring, middle, ch, static_cast<float>(scale));
        result.insert(result.end(), std::make_move_iterator(glyph.begin()), std::make_move_iterator(glyph.end()));

        if (charIndex + 1 == name.chars.size()) {
            // One line height of space, then the name again.
            position = get_next_ring_pos(ring, end, lineHeight);
            charIndex = 0;
        } else {
            position = end;
            ++charIndex;
        }
    } while (position < ringEnd);
    return result;
}

double RaftName::get_next_ring_pos(const Path& ring, double position, double distance)
{
    const size_t n = ring.size();
    if (n == 0)
        return position;
    const size_t i = static_cast<size_t>(position) % n;
    const size_t j = (i + 1) % n;
    const ClipperLib::IntPoint start = ringPoint(ring, position);
    // Shorter walks stay put, so a narrow character may not move the position; the line height of
    // space after each name does, as check_name keeps it at 10 µm or more.
    if (distance < kWalkTolerance)
        return position;

    auto dist = [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
        return norm(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    };

    ClipperLib::IntPoint current = start;
    double segmentLength = dist(ring[i], ring[j]);
    size_t e = j;
    for (;;) {
        const double d = dist(current, ring[e]);
        // Targets within 10 µm of the segment's end snap to that vertex. With 1000 µm left, a walk
        // of 985 stops inside the segment, while 995 lands on the vertex.
        if (d - kWalkTolerance > distance) {
            // distance is divided by the whole segment, not the part left: 500 µm on a 2000 µm
            // segment takes 3.25 to 3.5.
            position += distance / segmentLength;
            break;
        }
        // Point 0 closes the ring, so reaching it gives n + 1 even if the walk ends exactly there;
        // position 0 would start the ring over and the caller would loop on.
        position = e == 0 ? static_cast<double>(n + 1) : static_cast<double>(e);
        distance -= d;
        if (e == 0)
            break;
        current = ring[e];
        e = (e + 1) % n;
        segmentLength = dist(current, ring[e]);
        if (distance < kWalkTolerance)
            break;
    }
    return position;
}

RaftName::Paths RaftName::make_char_polys(const Path& ring, double& position, const name_char_t& ch, float scale)
{
    // Mirrored left to right and scaled to the text height.
    Paths glyph = ch.polys;
    AABB2i box;
    for (Path& path : glyph) {
        for (IntPoint& p : path) {
            // With x negated, the glyph's own left-to-right direction follows the walk on a
            // counter-clockwise ring once the glyph is turned outward.
            p = IntPoint(static_cast<cInt>(-static_cast<float>(p.X) * scale),
                         static_cast<cInt>(static_cast<float>(p.Y) * scale));
            box.merge(p);
        }
    }
    if (box.isEmpty())
        return Paths();

    const IntPoint anchor = ringPoint(ring, position);
    const IntPoint normal = get_ring_pos_normal(ring, anchor, static_cast<float>(position), 1000000.0);
    const double length = norm(static_cast<double>(normal.X), static_cast<double>(normal.Y));
    // A ring without extent has no direction; keep the glyph upright.
    const double a = length > 0.0 ? static_cast<double>(normal.Y) / length : 1.0;
    const double b = length > 0.0 ? static_cast<double>(normal.X) / length : 0.0;
    // The centre of the glyph's own box goes onto the ring, so the ring runs through the middle of
    // each character whatever its height.
    const cInt cx = static_cast<cInt>(static_cast<double>(box.minX + box.maxX) * 0.5);
    const cInt cy = static_cast<cInt>(static_cast<double>(box.minY + box.maxY) * 0.5);
    for (Path& path : glyph) {
        for (IntPoint& p : path) {
            const double qx = static_cast<double>(p.X - cx);
            const double qy = static_cast<double>(p.Y - cy);
            // Turns the glyph so that its top points along the normal. For a normal along +X, a is
            // 0 and b is 1, and a point 500 above the centre lands 500 to the right of the anchor.
            p = IntPoint(anchor.X + static_cast<cInt>(a * qx + b * qy), anchor.Y + static_cast<cInt>(a * qy - b * qx));
        }
    }
    return glyph;
}

RaftName::IntPoint RaftName::get_ring_pos_normal(const Path& path, IntPoint point, float position, double length)
{
    const size_t n = path.size();
    if (n < 2)
        return IntPoint(0, 0);
    const size_t i = static_cast<size_t>(position) % n;
    const size_t next = i + 1 == n ? 0 : i + 1;
    const double f = static_cast<double>(position) - static_cast<double>(static_cast<size_t>(position));

    IntPoint normal;
    if (f < 0.01 || 1.0 - f < 0.01) {
        // At a vertex: along the bisector of its two edges, or square to the
        // incoming edge where the ring runs almost straight.
        const IntPoint& previous = path[i == 0 ? n - 1 : i - 1];
        const IntPoint u1 = scaledDirection(path[i], previous, length);
        const IntPoint u2 = scaledDirection(path[i], path[next], length);
        const double sx = static_cast<double>(u1.X + u2.X);
        const double sy = static_cast<double>(u1.Y + u2.Y);
        const double s = norm(sx, sy);
        // On a straight run the two directions cancel: (-1000000, 0) and (1000000, 0) sum to zero,
        // which has no bisector to scale.
        if (s >= 100.0)
            normal = IntPoint(static_cast<cInt>(sx / s * length), static_cast<cInt>(sy / s * length));
        else
            normal = IntPoint(-u1.Y, u1.X);
    } else {
        const IntPoint d = scaledDirection(path[i], path[next], length);
        normal = IntPoint(-d.Y, d.X);
    }

    // The side is still open here, since a bisector points inward at a convex corner and outward
    // at a concave one. A point 10 µm along the normal is tested, and the normal is flipped if
    // that lies inside.
    const IntPoint probe(point.X + static_cast<cInt>(static_cast<double>(normal.X) * 10.0 / length),
                         point.Y + static_cast<cInt>(static_cast<double>(normal.Y) * 10.0 / length));
    if (Polygon::pointInPolygon(path, probe))
        normal = IntPoint(-normal.X, -normal.Y);
    return normal;
}

} // namespace bvslicer
