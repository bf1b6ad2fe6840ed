// Cylindrical hole detection: whole-mesh results on generated plates with
// bores and pins, and the stages and fits on small hand-made inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../src/base/MeshHoleDetector.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshHole.h"
#include "support/MeshFixtures.h"

using bvmesh::Matrix3;
using bvmesh::Mesh;
using bvmesh::MeshHole;
using bvmesh::MeshHoleDetector;
using bvmesh::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- solids of revolution ---------------------------------------------------
//
// A closed solid is described by its cross-section: a closed sequence of
// rings, each n points blended between a circle of radius r (t = 0) and a
// square of half-width w sampled at the same angles (t = 1), or a single
// point on the axis, at a height z. Consecutive rings are joined by a band of
// quads split into two triangles, so a bore's wall, a flat annulus or a fan
// are bands whose faces are known by id.

struct Ring {
    float r, w, t, z;
    std::string band;  // name of the band from this ring to the next
    bool centre;
    float wave = 0.0f;  // the ring's z varies by wave * cos(2 * angle)
    float flat = 0.0f;  // when positive, the circle is cut off by the line x = flat
};

Ring circle(float r, float z, const std::string& band) { return {r, 0, 0, z, band, false}; }
Ring square(float w, float z, const std::string& band) { return {0, w, 1, z, band, false}; }
Ring blend(float r, float w, float t, float z, const std::string& band) { return {r, w, t, z, band, false}; }
Ring axisPoint(float z, const std::string& band) { return {0, 0, 0, z, band, true}; }

struct Solid {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    std::vector<std::pair<std::string, std::set<int>>> bands;  // band i joins ring i to ring i + 1

    std::set<int> facesOf(std::initializer_list<const char*> names) const {
        std::set<int> out;
        for (const char* name : names)
            for (const auto& band : bands)
                if (band.first == name)
                    out.insert(band.second.begin(), band.second.end());
        return out;
    }
};

Solid revolve(const std::vector<Ring>& profile, int n) {
    Solid s;
    std::vector<std::vector<uint32_t>> ids;
    for (const Ring& ring : profile) {
        std::vector<uint32_t> ringIds;
        if (ring.centre) {
            ringIds.assign(static_cast<size_t>(n), static_cast<uint32_t>(s.vertices.size()));
            s.vertices.emplace_back(0.0f, 0.0f, ring.z);
        } else {
            for (int k = 0; k < n; ++k) {
                const double a = 2.0 * kPi * k / n;
                const double c = std::cos(a);
                const double sn = std::sin(a);
                double sx, sy;
                if (std::fabs(c) >= std::fabs(sn)) {
                    sx = c > 0 ? ring.w : -ring.w;
                    sy = ring.w * sn / std::fabs(c);
                } else {
                    sx = ring.w * c / std::fabs(sn);
                    sy = sn > 0 ? ring.w : -ring.w;
                }
                double cx = ring.r * c, cy = ring.r * sn;
                if (ring.flat > 0 && cx > ring.flat) {
                    cx = ring.flat;
                    cy = ring.flat * sn / c;
                }
                const double x = (1.0 - ring.t) * cx + ring.t * sx;
                const double y = (1.0 - ring.t) * cy + ring.t * sy;
                ringIds.push_back(static_cast<uint32_t>(s.vertices.size()));
                s.vertices.emplace_back(static_cast<float>(x), static_cast<float>(y),
                                        static_cast<float>(ring.z + ring.wave * std::cos(2.0 * a)));
            }
        }
        ids.push_back(ringIds);
    }
    for (size_t r = 0; r < profile.size(); ++r) {
        const auto& a = ids[r];
        const auto& b = ids[(r + 1) % profile.size()];
        std::set<int> band;
        for (int k = 0; k < n; ++k) {
            const uint32_t a0 = a[static_cast<size_t>(k)], a1 = a[static_cast<size_t>((k + 1) % n)];
            const uint32_t b0 = b[static_cast<size_t>(k)], b1 = b[static_cast<size_t>((k + 1) % n)];
            const uint32_t tris[2][3] = {{a0, a1, b1}, {a0, b1, b0}};
            for (const auto& t : tris) {
                if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
                    continue;
                band.insert(static_cast<int>(s.indices.size() / 3));
                s.indices.insert(s.indices.end(), {t[0], t[1], t[2]});
            }
        }
        s.bands.emplace_back(profile[r].band, band);
    }
    if (bvmesh_test::signedVolume(s.vertices, s.indices) < 0.0)
        for (size_t f = 0; f < s.indices.size(); f += 3)
            std::swap(s.indices[f + 1], s.indices[f + 2]);
    return s;
}

constexpr int kSides = 32;
constexpr float kHalfWidth = 10.0f;
constexpr float kThickness = 5.0f;
constexpr float kBore = 3.0f;

// The plate's sides in four rows, then its top in four rings from the
// square edge in to a circle of radius topR.
std::vector<Ring> sidesAndTop(float topR) {
    std::vector<Ring> p;
    for (int i = 0; i < 4; ++i)
        p.push_back(square(kHalfWidth, kThickness * static_cast<float>(i) / 4, "side"));
    for (int i = 0; i < 4; ++i)
        p.push_back(blend(topR, kHalfWidth, 1.0f - static_cast<float>(i) / 4, kThickness, "top"));
    return p;
}

// The plate's bottom in four rings from a circle of radius r out to the
// square edge, where the profile closes.
void addBottom(std::vector<Ring>& p, float r) {
    for (int i = 0; i < 4; ++i)
        p.push_back(blend(r, kHalfWidth, static_cast<float>(i) / 4, 0, "bottom"));
}

Solid throughBore(int sides = kSides) {
    std::vector<Ring> p = sidesAndTop(kBore);
    p.push_back(circle(kBore, kThickness, "wall"));
    p.push_back(circle(kBore, kThickness / 2, "wall"));
    addBottom(p, kBore);
    return revolve(p, sides);
}

// A through bore whose top face is a gentle saddle, so its top rim does not
// lie in a plane.
Solid saddleBore() {
    std::vector<Ring> p = sidesAndTop(kBore);
    for (size_t i = 4; i < p.size(); ++i)
        p[i].wave = 0.1f * static_cast<float>(i - 3);
    Ring rim = circle(kBore, kThickness, "wall");
    rim.wave = 0.5f;
    p.push_back(rim);
    p.push_back(circle(kBore, kThickness / 2, "wall"));
    addBottom(p, kBore);
    return revolve(p, kSides);
}

// 3 deep, opening upwards, its floor a fan of triangles that all touch the wall.
std::vector<Ring> blindBoreProfile() {
    std::vector<Ring> p = sidesAndTop(kBore);
    p.push_back(circle(kBore, kThickness, "wall"));
    p.push_back(circle(kBore, 3.5f, "wall"));
    p.push_back(circle(kBore, 2.0f, "floor"));
    p.push_back(axisPoint(2.0f, "axis"));
    p.push_back(axisPoint(0.0f, "bottom"));
    addBottom(p, kBore);
    return p;
}

Solid blindBore() { return revolve(blindBoreProfile(), kSides); }

// A through bore with one side flattened (a D-shaped hole): the wall turns
// sharply where the flat meets the round, so its rims are not loops but
// links between those corners, cut into open arcs.
Solid dBore() {
    std::vector<Ring> p = sidesAndTop(kBore);
    p.push_back(circle(kBore, kThickness, "wall"));
    p.push_back(circle(kBore, kThickness / 2, "wall"));
    addBottom(p, kBore);
    for (Ring& ring : p)
        ring.flat = 0.6f * kBore;
    return revolve(p, kSides);
}

// Radius 4 down to a step 3 high, then radius 2 through; opens upwards.
Solid counterbore() {
    std::vector<Ring> p = sidesAndTop(4.0f);
    p.push_back(circle(4.0f, kThickness, "wide wall"));
    p.push_back(circle(4.0f, 3.0f, "step"));
    p.push_back(circle(2.0f, 3.0f, "narrow wall"));
    p.push_back(circle(2.0f, 1.5f, "narrow wall"));
    addBottom(p, 2.0f);
    return revolve(p, kSides);
}

// A pin of radius 3 standing 4 high on the plate.
Solid pin() {
    std::vector<Ring> p = sidesAndTop(kBore);
    p.push_back(circle(kBore, kThickness, "pin wall"));
    p.push_back(circle(kBore, kThickness + 4.0f, "pin top"));
    p.push_back(axisPoint(kThickness + 4.0f, "axis"));
    p.push_back(axisPoint(0.0f, "bottom"));
    addBottom(p, kBore);
    return revolve(p, kSides);
}

// A boss of radius 3 tapering to 2.2 over 1 mm on the plate: its wall
// looks outward and upward, 39 degrees above the plate.
Solid taperedBoss() {
    std::vector<Ring> p = sidesAndTop(kBore);
    p.push_back(circle(kBore, kThickness, "boss wall"));
    p.push_back(circle(2.2f, kThickness + 1.0f, "boss top"));
    p.push_back(axisPoint(kThickness + 1.0f, "axis"));
    p.push_back(axisPoint(0.0f, "bottom"));
    addBottom(p, kBore);
    return revolve(p, kSides);
}

Solid cube() {
    const auto mesh = bvmesh_test::makeCube(4.0f);
    Solid s;
    s.vertices = mesh->vertices();
    s.indices = mesh->indices();
    return s;
}

Matrix3 tilt() {
    Matrix3 r;
    r.fromAngleAxis(Vector3(1.0f, 2.0f, 3.0f).normalisedCopy(), 37.0f * static_cast<float>(kPi / 180.0));
    return r;
}

Solid rotated(Solid s, const Matrix3& r) {
    for (Vector3& v : s.vertices)
        v = r * v;
    return s;
}

struct Detection {
    bool ok;
    std::set<int> faces;
    Vector3 dir;
};

Detection detect(const Solid& s) {
    Detection d;
    MeshHole hole(s.vertices, s.indices, d.faces, d.dir);
    d.ok = hole.findHoles();
    return d;
}

// Runs the detector's stages up to the links: sharp lines, face normals, the
// point-to-line map and the link tracing. False when the lines cannot be built.
bool traceLinks(MeshHoleDetector& d) {
    if (!d.calcLines())
        return false;
    d.calcFaceNormals();
    d.calcPtToLineMap();
    d.findLinks();
    return true;
}

double angleDeg(const Vector3& a, const Vector3& b) {
    const double c = a.dotProduct(b) / (a.length() * b.length());
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / kPi;
}

}  // namespace

// --- whole detection ------------------------------------------------------

TEST(MeshHole, FixturesAreClosedAndOriented) {
    for (const Solid& s : {throughBore(), blindBore(), counterbore(), pin(), taperedBoss()})
        EXPECT_TRUE(bvmesh_test::closedAndOriented(s.indices));
}

TEST(MeshHole, ThroughBoreGivesItsWallAndTheDefaultDirection) {
    const Solid plate = throughBore();
    const Detection d = detect(plate);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.faces, plate.facesOf({"wall"}));
    // The two rims point out of opposite faces and cancel.
    EXPECT_EQ(d.dir, Vector3(0, 0, -1));
}

TEST(MeshHole, BlindBoreGivesWallAndFloorAndPointsToTheOpening) {
    const Solid plate = blindBore();
    const Detection d = detect(plate);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.faces, plate.facesOf({"wall", "floor"}));
    EXPECT_LT(angleDeg(d.dir, Vector3(0, 0, 1)), 1e-3);
    EXPECT_NEAR(d.dir.length(), 1.0f, 1e-6f);
}

TEST(MeshHole, CounterboreGivesBothWallsAndPointsToTheOpening) {
    const Solid plate = counterbore();
    const Detection d = detect(plate);
    ASSERT_TRUE(d.ok);
    const std::set<int> walls = plate.facesOf({"wide wall", "narrow wall"});
    EXPECT_TRUE(std::includes(d.faces.begin(), d.faces.end(), walls.begin(), walls.end()));
    for (int f : plate.facesOf({"side", "top", "bottom"}))
        EXPECT_EQ(d.faces.count(f), 0u) << "outside face " << f;
    EXPECT_LT(angleDeg(d.dir, Vector3(0, 0, 1)), 1e-3);
}

TEST(MeshHole, DShapedBoreIsFoundFromOpenArcs) {
    const Solid plate = dBore();
    ASSERT_TRUE(bvmesh_test::closedAndOriented(plate.indices));
    {
        std::set<int> faces;
        Vector3 dir;
        MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
        ASSERT_TRUE(traceLinks(d));
        EXPECT_TRUE(d.m_loops.empty());
        ASSERT_FALSE(d.m_arcs.empty());
        for (const auto& arc : d.m_arcs)
            EXPECT_NE(arc.front(), arc.back());
    }
    // The rim found first settles the hole; the far rim's arc then starts on
    // a known wall face and adds nothing. Its whole round wall is found, and
    // nothing outside the wall.
    const Detection d = detect(plate);
    ASSERT_TRUE(d.ok);
    const std::set<int> wall = plate.facesOf({"wall"});
    EXPECT_TRUE(std::includes(wall.begin(), wall.end(), d.faces.begin(), d.faces.end()));
    for (int f : wall) {
        bool round = true;
        for (int k = 0; k < 3; ++k)
            round = round && plate.vertices[plate.indices[3 * static_cast<size_t>(f) + k]].x < 0.6f * kBore - 1e-4f;
        if (round)
            EXPECT_EQ(d.faces.count(f), 1u) << "round wall face " << f;
    }
    EXPECT_LT(angleDeg(d.dir, Vector3(0, 0, 1)), 1e-3);
}

TEST(MeshHole, PinAndCubeHaveNoHoleFaces) {
    const Detection p = detect(pin());
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.faces.empty());

    const Detection c = detect(cube());
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.faces.empty());
    EXPECT_EQ(c.dir, Vector3(0, 0, -1));
}

TEST(MeshHole, RotatedBoresKeepTheirFacesAndTurnTheirDirection) {
    const Matrix3 r = tilt();
    {
        const Solid plate = blindBore();
        const Detection d = detect(rotated(plate, r));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.faces, plate.facesOf({"wall", "floor"}));
        EXPECT_LT(angleDeg(d.dir, r * Vector3(0, 0, 1)), 2.0);
    }
    {
        const Solid plate = counterbore();
        const Detection d = detect(rotated(plate, r));
        ASSERT_TRUE(d.ok);
        const std::set<int> walls = plate.facesOf({"wide wall", "narrow wall"});
        EXPECT_TRUE(std::includes(d.faces.begin(), d.faces.end(), walls.begin(), walls.end()));
        EXPECT_LT(angleDeg(d.dir, r * Vector3(0, 0, 1)), 2.0);
    }
    {
        // Both rims of a through bore still cancel out.
        const Solid plate = throughBore();
        const Detection d = detect(rotated(plate, r));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.faces, plate.facesOf({"wall"}));
        EXPECT_EQ(d.dir, Vector3(0, 0, -1));
    }
}

TEST(MeshHole, HorizontalBoresAreFoundAsUpright) {
    // Turned exactly 90 degrees about y: the rims lie in vertical planes.
    auto horizontal = [](Solid s) {
        for (Vector3& v : s.vertices)
            v = Vector3(v.z, v.y, -v.x);
        return s;
    };
    const std::pair<const char*, Solid> cases[] = {
        {"through", throughBore()}, {"blind", blindBore()}, {"counterbore", counterbore()}, {"D-bore", dBore()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Detection upright = detect(c.second);
        const Detection turned = detect(horizontal(c.second));
        ASSERT_TRUE(upright.ok);
        ASSERT_TRUE(turned.ok);
        EXPECT_FALSE(upright.faces.empty());
        EXPECT_EQ(turned.faces, upright.faces);
        if (upright.dir == Vector3(0, 0, -1)) {
            EXPECT_EQ(turned.dir, Vector3(0, 0, -1));  // the rims cancel in both
        } else {
            // The cylinder's direction search steps by 0.9 degrees off +z.
            EXPECT_LT(angleDeg(turned.dir, Vector3(upright.dir.z, upright.dir.y, -upright.dir.x)), 2.0);
        }
    }
}

TEST(MeshHole, HoleFacesStayInsideTheBore) {
    // A D-shaped through bore (radius 3, flat at half the radius) in a plate
    // 30 x 30 x 10, and a blind bore in a spacer 8 x 8 x 8 whose sides and
    // bottom are single bands of long faces: only the bore's faces are
    // marked, never the outside.
    auto shell = [](float halfWidth, float height, float r, int sideRows, const std::vector<Ring>& bore) {
        std::vector<Ring> p;
        for (int i = 0; i < sideRows; ++i)
            p.push_back(square(halfWidth, height * static_cast<float>(i) / sideRows, "side"));
        for (int i = 0; i < sideRows; ++i)
            p.push_back(blend(r, halfWidth, 1.0f - static_cast<float>(i) / sideRows, height, "top"));
        p.insert(p.end(), bore.begin(), bore.end());
        return p;
    };
    std::vector<Ring> plate = shell(15.0f, 10.0f, 3.0f, 4,
                                    {circle(3.0f, 10.0f, "wall"), circle(3.0f, 5.0f, "wall")});
    for (int i = 0; i < 4; ++i)
        plate.push_back(blend(3.0f, 15.0f, static_cast<float>(i) / 4, 0, "bottom"));
    for (Ring& ring : plate)
        ring.flat = 1.5f;
    std::vector<Ring> spacer = shell(4.0f, 8.0f, 2.0f, 1,
                                     {circle(2.0f, 8.0f, "wall"), circle(2.0f, 3.0f, "floor"), axisPoint(3.0f, "axis"),
                                      axisPoint(0.0f, "bottom")});
    const std::pair<const char*, Solid> cases[] = {{"D-bore in a plate", revolve(plate, kSides)},
                                                   {"blind bore in a spacer", revolve(spacer, kSides)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(bvmesh_test::closedAndOriented(c.second.indices));
        const Detection d = detect(c.second);
        ASSERT_TRUE(d.ok);
        EXPECT_FALSE(d.faces.empty());
        const std::set<int> bore = c.second.facesOf({"wall", "floor", "axis"});
        for (int f : d.faces)
            EXPECT_EQ(bore.count(f), 1u) << "face " << f << " outside the bore";
    }
}

TEST(MeshHole, MeshesWithoutAResultLeaveTheOutputsUntouched) {
    struct Case {
        std::string name;
        std::vector<Vector3> vertices;
        std::vector<uint32_t> indices;
    };
    const auto box = bvmesh_test::makeCube();
    Solid plate = throughBore();
    // Turn one face of the bore's wall along the rim: its edges still pair
    // up, but the rim's directed edges no longer all have a face.
    Solid flipped = plate;
    const int wallFace = *plate.facesOf({"wall"}).begin();
    std::swap(flipped.indices[3 * static_cast<size_t>(wallFace) + 1],
              flipped.indices[3 * static_cast<size_t>(wallFace) + 2]);
    Solid badIndex = plate;
    badIndex.indices[7] = static_cast<uint32_t>(plate.vertices.size());

    const std::vector<Case> cases = {
        {"single triangle", {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {0, 1, 2}},
        {"open box", box->vertices(), std::vector<uint32_t>(box->indices().begin() + 3, box->indices().end())},
        {"inconsistent winding", flipped.vertices, flipped.indices},
        {"index past the vertices", badIndex.vertices, badIndex.indices},
    };
    for (const Case& c : cases) {
        std::set<int> faces{7, 8};
        Vector3 dir(1, 2, 3);
        MeshHole hole(c.vertices, c.indices, faces, dir);
        EXPECT_FALSE(hole.findHoles()) << c.name;
        EXPECT_EQ(faces, (std::set<int>{7, 8})) << c.name;
        EXPECT_EQ(dir, Vector3(1, 2, 3)) << c.name;
    }
}

TEST(MeshHole, EmptyMeshFindsNothing) {
    const std::vector<Vector3> vertices;
    const std::vector<uint32_t> indices;
    std::set<int> faces;
    Vector3 dir;
    MeshHole hole(vertices, indices, faces, dir);
    EXPECT_TRUE(hole.findHoles());
    EXPECT_TRUE(faces.empty());
    EXPECT_EQ(dir, Vector3(0, 0, -1));
}

TEST(MeshHole, MeshQueryStoresTheResultOnce) {
    const Solid plate = blindBore();
    Mesh mesh;
    mesh.vertices() = plate.vertices;
    mesh.indices() = plate.indices;
    mesh.generateNormal();
    ASSERT_TRUE(mesh.findHoles());
    EXPECT_EQ(mesh.holeFaces(), plate.facesOf({"wall", "floor"}));
    EXPECT_LT(angleDeg(mesh.holeAxis(), Vector3(0, 0, 1)), 1e-3);
}

// --- stages ---------------------------------------------------------------

TEST(MeshHoleStages, ThroughBoreRimsBecomeLoopsArcsAndOpposedAxes) {
    const Solid plate = throughBore();
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
    ASSERT_TRUE(traceLinks(d));
    EXPECT_TRUE(d.m_ptLines.empty());
    ASSERT_EQ(d.m_loops.size(), 2u);
    for (const auto& loop : d.m_loops) {
        EXPECT_EQ(loop.size(), 32u);
        EXPECT_EQ(loop.front(), *std::min_element(loop.begin(), loop.end()));
    }
    ASSERT_EQ(d.m_arcs.size(), 2u);
    for (const auto& arc : d.m_arcs) {
        EXPECT_EQ(arc.size(), 33u);
        EXPECT_EQ(arc.front(), arc.back());
    }

    d.findAxises();
    ASSERT_EQ(d.m_loopAxes.size(), 2u);
    for (const auto& axis : d.m_loopAxes) {
        // Through the rim's centre, out of the face the rim lies in.
        EXPECT_NEAR(axis.point.x, 0.0f, 1e-5f);
        EXPECT_NEAR(axis.point.y, 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(axis.dir.z), 1.0f, 1e-6f);
        EXPECT_GT(axis.dir.z * (axis.point.z - kThickness / 2), 0.0f);
    }
    d.findHoleFaces();
    EXPECT_EQ(d.m_loopAxisDir, Vector3::zero);

    d.processLinks();
    ASSERT_EQ(d.m_linkAxes.size(), 2u);
    for (const auto& axis : d.m_linkAxes) {
        EXPECT_NEAR(axis.radius, kBore, 1e-3f);
        EXPECT_GT(axis.dir.z * (axis.point.z - kThickness / 2), 0.0f);
        // The top face around the mouth, less the seed face.
        EXPECT_GT(axis.area, 0.0f);
    }
    EXPECT_EQ(d.m_linkHoleFaces, plate.facesOf({"wall"}));
    EXPECT_EQ(d.m_linkAxisDir, Vector3::zero);
}

TEST(MeshHoleStages, EachLinkGuardRejectsItsOwnRim) {
    // A cup whose lip is sharp: the countersink into its bore meets the
    // outside wall, which looks away from the axis, at the lip. Traced one
    // way round, the face ahead of the lip is the countersink's own, so only
    // the look along the whole rim refuses the lip; the bore is still found
    // from its other rims. The tapered boss's wall looks away from its axis
    // by less than that look allows, so only the test of the wall face
    // ahead of the rim tells it.
    const float lip = 5.0f;
    const Solid cup = revolve({axisPoint(0, "bottom"), circle(4, 0, "outside"), circle(4, lip, "countersink"),
                               circle(3.16f, lip - 1, "bore"), circle(3.16f, 1, "floor"), axisPoint(1, "axis")},
                              kSides);
    struct Case {
        const char* name;
        Solid solid;
        bool reverseArcs;
    };
    const Case cases[] = {
        {"cup", cup, false},
        {"cup traced backwards", cup, true},
        {"tapered boss", taperedBoss(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bvmesh_test::closedAndOriented(c.solid.indices));
        std::set<int> faces;
        Vector3 dir;
        MeshHoleDetector d(c.solid.vertices, c.solid.indices, faces, dir);
        ASSERT_TRUE(traceLinks(d));
        ASSERT_FALSE(d.m_arcs.empty());
        if (c.reverseArcs)
            for (auto& arc : d.m_arcs)
                std::reverse(arc.begin(), arc.end());
        d.processLinks();
        if (&c.solid.indices == &cases[2].solid.indices) {
            EXPECT_TRUE(d.m_linkAxes.empty());
            EXPECT_TRUE(d.m_linkHoleFaces.empty());
            continue;
        }
        EXPECT_FALSE(d.m_linkAxes.empty());
        // The lip's circle has radius 4, the bore's rims 3.16.
        for (const auto& axis : d.m_linkAxes)
            EXPECT_LT(axis.radius, 3.5f) << "an axis from the lip";
        for (int f : c.solid.facesOf({"outside"}))
            EXPECT_EQ(d.m_linkHoleFaces.count(f), 0u) << "outside face " << f;
    }
}

TEST(MeshHoleStages, RimOnACurvedFaceGivesTheBoreAxis) {
    const Solid plate = saddleBore();
    ASSERT_TRUE(bvmesh_test::closedAndOriented(plate.indices));
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
    ASSERT_TRUE(traceLinks(d));
    ASSERT_EQ(d.m_loops.size(), 2u);
    d.findAxises();
    // Seen along the wall's edges the saddle rim is a 32-gon; its axis runs
    // from the rim into the bore.
    bool saddleAxis = false;
    for (const auto& axis : d.m_loopAxes) {
        EXPECT_LT(std::hypot(axis.point.x, axis.point.y), 1e-4f);
        EXPECT_NEAR(std::fabs(axis.dir.z), 1.0f, 1e-5f);
        if (axis.point.z > kThickness / 2) {
            saddleAxis = true;
            EXPECT_LT(axis.dir.z, 0.0f);
        }
    }
    EXPECT_TRUE(saddleAxis);

    const Detection whole = detect(plate);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.faces, plate.facesOf({"wall"}));
}

namespace {

// A detector over bare points with sharp lines given directly, for the link
// stage; it needs no faces.
struct LinkBench {
    std::vector<Vector3> points;
    std::vector<uint32_t> noFaces;
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d{points, noFaces, faces, dir};

    int add(const Vector3& p) {
        points.push_back(p);
        return static_cast<int>(points.size() - 1);
    }
    void sharp(int a, int b) {
        MeshHole::Line l;
        l.minV = std::min(a, b);
        l.maxV = std::max(a, b);
        const int id = static_cast<int>(d.m_lines.size());
        d.m_lines.push_back(l);
        d.m_lines.push_back(l);
        d.m_ptLines[a].push_back(id);
        d.m_ptLines[b].push_back(id);
    }
    // A polygon of n sharp edges; ids are given so that the smallest one can
    // be placed anywhere.
    void ring(const std::vector<int>& ids) {
        for (size_t i = 0; i < ids.size(); ++i)
            sharp(ids[i], ids[(i + 1) % ids.size()]);
    }
};

std::vector<int> addCircle(LinkBench& b, int n, float r) {
    std::vector<int> ids;
    for (int k = 0; k < n; ++k)
        ids.push_back(b.add(Vector3(r * std::cos(2 * kPi * k / n), r * std::sin(2 * kPi * k / n), 0)));
    return ids;
}

// 4 x 10 edges around a square; the k-th point of the outline gets id
// (k + shift) mod 40, so shift decides where the smallest id lies.
std::vector<int> addSquare(LinkBench& b, int shift) {
    std::vector<Vector3> outline;
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 10; ++k) {
            const float t = static_cast<float>(k);
            const Vector3 corners[4] = {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 10, 0), Vector3(0, 10, 0)};
            const Vector3 dirs[4] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, -1, 0)};
            outline.push_back(corners[side] + dirs[side] * t);
        }
    b.points.resize(40);
    std::vector<int> ids(40);
    for (int k = 0; k < 40; ++k) {
        ids[static_cast<size_t>(k)] = (k + shift) % 40;
        b.points[static_cast<size_t>(ids[static_cast<size_t>(k)])] = outline[static_cast<size_t>(k)];
    }
    return ids;
}

}  // namespace

TEST(MeshHoleStages, LinksLoopsAndArcs) {
    {
        // A ring without junctions is one loop and one closed arc.
        LinkBench b;
        b.ring(addCircle(b, 40, 5));
        b.d.findLinks();
        ASSERT_EQ(b.d.m_loops.size(), 1u);
        EXPECT_EQ(b.d.m_loops[0].size(), 40u);
        EXPECT_EQ(b.d.m_loops[0][0], 0);
        ASSERT_EQ(b.d.m_arcs.size(), 1u);
        EXPECT_EQ(b.d.m_arcs[0].size(), 41u);
        EXPECT_EQ(b.d.m_arcs[0].front(), b.d.m_arcs[0].back());
    }
    {
        // A spur at a right angle makes a junction: the ring is traced once
        // as a link and is not joined to the spur.
        LinkBench b;
        const auto ids = addCircle(b, 40, 5);
        b.ring(ids);
        const int spur = b.add(Vector3(5, 0, 3));
        b.sharp(ids[0], spur);
        b.d.findLinks();
        EXPECT_TRUE(b.d.m_loops.empty());
        ASSERT_EQ(b.d.m_arcs.size(), 1u);
        EXPECT_EQ(b.d.m_arcs[0].size(), 41u);
        EXPECT_EQ(b.d.m_arcs[0].front(), ids[0]);
        EXPECT_EQ(b.d.m_arcs[0].back(), ids[0]);
    }
    {
        // Square outline starting at a corner: one 11-vertex arc per side.
        LinkBench b;
        b.ring(addSquare(b, 0));
        b.d.findLinks();
        ASSERT_EQ(b.d.m_arcs.size(), 4u);
        for (const auto& arc : b.d.m_arcs)
            EXPECT_EQ(arc.size(), 11u);
    }
    {
        // Starting mid-side, that side is cut into two short pieces.
        LinkBench b;
        b.ring(addSquare(b, 35));
        b.d.findLinks();
        EXPECT_EQ(b.d.m_arcs.size(), 3u);
    }
    {
        // An open crease ends nowhere and is dropped.
        LinkBench b;
        int prev = b.add(Vector3(0, 0, 0));
        for (int k = 1; k < 20; ++k) {
            const int v = b.add(Vector3(static_cast<float>(k), 0, 0));
            b.sharp(prev, v);
            prev = v;
        }
        b.d.findLinks();
        EXPECT_TRUE(b.d.m_loops.empty());
        EXPECT_TRUE(b.d.m_arcs.empty());
        EXPECT_TRUE(b.d.m_ptLines.empty());
    }
}

TEST(MeshHoleStages, LinkAxisDirectionGroupsAndVotes) {
    using Axis = MeshHole::Axis;
    struct Case {
        std::string name;
        std::vector<Axis> axes;
        Vector3 expected;
    };
    const Vector3 z(0, 0, 1), x(1, 0, 0);
    const std::vector<Case> cases = {
        {"none", {}, Vector3::zero},
        {"one axis", {Axis(Vector3(0, 0, 0), z, 2, 0)}, z},
        // Coaxial and opposite: the sum cancels; a remainder of float noise
        // must not become a direction.
        {"through hole", {Axis(Vector3(0, 0, 5), z, 3, 1), Axis(Vector3(0, 0, 0), -z, 3, 1)}, Vector3::zero},
        {"through hole with noise",
         {Axis(Vector3(0, 0, 5), z, 3, 1), Axis(Vector3(0, 0, 0), Vector3(1e-4f, 0, -1).normalisedCopy(), 3, 1)},
         Vector3::zero},
        // Crossing bores: the wider family decides, oriented by the larger
        // area; a narrower single hole elsewhere does not count.
        {"crossing",
         {Axis(Vector3(0, 0, 0), z, 2, 1), Axis(Vector3(0, 0, 0), x, 4, 5), Axis(Vector3(0, 0, 0), -x, 4, 1),
          Axis(Vector3(50, 50, 0), z, 3, 1)},
         x},
        {"parallel apart", {Axis(Vector3(0, 0, 0), z, 2, 0), Axis(Vector3(1.5f, 0, 0), z, 2, 0)}, z},
    };
    for (const Case& c : cases) {
        const std::vector<Vector3> v;
        const std::vector<uint32_t> i;
        std::set<int> faces;
        Vector3 dir;
        MeshHoleDetector d(v, i, faces, dir);
        d.m_linkAxes = c.axes;
        d.calcLinkAxisAveDir();
        EXPECT_LT((d.m_linkAxisDir - c.expected).length(), 1e-6f) << c.name;
    }
}

TEST(MeshHoleStages, LoopAxisDuplicatesAndCancellation) {
    using Axis = MeshHole::Axis;
    const std::vector<Vector3> v;
    const std::vector<uint32_t> i;
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(v, i, faces, dir);
    const Vector3 z(0, 0, 1);
    // Counterbore (two rims on one line), a parallel bore 5 mm away, and the
    // far rim of a through bore pointing the other way.
    d.m_loopAxes = {Axis(Vector3(0, 0, 5), z, 4, 0), Axis(Vector3(0, 0, 3), z, 2, 0), Axis(Vector3(5, 0, 5), z, 2, 0),
                    Axis(Vector3(5, 0, 0), -z, 2, 0)};
    d.removeDuplicateAxis();
    ASSERT_EQ(d.m_loopAxes.size(), 3u);
    EXPECT_EQ(d.m_loopAxes[0].point, Vector3(0, 0, 5));
    EXPECT_EQ(d.m_loopAxes[1].point, Vector3(5, 0, 5));
    EXPECT_EQ(d.m_loopAxes[2].dir, -z);

    d.m_loopAxes = {Axis(Vector3(0, 0, 5), z, 3, 0),
                    Axis(Vector3(0, 0, 0), Vector3(2e-4f, 0, -1).normalisedCopy(), 3, 0)};
    d.calcLoopAxisAveDir();
    EXPECT_EQ(d.m_loopAxisDir, Vector3::zero);
}

TEST(MeshHoleStages, PinchPointIsResolvedBySmallerFan) {
    // A plate whose top is a 4 x 4 grid of quads; two wall patches (two
    // quads) touch at the grid's centre vertex only.
    const Solid plate =
        revolve({square(2, 0, "side"), square(2, 1, "top"), axisPoint(1, "axis"), axisPoint(0, "bottom")}, 8);
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
    ASSERT_TRUE(d.calcLines());
    // The top fan around the centre: eight triangles; take two opposite ones.
    const std::set<int> fan = plate.facesOf({"top"});
    const std::vector<int> top(fan.begin(), fan.end());
    ASSERT_EQ(top.size(), 8u);
    d.m_linkHoleFaces = {top[0], top[4]};
    d.findBorders(d.m_linkHoleFaces);
    d.prepareMap();
    ASSERT_TRUE(d.remove2MoreDegreeV());
    // One fan of three faces closed the pinch; the other stays open.
    EXPECT_EQ(d.m_linkHoleFaces.size(), 5u);
    for (const auto& entry : d.m_borderPtLines)
        EXPECT_EQ(entry.second.size(), 2u) << "vertex " << entry.first;
    d.findBorderLoop();
    ASSERT_EQ(d.m_borderLoops.size(), 1u);
    EXPECT_EQ(d.m_borderLoops[0].size(), 7u);
}

TEST(MeshHoleStages, FillAddsClosedRegionsOnly) {
    {
        // The floor of a blind bore is closed off by the wall.
        const Solid plate = blindBore();
        std::set<int> faces;
        Vector3 dir;
        MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
        ASSERT_TRUE(d.calcLines());
        d.m_linkHoleFaces = plate.facesOf({"wall"});
        d.fillHole();
        EXPECT_EQ(d.m_borderLoops.size(), 2u);
        EXPECT_EQ(d.m_linkHoleFaces, plate.facesOf({"wall", "floor"}));
    }
    {
        // A coarse torus with a triangular cross-section whose inner slope
        // is the set: beyond either rim the surface runs round through the
        // set and back, never wider than the ring of faces along the rim.
        // The fill must give up instead of circling.
        const Solid torus =
            revolve({circle(1, 0, "bottom"), circle(3, 0, "outer"), circle(2, 2, "inner")}, 3);
        ASSERT_TRUE(bvmesh_test::closedAndOriented(torus.indices));
        std::set<int> faces;
        Vector3 dir;
        MeshHoleDetector d(torus.vertices, torus.indices, faces, dir);
        ASSERT_TRUE(d.calcLines());
        d.m_linkHoleFaces = torus.facesOf({"inner"});
        d.fillHole();
        EXPECT_EQ(d.m_borderLoops.size(), 2u);
        EXPECT_EQ(d.m_linkHoleFaces, torus.facesOf({"inner"}));
    }
}

TEST(MeshHoleStages, TurningRoundAVertexEndsAfterOneTurn) {
    // A sharp neighbour reached by two lines cannot be found twice; the walk
    // round the vertex must still end.
    const Solid plate = throughBore();
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
    ASSERT_TRUE(d.calcLines());
    d.calcFaceNormals();
    d.calcPtToLineMap();
    const int b = static_cast<int>(plate.indices[0]);
    const int a = static_cast<int>(plate.indices[1]);
    const int x = static_cast<int>(plate.indices[2]);
    MeshHole::Line line;
    line.minV = std::min(b, x);
    line.maxV = std::max(b, x);
    const int id = static_cast<int>(d.m_lines.size());
    d.m_lines.push_back(line);
    d.m_allPtLines[b] = {id, id};
    int out[2];
    int count = 2;
    d.findNextV(a, b, out, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0], x);
}

// --- fits and geometric tests ----------------------------------------------

TEST(MeshHoleFits, PlaneFit) {
    std::vector<Vector3> pts;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            pts.emplace_back(static_cast<float>(i), static_cast<float>(j), 2.0f * i + 3.0f);
    Vector3 n;
    ASSERT_TRUE(MeshHoleDetector::fitPlane(pts, n));
    EXPECT_LT((n - Vector3(2, 0, -1) / std::sqrt(5.0f)).length(), 1e-5f);

    // Planes standing upright, as the rims of horizontal bores: one side
    // for all, downward first, then towards -x, then -y.
    const std::pair<std::vector<Vector3>, Vector3> upright[] = {
        {{Vector3(0, 1, 1), Vector3(1, 1, 2), Vector3(2, 1, 0)}, Vector3(0, -1, 0)},
        {{Vector3(3, 0, 0), Vector3(3, 2, 0), Vector3(3, 0, 5), Vector3(3, 1, 1)}, Vector3(-1, 0, 0)},
        {{Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(0, 0, 4), Vector3(1, 1, 4)}, Vector3(-1, 1, 0) / std::sqrt(2.0f)},
    };
    for (const auto& c : upright) {
        ASSERT_TRUE(MeshHoleDetector::fitPlane(c.first, n));
        EXPECT_LT((n - c.second).length(), 1e-5f) << n.x << " " << n.y << " " << n.z;
    }

    const std::vector<Vector3> line = {Vector3(0, 1, 1), Vector3(1, 2, 2), Vector3(2, 3, 3)};
    Vector3 untouched(7, 7, 7);
    EXPECT_FALSE(MeshHoleDetector::fitPlane(line, untouched));
    EXPECT_EQ(untouched, Vector3(7, 7, 7));
}

TEST(MeshHoleFits, CircleFit) {
    std::vector<Vector3> pts;
    for (int k = 0; k < 8; ++k)
        pts.emplace_back(1 + 5 * std::cos(k * kPi / 4), 2 + 5 * std::sin(k * kPi / 4), 7.0f);
    Vector3 c;
    float r = 0, dev = 0, arc = 0;
    ASSERT_TRUE(MeshHoleDetector::fitCircle(pts, c, r, dev, arc));
    EXPECT_LT((c - Vector3(1, 2, 7)).length(), 1e-5f);
    EXPECT_NEAR(r, 5.0f, 1e-5f);
    EXPECT_NEAR(dev, 0.0f, 1e-5f);
    const double chord = 2 * 5 * std::sin(kPi / 8);
    EXPECT_NEAR(arc, 7 * chord / 5, 1e-5);

    const std::vector<Vector3> line = {Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(2, 2, 0)};
    float kept = 42.0f;
    EXPECT_FALSE(MeshHoleDetector::fitCircle(line, c, kept, kept, kept));
    EXPECT_EQ(kept, 42.0f);
}

namespace {

// The direction search written the plain way: every candidate summed in
// full, the first strictly smaller value wins.
Vector3 bruteMinProjection(const std::vector<Vector3>& v, const std::vector<uint32_t>& idx) {
    Vector3 best = Vector3::unitZ;
    float bestValue = MeshHoleDetector::calcProjectAreas(v, idx, best);
    for (int i = 1; i <= 99; ++i)
        for (int k = 0; k <= 99; ++k) {
            const double theta = i * kPi / 200.0;
            const double phi = k * 2.0 * kPi / 100.0;
            const float st = std::sin(static_cast<float>(theta)), ct = std::cos(static_cast<float>(theta));
            const float sp = std::sin(static_cast<float>(phi)), cp = std::cos(static_cast<float>(phi));
            const Vector3 cand(cp * st, sp * st, ct);
            const float value = MeshHoleDetector::calcProjectAreas(v, idx, cand);
            if (value < bestValue) {
                bestValue = value;
                best = cand;
            }
        }
    return best;
}

}  // namespace

TEST(MeshHoleFits, DirectionSearchMatchesThePlainSearch) {
    // Tilted and noisy cylinder walls, a flat patch with ties everywhere,
    // and random triangles.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<std::pair<std::vector<Vector3>, std::vector<uint32_t>>> meshes;
    for (const Matrix3& r : {Matrix3::identity, tilt()}) {
        Solid wall = rotated(throughBore(), r);
        std::set<int> faces;
        Vector3 dir;
        MeshHoleDetector d(wall.vertices, wall.indices, faces, dir);
        std::vector<Vector3> v;
        std::vector<uint32_t> idx;
        d.mapToSubMesh(wall.facesOf({"wall"}), v, idx);
        meshes.emplace_back(v, idx);
        for (Vector3& p : v)
            p += Vector3(noise(rng), noise(rng), noise(rng));
        meshes.emplace_back(v, idx);
    }
    meshes.push_back({{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)}, {0, 1, 2, 1, 3, 2}});
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int k = 0; k < 30; ++k)
        v.emplace_back(coord(rng), coord(rng), coord(rng));
    for (uint32_t k = 0; k + 2 < 30; ++k)
        idx.insert(idx.end(), {k, k + 1, k + 2});
    meshes.emplace_back(v, idx);

    for (size_t m = 0; m < meshes.size(); ++m) {
        Vector3 fast;
        MeshHoleDetector::calcMinProjectionDir(meshes[m].first, meshes[m].second, fast);
        EXPECT_EQ(fast, bruteMinProjection(meshes[m].first, meshes[m].second)) << "mesh " << m;
    }
    // A wall along z projects to nothing along z, and nothing is smaller.
    Vector3 dir;
    MeshHoleDetector::calcMinProjectionDir(meshes[0].first, meshes[0].second, dir);
    EXPECT_EQ(dir, Vector3::unitZ);
}

TEST(MeshHoleFits, CylinderFit) {
    const Solid plate = throughBore();
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(plate.vertices, plate.indices, faces, dir);
    MeshHole::Cylinder c;
    ASSERT_TRUE(d.fitSubMeshByCylinder(plate.facesOf({"wall"}), c));
    EXPECT_EQ(c.dir, Vector3::unitZ);
    EXPECT_NEAR(c.radius, kBore, 1e-4f);
    EXPECT_NEAR(c.length, kThickness, 1e-4f);
    EXPECT_LT(c.deviation, 1e-4f);
    EXPECT_LT(std::hypot(c.point.x, c.point.y), 1e-4f);

    // Collinear corners: there is no circle across the axis.
    const std::vector<Vector3> line = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)};
    EXPECT_FALSE(MeshHoleDetector::fitMeshByCylinder(line, {0, 1, 2}, c));
    EXPECT_EQ(c.radius, 0.0f);
    EXPECT_TRUE(std::isinf(c.deviation));
    EXPECT_FALSE(MeshHoleDetector::fitMeshByCylinder({}, {}, c));
}

TEST(MeshHoleFits, LineTests) {
    const auto box = bvmesh_test::makeCube(2.0f);  // [0, 2]^3
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(box->vertices(), box->indices(), faces, dir);

    // Points behind the origin count: the nearer wall is x = 2.
    Vector3 hit;
    ASSERT_TRUE(d.getIntersectWithLine(Vector3(3, 1, 1), Vector3(1, 0, 0), hit));
    EXPECT_LT((hit - Vector3(2, 1, 1)).length(), 1e-6f);
    EXPECT_FALSE(d.getIntersectWithLine(Vector3(5, 5, 5), Vector3(0, 0, 1), hit));

    // An axis whose line misses the mesh leaves the opening free.
    EXPECT_TRUE(d.isHoleAxis(Vector3(5, 5, 0), Vector3(0, 0, 1), {0, 1, 2}));
    // Along z through the box, starting 1 below it: the nearest wall is 1
    // away, free only when the listed vertices span less than half that.
    EXPECT_FALSE(d.isHoleAxis(Vector3(1, 1, -1.1f), Vector3(0, 0, 1), {0, 4}));
    EXPECT_TRUE(d.isHoleAxis(Vector3(1, 1, -1.1f), Vector3(0, 0, 1), {0, 1}));

    EXPECT_NEAR(MeshHoleDetector::lineDistanceSquared(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(5, 3, 0),
                                                      Vector3(-1, 0, 0)),
                9.0f, 1e-5f);
    EXPECT_NEAR(MeshHoleDetector::lineDistanceSquared(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(4, 7, 2),
                                                      Vector3(0, 1, 0)),
                4.0f, 1e-5f);
}

TEST(MeshHoleFits, LoopAroundAxis) {
    const std::vector<Vector3> square = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 2, 0), Vector3(0, 2, 0)};
    std::vector<uint32_t> none;
    std::set<int> faces;
    Vector3 dir;
    MeshHoleDetector d(square, none, faces, dir);
    const std::vector<int> loop = {0, 1, 2, 3, 0};
    EXPECT_TRUE(d.isLoopAroundAxis(loop, Vector3(1, 1, 0), Vector3(0, 0, 1)));
    EXPECT_FALSE(d.isLoopAroundAxis(loop, Vector3(3, 1, 0), Vector3(0, 0, 1)));
    EXPECT_TRUE(d.isLoopAroundAxis({2}, Vector3(3, 1, 0), Vector3(0, 0, 1)));
}

namespace {

// Closed solids with no hole, finely cut, and plates with a bore: what the
// detector finds, upright and tilted.
struct Shape {
    std::string name;
    std::vector<Ring> profile;
    int sides;
    bool bored;  // the plate's bore: its wall is found, and nothing else
    bool tilted;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    const auto add = [&out](const std::string& name, const std::vector<Ring>& profile, int sides, bool bored) {
        for (bool tilted : {false, true})
            out.push_back({name + "_" + std::to_string(2 * sides) + "faces" + (tilted ? "_tilted" : "_upright"),
                           profile, sides, bored, tilted});
    };
    // Cones of height h and radius r, on their base or on their tip.
    for (const auto& [h, r] : std::vector<std::pair<float, float>>{{10, 5}, {10, 10}, {3, 10}, {30, 2}})
        for (int sides : {500, 5000}) {
            const std::string size = std::to_string(static_cast<int>(h)) + "x" + std::to_string(static_cast<int>(r));
            add("cone" + size, {axisPoint(h, "side"), circle(r, 0, "base"), axisPoint(0, "axis")}, sides, false);
            add("coneOnItsTip" + size, {axisPoint(0, "side"), circle(r, h, "top"), axisPoint(h, "axis")}, sides,
                false);
        }
    // Cylinders capped by fans, in one row or four.
    for (const auto& [h, r] : std::vector<std::pair<float, float>>{{10, 5}, {30, 2}, {2, 10}})
        for (int rows : {1, 4})
            for (int sides : {64, 2000}) {
                std::vector<Ring> p{axisPoint(h, "top")};
                for (int i = 0; i <= rows; ++i)
                    p.push_back(circle(r, h * static_cast<float>(rows - i) / rows, i < rows ? "wall" : "bottom"));
                p.push_back(axisPoint(0, "axis"));
                add("cylinder" + std::to_string(static_cast<int>(h)) + "x" + std::to_string(static_cast<int>(r)) +
                        "_" + std::to_string(rows) + "rows",
                    p, sides, false);
            }
    for (int sides : {32, 500})
        add("boredPlate", {}, sides, true);
    return out;
}

class MeshHoleShapes : public testing::TestWithParam<Shape> {};

TEST_P(MeshHoleShapes, HoleFacesAreTheBoresAndNoneElse) {
    const Shape& shape = GetParam();
    Solid s = shape.bored ? throughBore(shape.sides) : revolve(shape.profile, shape.sides);
    ASSERT_TRUE(bvmesh_test::closedAndOriented(s.indices));
    if (shape.tilted)
        s = rotated(s, tilt());
    const Detection d = detect(s);
    ASSERT_TRUE(d.ok);
    if (shape.bored)
        EXPECT_EQ(d.faces, s.facesOf({"wall"}));
    else
        EXPECT_TRUE(d.faces.empty()) << d.faces.size() << " hole faces";
}

INSTANTIATE_TEST_SUITE_P(MeshHole, MeshHoleShapes, testing::ValuesIn(shapes()),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.name; });

}  // namespace
