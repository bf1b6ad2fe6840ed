#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Intersect.h"
#include "bvrepair/Face.h"

#ifdef BVREPAIR_HAVE_CGAL
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>
#endif

using bvmesh::Vector3;
using bvrepair::Face;
using bvrepair::Intersect;

namespace {

struct Verdict {
    bool hit = false;
    bool overlap = false;
};

// The pair test on two faces over one position list, as given and swapped.
Verdict judge(std::vector<Vector3> positions, const std::vector<int>& a, const std::vector<int>& b)
{
    Face f1(&positions, a[0], a[1], a[2]);
    Face f2(&positions, b[0], b[1], b[2]);
    for (Face* f : {&f1, &f2}) {
        f->calNormal();
        f->calBBox();
    }
    Verdict v;
    v.hit = Intersect::isFaceFaceIntersection(f1, f2, v.overlap);
    return v;
}

#ifdef BVREPAIR_HAVE_CGAL
using Exact = CGAL::Exact_predicates_exact_constructions_kernel;

Exact::Point_3 exact(const Vector3& p) { return Exact::Point_3(p.x, p.y, p.z); }

bool strictlyInside(const Exact::Triangle_3& t, const Exact::Point_3& p)
{
    for (int k = 0; k < 3; ++k) {
        if (CGAL::coplanar_orientation(t[k], t[(k + 1) % 3], t[(k + 2) % 3], p) != CGAL::POSITIVE) {
            return false;
        }
    }
    return true;
}

struct Centre : boost::static_visitor<Exact::Point_3> {
    Exact::Point_3 operator()(const Exact::Point_3& p) const { return p; }
    Exact::Point_3 operator()(const Exact::Segment_3& s) const { return CGAL::midpoint(s.source(), s.target()); }
    Exact::Point_3 operator()(const Exact::Triangle_3& t) const { return CGAL::centroid(t[0], t[1], t[2]); }
    Exact::Point_3 operator()(const std::vector<Exact::Point_3>& ps) const
    {
        Exact::Vector_3 sum(0, 0, 0);
        for (const Exact::Point_3& p : ps) {
            sum = sum + (p - CGAL::ORIGIN);
        }
        return CGAL::ORIGIN + sum / static_cast<int>(ps.size());
    }
};

// The reference: the exact common part of the closed faces reaches inside
// one of them (past the sides and corners of both). Faces with area only.
bool meetExactly(const std::vector<Vector3>& positions, const std::vector<int>& a, const std::vector<int>& b)
{
    const Exact::Triangle_3 ta(exact(positions[a[0]]), exact(positions[a[1]]), exact(positions[a[2]]));
    const Exact::Triangle_3 tb(exact(positions[b[0]]), exact(positions[b[1]]), exact(positions[b[2]]));
    const auto common = CGAL::intersection(ta, tb);
    if (!common) {
        return false;
    }
    const Exact::Point_3 c = boost::apply_visitor(Centre(), *common);
    return strictlyInside(ta, c) || strictlyInside(tb, c);
}
#endif

struct NearCase {
    const char* name;
    std::vector<Vector3> points;
    std::vector<int> f1, f2;
    bool hit;  // exact for the float corners
};

class NearPairs : public ::testing::TestWithParam<NearCase> {};

}  // namespace

// Faces a float step from meeting, turned off the axes, so that plane
// distances in float are rounding noise. Each case had the float test
// answer the other way (the housing's in one order of the faces only).
TEST_P(NearPairs, ExactVerdictInBothOrders)
{
    const NearCase& c = GetParam();
    const Verdict forward = judge(c.points, c.f1, c.f2);
    const Verdict backward = judge(c.points, c.f2, c.f1);
    EXPECT_EQ(forward.hit, c.hit);
    EXPECT_EQ(backward.hit, c.hit);
    EXPECT_FALSE(forward.overlap);
    EXPECT_FALSE(backward.overlap);
#ifdef BVREPAIR_HAVE_CGAL
    EXPECT_EQ(meetExactly(c.points, c.f1, c.f2), c.hit);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    FloatStep, NearPairs,
    ::testing::Values(
        // Two faces of the machined housing, turned: nearly parallel, about
        // 2 um apart, sharing no corner.
        NearCase{"housingFaces1817And1821",
                 {Vector3(0x1.80bcf2p+1f, -0x1.c0fadap+2f, 0x1.60ba2ep+3f),
                  Vector3(0x1.809232p+1f, -0x1.c0e6cp+2f, 0x1.60aa7ep+3f),
                  Vector3(0x1.80946p+1f, -0x1.c0e6ccp+2f, 0x1.60aa58p+3f),
                  Vector3(0x1.809e2ap+1f, -0x1.c0fadap+2f, 0x1.60bcfep+3f),
                  Vector3(0x1.808dbep+1f, -0x1.c0e66p+2f, 0x1.60aa8ap+3f),
                  Vector3(0x1.808ff6p+1f, -0x1.c0e69cp+2f, 0x1.60aa9p+3f)},
                 {0, 1, 2}, {3, 4, 5}, false},
        // The same face moved a few float steps along its normal and aside.
        NearCase{"parallelStepsApart",
                 {Vector3(0x1.4657e8p+5f, -0x1.30b44ap+5f, 0x1.9fa57ap+4f),
                  Vector3(0x1.18ba4ep+5f, -0x1.375f5cp+5f, 0x1.c868fep+4f),
                  Vector3(0x1.5b0adp+5f, -0x1.055e24p+5f, 0x1.a7fb2cp+4f),
                  Vector3(0x1.433a9p+5f, -0x1.2c1ee8p+5f, 0x1.a5c89ep+4f),
                  Vector3(0x1.159cf8p+5f, -0x1.32c9fap+5f, 0x1.ce8c22p+4f),
                  Vector3(0x1.57ed78p+5f, -0x1.00c8cp+5f, 0x1.ae1e5p+4f)},
                 {0, 1, 2}, {3, 4, 5}, false},
        // Moved so, but rounding tilts the copy through the face.
        NearCase{"parallelStepsApartYetCrossing",
                 {Vector3(0x1.4d2754p+5f, -0x1.00427ap+5f, 0x1.433fp+3f),
                  Vector3(0x1.78f7aap+5f, -0x1.c6e9f8p+4f, 0x1.a1deeap+1f),
                  Vector3(0x1.281d2p+5f, -0x1.dca93ap+4f, 0x1.20a00ap+4f),
                  Vector3(0x1.4e0018p+5f, -0x1.f4d61cp+4f, 0x1.47a63cp+3f),
                  Vector3(0x1.79d06ep+5f, -0x1.bb3b22p+4f, 0x1.b37bdap+1f),
                  Vector3(0x1.28f5e6p+5f, -0x1.d0fa64p+4f, 0x1.22d3a8p+4f)},
                 {0, 1, 2}, {3, 4, 5}, true},
        // A corner a float step above the face, the rest well above.
        NearCase{"cornerJustAbove",
                 {Vector3(0x1.7c714ap+5f, -0x1.24d9e8p+5f, 0x1.118e68p+4f),
                  Vector3(0x1.870a48p+5f, -0x1.1475b6p+5f, 0x1.48a496p+4f),
                  Vector3(0x1.5b9408p+5f, -0x1.07eccep+5f, 0x1.89fe58p+4f),
                  Vector3(0x1.76e03ap+5f, -0x1.198596p+5f, 0x1.3d6ffp+4f),
                  Vector3(0x1.790f98p+5f, -0x1.1e72e6p+5f, 0x1.4bf6c8p+4f),
                  Vector3(0x1.73a0dp+5f, -0x1.1ce1cap+5f, 0x1.5422p+4f)},
                 {0, 1, 2}, {3, 4, 5}, false},
        // A corner a float step below the face, the rest well above: it pokes through.
        NearCase{"cornerJustThrough",
                 {Vector3(0x1.4d2754p+5f, -0x1.00427ap+5f, 0x1.433fp+3f),
                  Vector3(0x1.78f7aap+5f, -0x1.c6e9f8p+4f, 0x1.a1deeap+1f),
                  Vector3(0x1.281d2p+5f, -0x1.dca93ap+4f, 0x1.20a00ap+4f),
                  Vector3(0x1.4ed8dcp+5f, -0x1.e92746p+4f, 0x1.4c0d74p+3f),
                  Vector3(0x1.5ad71ep+5f, -0x1.e5760ep+4f, 0x1.41e3f8p+3f),
                  Vector3(0x1.50bbcep+5f, -0x1.e82df6p+4f, 0x1.7cfd04p+3f)},
                 {0, 1, 2}, {3, 4, 5}, true},
        // A corner a float step short of piercing the face from below.
        NearCase{"pierceShortByAStep",
                 {Vector3(0x1.4de102p+5f, -0x1.f9cd08p+4f, 0x1.4a2ecp+3f),
                  Vector3(0x1.2afa76p+5f, -0x1.14126ep+5f, 0x1.1f8432p+4f),
                  Vector3(0x1.48319ep+5f, -0x1.15798ep+5f, 0x1.a291aap+2f),
                  Vector3(0x1.43bb86p+5f, -0x1.08d64p+5f, 0x1.692baep+3f),
                  Vector3(0x1.38dde8p+5f, -0x1.079862p+5f, 0x1.7f362ap+3f),
                  Vector3(0x1.3c84ccp+5f, -0x1.07c546p+5f, 0x1.517e38p+3f)},
                 {0, 1, 2}, {3, 4, 5}, false},
        // Piercing the face by a float step.
        NearCase{"pierceByAStep",
                 {Vector3(0x1.67cdccp+5f, -0x1.5627ap+4f, 0x1.5fab44p+4f),
                  Vector3(0x1.596d72p+5f, -0x1.d8596ap+3f, 0x1.da6dp+4f),
                  Vector3(0x1.3081b4p+5f, -0x1.c32c18p+4f, 0x1.6e0c82p+4f),
                  Vector3(0x1.5662bp+5f, -0x1.56ea04p+4f, 0x1.81f404p+4f),
                  Vector3(0x1.4fc8cp+5f, -0x1.412eap+4f, 0x1.87b8e6p+4f),
                  Vector3(0x1.4aab48p+5f, -0x1.5c0e8cp+4f, 0x1.7a2cd6p+4f)},
                 {0, 1, 2}, {3, 4, 5}, true},
        // Faces with one common corner, the other's free corner a float step off the plane.
        NearCase{"commonCornerJustApart",
                 {Vector3(0x1.4de102p+5f, -0x1.f9cd08p+4f, 0x1.4a2ecp+3f),
                  Vector3(0x1.2afa76p+5f, -0x1.14126ep+5f, 0x1.1f8432p+4f),
                  Vector3(0x1.48319ep+5f, -0x1.15798ep+5f, 0x1.a291aap+2f),
                  Vector3(0x1.3ea8c8p+5f, -0x1.0ece2p+5f, 0x1.78aa26p+3f),
                  Vector3(0x1.5a43cp+5f, -0x1.07886ap+5f, 0x1.b22c36p+2f)},
                 {0, 1, 2}, {0, 3, 4}, false},
        NearCase{"commonCornerJustThrough",
                 {Vector3(0x1.87825cp+5f, -0x1.809d2cp+4f, 0x1.4e2acp+4f),
                  Vector3(0x1.af9c74p+5f, -0x1.9947a8p+4f, 0x1.645e18p+4f),
                  Vector3(0x1.5f512cp+5f, -0x1.30a8cep+4f, 0x1.62dd2ap+4f),
                  Vector3(0x1.8779b2p+5f, -0x1.6be176p+4f, 0x1.5e40e8p+4f),
                  Vector3(0x1.665eb8p+5f, -0x1.5b90e8p+4f, 0x1.5ea9c6p+4f)},
                 {0, 1, 2}, {0, 3, 4}, true}),
    [](const ::testing::TestParamInfo<NearCase>& info) { return std::string(info.param.name); });

#ifdef BVREPAIR_HAVE_CGAL
// Faces on a coarse grid: corners on the other's plane, sides along sides,
// shared corners and sides, faces lying on each other. The verdict is the
// exact common part's, in both orders, and overlap is set for faces in one
// plane that meet.
TEST(ExactPairs, AgreeWithTheExactCommonPartOnAGrid)
{
    std::mt19937 rng(20261228);
    std::uniform_int_distribution<int> coord(0, 3);
    std::uniform_int_distribution<int> pick(0, 8);
    int tested = 0;
    int meeting = 0;
    int flatMeeting = 0;
    for (int round = 0; round < 40000; ++round) {
        std::vector<Vector3> positions;
        for (int k = 0; k < 6; ++k) {
            positions.emplace_back(float(coord(rng)), float(coord(rng)), float(coord(rng) / 2));
        }
        // Which corners the second face takes from the first: none, one or two.
        std::vector<int> a = {0, 1, 2};
        std::vector<int> b = {3, 4, 5};
        const int share = pick(rng) % 3;
        for (int k = 0; k < share; ++k) {
            b[std::size_t(k)] = a[std::size_t((k + round) % 3)];
        }
        const auto area = [&](const std::vector<int>& f) {
            return !CGAL::collinear(exact(positions[f[0]]), exact(positions[f[1]]), exact(positions[f[2]]));
        };
        if (!area(a) || !area(b)) {
            continue;
        }
        ++tested;
        const bool expected = meetExactly(positions, a, b);
        const Verdict forward = judge(positions, a, b);
        const Verdict backward = judge(positions, b, a);
        ASSERT_EQ(forward.hit, expected) << "round " << round;
        ASSERT_EQ(backward.hit, expected) << "round " << round;
        const bool onePlane = CGAL::coplanar(exact(positions[a[0]]), exact(positions[a[1]]), exact(positions[a[2]]),
                                             exact(positions[b[0]])) &&
                              CGAL::coplanar(exact(positions[a[0]]), exact(positions[a[1]]), exact(positions[a[2]]),
                                             exact(positions[b[1]])) &&
                              CGAL::coplanar(exact(positions[a[0]]), exact(positions[a[1]]), exact(positions[a[2]]),
                                             exact(positions[b[2]]));
        if (expected) {
            EXPECT_EQ(forward.overlap, onePlane) << "round " << round;
            EXPECT_EQ(backward.overlap, onePlane) << "round " << round;
        }
        meeting += expected ? 1 : 0;
        flatMeeting += expected && onePlane ? 1 : 0;
    }
    // Both answers, and faces in one plane meeting, are well represented.
    EXPECT_GT(tested, 20000);
    EXPECT_GT(meeting, tested / 20);
    EXPECT_LT(meeting, tested - tested / 20);
    EXPECT_GT(flatMeeting, 500);
}
#endif

#ifdef BVREPAIR_HAVE_CGAL
// Faces turned off the axes a few float steps from meeting (parallel, a
// corner at the other's plane, poking through it, with a common corner):
// the floating stages of the predicates decide nearly nothing there alone,
// and every verdict is the exact one.
TEST(ExactPairs, AgreeWithTheExactCommonPartAFloatStepFromMeeting)
{
    std::mt19937 rng(1228);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int tested = 0;
    int meeting = 0;
    for (int round = 0; round < 20000; ++round) {
        double ex[3] = {u(rng), u(rng), u(rng)};
        double ey[3] = {u(rng), u(rng), u(rng)};
        double n[3] = {ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2], ex[0] * ey[1] - ex[1] * ey[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length < 0.3) {
            continue;
        }
        for (double& c : n) {
            c /= length;
        }
        const double origin[3] = {50 + 10 * u(rng), -30 + 10 * u(rng), 20 + 10 * u(rng)};
        const auto at = [&](double s, double t, double h) {
            return Vector3(float(origin[0] + s * ex[0] + t * ey[0] + h * n[0]),
                           float(origin[1] + s * ex[1] + t * ey[1] + h * n[1]),
                           float(origin[2] + s * ex[2] + t * ey[2] + h * n[2]));
        };
        const double step = 4e-6 * u(rng);  // about a float step at these coordinates
        std::vector<Vector3> positions = {at(0, 0, 0), at(8, 0, 0), at(0, 8, 0)};
        std::vector<int> other = {3, 4, 5};
        switch (round % 4) {
        case 0: positions.insert(positions.end(), {at(1, 1, step), at(9, 1, step), at(1, 9, step)}); break;
        case 1: positions.insert(positions.end(), {at(2, 2, step), at(3, 2, 1), at(2, 3, 1)}); break;
        case 2: positions.insert(positions.end(), {at(2, 2, step), at(3, 2, -1), at(2, 3, -1)}); break;
        default:
            positions.insert(positions.end(), {at(3, 3, step), at(-2, 4, 1)});
            other = {0, 3, 4};
            break;
        }
        ++tested;
        const bool expected = meetExactly(positions, {0, 1, 2}, other);
        ASSERT_EQ(judge(positions, {0, 1, 2}, other).hit, expected) << "round " << round;
        ASSERT_EQ(judge(positions, other, {0, 1, 2}).hit, expected) << "round " << round;
        meeting += expected ? 1 : 0;
    }
    EXPECT_GT(tested, 10000);
    EXPECT_GT(meeting, tested / 10);
    EXPECT_LT(meeting, tested - tested / 10);
}
#endif
