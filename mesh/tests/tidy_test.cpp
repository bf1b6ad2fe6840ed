// The boolean module's tidy step on results whose rounding to floats folded
// a sliver over its neighbour where no edge is short enough to collapse:
// the fold is mended by flipping edges, and the surface that comes out is
// closed, crosses itself nowhere and encloses what it enclosed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "OperandSurface.h"
#include "SelfIntersection.h"
#include "support/MeshFixtures.h"

namespace {

using zurovavazid::FloatMesh;
using zurovavazid::TidyOutcome;

// The edge-length bound the module tidies with.
constexpr double kTolerance = 1e-3;

struct FoldCase {
    std::string name;
    // Where the sliver's third corner landed once rounded, on the top of the
    // box: across the long edge from (-1, 0) to (1, 0) that it should lie
    // above, into the face below that edge.
    float x;
    float y;
    bool insideOut;
};

void PrintTo(const FoldCase& fold, std::ostream* out) { *out << fold.name; }

// A box 4 by 4 by 2 whose top (z = 1) is cut into twelve faces round the
// sliver (a, b, c): a = (-1, 0), b = (1, 0), c as the case has it, d = (0, -1)
// below the edge a-b and e = (0, 1) above it. Every edge of the faces round
// c is longer than the tolerance.
FloatMesh foldedBox(const FoldCase& fold)
{
    FloatMesh mesh;
    mesh.points = {
        {-2, -2, 1}, {2, -2, 1}, {2, 2, 1}, {-2, 2, 1},      // A B C D: 0-3
        {-1, 0, 1},  {1, 0, 1},  {fold.x, fold.y, 1},        // a b c: 4-6
        {0, -1, 1},  {0, 1, 1},                              // d e: 7-8
        {-2, -2, -1}, {2, -2, -1}, {2, 2, -1}, {-2, 2, -1},  // bottom: 9-12
    };
    const uint32_t A = 0, B = 1, C = 2, D = 3, a = 4, b = 5, c = 6, d = 7, e = 8;
    mesh.triangles = {
        {a, b, c}, {b, a, d}, {c, b, e}, {a, c, e},                                  // round the sliver
        {A, B, d}, {B, b, d}, {B, C, b}, {C, e, b}, {C, D, e}, {D, a, e}, {D, A, a}, {A, d, a},  // the rest of the top
        {9, 11, 10}, {9, 12, 11},                                                    // bottom
        {A, 9, 10}, {A, 10, B}, {B, 10, 11}, {B, 11, C}, {C, 11, 12}, {C, 12, D}, {D, 12, 9}, {D, 9, A},  // sides
    };
    if (fold.insideOut) {
        for (auto& t : mesh.triangles) {
            std::swap(t[1], t[2]);
        }
    }
    return mesh;
}

std::vector<bvmesh::Vector3> verticesOf(const FloatMesh& mesh)
{
    std::vector<bvmesh::Vector3> out;
    for (const auto& p : mesh.points) {
        out.emplace_back(p[0], p[1], p[2]);
    }
    return out;
}

std::vector<uint32_t> indicesOf(const FloatMesh& mesh)
{
    std::vector<uint32_t> out;
    for (const auto& t : mesh.triangles) {
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

class TidyFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(TidyFold, FlipsTheFoldAway)
{
    FloatMesh mesh = foldedBox(GetParam());
    ASSERT_TRUE(bvmesh_test::selfIntersects(verticesOf(mesh), indicesOf(mesh))) << "the fixture must be folded";
    // Only the sliver's corner was rounded.
    std::vector<bool> moved(mesh.points.size(), false);
    moved[6] = true;
    EXPECT_EQ(zurovavazid::tidyRounded(mesh, kTolerance, moved, false), TidyOutcome::Tidied);
    EXPECT_TRUE(bvmesh_test::closedAndOriented(indicesOf(mesh)));
    EXPECT_FALSE(bvmesh_test::selfIntersects(verticesOf(mesh), indicesOf(mesh)));
    // All the folding lay in the top plane: the box keeps its volume, and
    // an inside-out box its negative volume.
    const double volume = bvmesh_test::signedVolume(verticesOf(mesh), indicesOf(mesh));
    EXPECT_NEAR(volume, GetParam().insideOut ? -32.0 : 32.0, 1e-9);
}

// The cap's corner lies 1e-5 below the middle of its long edge; the needle's
// a float step below its edge, 1.5e-3 from its end (a short edge still too
// long to collapse).
INSTANTIATE_TEST_SUITE_P(Slivers, TidyFold,
                         ::testing::Values(FoldCase{"Cap", 0.0f, -1e-5f, false},
                                           FoldCase{"Needle", -0.9985f, -1.1920929e-7f, false},
                                           FoldCase{"CapInsideOut", 0.0f, -1e-5f, true},
                                           FoldCase{"NeedleInsideOut", -0.9985f, -1.1920929e-7f, true}),
                         [](const ::testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

}  // namespace
