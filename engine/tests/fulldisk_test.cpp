// The print packages onto a full disk: the writer refuses with an error (the
// engine goes on to report it), the old package stays whole and nothing is
// left beside it.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "ExportDqs.h"
#include "ExportDqz.h"
#include "ExportSvg.h"
#include "bvcommon/VirtualFile.h"
#include "support/ExportFixtures.h"
#include "support/MeshFixtures.h"

using namespace bvslicer;
using namespace exportfix;

namespace {

// One row of the package table, through which a single test body drives three writers. A test
// takes a row, exportTo lets its set function name the target path in the options and its make
// function build the writer, and the test then compares what is left on the disk. The rows hold
// plain function pointers, so their lambdas cannot capture anything.
struct Package {
    const char* name;
    const char* fileName;
    void (*set)(opt_data_t& opt, const std::string& path);
    std::unique_ptr<ExportBase> (*make)(const opt_data_t& opt);
};

// GoogleTest prints a parameter through this operator, so a failure names the package.
std::ostream& operator<<(std::ostream& os, const Package& p) { return os << p.name; }

const Package kPackages[] = {
    {"Dqz", "job.dqz", [](opt_data_t& o, const std::string& p) { o.dqz = diskFile(p); },
     [](const opt_data_t& o) { return std::unique_ptr<ExportBase>(new ExportDqz(o)); }},
    {"Dqs", "job.dqs", [](opt_data_t& o, const std::string& p) { o.dqs = diskFile(p); },
     [](const opt_data_t& o) { return std::unique_ptr<ExportBase>(new ExportDqs(o)); }},
    {"Svg", "job.svg", [](opt_data_t& o, const std::string& p) { o.svg = diskFile(p); },
     [](const opt_data_t& o) { return std::unique_ptr<ExportBase>(new ExportSvg(o)); }},
};

// A job whose package is some hundred kilobytes: many layers of the
// standard shapes at 10 px/mm.
slice_data_t bigJob()
{
    // The copy in model is needed because inserting a vector's own range into itself is undefined.
    // The loop adds 300 x 3 = 900 layers and needs at least three to begin with.
    slice_data_t job = standardJob();
    useTenPixelsPerMm(job.config);
    const auto model = job.layers;
    for (int copy = 0; copy < 300; ++copy)
        job.layers.insert(job.layers.end(), model.begin(), model.begin() + 3);
    useProfile(job, false, 256);
    return job;
}

// True when the export completed; false when it refused with an error.
bool exportTo(const Package& p, const Workspace& ws, const std::string& path, const slice_data_t& job)
{
    // Declared outside the try block, so the options outlive the writer built from them.
    opt_data_t opt = ws.options();
    p.set(opt, path);
    try {
        // Owned inside the try block: the writer is destroyed before this function returns, even
        // after an exception, so callers see the disk as its destructor left it.
        std::unique_ptr<ExportBase> writer = p.make(opt);
        writer->init_vals(job.config);
        writer->do_export(job);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

class FullDisk : public ::testing::TestWithParam<Package> {};

TEST_P(FullDisk, ExportRefusesAndKeepsTheOldPackage)
{
    const Package& p = GetParam();
    Workspace ws;
    const slice_data_t job = bigJob();
    ASSERT_TRUE(exportTo(p, ws, ws.path(p.fileName), job));
    const uint64_t size = bvmesh_test::readBytes(ws.path(p.fileName)).size();
    // Keeps half the size at 20000 bytes or more, so the 15-byte old package fits on the small
    // disk while the new one cannot.
    ASSERT_GT(size, 40000u);

    bvmesh_test::TempDir disk;
    const std::string target = disk.file(p.fileName);
    // The result tells the failures apart: 1 means the export completed, 2 the old bytes changed,
    // 3 the folder holds something other than the one file. A negative answer means the small disk
    // could not be set up, and the test is skipped.
    const int answer = bvmesh_test::onSmallDisk(disk.path(), size / 2, [&] {
        bvmesh_test::writeText(target, "the old package");
        if (exportTo(p, ws, target, job))
            return 1;
        const std::vector<unsigned char> bytes = bvmesh_test::readBytes(target);
        if (std::string(bytes.begin(), bytes.end()) != "the old package")
            return 2;
        return bvmesh_test::listFolder(disk.path()) == std::vector<std::string>{p.fileName} ? 0 : 3;
    });
    if (answer < 0)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(answer, 0);
}

// The row's name becomes the test name's suffix, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Packages, FullDisk, ::testing::ValuesIn(kPackages),
                         [](const ::testing::TestParamInfo<Package>& info) { return std::string(info.param.name); });

} // namespace
