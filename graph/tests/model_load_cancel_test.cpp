// A load is cancelled through its progress callback (the load task's throws
// when the user has cancelled). After the reader's last report the load still
// makes the model: each step after it reports, so a cancel that arrives there
// is answered at the next step and no model comes out.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvmesh/MeshLoader.h"
#include "graph/ModelManagerImpl.h"
#include "graph/Scene.h"
#include "graph/_3mfParser.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;

namespace {

struct Cancelled : std::exception {
    const char* what() const noexcept override { return "load cancelled"; }
};

// Cancels once the reader has said it is done (its 100, told as 80 of the
// load), at the `after`-th report past it.
struct CancelAfterReading {
    int after = 0;
    int pastReading = 0;
    bool readingDone = false;
    std::vector<int> seen;

    static void progress(int percent, void* self)
    {
        auto* c = static_cast<CancelAfterReading*>(self);
        c->seen.push_back(percent);
        if (c->readingDone && ++c->pastReading == c->after)
            throw Cancelled();
        if (percent == 80)
            c->readingDone = true;
    }
};

struct CancelCase {
    const char* name;
    const char* file;
    int after;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.file << " step " << c.after; }

class ModelLoadCancel : public testing::TestWithParam<CancelCase> {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        Scene::instance()->clearFileNameChecker();
    }
    void TearDown() override { graphtest::resetScene(); }
};

TEST_P(ModelLoadCancel, AfterTheLastReadReportAddsNoModel)
{
    const CancelCase& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.filePath(c.file).toStdString();
    const bool binary = std::string(c.file) != "ascii.stl";
    testing::internal::CaptureStdout();
    ASSERT_EQ(bvmesh::MeshLoader::saveMesh(path, {{graphtest::cube(2.0f), Matrix4::identity}}, binary, nullptr,
                                           nullptr),
              0);
    ModelManagerImpl manager;
    ModelList models;
    bool error = false;
    CancelAfterReading cancel;
    cancel.after = c.after;
    const int code = manager.loadModel(models, error, QString::fromStdString(path), &CancelAfterReading::progress,
                                       &cancel);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(models.empty());
    ASSERT_TRUE(cancel.readingDone);
    for (size_t i = 1; i < cancel.seen.size(); ++i)
        EXPECT_GE(cancel.seen[i], cancel.seen[i - 1]);

    // The cancelled model took no name: the next load of the file is the
    // first of its name, and its bar runs to 100.
    CancelAfterReading none;
    testing::internal::CaptureStdout();
    ASSERT_EQ(manager.loadModel(models, error, QString::fromStdString(path), &CancelAfterReading::progress, &none),
              0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->sequence(), 0);
    EXPECT_EQ(none.seen.back(), 100);
    EXPECT_GE(none.pastReading, 4) << "every step after reading reports";
}

std::vector<CancelCase> cancelCases()
{
    std::vector<CancelCase> out;
    for (const char* file : {"binary.stl", "ascii.stl", "mesh.obj"}) {
        for (int after = 1; after <= 4; ++after)
            out.push_back({file, file, after});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Steps, ModelLoadCancel, testing::ValuesIn(cancelCases()),
                         [](const testing::TestParamInfo<CancelCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
                             return name + "_step" + std::to_string(info.param.after);
                         });

// A package's reader ends with its 100; the objects are still measured
// after it, and a cancel there keeps them out too.
TEST(ModelLoadCancelPackage, AfterTheReadersLastReportAddsNoModel)
{
    graphtest::resetScene();
    QTemporaryDir dir;
    const std::string path = dir.filePath("cube.3mf").toStdString();
    _3mfParser parser;
    ASSERT_EQ(parser.saveModels({{graphtest::cube(2.0f), Matrix4::identity}}, path), 0);
    struct Hundreds {
        int seen = 0;
        static void progress(int percent, void* self)
        {
            auto* h = static_cast<Hundreds*>(self);
            if (percent == 100 && ++h->seen == 2)
                throw Cancelled();
        }
    } hundreds;
    ModelManagerImpl manager;
    ModelList models;
    bool error = false;
    testing::internal::CaptureStdout();
    const int code = manager.loadModel(models, error, QString::fromStdString(path), &Hundreds::progress, &hundreds);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(hundreds.seen, 2);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(models.empty());
}

}  // namespace
