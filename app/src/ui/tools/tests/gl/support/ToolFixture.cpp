/*
 * Drives a real main window from tests: builds small meshes, loads them, picks models, clicks tool
 * buttons and measures or captures the outcome. The application and window are created on the
 * first toolWindow() call and shared by later callers, while a single temporary directory holds
 * their home, scratch and mesh files. Picking, loading and clearing go through the GraphMgr
 * singleton, so scene state carries over from one test to the next until clearScene() runs.
 */
#include "ToolFixture.h"

#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "MainResources.h"
#include "MainWindow.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "PanelsResources.h"
#include "PathMgr.h"
#include "ToolkitResources.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {
QTemporaryDir& root()
{
    // Created on first use and removed with its contents when static objects are destroyed at
    // exit.
    static QTemporaryDir dir;
    return dir;
}

void putF(QByteArray& out, float v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}
}  // namespace

// Only builds the path; the directory itself is made in toolWindow().
QString fixtureDir() { return root().filePath("meshes"); }
QString auxModelRoot() { return root().filePath("aux"); }

MainWindow& toolWindow()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must
    // outlive the lambda.
    static int argc = 1;
    static char name[] = "tools_test";
    static char* argv[] = {name, nullptr};
    static MainWindow* w = [] {
        // The environment has to change before QApplication and the managers exist, or they could
        // pick up the real home. root() is evaluated before TMPDIR is replaced, so it still lands
        // in the system's temporary directory.
        qputenv("HOME", root().filePath("home").toUtf8());
        qputenv("TMPDIR", root().filePath("tmp").toUtf8());
        for (const char* d : {"home", "tmp", "meshes", "aux"})
            QDir().mkpath(root().filePath(d));
        // Qt requires this attribute to be set before the application object is constructed.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        new QApplication(argc, argv);
        initToolkitResources();
        initMainResources();
        initPanelsResources();
        // Static, so the responder outlives this lambda; it logs the request and answers 1.
        static ScopedMsgResponder answer([](const MsgRequest& r) {
            std::printf("message box: %s / %s\n", qPrintable(r.title), qPrintable(r.text));
            return 1;
        });
        ConfigMgr::instance()->autoCheckParamUpdate = false;
        PathMgr::instance()->m_auxModelDir = auxModelRoot();
        auto* made = new MainWindow();
        made->resize(1400, 1000);
        made->show();
        QTest::qWaitForWindowExposed(made);
        UiStateMgr::instance()->setMaterialType("Grey", true);
        return made;
    }();
    return *w;
}

std::vector<Triangle> lBlockTriangles()
{
    // An L in the XY plane extruded 10 mm: a 30 x 10 foot and a 10 x 20 leg
    // on its left end, built as one closed outline extrusion.
    const QVector3D p[6] = {{0, 0, 0}, {30, 0, 0}, {30, 10, 0}, {10, 10, 0}, {10, 30, 0}, {0, 30, 0}};
    const float h = 10;
    std::vector<Triangle> t;
    // Fanning from corner 0 works although the L is concave, because the whole outline is visible
    // from there. The areas 150 + 100 + 100 + 150 give 500, hence a volume of 5000 at height 10.
    const int fan[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
    const QVector3D up(0, 0, h);
    for (const auto& f : fan) {
        // The bottom cap swaps two corners so that its normal points down, out of the solid.
        t.push_back({p[f[0]], p[f[2]], p[f[1]]});
        t.push_back({p[f[0]] + up, p[f[1]] + up, p[f[2]] + up});
    }
    for (int i = 0; i < 6; ++i) {
        const QVector3D a = p[i], b = p[(i + 1) % 6];
        t.push_back({a, b, b + up});
        t.push_back({a, b + up, a + up});
    }
    return t;
}

QString writeStl(const QString& name, const std::vector<Triangle>& triangles)
{
    return writeStlFile(QDir(fixtureDir()).filePath(name), triangles);
}

// Reads binary STL. On failure the caller's vector is left untouched.
bool readStl(const QString& path, std::vector<Triangle>& triangles)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (data.size() < 84)
        return false;
    quint32 n;
    std::memcpy(&n, data.constData() + 80, 4);
    // Widening to 64 bits keeps a huge triangle count from wrapping round and passing the check.
    if (data.size() < 84 + qint64(n) * 50)
        return false;
    triangles.clear();
    for (quint32 k = 0; k < n; ++k) {
        // Skips the 80-byte header, the 4-byte count and this record's 12-byte normal.
        const char* rec = data.constData() + 84 + k * 50 + 12;
        Triangle t;
        for (int v = 0; v < 3; ++v) {
            float xyz[3];
            std::memcpy(xyz, rec + v * 12, 12);
            t[v] = QVector3D(xyz[0], xyz[1], xyz[2]);
        }
        triangles.push_back(t);
    }
    return true;
}

// Sums signed tetrahedra from the origin to each triangle, so the mesh must be closed and
// consistently wound; inward winding gives a negative volume. Corners (1,0,0), (0,1,0), (0,0,1)
// contribute 1/6, with their centroid at 0.25 on each axis. At zero volume, centroid is not
// written.
double meshVolume(const std::vector<Triangle>& triangles, QVector3D* centroid)
{
    double volume = 0;
    double c[3] = {0, 0, 0};
    for (const Triangle& t : triangles) {
        const double v = QVector3D::dotProduct(t[0], QVector3D::crossProduct(t[1], t[2])) / 6.0;
        volume += v;
        const QVector3D s = t[0] + t[1] + t[2];
        for (int i = 0; i < 3; ++i)
            c[i] += v * s[i] / 4.0;
    }
    if (centroid && volume != 0)
        *centroid = QVector3D(float(c[0] / volume), float(c[1] / volume), float(c[2] / volume));
    return volume;
}

// Finds the new model by comparing the lists before and after loading. Returns null on a nonzero
// load code or if nothing new appears.
ModelPtr loadMesh(const QString& path)
{
    MainWindow& w = toolWindow();
    GraphMgr* g = GraphMgr::instance();
    ModelPtrs before;
    g->getModelList(before);
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    gl->makeCurrent();
    const int code = g->loadModel(path, nullptr, nullptr);
    gl->doneCurrent();
    if (code != 0)
        return nullptr;
    // Runs the event loop for up to about 2 seconds until the model count changes.
    for (int i = 0; i < 100 && g->getModelCnt() == int(before.size()); ++i)
        QTest::qWait(20);
    ModelPtrs after;
    g->getModelList(after);
    for (const ModelPtr& m : after)
        if (std::find(before.begin(), before.end(), m) == before.end())
            return m;
    return nullptr;
}

void clearScene()
{
    toolWindow().overlayMenu()->hideButtonWidget();
    // Deletion acts on the picked models, so everything is picked first.
    pickAll();
    GraphMgr::instance()->deletePickedModel();
    QCoreApplication::processEvents();
}

void pickOnly(const ModelPtr& model)
{
    GraphMgr* g = GraphMgr::instance();
    g->clearPickedModel();
    g->setModelPicked(model, true);
}

void pickAll()
{
    GraphMgr* g = GraphMgr::instance();
    ModelPtrs all;
    g->getModelList(all);
    for (const ModelPtr& m : all)
        g->setModelPicked(m, true);
}

QVector3D pickedPos()
{
    float x = 0, y = 0, z = 0;
    GraphMgr::instance()->getPickedModelPos(x, y, z);
    return QVector3D(x, y, z);
}

QVector3D pickedSize()
{
    float x = 0, y = 0, z = 0;
    GraphMgr::instance()->getPickedModelSize(x, y, z);
    return QVector3D(x, y, z);
}

void clickTool(int button)
{
    QTest::mouseClick(toolWindow().overlayMenu()->toolButton(button), Qt::LeftButton);
    QCoreApplication::processEvents();
}

QImage screenshot(const QString& name)
{
    MainWindow& w = toolWindow();
    QTest::qWait(100);
    // The X server's pixels show what the user sees, the view's OpenGL
    // drawing and the tool column inside it included.
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot = screen->grabWindow(w.winId()).toImage();
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    const QImage frame = gl->grabFrameBuffer();
    // Without a screen grab, the picture is composed by hand: widgets first, then the GL frame,
    // then the overlay menu on top.
    if (shot.isNull()) {
        shot = w.grab().toImage();
        QPainter p(&shot);
        p.drawImage(gl->mapTo(&w, QPoint(0, 0)), frame);
        p.drawImage(gl->mapTo(&w, QPoint(0, 0)), w.overlayMenu()->grab().toImage());
    }
    shot.save(QString("/tmp/tools-%1.png").arg(name));
    frame.save(QString("/tmp/tools-%1-view.png").arg(name));
    return shot;
}

// Samples every second pixel both ways, so a 10 x 10 widget yields 25 samples and finer detail can
// be missed.
int colourCount(QWidget* widget)
{
    const QImage img = widget->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            colours.insert(img.pixel(x, y));
    return colours.size();
}
