// The desktop STL reader against a plain reader of the ASCII grammar, over
// spellings exporters and hand edits produce: every file the reference reads
// gives its facets in order, every file it refuses is refused naming the same
// line, and a file cut inside a facet keeps the whole facets before the cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshLoader.h"
#include "support/AsciiStlCases.h"
#include "support/MeshFixtures.h"

using bvmesh::MeshLoader;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

class StlGrammar : public testing::TestWithParam<stlcases::Case> {};

TEST_P(StlGrammar, ReadsAsTheReferenceDoes) {
    const stlcases::Case& c = GetParam();
    const stlcases::Outcome expected = stlcases::referenceRead(c.text);
    TempDir dir;
    writeText(dir.file("g.stl"), c.text);
    bvmesh::MeshLoadReport report;
    testing::internal::CaptureStdout();
    const auto mesh = MeshLoader::loadMesh(dir.file("g.stl"), nullptr, nullptr, &report);
    testing::internal::GetCapturedStdout();
    if (expected.kind == stlcases::Outcome::Refused) {
        EXPECT_FALSE(mesh);
        const std::string line = "line " + std::to_string(expected.line) + ": ";
        EXPECT_EQ(report.failure.compare(0, line.size(), line), 0) << report.failure;
        return;
    }
    ASSERT_TRUE(mesh) << report.failure;
    EXPECT_EQ(report.isCutShort(), expected.kind == stlcases::Outcome::CutShort);
    ASSERT_EQ(mesh->faceCount(), expected.facets.size());
    for (size_t f = 0; f < expected.facets.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            const stlcases::Corner& want = expected.facets[f][k];
            const Vector3 got = mesh->vertices()[mesh->indices()[3 * f + k]];
            EXPECT_EQ(got, Vector3(static_cast<float>(want[0]), static_cast<float>(want[1]),
                                   static_cast<float>(want[2])))
                << "facet " << f << " corner " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, StlGrammar, testing::ValuesIn(stlcases::cases()),
                         [](const testing::TestParamInfo<stlcases::Case>& info) { return info.param.name; });

// The reference itself, on the rows whose answer is known without it: a
// table that silently agreed with a broken reader would prove nothing.
TEST(StlGrammarReference, KnownAnswers) {
    struct Known {
        const char* name;
        stlcases::Outcome::Kind kind;
        size_t facets;
        size_t line;
    };
    const Known known[] = {
        {"plain", stlcases::Outcome::Loaded, 4, 0},
        {"two_solids", stlcases::Outcome::Loaded, 8, 0},
        {"coordinate_of_1100_digits", stlcases::Outcome::Loaded, 4, 0},
        {"facet_with_four_vertices", stlcases::Outcome::Refused, 0, 7},
        {"vertex_with_two_numbers", stlcases::Outcome::Refused, 0, 5},
        {"comma_decimal", stlcases::Outcome::Refused, 0, 6},
        {"cut_after_a_vertex_line", stlcases::Outcome::CutShort, 3, 0},
    };
    const std::vector<stlcases::Case> all = stlcases::cases();
    for (const Known& k : known) {
        SCOPED_TRACE(k.name);
        const auto it = std::find_if(all.begin(), all.end(), [&](const stlcases::Case& c) { return c.name == std::string(k.name); });
        ASSERT_NE(it, all.end());
        const stlcases::Outcome got = stlcases::referenceRead(it->text);
        EXPECT_EQ(got.kind, k.kind);
        EXPECT_EQ(got.facets.size(), k.facets);
        EXPECT_EQ(got.line, k.line);
    }
    const stlcases::Outcome digits = stlcases::referenceRead(all[5].text);
    ASSERT_EQ(digits.facets.size(), 4u);
    EXPECT_EQ(digits.facets[0][2][0], 0.5);
}

}  // namespace

namespace {

// Text files are counted before they are read: the count has its part of
// the bar, so a long file shows it is being read, and a cancel (the load
// task throws from its progress callback) is heard while it is counted.
struct TextProgressCase {
    const char* name;
    const char* ext;
    std::string text;
};

std::vector<TextProgressCase> textProgressCases() {
    std::string stl = "solid s\n";
    std::string obj;
    for (int i = 0; i < 3000; ++i) {
        stl += stlcases::facetText();
        obj += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
               " 0 1\nf -3 -2 -1\n";
    }
    stl += "endsolid s\n";
    return {{"ascii_stl", "stl", stl}, {"obj", "obj", obj}};
}

class TextProgress : public testing::TestWithParam<TextProgressCase> {};

TEST_P(TextProgress, CountingHasItsPartOfTheBar) {
    const TextProgressCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string("p.") + c.ext);
    writeText(path, c.text);
    ProgressLog log;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(MeshLoader::loadMesh(path, &ProgressLog::callback, &log));
    testing::internal::GetCapturedStdout();
    ASSERT_GE(log.values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    EXPECT_GE(std::count_if(log.values.begin(), log.values.end(), [](int p) { return p > 0 && p < 25; }), 20)
        << "the count reports as it goes";
    EXPECT_EQ(log.values.back(), 100);
    EXPECT_LT(log.values[log.values.size() - 2], 100);

    // A cancel at the first report leaves the load there.
    struct Cancel {
        int calls = 0;
        static void progress(int, void* self) {
            ++static_cast<Cancel*>(self)->calls;
            throw std::runtime_error("cancelled");
        }
    } cancel;
    testing::internal::CaptureStdout();
    EXPECT_THROW(MeshLoader::loadMesh(path, &Cancel::progress, &cancel), std::runtime_error);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cancel.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, TextProgress, testing::ValuesIn(textProgressCases()),
                         [](const testing::TestParamInfo<TextProgressCase>& info) { return info.param.name; });

}  // namespace
