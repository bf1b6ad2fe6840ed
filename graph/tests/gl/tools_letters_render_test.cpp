#include <gtest/gtest.h>

#include "graph/OpenGLFunctions.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdlib>

#include "../support/GraphFixtures.h"
#include "../support/ToolFixtures.h"
#include "graph/LayoutFontModel.h"
#include "graph/MakeFontMesh.h"
#include "graph/MeshModel.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "graph/Singleton.h"

using bvmesh::Vector3;

namespace {

// The 3D view cut down to drawing: it owns the OpenGL context and lets the
// scene manager draw into it.
class SceneView : public QOpenGLWidget {
public:
    explicit SceneView(graph::SceneManagerImpl& scene) : m_scene(scene) {}
    bool ready = false;

protected:
    void initializeGL() override
    {
        testing::internal::CaptureStdout();
        m_scene.initialize(40, 40, 40, 36, 36, {}, QString());
        testing::internal::GetCapturedStdout();
        ready = true;
    }
    void resizeGL(int w, int h) override { m_scene.setViewport(0, 0, w, h); }
    void paintGL() override { m_scene.render(); }

private:
    graph::SceneManagerImpl& m_scene;
};

QApplication* application()
{
    static int argc = 1;
    static char name[] = "tools_letters_render_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        QSurfaceFormat::setDefaultFormat(graph::sceneSurfaceFormat());
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QApplication::instance());
}

int difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

}  // namespace

// Letters laid on the front face of a 20 mm box and drawn by the scene: the
// letters' pixels stand out of the face, the rest of the face stays as it was.
TEST(LettersRender, LettersStandOutOfTheFace)
{
    ASSERT_NE(application(), nullptr);
    QApplication::setFont(QFont("DejaVu Sans"));
    graphtest::resetScene();
    graph::Scene::instance()->destroy();
    {
        graph::SceneManagerImpl manager;
        SceneView view(manager);
        view.resize(640, 480);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 5000));
        QApplication::processEvents();
        ASSERT_TRUE(view.ready);

        auto box = std::make_shared<graph::MeshModel>(graphtest::box(Vector3(-10, -10, 0), Vector3(10, 10, 20)));
        graph::Scene::instance()->addModel(box);
        manager.setViewMode(graph::FrontView);
        const QImage plain = view.grabFramebuffer();

        std::vector<std::shared_ptr<bvmesh::Mesh>> letters;
        std::vector<float> widths;
        graph::MakeFontMesh().makeFontMesh("AB", 10, 1.5f, letters, widths);
        ASSERT_EQ(letters.size(), 2u);
        std::vector<bvmesh::Matrix4> matrices;
        ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(box, Vector3(0, -10, 10), Vector3(0, -1, 0), 0.5f, 10, 1.5f,
                                                            widths, matrices),
                  2);
        graph::Singleton<graph::PickContainer>::instance()->setPickMode(graph::PickMode::Add);
        bvmesh::AABB band;
        for (size_t j = 0; j < letters.size(); ++j) {
            auto placed = std::make_shared<bvmesh::Mesh>(*letters[j]);
            for (auto& v : placed->vertices()) {
                v = matrices[j] * v;
                band.merge(v);
            }
            placed->normals().clear();
            placed->generateNormal();
            placed->updateBoundingBox();
            auto model = std::make_shared<graph::MeshModel>(placed);
            graph::Scene::instance()->addModel(model);
            // The letters are what the user is editing: picked.
            graph::Singleton<graph::PickContainer>::instance()->addModel(model);
        }
        manager.setViewMode(graph::FrontView);
        const QImage lettered = view.grabFramebuffer();
        lettered.save("/tmp/tools_letters_scene.png");

        ASSERT_EQ(plain.size(), lettered.size());
        const int h = plain.height();
        // Image rectangle of a box in the front plane (y = -10), image rows
        // counted from the top.
        auto rectOf = [&](float x0, float z0, float x1, float z1, int inset) {
            const Vector3 a = graph::Scene::instance()->sceneToViewport(Vector3(x0, -10, z0));
            const Vector3 b = graph::Scene::instance()->sceneToViewport(Vector3(x1, -10, z1));
            QRect r(QPoint(int(std::min(a.x, b.x)), h - 1 - int(std::max(a.y, b.y))),
                    QPoint(int(std::max(a.x, b.x)), h - 1 - int(std::min(a.y, b.y))));
            return r.adjusted(inset, inset, -inset, -inset);
        };
        const QRect face = rectOf(-10, 0, 10, 20, 3);
        const QRect letterBox = rectOf(band.min.x, band.min.z, band.max.x, band.max.z, 0);
        ASSERT_GT(face.width(), 40);
        ASSERT_GT(letterBox.height(), 15);
        ASSERT_TRUE(face.contains(letterBox.center()));

        int inBand = 0, changedInBand = 0, offBand = 0, changedOffBand = 0;
        for (int y = face.top(); y <= face.bottom(); ++y)
            for (int x = face.left(); x <= face.right(); ++x) {
                const bool changed = difference(plain.pixel(x, y), lettered.pixel(x, y)) > 60;
                if (letterBox.adjusted(-3, -3, 3, 3).contains(x, y)) {
                    if (letterBox.contains(x, y)) {
                        ++inBand;
                        changedInBand += changed;
                    }
                } else {
                    ++offBand;
                    changedOffBand += changed;

                }
            }
        // A and B cover well over a fifth of their box; the face around them
        // is untouched.
        EXPECT_GT(changedInBand, inBand / 5) << changedInBand << " of " << inBand;
        EXPECT_LT(changedOffBand, offBand / 100 + 1) << changedOffBand << " of " << offBand;
        // The plain face is drawn (not the background) where the letters go.
        const QPoint c = letterBox.center();
        EXPECT_GT(difference(plain.pixel(c), plain.pixel(5, 5)), 30);

        // A second artefact from the home corner, where the letters' sides show.
        manager.setViewMode(graph::HomeView);
        view.grabFramebuffer().save("/tmp/tools_letters_scene_home.png");

        testing::internal::CaptureStdout();
        graphtest::resetScene();
        view.makeCurrent();
        manager.destroy();
        view.doneCurrent();
        testing::internal::GetCapturedStdout();
    }
}
