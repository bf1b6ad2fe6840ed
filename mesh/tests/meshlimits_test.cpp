// One triangle limit for every mesh file: a file that holds more triangles
// than one model may have is refused naming the limit, before the reader
// allocates for it, so refusing it costs no more memory than the reader's
// buffers. Large files are sparse: their bytes cost no disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bvmesh/MeshLimits.h"
#include "bvmesh/MeshLoader.h"
#include "support/MeshFixtures.h"

using bvmesh::kMaxModelTriangles;
using bvmesh::MeshLoader;
using namespace bvmesh_test;

namespace {

// A binary STL head stating `count` triangles, then zeros up to `size`
// bytes without writing them.
void sparseBinaryStl(const std::string& path, uint32_t count, uint64_t size) {
    std::vector<unsigned char> head(80, 0);
    putU32(head, count);
    writeBytes(path, head);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

void textOfLines(const std::string& path, const std::string& first, const std::string& line, uint64_t times,
                 const std::string& last) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(first.c_str(), f);
    for (uint64_t i = 0; i < times; ++i)
        std::fwrite(line.data(), 1, line.size(), f);
    std::fputs(last.c_str(), f);
    ASSERT_EQ(std::fclose(f), 0);
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct LimitCase {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* ext;
    std::string failure;
};

std::string tooMany() { return "the file holds more than " + std::to_string(kMaxModelTriangles) + " triangles"; }

std::vector<LimitCase> limitCases() {
    const uint64_t over = kMaxModelTriangles + 1;
    return {
        {"BinaryStlStatingOneTooMany",
         [over](const std::string& p) { sparseBinaryStl(p, static_cast<uint32_t>(over), 84 + 50 * over); }, "stl",
         tooMany()},
        {"BinaryStlOf12MillionTriangles",
         [](const std::string& p) { sparseBinaryStl(p, 12000000, 84 + 50ull * 12000000); }, "stl", tooMany()},
        // 2 GB whose count does not match its size: the records the file
        // holds are what count, and they are too many.
        {"TwoGigabyteStlStating43Million",
         [](const std::string& p) { sparseBinaryStl(p, 43000000, 2000000000ull); }, "stl", tooMany()},
        // The same size stating fewer than it holds: 1,000 zero records,
        // read and found degenerate, not the whole file.
        {"TwoGigabyteStlStatingAThousand",
         [](const std::string& p) { sparseBinaryStl(p, 1000, 2000000000ull); }, "stl", ""},
        {"AsciiStlOfOneFacetTooMany",
         [over](const std::string& p) { textOfLines(p, "solid s\n", "facet\n", over, "endsolid s\n"); }, "stl",
         tooMany()},
        {"ObjFaceOfTenMillionAndThreeCorners",
         [over](const std::string& p) { textOfLines(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", " 1", over - 1, "\n"); },
         "obj", tooMany()},
        {"ObjFacesOverTheLimitTogether",
         [](const std::string& p) {
             textOfLines(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n", "f 1 2 3 4\n", kMaxModelTriangles / 2 + 1, "");
         },
         "obj", tooMany()},
    };
}

class MeshLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(MeshLimit, RefusedBeforeAllocating) {
    const LimitCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string("big.") + c.ext);
    c.make(path);
    const long before = peakKb();
    bvmesh::MeshLoadReport report;
    testing::internal::CaptureStdout();
    const auto mesh = MeshLoader::loadMesh(path, nullptr, nullptr, &report);
    testing::internal::GetCapturedStdout();
    if (c.failure.empty()) {
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->faceCount(), 1000u);
        EXPECT_STREQ(MeshLoader::unusableReason(*mesh), "no valid triangle");
    } else {
        EXPECT_FALSE(mesh);
        EXPECT_EQ(report.failure, c.failure);
    }
    // The reader holds a line or a block of records, never the file's
    // triangles: a model at the limit would take more than a gigabyte.
    EXPECT_LT(peakKb() - before, 128 * 1024) << "kB";
}

INSTANTIATE_TEST_SUITE_P(Files, MeshLimit, testing::ValuesIn(limitCases()),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// Below the limit a long face loads as its fan.
TEST(MeshLimitEdge, ObjFaceOfManyCornersCountsItsFan) {
    static_assert(kMaxModelTriangles == 10000000, "the limit the program's texts name");
    TempDir dir;
    const std::string path = dir.file("edge.obj");
    // A face of n corners is n - 2 triangles: one face of 1,000 corners and
    // one triangle make 999, within any limit, and the counting agrees.
    textOfLines(path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", " 1", 997, "\nf 1 2 3\n");
    testing::internal::CaptureStdout();
    const auto mesh = MeshLoader::loadMesh(path, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->faceCount(), 999u);
}

}  // namespace
