// Where imported models land, through the program's own window with a
// material chosen in the menu bar and each model picked in the Import
// dialog: with "Auto layout imported models" on, a lone model is levelled
// and centred on the platform origin even when its file put it at a free
// place, and a model imported beside another stands the 3 mm loading space
// away from it; with the setting off every model keeps the place its file
// gave it. Placements are read from the project saved through the window,
// with the project reader.

#include "LanguageWalk.h"

#include <graph/Model.h>
#include <graph/ModelManagerImpl.h>
#include <graph/Project.h>
#include <graph/ProjectManagerImpl.h>

#include <bvmesh/Mesh.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

using namespace languagewalk;
using namespace startedprogram;

namespace {

struct Box {
    float x0, y0, z0, x1, y1, z1;
};

// The boxes of the models of a saved project, as the project reader gives them.
std::vector<bvmesh::AABB> savedBoxes(MainWindow& w, const QString& path)
{
    LoadDlgMgr::setSaveName([path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    w.action(MainWindow::SaveAs)->trigger();
    settle();
    LoadDlgMgr::setSaveName(nullptr);
    std::vector<bvmesh::AABB> boxes;
    graph::ProjectPtr project;
    graph::ProjectManagerImpl reader;
    if (reader.openProject(project, path, nullptr, nullptr) != 0 || !project) {
        ADD_FAILURE() << "the saved project cannot be read: " << path.toStdString();
        return boxes;
    }
    for (const auto& m : project->models)
        boxes.push_back(m->aabb());
    return boxes;
}

// The gap between two footprints: the largest separation along x or y.
float gap(const bvmesh::AABB& a, const bvmesh::AABB& b)
{
    return std::max({a.min.x - b.max.x, b.min.x - a.max.x, a.min.y - b.max.y, b.min.y - a.max.y});
}

::testing::AssertionResult at(const bvmesh::AABB& b, const Box& want)
{
    const float got[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    const float expected[6] = {want.x0, want.y0, want.z0, want.x1, want.y1, want.z1};
    for (int i = 0; i < 6; ++i)
        if (std::fabs(got[i] - expected[i]) > 1e-3f)
            return ::testing::AssertionFailure() << "box (" << got[0] << ", " << got[1] << ", " << got[2] << ")-("
                                                 << got[3] << ", " << got[4] << ", " << got[5] << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult centredOnThePlatform(const bvmesh::AABB& b)
{
    const bvmesh::Vector3 c = b.getCenter();
    if (std::fabs(c.x) > 1e-3f || std::fabs(c.y) > 1e-3f || std::fabs(b.min.z) > 1e-3f)
        return ::testing::AssertionFailure() << "centre (" << c.x << ", " << c.y << "), bottom " << b.min.z;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ImportPlacement, AutoLayoutPlacesImportedModelsAndOffKeepsTheirFilePlaces)
{
    QTemporaryDir files;
    const Box first{-60, -5, 0, -50, 5, 10};  // placed on the plate first in the "beside" cases
    const Box second{40, 20, 0, 52, 28, 6};   // the imported model, free on the plate
    const QString firstFile = writeFile(files, "first.stl", boxStl(first.x0, first.y0, first.z0, first.x1,
                                                                      first.y1, first.z1));
    const QString secondFile = writeFile(files, "second.stl", boxStl(second.x0, second.y0, second.z0, second.x1,
                                                                        second.y1, second.z1));
    // The same box as a 3MF package, written by lib3mf: the program reads it
    // through the reader program it finds beside the engine.
    const QString secondPackage = files.filePath("second.3mf");
    {
        auto mesh = std::make_shared<bvmesh::Mesh>("second");
        for (int i = 0; i < 8; ++i)
            mesh->vertices().emplace_back((i & 1) ? second.x1 : second.x0, (i & 2) ? second.y1 : second.y0,
                                          (i & 4) ? second.z1 : second.z0);
        mesh->indices() = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        mesh->updateBoundingBox();
        graph::ModelManagerImpl writer;
        ASSERT_EQ(writer.saveMesh(secondPackage, {{mesh, bvmesh::Matrix4::identity}}, true, nullptr, nullptr), 0);
    }
    const QString scans = QStringLiteral(SOLVANDREL_SHARED_MODELS);
    const bool haveScans = QFileInfo::exists(scans + "/spot.obj") && QFileInfo::exists(scans + "/stanford-bunny.obj");
    if (!haveScans)
        std::printf("skipping the real scans: %s holds no spot.obj and stanford-bunny.obj\n",
                    scans.toUtf8().constData());

    const int code = runStarted("language=en_US\n", [](const MsgRequest&) { return 1; }, [&](MainWindow& w) {
        // Without a material the Import dialog offers material packages only.
        ASSERT_TRUE(chooseMaterial(w));
        struct Case {
            const char* name;
            bool autoLayout;
            QStringList imports;  // one import each, in order
        };
        std::vector<Case> cases = {
            {"on, empty plate", true, {secondFile}},
            {"on, beside a model", true, {firstFile, secondFile}},
            {"off, empty plate", false, {secondFile}},
            {"off, beside a model", false, {firstFile, secondFile}},
            {"off, a 3MF package beside a model", false, {firstFile, secondPackage}},
        };
        if (haveScans)
            cases.push_back({"on, a scan beside a scan", true, {scans + "/spot.obj", scans + "/stanford-bunny.obj"}});
        int run = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            w.action(MainWindow::NewProj)->trigger();
            settle();
            ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 0);
            ASSERT_TRUE(preferences(w, [&](PrefDlg& dlg) { choose(dlg.combo(PrefDlg::AutoLayout), c.autoLayout); }));
            for (int i = 0; i < c.imports.size(); ++i) {
                ASSERT_TRUE(importFiles(w, {c.imports[i]}));
                ASSERT_EQ(GraphMgr::instance()->getModelCnt(), i + 1);
            }
            const std::vector<bvmesh::AABB> boxes = savedBoxes(w, files.filePath(QString("plate%1.svp").arg(run++)));
            ASSERT_EQ(boxes.size(), size_t(c.imports.size()));

            if (!c.autoLayout) {
                EXPECT_TRUE(at(boxes.back(), second));
                if (boxes.size() == 2)
                    EXPECT_TRUE(at(boxes.front(), first));
                continue;
            }
            // The first model was alone when it came: centred. A later one
            // stands the loading space beside it, on the platform.
            EXPECT_TRUE(centredOnThePlatform(boxes.front()));
            if (boxes.size() == 2) {
                EXPECT_NEAR(gap(boxes.front(), boxes.back()), 3.0f, 1e-3f);
                EXPECT_NEAR(boxes.back().min.z, 0.0f, 1e-3f);
            }
        }
    });
    EXPECT_EQ(code, 0);
}
