// The process-wide façade over the scene library's own managers, with an
// OpenGL context current as in the 3D view: set-up, a loaded model reaching
// the scene with its notifications, and a thumbnail.

#include "GraphMgr.h"
#include "support/TaskTestEnv.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A tetrahedron of 10 mm as ASCII STL.
QString writeTetra(const QString& dir)
{
    const QString path = dir + "/tetra.stl";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    auto facet = [&](const char* a, const char* b, const char* c) {
        f.write(QByteArray("facet normal 0 0 0\nouter loop\nvertex ") + a + "\nvertex " + b + "\nvertex " + c
                + "\nendloop\nendfacet\n");
    };
    f.write("solid t\n");
    facet("0 0 0", "0 10 0", "10 0 0");
    facet("0 0 0", "10 0 0", "0 0 10");
    facet("0 0 0", "0 0 10", "0 10 0");
    facet("10 0 0", "0 10 0", "0 0 10");
    f.write("endsolid t\n");
    return path;
}

TEST(SceneWithGl, LoadedModelReachesTheSceneWithItsNotifications)
{
    taskTestSetup();
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));

    GraphMgr* g = GraphMgr::instance();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, GraphMgr::instance());
    QStringList seen;
    QObject::connect(g, &GraphMgr::modelLoaded, g, [&](ModelPtrs ids) { seen << QString("loaded %1").arg(ids.size()); });
    QObject::connect(g, &GraphMgr::modelCntChanged, g, [&] { seen << "count"; });
    QObject::connect(g, &GraphMgr::projStateUpdated, g, [&] { seen << "state"; });

    QTemporaryDir dir;
    EXPECT_EQ(g->loadModel(writeTetra(dir.path()), nullptr, nullptr), 0);
    EXPECT_EQ(g->getModelCnt(), 1);
    EXPECT_EQ(seen, QStringList({"count", "state", "loaded 1"}));
    EXPECT_TRUE(g->getModelExtList().contains("stl"));

    QImage thumb;
    g->getModelThumb(thumb, 64, 48, true, false, 0.1f);
    EXPECT_EQ(thumb.size(), QSize(64, 48));

    // A file that cannot be read changes nothing.
    seen.clear();
    EXPECT_NE(g->loadModel(dir.path() + "/missing.stl", nullptr, nullptr), 0);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(g->getModelCnt(), 1);

    // A project saved under a new name, emptied and opened again.
    ASSERT_FALSE(g->getProjExtList().isEmpty());
    const QString project = dir.path() + "/scene." + g->getProjExtList().first();
    EXPECT_TRUE(g->isProjNew());
    EXPECT_TRUE(g->saveProj(project, thumb, nullptr, nullptr));
    EXPECT_FALSE(g->isProjNew());
    EXPECT_TRUE(g->getSceneName().contains("scene"));
    g->newProj();
    EXPECT_EQ(g->getModelCnt(), 0);
    EXPECT_EQ(g->loadProj(project, nullptr, nullptr), 0);
    EXPECT_EQ(g->getModelCnt(), 1);
    context.doneCurrent();
}

}  // namespace
