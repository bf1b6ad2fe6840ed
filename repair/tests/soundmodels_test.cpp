// Models the repair must keep: sound closed models of every resolution (a
// cone and a cylinder whose flat sides are fans from one centre, a slotted
// machined part of long thin triangles), which come out as they went in and
// not in error; the shared scans written with small errors in their
// coordinates, which are welded and closed where the scan is, and never
// handed back as a fragment; a scan with two edges of three faces, which is
// never made worse; and a needle with a sliver, closed at every scale. Each
// result is judged by counting edge uses and measuring volume here, not by
// the repair's own check.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "bvrepair/RepairModel.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

#ifdef BVREPAIR_HAVE_CGAL
#include "SelfIntersection.h"
#endif

using repairtest::EdgeCensus;
using repairtest::ManagedRepair;
using repairtest::MeshPtr;
using repairtest::edgeCensus;
using repairtest::isClosedOriented;
using repairtest::repairLikeTheManager;
using repairtest::signedVolume;

namespace {

struct Shape {
    std::string name;
    MeshPtr (*make)(int);
    int size;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

MeshPtr cone(int n) { return repairtest::makeFanCone(n); }
MeshPtr cylinder(int n) { return repairtest::makeFanCylinder(n); }
MeshPtr slotted(int n) { return repairtest::makeSlottedPart(n); }

class SoundModel : public ::testing::TestWithParam<Shape> {};

TEST_P(SoundModel, ComesOutUnchangedAndNotInError)
{
    const MeshPtr source = GetParam().make(GetParam().size);
    ASSERT_TRUE(isClosedOriented(*source));
    const ManagedRepair r = repairLikeTheManager(source);
    EXPECT_FALSE(r.kept) << "reason " << r.reason;
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.mesh->faceCount(), source->faceCount());
    EXPECT_TRUE(isClosedOriented(*r.mesh));
    const double before = signedVolume(*source);
    EXPECT_NEAR(signedVolume(*r.mesh), before, 1e-6 * std::abs(before));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SoundModel,
                         ::testing::Values(Shape{"cone2k", cone, 1000}, Shape{"cone8k", cone, 4000},
                                           Shape{"cone50k", cone, 25000}, Shape{"cone100k", cone, 50000},
                                           Shape{"cylinder2k", cylinder, 500}, Shape{"cylinder8k", cylinder, 2000},
                                           Shape{"cylinder32k", cylinder, 8000},
                                           Shape{"cylinder200k", cylinder, 50000}, Shape{"slotted2k", slotted, 33},
                                           Shape{"slotted20k", slotted, 333}, Shape{"slotted100k", slotted, 1666}),
                         [](const auto& info) { return info.param.name; });

// A scan written with small errors: `share` of the face corners moved by
// `distance` of the diagonal.
struct Jitter {
    std::string scan;
    double share;
    double distance;
    std::string name;
};

void PrintTo(const Jitter& j, std::ostream* os) { *os << j.name; }

class JitteredScan : public ::testing::TestWithParam<Jitter> {};

TEST_P(JitteredScan, IsWeldedNeverFragmented)
{
    const MeshPtr scan = repairtest::loadScan(GetParam().scan);
    if (!scan) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    const EdgeCensus original = edgeCensus(*scan);
    const MeshPtr source = repairtest::jitteredSoup(*scan, GetParam().share, GetParam().distance, 7u);
    const ManagedRepair r = repairLikeTheManager(source);
    ASSERT_FALSE(r.kept) << "reason " << r.reason;
    // Welded: about the scan's faces, closed where the scan is.
    EXPECT_GE(r.mesh->faceCount(), scan->faceCount() * 95 / 100);
    EXPECT_LE(r.mesh->faceCount(), scan->faceCount() * 105 / 100 + 20);
    const EdgeCensus after = edgeCensus(*r.mesh);
    if (original.boundary == 0 && original.nonManifold == 0) {
        EXPECT_EQ(after.boundary, 0);
        EXPECT_EQ(after.nonManifold, 0);
        EXPECT_FALSE(r.error);
    }
    EXPECT_LE(after.boundary, original.boundary);
    EXPECT_LE(after.nonManifold, original.nonManifold);
}

std::vector<Jitter> jitters()
{
    std::vector<Jitter> out;
    for (const char* scan : {"spot.obj", "stanford-bunny.obj", "beast.obj", "ogre.obj", "beetle-alt.obj",
                             "adis16480.stl"}) {
        std::string stem(scan);
        stem = stem.substr(0, stem.find('.'));
        for (char& c : stem) {
            if (c == '-') {
                c = '_';
            }
        }
        out.push_back({scan, 0.5, 1e-7, stem + "_half"});
        out.push_back({scan, 0.05, 1e-7, stem + "_fivePercent"});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(SharedScans, JitteredScan, ::testing::ValuesIn(jitters()),
                         [](const auto& info) { return info.param.name; });

class PublishedScan : public ::testing::TestWithParam<std::string> {};

TEST_P(PublishedScan, IsNeverMadeWorse)
{
    const MeshPtr scan = repairtest::loadScan(GetParam());
    if (!scan) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    const EdgeCensus before = edgeCensus(*scan);
    const ManagedRepair r = repairLikeTheManager(scan);
    const EdgeCensus after = edgeCensus(*r.mesh);
    EXPECT_LE(after.boundary, before.boundary);
    EXPECT_LE(after.nonManifold, before.nonManifold);
    EXPECT_GE(r.mesh->faceCount(), scan->faceCount() * 95 / 100);
}

INSTANTIATE_TEST_SUITE_P(SharedScans, PublishedScan,
                         ::testing::Values("beast.obj", "spot.obj", "stanford-bunny.obj", "ogre.obj",
                                           "beetle-alt.obj", "adis16480.stl"),
                         [](const auto& info) {
                             std::string s = info.param.substr(0, info.param.find('.'));
                             for (char& c : s) {
                                 c = c == '-' ? '_' : c;
                             }
                             return s;
                         });

// A needle with a sliver: on a rim edge or along the needle, its vertex
// off the edge's middle or near one end, outward or inward.
struct Needle {
    float scale;
    float offset;
    float thinness;  // negative: the sliver lies along the needle
    float at;
    std::string name;
};

void PrintTo(const Needle& n, std::ostream* os) { *os << n.name; }

class NeedleWithSliver : public ::testing::TestWithParam<Needle> {};

TEST_P(NeedleWithSliver, ClosesAtEveryScale)
{
    const Needle& n = GetParam();
    const MeshPtr source = repairtest::makeNeedleWithSliver(n.scale, 12, n.offset, n.thinness, n.at);
    ASSERT_TRUE(isClosedOriented(*source));
    const ManagedRepair r = repairLikeTheManager(source);
    // Closed, as it came, whatever else the repair does; a repair of faces
    // that cut each other may move the needle's surface a little there.
    EXPECT_TRUE(isClosedOriented(*r.mesh));
    EXPECT_GT(signedVolume(*r.mesh), 0.0);
    EXPECT_NEAR(signedVolume(*r.mesh), signedVolume(*source), 0.05 * signedVolume(*source));
#ifdef BVREPAIR_HAVE_CGAL
    // A needle whose faces do not cut each other is sound: kept as it is,
    // not in error. (One whose sliver cuts a face beside it, in single
    // precision, is rightly left as it was.)
    if (!bvmesh_test::selfIntersects(source->vertices(), source->indices())) {
        EXPECT_FALSE(r.kept) << "reason " << r.reason;
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.mesh->faceCount(), source->faceCount());
        EXPECT_NEAR(signedVolume(*r.mesh), signedVolume(*source), 1e-6 * signedVolume(*source));
    }
#endif
}

std::vector<Needle> needles()
{
    std::vector<Needle> out;
    const struct {
        float offset, thinness, at;
        const char* name;
    } kinds[] = {{1e-5f, 0.05f, 0.5f, "rimOutward"},
                 {-1e-5f, 0.05f, 0.5f, "rimInward"},
                 {1e-4f, -0.0005f, 0.5f, "alongOutward"},
                 {-1e-4f, -0.0005f, 0.01f, "alongInwardNearTheTip"},
                 {-1e-6f, -0.0005f, 1e-6f, "alongAtTheTip"}};
    for (const auto& kind : kinds) {
        for (float scale : {1e-4f, 1e-2f, 1.0f, 1e4f}) {
            const int e = static_cast<int>(std::lround(std::log10(scale)));
            out.push_back({scale, kind.offset, kind.thinness, kind.at,
                           std::string(kind.name) + (e < 0 ? "_scaleMinus" + std::to_string(-e) : "_scale" + std::to_string(e))});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Scales, NeedleWithSliver, ::testing::ValuesIn(needles()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
