// The sides repair gives nested closed shells: each looks out of the solid
// by its nesting depth, whichever sides the file gave them, as the mesh core
// decides for every part of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RepairFixtures.h"
#include "support/RepairRounds.h"

using bvmesh::Vector3;
using repairtest::MeshPtr;

namespace {

struct Nest {
    const char* name;
    unsigned given; // bit i: level i written inside out
};

void PrintTo(const Nest& n, std::ostream* os)
{
    *os << n.name;
}

// Cubes of 10, 6 and 2 mm around one centre, outermost first.
constexpr float kSize[3] = {10.0f, 6.0f, 2.0f};

// The level a face belongs to, by where its centre lies: on the outer
// wall's box, the cavity's or the captive part's.
int levelOf(const bvmesh::Mesh& mesh, std::size_t t)
{
    const auto& v = mesh.vertices();
    const auto& f = mesh.indices();
    const Vector3 c = (v[f[3 * t]] + v[f[3 * t + 1]] + v[f[3 * t + 2]]) / 3.0f;
    float reach = 0;
    for (float x : {c.x, c.y, c.z})
        reach = std::max(reach, std::fabs(x - 5.0f));
    for (int level = 0; level < 3; ++level)
        if (std::fabs(reach - kSize[level] / 2) < 1e-3f)
            return level;
    return -1;
}

class RepairNestedSides : public testing::TestWithParam<Nest> {};

TEST_P(RepairNestedSides, EachShellLooksOutAtAnEvenDepthAndInAtAnOddOne)
{
    const Nest& n = GetParam();
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int level = 0; level < 3; ++level) {
        const float s = kSize[level], o = 5.0f - s / 2;
        MeshPtr cube = repairtest::makeCube(s, Vector3(o, o, o));
        if (n.given >> level & 1) {
            std::vector<int> all;
            for (int i = 0; i < 12; ++i)
                all.push_back(i);
            cube = repairtest::flipFaces(*cube, all);
        }
        const uint32_t base = static_cast<uint32_t>(v.size());
        v.insert(v.end(), cube->vertices().begin(), cube->vertices().end());
        for (uint32_t i : cube->indices())
            idx.push_back(base + i);
    }
    const repairtest::Repaired r = repairtest::repairLikeTheScene(repairtest::makeMesh(v, idx));
    ASSERT_TRUE(r.mesh);
    // Plain signed volumes per level.
    double volume[3] = {0, 0, 0};
    const auto& p = r.mesh->vertices();
    const auto& f = r.mesh->indices();
    for (std::size_t t = 0; t < r.mesh->faceCount(); ++t) {
        const int level = levelOf(*r.mesh, t);
        ASSERT_GE(level, 0) << "face " << t;
        const Vector3 &a = p[f[3 * t]], &b = p[f[3 * t + 1]], &c = p[f[3 * t + 2]];
        volume[level] += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                          double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                          double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6;
    }
    for (int level = 0; level < 3; ++level) {
        const double size = double(kSize[level]) * kSize[level] * kSize[level];
        EXPECT_NEAR(volume[level], level % 2 == 0 ? size : -size, 1e-3 * size) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(RepairOutcome, RepairNestedSides,
                         testing::Values(Nest{"sound", 0b010}, Nest{"outerWallAloneInsideOut", 0b011},
                                         Nest{"everyShellInsideOut", 0b101},
                                         Nest{"captivePartInsideOut", 0b110}, Nest{"cavityAloneOutward", 0b111}),
                         [](const testing::TestParamInfo<Nest>& info) { return std::string(info.param.name); });

} // namespace
