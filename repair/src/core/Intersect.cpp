#include "Intersect.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bvrepair {

namespace {

// The verdicts are those of exact arithmetic on the corners as stored: the
// signs come from CGAL's filtered predicates (a floating evaluation kept
// where its error bound makes the sign certain, an exact one otherwise), and
// the few pairs whose planes both cut the other face are decided on their
// exact common part. No tolerance: two faces a float step apart are apart,
// and the verdict does not depend on which face comes first.
using Fast = CGAL::Exact_predicates_inexact_constructions_kernel;
using Exact = CGAL::Exact_predicates_exact_constructions_kernel;

Fast::Point_3 fastPoint(const bvmesh::Vector3& p) { return Fast::Point_3(p.x, p.y, p.z); }

Exact::Point_3 exactPoint(const bvmesh::Vector3& p) { return Exact::Point_3(p.x, p.y, p.z); }

Fast::Point_3 pointOf(const PairQuery& face, int k)
{
    return Fast::Point_3(face.point[k][0], face.point[k][1], face.point[k][2]);
}

// CGAL::orientation(a, b, c, d) decided first by the floating evaluation of
// Shewchuk's orient3d with its proven error bound (the first stage of his
// adaptive predicate), which settles nearly every call at a fraction of the
// cost; CGAL's filtered exact predicate where the bound leaves the sign open.
CGAL::Orientation orientation(const Fast::Point_3& a, const Fast::Point_3& b, const Fast::Point_3& c,
                              const Fast::Point_3& d)
{
    constexpr double kEpsilon = 0x1p-53;
    constexpr double kBound = (7.0 + 56.0 * kEpsilon) * kEpsilon;
    const double adx = a.x() - d.x(), bdx = b.x() - d.x(), cdx = c.x() - d.x();
    const double ady = a.y() - d.y(), bdy = b.y() - d.y(), cdy = c.y() - d.y();
    const double adz = a.z() - d.z(), bdz = b.z() - d.z(), cdz = c.z() - d.z();
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    // Every term exactly 0 (a product of floats' differences rounds to 0
    // only when a difference is 0): the four points lie in one plane.
    if (permanent == 0.0) {
        return CGAL::COPLANAR;
    }
    const double bound = kBound * permanent;
    // orient3d is positive with d below the plane, CGAL's with d above.
    if (det > bound) {
        return CGAL::NEGATIVE;
    }
    if (-det > bound) {
        return CGAL::POSITIVE;
    }
    return CGAL::orientation(a, b, c, d);
}

// CGAL::orientation(a, b, c) in the plane, the same way through Shewchuk's
// orient2d (positive counterclockwise, as CGAL's).
CGAL::Orientation orientation(const Fast::Point_2& a, const Fast::Point_2& b, const Fast::Point_2& c)
{
    constexpr double kEpsilon = 0x1p-53;
    constexpr double kBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
    const double left = (a.x() - c.x()) * (b.y() - c.y());
    const double right = (a.y() - c.y()) * (b.x() - c.x());
    const double det = left - right;
    double sum = 0.0;
    if (left > 0.0) {
        if (right <= 0.0) {
            return CGAL::sign(det);
        }
        sum = left + right;
    } else if (left < 0.0) {
        if (right >= 0.0) {
            return CGAL::sign(det);
        }
        sum = -left - right;
    } else {
        return CGAL::sign(det);
    }
    const double bound = kBound * sum;
    if (det >= bound || -det >= bound) {
        return CGAL::sign(det);
    }
    return CGAL::orientation(a, b, c);
}

// The side of each corner of `of` against the plane of `plane`'s corners. A
// shared corner lies on the plane: not asked, as a zero is the one sign the
// floating filter cannot certify, and the exact evaluation costs.
//
// The determinant of (p1 - p0, p2 - p0, q - p0) expanded along the row of q
// is orient3d's evaluation of the transposed matrix: the same nine rounded
// differences, products and sums, so the same error bound holds, and the
// plane's minors serve all three corners.
//
// The plane's minors and their magnitudes, as planeTerms makes them.
struct PlaneTerms {
    double minor[3];
    double magnitude[3];
};

PlaneTerms planeTerms(const double (&p0)[3], const double (&p1)[3], const double (&p2)[3])
{
    const double ux = p1[0] - p0[0], uy = p1[1] - p0[1], uz = p1[2] - p0[2];
    const double vx = p2[0] - p0[0], vy = p2[1] - p0[1], vz = p2[2] - p0[2];
    const double uyvz = uy * vz, uzvy = uz * vy;
    const double uzvx = uz * vx, uxvz = ux * vz;
    const double uxvy = ux * vy, uyvx = uy * vx;
    return PlaneTerms{{uyvz - uzvy, uzvx - uxvz, uxvy - uyvx},
                      {std::fabs(uyvz) + std::fabs(uzvy), std::fabs(uzvx) + std::fabs(uxvz),
                       std::fabs(uxvy) + std::fabs(uyvx)}};
}

PlaneTerms planeTerms(const Fast::Point_3 (&plane)[3])
{
    const double p[3][3] = {{plane[0].x(), plane[0].y(), plane[0].z()},
                            {plane[1].x(), plane[1].y(), plane[1].z()},
                            {plane[2].x(), plane[2].y(), plane[2].z()}};
    return planeTerms(p[0], p[1], p[2]);
}

void sides(const Fast::Point_3 (&plane)[3], const PlaneTerms& terms, const Fast::Point_3 (&of)[3],
           const bool (&shared)[3], CGAL::Orientation (&side)[3])
{
    constexpr double kEpsilon = 0x1p-53;
    constexpr double kBound = (7.0 + 56.0 * kEpsilon) * kEpsilon;
    const Fast::Point_3& p0 = plane[0];
    const double mx = terms.minor[0], my = terms.minor[1], mz = terms.minor[2];
    const double ax = terms.magnitude[0], ay = terms.magnitude[1], az = terms.magnitude[2];
    for (int k = 0; k < 3; ++k) {
        if (shared[k]) {
            side[k] = CGAL::COPLANAR;
            continue;
        }
        const Fast::Point_3& q = of[k];
        const double wx = q.x() - p0.x(), wy = q.y() - p0.y(), wz = q.z() - p0.z();
        const double det = wx * mx + wy * my + wz * mz;
        const double permanent = std::fabs(wx) * ax + std::fabs(wy) * ay + std::fabs(wz) * az;
        if (permanent == 0.0) {
            side[k] = CGAL::COPLANAR;  // every term exactly 0, as in orientation()
        } else if (det > kBound * permanent) {
            side[k] = CGAL::POSITIVE;
        } else if (-det > kBound * permanent) {
            side[k] = CGAL::NEGATIVE;
        } else {
            side[k] = CGAL::orientation(plane[0], plane[1], plane[2], q);
        }
    }
}

// The corners not shared with the other face lie all on one side of its
// plane, none on it.
bool freeCornersOnOneSide(const CGAL::Orientation (&side)[3], const bool (&shared)[3])
{
    CGAL::Orientation seen = CGAL::COPLANAR;
    for (int k = 0; k < 3; ++k) {
        if (shared[k]) {
            continue;
        }
        if (side[k] == CGAL::COPLANAR || (seen != CGAL::COPLANAR && side[k] != seen)) {
            return false;
        }
        seen = side[k];
    }
    return seen != CGAL::COPLANAR;
}

// Determinant limit of the ray-triangle test.
constexpr double kRayEps = 1e-8;

Box3 boxOf(const Face& face)
{
    Box3 box;
    box.m_min = face.corner(0);
    box.m_max = box.m_min;
    for (int k = 1; k < 3; ++k) {
        box.m_min.makeFloor(face.corner(k));
        box.m_max.makeCeil(face.corner(k));
    }
    return box;
}

bool withinOnAxis(const Box3& box, const bvmesh::Vector3& p, std::size_t axis)
{
    return p[axis] >= box.m_min[axis] && p[axis] <= box.m_max[axis];
}

// The corner matches of two faces (at most three): their places in each
// face, in the order of f1's corners. As many whichever face is f1.
int sharedCorners(const int (&c1)[3], const int (&c2)[3], int (&sharedIn1)[3], int (&sharedIn2)[3])
{
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (c1[i] == c2[j] && count < 3) {
                sharedIn1[count] = i;
                sharedIn2[count] = j;
                ++count;
            }
        }
    }
    return count;
}

// The corner of a face that is not one of the two shared ones; 3 for a face
// with repeated corners.
int farCorner(const int (&corners)[3], int s0, int s1)
{
    int q = 0;
    while (q < 3 && (corners[q] == s0 || corners[q] == s1)) {
        ++q;
    }
    return q;
}

// Faces over the common edge (s0, s1) meet beyond it only when they are
// folded flat onto each other: their far corners in one plane with the
// edge, on the same side of it. With `decide` false, only whether the
// planes settle them apart (-1) or not (0).
int overEdge(const PairQuery& f1, const Face& f2, int s0, int s1, bool decide)
{
    const int q1 = farCorner(f1.corners, s0, s1);
    const int q2 = farCorner(f2.m_corners, s0, s1);
    if (q1 == 3 || q2 == 3) {
        return -1;  // a face with repeated corners has no far corner
    }
    const auto at = [&f1](int vertex) {
        int k = 0;
        while (k < 2 && f1.corners[k] != vertex) {
            ++k;
        }
        return k;
    };
    const Fast::Point_3 S0 = pointOf(f1, at(s0));
    const Fast::Point_3 S1 = pointOf(f1, at(s1));
    const Fast::Point_3 Q1 = pointOf(f1, q1);
    const Fast::Point_3 Q2 = fastPoint(f2.corner(q2));
    if (orientation(S0, S1, Q1, Q2) != CGAL::COPLANAR) {
        return -1;
    }
    if (!decide) {
        return 0;
    }
    // The far corners' sides of the edge, read in a coordinate plane the
    // faces' plane projects onto without collapsing (one where either far
    // corner lies off the edge's line; the one across the plane's largest
    // normal component first). A far corner on the line is a face without
    // area, which covers nothing beyond the edge.
    const double ux = S1.x() - S0.x(), uy = S1.y() - S0.y(), uz = S1.z() - S0.z();
    const double vx = Q1.x() - S0.x(), vy = Q1.y() - S0.y(), vz = Q1.z() - S0.z();
    const double n[3] = {std::fabs(uy * vz - uz * vy), std::fabs(uz * vx - ux * vz), std::fabs(ux * vy - uy * vx)};
    int drops[3] = {0, 1, 2};
    std::sort(drops, drops + 3, [&](int i, int j) { return n[i] > n[j]; });
    for (const int drop : drops) {
        const int i0 = drop == 0 ? 1 : 0;
        const int i1 = drop == 2 ? 1 : 2;
        const auto flat = [&](const Fast::Point_3& p) { return Fast::Point_2(p[i0], p[i1]); };
        const CGAL::Orientation side1 = orientation(flat(S0), flat(S1), flat(Q1));
        const CGAL::Orientation side2 = orientation(flat(S0), flat(S1), flat(Q2));
        if (side1 != CGAL::COLLINEAR || side2 != CGAL::COLLINEAR) {
            return side1 * side2 > 0 ? 1 : -1;
        }
    }
    return -1;
}

// p, known to lie in the plane of t, lies inside t: not on a side or corner.
bool strictlyInside(const Exact::Point_3 (&t)[3], const Exact::Point_3& p)
{
    for (int k = 0; k < 3; ++k) {
        if (CGAL::coplanar_orientation(t[k], t[(k + 1) % 3], t[(k + 2) % 3], p) != CGAL::POSITIVE) {
            return false;
        }
    }
    return true;
}

// The middle of a segment's and a face's common part: a point inside that
// part when it has more than one point.
struct CommonPartCentre : boost::static_visitor<Exact::Point_3> {
    Exact::Point_3 operator()(const Exact::Point_3& p) const { return p; }
    Exact::Point_3 operator()(const Exact::Segment_3& s) const { return CGAL::midpoint(s.source(), s.target()); }
};

// The ends of the longest side of a face without area.
Exact::Segment_3 longestSide(const Exact::Point_3 (&t)[3])
{
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (CGAL::squared_distance(t[k], t[(k + 1) % 3]) > CGAL::squared_distance(t[best], t[(best + 1) % 3])) {
            best = k;
        }
    }
    return Exact::Segment_3(t[best], t[(best + 1) % 3]);
}

// A face without area (corners on one line) against one with area: they
// meet when their exact common part reaches inside the face with area, past
// its sides and corners.
bool flatFaceReachesInside(const Face& flat, const Face& other)
{
    const Exact::Point_3 line[3] = {exactPoint(flat.corner(0)), exactPoint(flat.corner(1)),
                                    exactPoint(flat.corner(2))};
    const Exact::Point_3 t[3] = {exactPoint(other.corner(0)), exactPoint(other.corner(1)),
                                 exactPoint(other.corner(2))};
    const Exact::Segment_3 side = longestSide(line);
    if (side.is_degenerate()) {
        return CGAL::orientation(t[0], t[1], t[2], side.source()) == CGAL::COPLANAR && strictlyInside(t, side.source());
    }
    const auto common = CGAL::intersection(side, Exact::Triangle_3(t[0], t[1], t[2]));
    return common && strictlyInside(t, boost::apply_visitor(CommonPartCentre(), *common));
}

bool allOnPlane(const CGAL::Orientation (&side)[3])
{
    return side[0] == CGAL::COPLANAR && side[1] == CGAL::COPLANAR && side[2] == CGAL::COPLANAR;
}

// Faces with areas in one plane: their insides overlap unless a line
// through a side of one has the other wholly on its outer side (the line
// may touch it). Read in the coordinate plane the faces' plane projects
// onto without collapsing, which keeps every side's sign pattern.
bool insidesOverlapInPlane(const Fast::Point_3 (&a)[3], const Fast::Point_3 (&b)[3])
{
    using P2 = Fast::Point_2;
    P2 pa[3];
    P2 pb[3];
    CGAL::Orientation turnA = CGAL::COLLINEAR;
    for (int drop = 2; drop >= 0 && turnA == CGAL::COLLINEAR; --drop) {
        const int i0 = drop == 0 ? 1 : 0;
        const int i1 = drop == 2 ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            pa[k] = P2(a[k][i0], a[k][i1]);
            pb[k] = P2(b[k][i0], b[k][i1]);
        }
        turnA = orientation(pa[0], pa[1], pa[2]);
    }
    const CGAL::Orientation turnB = orientation(pb[0], pb[1], pb[2]);
    const auto separates = [](const P2(&t)[3], CGAL::Orientation turn, const P2(&o)[3]) {
        for (int k = 0; k < 3; ++k) {
            bool inner = false;
            for (int j = 0; j < 3 && !inner; ++j) {
                // A corner of the side itself lies on its line.
                inner = o[j] != t[k] && o[j] != t[(k + 1) % 3] &&
                        orientation(t[k], t[(k + 1) % 3], o[j]) == turn;
            }
            if (!inner) {
                return true;
            }
        }
        return false;
    };
    return !separates(pa, turnA, pb) && !separates(pb, turnB, pa);
}

// An end of the part of a face on the other face's plane: the corner
// `other` where that lies on the plane, else where the side from `strict`
// (off the plane) to `other` crosses it.
struct PartEnd {
    int strict;
    int other;
};

// The ends of a face's part on the other plane (one for a single corner on
// it, two otherwise); `through` when the part runs through the face's
// inside (corners on both sides of the plane).
int partEnds(const CGAL::Orientation (&side)[3], PartEnd (&ends)[2], bool& through)
{
    int strict = 0;
    while (side[strict] == CGAL::COPLANAR) {
        ++strict;
    }
    int count = 0;
    through = false;
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        if (side[k] == CGAL::COPLANAR) {
            ends[count++] = PartEnd{strict, k};
        }
        if (side[k] * side[j] < 0) {
            ends[count++] = PartEnd{k, j};
            through = true;
        }
    }
    return count;
}

// Some point of the interval of the other face's ends lies strictly between
// the two ends of a through part. order[i][j]: where the other's end j lies
// from this one's end i along the line (-1 before, 0 at it, 1 after).
template <typename Order>
bool reachesBetween(int otherCount, Order order)
{
    bool before = false;
    bool after = false;
    for (int j = 0; j < otherCount; ++j) {
        const int o0 = order(0, j);
        const int o1 = order(1, j);
        if (o0 * o1 < 0) {
            return true;
        }
        before = before || (o0 <= 0 && o1 <= 0);
        after = after || (o0 >= 0 && o1 >= 0);
    }
    return before && after;
}

// Faces with areas in planes that differ, each plane reaching the other
// face: their parts on the planes' common line overlap. They meet where the
// overlap reaches a point inside one of them: inside the part of a face
// whose corners lie on both sides of the other plane. Points on the line
// are compared through the side of one against a plane through the side of
// the other face that holds the other point, so all in orientations.
bool insidesMeetOnLine(const Fast::Point_3 (&a)[3], const Fast::Point_3 (&b)[3],
                       const CGAL::Orientation (&sideOfA)[3], const CGAL::Orientation (&sideOfB)[3])
{
    PartEnd endsA[2];
    PartEnd endsB[2];
    bool throughA = false;
    bool throughB = false;
    const int countA = partEnds(sideOfA, endsA, throughA);
    const int countB = partEnds(sideOfB, endsB, throughB);
    int order[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < countA; ++i) {
        for (int j = 0; j < countB; ++j) {
            const PartEnd& x = endsA[i];
            const PartEnd& y = endsB[j];
            if (sideOfA[x.other] == CGAL::COPLANAR && sideOfB[y.other] == CGAL::COPLANAR &&
                a[x.other] == b[y.other]) {
                continue;  // the same corner (a shared one): no need to ask
            }
            order[i][j] = -static_cast<int>(orientation(a[x.other], a[x.strict], b[y.strict], b[y.other])) *
                          static_cast<int>(sideOfA[x.strict]) * static_cast<int>(sideOfB[y.strict]);
        }
    }
    if (throughA && reachesBetween(countB, [&](int i, int j) { return order[i][j]; })) {
        return true;
    }
    return throughB && reachesBetween(countA, [&](int i, int j) { return -order[j][i]; });
}

}  // namespace

PairQuery::PairQuery(const Face& of) : face(&of)
{
    for (int k = 0; k < 3; ++k) {
        const bvmesh::Vector3& p = of.corner(k);
        corners[k] = of.m_corners[k];
        point[k][0] = p.x;
        point[k][1] = p.y;
        point[k][2] = p.z;
    }
    const PlaneTerms terms = planeTerms(point[0], point[1], point[2]);
    std::copy(terms.minor, terms.minor + 3, minor);
    std::copy(terms.magnitude, terms.magnitude + 3, magnitude);
}

bool Intersect::settledApart(const Face& f1, const Face& f2)
{
    const PairQuery query(f1);
    int sharedIn1[3];
    int sharedIn2[3];
    const int count = sharedCorners(query.corners, f2.m_corners, sharedIn1, sharedIn2);
    if (count == 2) {
        return overEdge(query, f2, query.corners[sharedIn1[0]], query.corners[sharedIn1[1]], false) < 0;
    }
    if (count == 1) {
        const Fast::Point_3 a[3] = {pointOf(query, 0), pointOf(query, 1), pointOf(query, 2)};
        const Fast::Point_3 b[3] = {fastPoint(f2.corner(0)), fastPoint(f2.corner(1)), fastPoint(f2.corner(2))};
        bool sharedA[3] = {false, false, false};
        bool sharedB[3] = {false, false, false};
        sharedA[sharedIn1[0]] = true;
        sharedB[sharedIn2[0]] = true;
        CGAL::Orientation side[3];
        sides(b, planeTerms(b), a, sharedA, side);
        if (freeCornersOnOneSide(side, sharedA)) {
            return true;
        }
        sides(a, PlaneTerms{{query.minor[0], query.minor[1], query.minor[2]},
                            {query.magnitude[0], query.magnitude[1], query.magnitude[2]}},
              b, sharedB, side);
        return freeCornersOnOneSide(side, sharedB);
    }
    return false;
}

bool Intersect::isFaceFaceIntersection(Face& f1, Face& f2, bool& overlap)
{
    return isFaceFaceIntersection(PairQuery(f1), f2, overlap);
}

bool Intersect::isFaceFaceIntersection(const PairQuery& f1, const Face& f2, bool& overlap)
{
    overlap = false;
    int sharedIn1[3];
    int sharedIn2[3];
    const int count = sharedCorners(f1.corners, f2.m_corners, sharedIn1, sharedIn2);

    if (count == 3) {
        std::printf("no point-------------overlay\n");
        overlap = true;
        return true;
    }
    if (count == 2) {
        const bool folded = overEdge(f1, f2, f1.corners[sharedIn1[0]], f1.corners[sharedIn1[1]], true) > 0;
        overlap = folded;
        return folded;
    }
    const Fast::Point_3 a[3] = {pointOf(f1, 0), pointOf(f1, 1), pointOf(f1, 2)};
    const Fast::Point_3 b[3] = {fastPoint(f2.corner(0)), fastPoint(f2.corner(1)), fastPoint(f2.corner(2))};
    bool sharedA[3] = {false, false, false};
    bool sharedB[3] = {false, false, false};
    if (count == 1) {
        sharedA[sharedIn1[0]] = true;
        sharedB[sharedIn2[0]] = true;
    }
    // Either face's corners all on one side of the other's plane settles
    // the pair apart; the first face's plane, worked out ahead, is asked
    // first.
    CGAL::Orientation sideOfA[3];
    CGAL::Orientation sideOfB[3];
    sides(a, PlaneTerms{{f1.minor[0], f1.minor[1], f1.minor[2]}, {f1.magnitude[0], f1.magnitude[1], f1.magnitude[2]}},
          b, sharedB, sideOfB);
    if (freeCornersOnOneSide(sideOfB, sharedB)) {
        return false;
    }
    sides(b, planeTerms(b), a, sharedA, sideOfA);
    if (freeCornersOnOneSide(sideOfA, sharedA)) {
        return false;
    }
    const bool onPlaneOfA = allOnPlane(sideOfB);
    const bool onPlaneOfB = allOnPlane(sideOfA);
    // A face without area has every point on its "plane"; a face with area
    // and the other's corners on its plane lies in one plane with it unless
    // that other face has no area.
    const bool flatA = onPlaneOfA && (!onPlaneOfB || CGAL::collinear(a[0], a[1], a[2]));
    const bool flatB = onPlaneOfB && (!onPlaneOfA || CGAL::collinear(b[0], b[1], b[2]));
    if (flatA || flatB) {
        // Two faces without area never meet: neither has an inside.
        return flatA != flatB && (flatA ? flatFaceReachesInside(*f1.face, f2) : flatFaceReachesInside(f2, *f1.face));
    }
    if (onPlaneOfA) {
        // Lying in one plane: for faces without common corners the planes'
        // agreement alone sets overlap.
        const bool hit = insidesOverlapInPlane(a, b);
        overlap = hit || count == 0;
        return hit;
    }
    return insidesMeetOnLine(a, b, sideOfA, sideOfB);
}

bool Intersect::intersectionOfSegment2Triangle(const bvmesh::Vector3& p0, const bvmesh::Vector3& p1,
                                               const Face& face)
{
    Box3 segment;
    segment.m_min = p0;
    segment.m_max = p0;
    segment.m_min.makeFloor(p1);
    segment.m_max.makeCeil(p1);
    // The face's box is taken from its corners, so the test does not depend
    // on a stored box being current.
    const Box3 box = boxOf(face);
    if (!segment.overlaps(box)) {
        return false;
    }
    bvmesh::Vector3 hit;
    if (!intersectionOfLine2Box(box, p0, p1 - p0, hit)) {
        return false;
    }
    if (!(withinOnAxis(segment, hit, 0) && withinOnAxis(segment, hit, 1) && withinOnAxis(segment, hit, 2))) {
        return false;
    }
    return intersectionOfLine2Triangle(face, p0, p1 - p0);
}

bool Intersect::intersectionOfLine2Triangle(const Face& face, const bvmesh::Vector3& origin,
                                            const bvmesh::Vector3& direction)
{
    bvmesh::Vector3 dir = direction;
    const float length = dir.length();
    if (length > 0.0f) {
        dir = dir / length;
    }
    const bvmesh::Vector3& P0 = face.corner(0);
    const bvmesh::Vector3 E1 = face.corner(1) - P0;
    const bvmesh::Vector3 E2 = face.corner(2) - P0;
    const bvmesh::Vector3 p = dir.crossProduct(E2);
    const float det = E1.dotProduct(p);
    const bvmesh::Vector3 s = origin - P0;
    const float u = s.dotProduct(p);
    const bvmesh::Vector3 q = s.crossProduct(E1);
    const float v = dir.dotProduct(q);

    if (static_cast<double>(det) > kRayEps) {
        if (u < 0.0f || u > det || v < 0.0f || u + v > det) {
            return false;
        }
    } else if (static_cast<double>(det) < -kRayEps) {
        if (u > 0.0f || u < det || v > 0.0f || u + v < det) {
            return false;
        }
    } else {
        return false;  // parallel to the face's plane
    }
    const float t = E2.dotProduct(q) / det;
    if (t < 0.0f || t > length) {
        return false;
    }
    // Hits on an edge or a corner of the face do not count.
    const float bu = u / det;
    const float bv = v / det;
    return bu > 0.0f && bv > 0.0f && bu + bv < 1.0f;
}

bool Intersect::intersectionOfLine2Box(const Box3& box, const bvmesh::Vector3& origin,
                                       const bvmesh::Vector3& direction, bvmesh::Vector3& hit)
{
    bool inside = true;
    bool outside[3] = {false, false, false};
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        if (origin[i] < box.m_min[i]) {
            candidate[i] = box.m_min[i];
            outside[i] = true;
            inside = false;
        } else if (origin[i] > box.m_max[i]) {
            candidate[i] = box.m_max[i];
            outside[i] = true;
            inside = false;
        }
    }
    if (inside) {
        hit = origin;
        return true;
    }
    float t[3];
    for (std::size_t i = 0; i < 3; ++i) {
        t[i] = (outside[i] && direction[i] != 0.0f) ? (candidate[i] - origin[i]) / direction[i] : -1.0f;
    }
    std::size_t axis = 0;
    if (t[1] > t[axis]) {
        axis = 1;
    }
    if (t[2] > t[axis]) {
        axis = 2;
    }
    if (t[axis] < 0.0f) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == axis) {
            hit[i] = candidate[i];
            continue;
        }
        hit[i] = origin[i] + t[axis] * direction[i];
        if (hit[i] < box.m_min[i] || hit[i] > box.m_max[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace bvrepair
