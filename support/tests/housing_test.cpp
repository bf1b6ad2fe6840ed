// The supports of a CAD housing (../shared/models/adis16480.stl: walls,
// ribs, bosses and pockets in long thin triangles) stay out of the model:
// at 60 and 120 mm, upright, upside down, tilted 35° about x and exported
// inside out (and at 60 mm standing on the plate, upside down and tilted
// either way), with the desktop program's settings and with a fine tip on
// thin posts, no pillar's post comes nearer a face of the model than its
// radius (below the first millimetre under its contact, which belongs to the
// tip), and no brace passes through a face. Measured by the test's own
// plain geometry: the distance of each segment of a post's axis to every
// face, by the regions of segment and triangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "bvmesh/STLParser.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

using bvmesh::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct P3 {
    double x, y, z;
};

P3 operator-(const P3& a, const P3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator+(const P3& a, const P3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(const P3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 cross(const P3& a, const P3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 of(const Vector3& v) { return {v.x, v.y, v.z}; }

// The point of triangle abc nearest p: the face's plane when p's foot lies
// inside, else the nearest of the three sides.
double pointSegment(const P3& p, const P3& a, const P3& b)
{
    const P3 ab = b - a;
    const double len2 = dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const P3 d = a + ab * t - p;
    return std::sqrt(dot(d, d));
}

double pointTriangle(const P3& p, const P3& a, const P3& b, const P3& c)
{
    const P3 n = cross(b - a, c - a);
    const double n2 = dot(n, n);
    if (n2 > 0) {
        const double h = dot(p - a, n) / n2;
        const P3 foot = p - n * h;
        const bool inside = dot(cross(b - a, foot - a), n) >= 0 && dot(cross(c - b, foot - b), n) >= 0 &&
                            dot(cross(a - c, foot - c), n) >= 0;
        if (inside)
            return std::fabs(h) * std::sqrt(n2);
    }
    return std::min({pointSegment(p, a, b), pointSegment(p, b, c), pointSegment(p, c, a)});
}

// The distance of two segments, by sampling the closest pair's equations
// plainly: the unclamped closest pair clamped into both segments, and each
// end against the other segment.
double segmentSegment(const P3& p0, const P3& p1, const P3& q0, const P3& q1)
{
    double best = std::min({pointSegment(p0, q0, q1), pointSegment(p1, q0, q1), pointSegment(q0, p0, p1),
                            pointSegment(q1, p0, p1)});
    const P3 u = p1 - p0, v = q1 - q0, w = p0 - q0;
    const double a = dot(u, u), b = dot(u, v), c = dot(v, v), d = dot(u, w), e = dot(v, w);
    const double den = a * c - b * b;
    if (den > 1e-12 * a * c) {
        const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
        if (s > 0 && s < 1 && t > 0 && t < 1) {
            const P3 g = (p0 + u * s) - (q0 + v * t);
            best = std::min(best, std::sqrt(dot(g, g)));
        }
    }
    return best;
}

// Segment pq against triangle abc: 0 when it pierces the face, else the
// least of its ends against the face and of the face's sides against it.
double segmentTriangle(const P3& p, const P3& q, const P3& a, const P3& b, const P3& c)
{
    const P3 n = cross(b - a, c - a);
    const double dp = dot(p - a, n), dq = dot(q - a, n);
    if ((dp <= 0 && dq >= 0) || (dp >= 0 && dq <= 0)) {
        if (dp != dq) {
            const P3 x = p + (q - p) * (dp / (dp - dq));
            if (dot(cross(b - a, x - a), n) >= 0 && dot(cross(c - b, x - b), n) >= 0 && dot(cross(a - c, x - c), n) >= 0)
                return 0.0;
        }
    }
    return std::min({pointTriangle(p, a, b, c), pointTriangle(q, a, b, c), segmentSegment(p, q, a, b),
                     segmentSegment(p, q, b, c), segmentSegment(p, q, c, a)});
}

struct Mesh {
    std::vector<P3> v;
    std::vector<uint32_t> f;
    std::vector<double> box; // per face x0 y0 z0 x1 y1 z1

    void boxes()
    {
        box.clear();
        for (size_t i = 0; i + 2 < f.size(); i += 3) {
            const P3 &a = v[f[i]], &b = v[f[i + 1]], &c = v[f[i + 2]];
            box.insert(box.end(), {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}),
                                   std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})});
        }
    }

    // The least distance of segment pq to the faces, looked for within
    // `reach` (beyond it, reach).
    double distance(const P3& p, const P3& q, double reach) const
    {
        double best = reach;
        const double lo[3] = {std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z)};
        const double hi[3] = {std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z)};
        for (size_t t = 0; t * 3 + 2 < f.size(); ++t) {
            const double* b = &box[6 * t];
            if (b[0] > hi[0] + best || b[3] < lo[0] - best || b[1] > hi[1] + best || b[4] < lo[1] - best ||
                b[2] > hi[2] + best || b[5] < lo[2] - best)
                continue;
            best = std::min(best, segmentTriangle(p, q, v[f[3 * t]], v[f[3 * t + 1]], v[f[3 * t + 2]]));
        }
        return best;
    }
};

enum class Pose { Upright, UpsideDown, Tilted, TiltedBack, InsideOut };
enum class Settings { Desktop, FineTip };

enum class Shape { Housing, Ring };

struct Case {
    float size;
    Pose pose;
    Settings settings;
    Shape shape = Shape::Housing;
    bool onPlate = false; // not lifted
};

std::string caseName(const Case& c)
{
    std::string name = c.shape == Shape::Ring ? "ring_" : "housing_";
    name += std::to_string(static_cast<int>(c.size)) + "mm_";
    name += c.pose == Pose::Upright      ? "upright"
            : c.pose == Pose::UpsideDown ? "upside_down"
            : c.pose == Pose::Tilted     ? "tilted_35"
            : c.pose == Pose::TiltedBack ? "tilted_back_35"
                                         : "inside_out";
    name += c.onPlate ? "_on_the_plate" : "";
    name += c.settings == Settings::Desktop ? "_desktop" : "_fine_tip";
    return name;
}

// A failing case named as its ctest case is, not as its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

// The desktop program's settings as it hands them to the library, or the
// fine tip on thin posts lifted 5 mm.
support::SupportParam settingsOf(Settings s, float& lift)
{
    support::SupportParam p = support_test::desktopSupportParam();
    if (s == Settings::FineTip) {
        auto& shape = p.structureParam;
        shape.tipDiameter = 0.5f;
        shape.tipBallDiameter = 0.55f;
        shape.postDiameter = 0.8f;
        shape.baseDiameter = 1.0f;
        p.raiseHeight = 5.0f;
    }
    lift = p.raiseHeight;
    return p;
}

// The project's sample ring, from the folder the test runs in or one above.
std::string samplePath(const std::string& file)
{
    for (std::string up; up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + file))
            return up + file;
    return {};
}

std::string housingPath()
{
    for (std::string up = "../"; up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + "shared/models/adis16480.stl"))
            return up + "shared/models/adis16480.stl";
    return {};
}

// The housing (or the project's sample ring) scaled about its centre to the
// case's size, turned, lifted (or put on the plate) and turned inside out,
// as the generator gets it and as the test's plain geometry measures it;
// false when the file is not there.
bool placeHousing(const Case& c, std::shared_ptr<bvmesh::Mesh>& mesh, Mesh& solid, support::SupportParam& param)
{
    const std::string path = c.shape == Shape::Ring ? samplePath("samples/ring.stl") : housingPath();
    if (path.empty())
        return false;
    mesh = std::make_shared<bvmesh::Mesh>(path);
    bvmesh::STLParser reader(nullptr);
    if (reader.loadMesh(*mesh, path, nullptr) != 0)
        return false;
    mesh->updateBoundingBox();
    float lift = 0;
    param = settingsOf(c.settings, lift);

    bvmesh::AABB box = mesh->getAABB();
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const Vector3 side = box.max - box.min;
    const double k = c.size / std::max({side.x, side.y, side.z});
    const double turn = c.pose == Pose::UpsideDown   ? kPi
                        : c.pose == Pose::Tilted     ? 35.0 * kPi / 180.0
                        : c.pose == Pose::TiltedBack ? -35.0 * kPi / 180.0
                                                     : 0.0;
    double low = 1e300;
    for (const Vector3& v : mesh->vertices()) {
        const double x = (v.x - centre.x) * k, y = (v.y - centre.y) * k, z = (v.z - centre.z) * k;
        solid.v.push_back({x, y * std::cos(turn) - z * std::sin(turn), y * std::sin(turn) + z * std::cos(turn)});
        low = std::min(low, solid.v.back().z);
    }
    for (P3& v : solid.v)
        v.z += (c.onPlate ? 0.0 : lift) - low;
    auto& placed = mesh->vertices();
    for (size_t i = 0; i < placed.size(); ++i)
        placed[i] = Vector3(static_cast<float>(solid.v[i].x), static_cast<float>(solid.v[i].y),
                            static_cast<float>(solid.v[i].z));
    if (c.pose == Pose::InsideOut) {
        auto& f = mesh->indices();
        for (size_t i = 0; i + 2 < f.size(); i += 3)
            std::swap(f[i + 1], f[i + 2]);
    }
    mesh->normals().clear();
    mesh->updateBoundingBox();
    solid.f.assign(mesh->indices().begin(), mesh->indices().end());
    solid.boxes();
    return true;
}

int runGenerator(support::SupportGenerator& generator, const std::shared_ptr<bvmesh::Mesh>& mesh,
                 const support::SupportParam& param, std::vector<std::vector<support::StructurePtr>>& out)
{
    const support::ModelInfo info = support_test::modelInfoOf(mesh);
    return generator.generateSupport(out, {0}, info, param, {}, nullptr, nullptr);
}

// The housing placed as the case asks and the generator run on it.
class HousingSupports : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!placeHousing(GetParam(), mesh, solid, param))
            GTEST_SKIP() << (GetParam().shape == Shape::Ring ? "samples/ring.stl"
                                                              : "the housing adis16480.stl in ../shared/models")
                         << " is not there";
        ASSERT_EQ(runGenerator(generator, mesh, param, out), 0);
        ASSERT_EQ(out.size(), 1u);
    }

    // No post nearer the model than its radius, no brace through it; a
    // contact left without a support has no way down that a plain search
    // finds (below).
    void expectPostsClear();
    void expectNoClearWayDown();

    std::shared_ptr<bvmesh::Mesh> mesh;
    Mesh solid;
    support::SupportParam param;
    support::SupportGenerator generator;
    std::vector<std::vector<support::StructurePtr>> out;
};

void HousingSupports::expectPostsClear()
{
    const Case& c = GetParam();

    // A post keeps its radius from every face, its tip (from the contact to
    // point 1) and a bottom tip on the model apart. A brace does not pass
    // through a face.
    const double radius = 0.5 * param.structureParam.postDiameter;
    int pillars = 0, braces = 0, near = 0, pierced = 0, tips = 0;
    double closest = 1e9;
    std::string first, firstTip;
    for (const auto& s : out[0]) {
        const auto& q = s->data.path;
        if (q.size() < 2)
            continue;
        if (s->type == support::Link) {
            ++braces;
            if (solid.distance(of(q[0]), of(q[1]), 0.01) <= 0.0 && pierced++ == 0 && first.empty())
                first = "a brace from " + std::to_string(q[0].x) + " " + std::to_string(q[0].y) + " " +
                        std::to_string(q[0].z);
            continue;
        }
        if (!s->data.topTip)
            continue;
        ++pillars;
        // A tip's head sits in its contact's face; past its first half it
        // crosses no face.
        if (solid.distance(of(q[0]) + (of(q[1]) - of(q[0])) * 0.5, of(q[1]), 0.01) <= 0.0 && tips++ == 0)
            firstTip = "a tip from " + std::to_string(q[0].x) + " " + std::to_string(q[0].y) + " " +
                       std::to_string(q[0].z) + " to " + std::to_string(q[1].z);
        const size_t end = s->data.onModel ? q.size() - 2 : q.size() - 1;
        // The first millimetre below the contact belongs to the tip and the
        // contact's own face: the post is judged below it.
        const double cut = q[0].z - 1.0;
        for (size_t i = 1; i < end; ++i) {
            P3 a = of(q[i]), b = of(q[i + 1]);
            if (a.z > cut && b.z > cut)
                continue;
            if (a.z > cut)
                a = a + (b - a) * ((a.z - cut) / (a.z - b.z));
            if (b.z > cut)
                b = b + (a - b) * ((b.z - cut) / (b.z - a.z));
            const double d = solid.distance(a, b, radius);
            closest = std::min(closest, d);
            if (d < radius - 0.01) {
                if (near++ == 0) {
                    // Where along the post it comes nearest.
                    double at = q[i].z, least = 1e9;
                    const int steps = std::max(1, static_cast<int>(std::sqrt(dot(b - a, b - a)) / 0.05));
                    for (int k = 0; k <= steps; ++k) {
                        const P3 x = a + (b - a) * (static_cast<double>(k) / steps);
                        const double e = solid.distance(x, x, radius);
                        if (e < least) {
                            least = e;
                            at = x.z;
                        }
                    }
                    first = "a post from " + std::to_string(q[i].x) + " " + std::to_string(q[i].y) + " " +
                            std::to_string(q[i].z) + " to " + std::to_string(q[i + 1].z) + ", " + std::to_string(d) +
                            " mm from the model at height " + std::to_string(at) + " (contact at " +
                            std::to_string(q[0].z) + ")";
                }
            }
        }
    }
    std::printf("%s: %zu triangles, %d pillars, %d braces, %d contacts left without a support, closest post %.3f mm "
                "(radius %.2f)\n",
                caseName(c).c_str(), solid.f.size() / 3, pillars, braces, generator.leftContacts(), closest, radius);
    EXPECT_GT(pillars, 0);
    EXPECT_EQ(near, 0) << near << " post segments nearer the model than the post's radius, the first " << first;
    EXPECT_EQ(pierced, 0) << pierced << " braces through the model, the first " << first;
    EXPECT_EQ(tips, 0) << tips << " tips through the model, the first " << firstTip;
}

TEST_P(HousingSupports, PostsClearOfTheModel) { expectPostsClear(); }

// A contact the generator leaves without a support has no way down that a
// plain search finds: a tip of the generator's tip length from the contact,
// straight down or slanted around it up to the overhang angle, and from its
// end a post straight down to the plate that keeps its radius and a little
// more from every face (or, from a contact just above the raft, the tip
// alone reaching the raft's top), the tip crossing no face past its first
// half (its head sits in the contact's face).
void HousingSupports::expectNoClearWayDown()
{
    const Case& c = GetParam();

    const double margin = 0.05;
    const double radius = 0.5 * param.structureParam.postDiameter;
    // The tip as long as the generator's tips are: the median drop from a
    // post's contact to the tip's end.
    std::vector<double> drops;
    for (const auto& s : out[0])
        if (s->type != support::Link && s->data.topTip && s->data.path.size() >= 2)
            drops.push_back(s->data.path[0].z - s->data.path[1].z);
    ASSERT_FALSE(drops.empty());
    std::nth_element(drops.begin(), drops.begin() + static_cast<std::ptrdiff_t>(drops.size() / 2), drops.end());
    const double tip = drops[drops.size() / 2];
    const double slant = param.overhangAngle * kPi / 180.0;
    const double raft = param.raftHeight;
    // The way found from contact p with the tip's slant in degrees, or a
    // negative slant when there is none.
    const auto wayDown = [&](const P3& p) {
        for (int ring = 0; ring <= 2; ++ring) {
            const double a = slant * ring / 2.0;
            const int around = ring == 0 ? 1 : 12;
            for (int k = 0; k < around; ++k) {
                const double phi = 2.0 * kPi * k / around;
                const P3 d{std::sin(a) * std::cos(phi), std::sin(a) * std::sin(phi), -std::cos(a)};
                const P3 t = p + d * tip;
                if (t.z <= raft && t.z < radius) {
                    // A contact just above the raft: a tip that reaches
                    // the raft's top stands on it (ending on the plate at
                    // the lowest).
                    const double s = std::min(tip, p.z / std::cos(a));
                    if (solid.distance(p + d * (0.5 * s), p + d * s, margin) > 0.0)
                        return a * 180.0 / kPi;
                    continue;
                }
                if (t.z <= radius)
                    continue;
                // The tip's head sits in its contact's face.
                if (solid.distance(p + d * (0.5 * tip), t, margin) <= 0.0)
                    continue;
                // The post is judged below the first millimetre under the
                // contact, as the posts' own test judges them.
                const P3 top{t.x, t.y, std::min(t.z, p.z - 1.0)};
                if (solid.distance(top, {t.x, t.y, 0.0}, radius + margin) >= radius + margin)
                    return a * 180.0 / kPi;
            }
        }
        return -1.0;
    };
    int clear = 0;
    std::string first;
    for (const support::SupportPath& left : generator.leftContactPaths()) {
        const P3 p = of(left.position);
        const double a = wayDown(p);
        if (a < 0)
            continue;
        if (clear++ == 0)
            first = "the contact at " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) +
                    " (normal " + std::to_string(left.normal.x) + " " + std::to_string(left.normal.y) + " " +
                    std::to_string(left.normal.z) + ") by a tip " + std::to_string(a) + " degrees off straight down";
    }
    // The search is no empty test: it finds the way of most posts that
    // stand on the plate straight below their tips (of those high enough
    // for the tips it tries to end above a post's radius).
    int plain = 0, found = 0;
    for (const auto& s : out[0]) {
        const auto& q = s->data.path;
        if (s->type == support::Link || !s->data.topTip || s->data.onModel || q.empty() || q[0].z - tip <= radius)
            continue;
        ++plain;
        found += wayDown(of(q[0])) >= 0 ? 1 : 0;
    }
    EXPECT_GE(2 * found, plain) << "the plain search found the way of " << found << " of " << plain
                                << " posts standing straight on the plate";
    // The user is told as many contacts as are handed back: those no
    // support returned holds.
    EXPECT_EQ(static_cast<size_t>(generator.leftContacts()), generator.leftContactPaths().size());
    std::printf("%s: %zu contacts left (%d counted), %d with a clear way down; the way of %d of %d plain posts "
                "found\n",
                caseName(c).c_str(), generator.leftContactPaths().size(), generator.leftContacts(), clear, found,
                plain);
    EXPECT_EQ(clear, 0) << clear << " contacts left without a support have a clear way down, the first "
                        << first;
}

TEST_P(HousingSupports, LeftContactsHaveNoClearWayDown) { expectNoClearWayDown(); }

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (float size : {60.0f, 120.0f})
        for (Pose pose : {Pose::Upright, Pose::UpsideDown, Pose::Tilted, Pose::InsideOut})
            for (Settings s : {Settings::Desktop, Settings::FineTip})
                out.push_back({size, pose, s});
    // The project's sample ring, lifted.
    for (Pose pose : {Pose::Upright, Pose::Tilted})
        for (Settings s : {Settings::Desktop, Settings::FineTip})
            out.push_back({40.0f, pose, s, Shape::Ring});
    return out;
}

// The sample ring standing on the plate, as the desktop program's own
// wiring test runs it, and the housing standing on it: the contacts of
// their undersides lie on the plate and need no support. The user is told
// as many contacts as are handed back, and none of them lies on the plate.
class OnThePlate : public HousingSupports {};

TEST_P(OnThePlate, LeftContactsCountedAsListed)
{
    EXPECT_EQ(static_cast<size_t>(generator.leftContacts()), generator.leftContactPaths().size());
    for (const support::SupportPath& left : generator.leftContactPaths())
        EXPECT_GT(left.position.z, param.raftHeight + 0.5f * param.layerHeight)
            << "a contact on the plate at " << left.position.x << " " << left.position.y << " counted left";
    std::printf("%s: %d contacts left\n", caseName(GetParam()).c_str(), generator.leftContacts());
}

// Nor does a model on the plate leave a contact that has a way down, the
// contacts just above the raft's top and those over a pocket whose walls
// reach the plate included, or stand a post in the model.
TEST_P(OnThePlate, LeftContactsHaveNoClearWayDown) { expectNoClearWayDown(); }

TEST_P(OnThePlate, PostsClearOfTheModel) { expectPostsClear(); }

std::vector<Case> onThePlate()
{
    std::vector<Case> out;
    for (Pose pose : {Pose::Upright, Pose::UpsideDown, Pose::Tilted, Pose::TiltedBack})
        for (Settings s : {Settings::Desktop, Settings::FineTip})
            out.push_back({40.0f, pose, s, Shape::Ring, true});
    // Upright, the housing stands on its only large downward face: nothing
    // but its pockets' ceilings is left to hold.
    for (Pose pose : {Pose::UpsideDown, Pose::Tilted, Pose::TiltedBack})
        for (Settings s : {Settings::Desktop, Settings::FineTip})
            out.push_back({60.0f, pose, s, Shape::Housing, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Poses, OnThePlate, testing::ValuesIn(onThePlate()),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

INSTANTIATE_TEST_SUITE_P(Poses, HousingSupports, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

} // namespace
