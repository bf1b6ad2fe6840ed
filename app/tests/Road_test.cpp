// One user's whole road through the desktop program, driven by mouse and
// keyboard events on the real widgets: load, arrange, rotate, supports, a
// drain hole and a label with undo and redo, save and quit; then a new start
// of the program that reopens the project, slices it from the slice panel
// with the real engine, shows its layers and sends the package to a printer
// on loopback. The two starts are two processes of this test program.

#include "support/RoadFixture.h"

#include "AddHoleWgt.h"
#include "AddLabelWgt.h"
#include "FakePrinter.h"
#include "GraphMgr.h"
#include "LayoutWgt.h"
#include "LoadDlgMgr.h"
#include "MainWindow.h"
#include "ModelInfoWgt.h"
#include "MultiComMgr.h"
#include "OverlayMenu.h"
#include "SliceSettingWgt.h"
#include "SliceTaskItem.h"
#include "SupportGenerationWgt.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "ToolRules.h"

#include "graph/Model.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QMouseEvent>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

bool phaseIs(const char* name) { return qEnvironmentVariable("ROAD_PHASE") == QLatin1String(name); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
    QCoreApplication::processEvents();
}

ModelPtr modelNamed(const char* part)
{
    for (const ModelPtr& m : models())
        if (QString::fromStdString(m->name()).contains(part))
            return m;
    return nullptr;
}

QWidget* viewport() { return roadWindow().view()->viewport(); }

// One click in the 3D view, after a pause long enough that it is not read
// as the second half of a double click.
void clickView(QPoint at)
{
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

// Clicks the model in the 3D view as the user would.
bool clickModel(const ModelPtr& model)
{
    QPoint at;
    if (!findModelPoint(model, at))
        return false;
    clickView(at);
    return true;
}

QVector3D pickedSize()
{
    float x = 0, y = 0, z = 0;
    GraphMgr::instance()->getPickedModelSize(x, y, z);
    return QVector3D(x, y, z);
}

// A screenshot whose 3D view shows more than the empty plate, and whose
// panel (when one is open) is drawn.
void expectContent(const QImage& shot, const QImage& empty, QWidget* panel = nullptr, int minChanged = 1500)
{
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(colourCount(shot, shot.rect()), 60);
    EXPECT_GT(changedPixels(shot, empty), minChanged) << "the models are not visible in the view";
    if (panel) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_GT(colourCount(panel), 4) << "the panel is blank";
    }
}

// Turns the picked model about the vertical axis by dragging its blue ring
// handle along the ring until done() holds. The ring's points are found in
// the drawn frame by their colour.
bool rotateWithHandle(const std::function<bool()>& done, int* ringPoints)
{
    auto* gl = qobject_cast<QGLWidget*>(viewport());
    const QImage frame = gl->grabFrameBuffer();
    std::vector<QPoint> ring;
    // The ring is drawn in a light blue of its own; the picked model's blue
    // is darker.
    for (int y = 4; y < frame.height() - 4; y += 2)
        for (int x = 4; x < frame.width() - 4; x += 2) {
            const QRgb c = frame.pixel(x, y);
            if (qBlue(c) < 245 || qGreen(c) < 150 || qGreen(c) > 185 || qRed(c) > 130)
                continue;
            if (QWidget* over = roadWindow().overlayMenu()->childAt(x, y))
                if (over->isVisible())
                    continue;
            ring.push_back(QPoint(x, y));
        }
    *ringPoints = int(ring.size());
    if (ring.size() < 12)
        return false;
    QPointF centre;
    for (const QPoint& p : ring)
        centre += p;
    centre /= double(ring.size());
    auto angle = [&](const QPoint& p) { return std::atan2(p.y() - centre.y(), p.x() - centre.x()); };
    std::sort(ring.begin(), ring.end(), [&](const QPoint& a, const QPoint& b) { return angle(a) < angle(b); });
    // Start at the ring's front (lowest on screen) and walk one way round.
    size_t start = 0;
    for (size_t i = 0; i < ring.size(); ++i)
        if (ring[i].y() > ring[start].y())
            start = i;
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, ring[start]);
    bool reached = false;
    QPoint lastAt = ring[start];
    for (size_t k = 1; k < ring.size() / 2 && !reached; ++k) {
        // A move with the button held, as the window system reports a drag.
        const QPoint at = ring[(start + k) % ring.size()];
        QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        lastAt = at;
        QCoreApplication::processEvents();
        reached = done();
    }
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, lastAt);
    QCoreApplication::processEvents();
    return reached && done();
}

}  // namespace

// The first start: an empty user folder, three models dropped onto the view,
// every editing step through its panel, and the project saved before quit.
TEST(RoadPhase, PrepareAndSave)
{
    if (!phaseIs("prepare"))
        GTEST_SKIP() << "runs as the first start of Road.OneUsersWholeRoad";
    const QString home = roadDir() + "/home";
    QDir().mkpath(home);
    ASSERT_TRUE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    MainWindow& w = roadWindow();
    OverlayMenu* o = w.overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    ASSERT_EQ(g->getModelCnt(), 0);
    const QImage empty = screenshot("00-empty");
    QImage(empty).save(roadDir() + "/empty.png");

    // Two STL models and one OBJ, dragged from the file manager.
    const QString cube = writeStl("cube.stl", boxTriangles({0, 0, 0}, {15, 15, 15}));
    const QString arch = writeStl("arch.stl", archTriangles());
    const QString tower = writeObj("tower.obj", boxTriangles({0, 0, 0}, {8, 8, 24}));
    dropFiles({cube, arch, tower});
    ASSERT_TRUE(waitFor([&] { return g->getModelCnt() == 3; }));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(modelNamed("cube") && modelNamed("arch") && modelNamed("tower"));
    // A closer look at the small parts on the large plate.
    QPoint cubeAt;
    ASSERT_TRUE(findModelPoint(modelNamed("cube"), cubeAt));
    wheelView(cubeAt, 6);
    expectContent(screenshot("01-loaded"), empty);

    // Automatic arrangement from the layout panel.
    clickMode(0);
    clickTool(TbLayout);
    LayoutWgt* layout = o->layoutWgt();
    ASSERT_TRUE(layout->isVisible());
    const QStringList before = sceneSummary();
    click(layout->applyButton());
    ASSERT_TRUE(waitIdle());
    expectContent(screenshot("02-arranged"), empty, layout);
    clickTool(TbLayout);
    EXPECT_FALSE(layout->isVisible());
    EXPECT_TRUE(g->isModelInPlatform());
    EXPECT_NE(sceneSummary(), before) << "the arrangement moved nothing";

    // The cube turned by 30 degrees about the vertical axis with the ring
    // handle that a click on it shows: its extent in x and y grows from 15 mm
    // to 15 (cos 30 + sin 30) mm.
    const ModelPtr cubeModel = modelNamed("cube");
    ASSERT_TRUE(clickModel(cubeModel));
    ModelPtrs picked;
    g->getPickedModelList(picked);
    ASSERT_EQ(picked, ModelPtrs{cubeModel});
    const double turned = 15.0 * (std::cos(M_PI / 6) + std::sin(M_PI / 6));
    expectContent(screenshot("03a-handles"), empty);
    int ringPoints = 0;
    const bool handled = rotateWithHandle([&] { return std::fabs(pickedSize().x() - turned) < 0.05; }, &ringPoints);
    EXPECT_TRUE(handled) << ringPoints << " points of the ring found";
    EXPECT_NEAR(pickedSize().x(), turned, 0.05);
    EXPECT_NEAR(pickedSize().y(), turned, 0.05);
    EXPECT_NEAR(pickedSize().z(), 15.0, 0.05);
    expectContent(screenshot("03-rotated"), empty);

    // Supports for every model from the support panel, all models chosen in
    // the model list.
    clickMode(2);
    auto* list = w.findChild<ModelInfoWgt*>();
    ASSERT_NE(list, nullptr);
    click(list->selectAllButton());
    ASSERT_EQ(g->getPickedModelCnt(), 3);
    clickTool(TbSupport);
    auto* supports = w.supportPanel();
    ASSERT_NE(supports, nullptr);
    ASSERT_TRUE(supports->isVisible());
    messages().clear();
    click(supports->generateButton());
    ASSERT_TRUE(waitIdle(45000));
    EXPECT_GT(g->getModelSupportCnt(), 0);
    // A run that made supports is a success: contacts left without a way
    // down are a notice after it, never an error.
    for (const QString& m : messages())
        EXPECT_FALSE(m.startsWith(TextMgr::text(12) + " / ")) << m.toStdString();
    const QImage supported = screenshot("04-supports");
    expectContent(supported, empty, supports);
    clickTool(TbSupport);

    // A drain hole in the arch's slab and a text label on the tower, each
    // placed with a click on its model. The points are found before a panel
    // opens, as the probing changes the selection.
    clickMode(1);
    const ModelPtr archModel = modelNamed("arch");
    const ModelPtr towerModel = modelNamed("tower");
    QPoint onArch, onTower;
    ASSERT_TRUE(findModelPoint(archModel, onArch));
    ASSERT_TRUE(findModelPoint(towerModel, onTower));
    const QPoint nothing(viewport()->width() / 2, 30);
    clickView(nothing);
    EXPECT_EQ(g->getPickedModelCnt(), 0);
    clickView(onArch);
    g->getPickedModelList(picked);
    ASSERT_EQ(picked, ModelPtrs{archModel});
    clickTool(TbHole);
    auto* holes = o->findChild<AddHoleWgt*>();
    ASSERT_NE(holes, nullptr);
    ASSERT_TRUE(holes->isVisible());
    typeInto(holes->firstSizeBox(), "4");
    typeInto(holes->lengthBox(), "8");
    click(holes->addHoleButton());
    clickView(onArch);
    EXPECT_EQ(g->getHoleCnt(), 1);
    expectContent(screenshot("05-hole"), empty, holes);
    // Apply cuts the hole into the arch: a new part replaces it.
    messages().clear();
    click(holes->applyButton());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(messages().empty()) << messages()[0].toStdString();
    EXPECT_FALSE(holes->isVisible());
    EXPECT_EQ(g->getModelCnt(), 3);
    EXPECT_EQ(g->getHoleCnt(), 0);
    EXPECT_NE(modelNamed("arch"), archModel) << "the arch was not cut";

    clickView(nothing);
    ASSERT_TRUE(findModelPoint(towerModel, onTower));
    clickView(onTower);
    g->getPickedModelList(picked);
    ASSERT_EQ(picked, ModelPtrs{towerModel});
    clickTool(TbLabel);
    auto* labels = o->findChild<AddLabelWgt*>();
    ASSERT_NE(labels, nullptr);
    ASSERT_TRUE(labels->isVisible());
    labels->contentEdit()->selectAll();
    QTest::keyClicks(labels->contentEdit(), "SV");
    ASSERT_TRUE(findModelPoint(towerModel, onTower));
    click(labels->addLabelButton());
    clickView(onTower);
    EXPECT_EQ(g->getFontModelCnt(), 1);
    expectContent(screenshot("06-label"), empty, labels);
    // Apply merges the label into the tower.
    messages().clear();
    click(labels->applyButton());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(messages().empty()) << messages()[0].toStdString();
    EXPECT_EQ(g->getFontModelCnt(), 0);
    const QStringList merged = sceneSummary();
    // Undo takes the merge back to the placed label, redo merges again.
    click(w.menuBar()->undoButton());
    EXPECT_EQ(g->getFontModelCnt(), 1);
    click(w.menuBar()->redoButton());
    EXPECT_EQ(g->getFontModelCnt(), 0);
    EXPECT_EQ(sceneSummary(), merged);
    expectContent(screenshot("06b-label-merged"), empty);

    // Save through the menu bar into a chosen file.
    const QString project = roadDir() + "/projects/road.svp";
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) { return project; });
    click(w.menuBar()->saveButton());
    ASSERT_TRUE(waitIdle());
    LoadDlgMgr::setSaveName({});
    ASSERT_TRUE(QFileInfo(project).size() > 0);
    EXPECT_FALSE(g->isDirty());
    QFile summary(roadDir() + "/scene.txt");
    ASSERT_TRUE(summary.open(QIODevice::WriteOnly));
    summary.write(sceneSummary().join('\n').toUtf8());
    summary.close();
    std::printf("scene saved:\n%s\n", qPrintable(sceneSummary().join('\n')));

    // Quit: nothing is left to save, so nothing is asked.
    messages().clear();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.shutdownDone());
    EXPECT_TRUE(messages().empty()) << messages()[0].toStdString();
}

// The second start: the project reopens as it was saved, is sliced with the
// engine, its layers are shown, and the package goes to a printer.
TEST(RoadPhase, ReopenSliceAndSend)
{
    if (!phaseIs("reopen"))
        GTEST_SKIP() << "runs as the second start of Road.OneUsersWholeRoad";
    MainWindow& w = roadWindow();
    GraphMgr* g = GraphMgr::instance();
    const QImage empty(roadDir() + "/empty.png");
    ASSERT_FALSE(empty.isNull());

    dropFiles({roadDir() + "/projects/road.svp"});
    ASSERT_TRUE(waitFor([&] { return g->getModelCnt() == 3; }));
    ASSERT_TRUE(waitIdle());
    const QStringList saved = QString::fromUtf8(readAll(roadDir() + "/scene.txt")).split('\n');
    QString why;
    EXPECT_TRUE(sameScene(saved, sceneSummary(), &why)) << why.toStdString();
    QPoint cubeAt;
    ASSERT_TRUE(findModelPoint(modelNamed("cube"), cubeAt));
    wheelView(cubeAt, 8);
    expectContent(screenshot("07-reopened"), empty);

    // Slice from the slice panel of slice mode.
    clickMode(3);
    const QString folder = SliceDlgAid::storeRoot(280) + "/road job";
    QByteArray package;
    ASSERT_TRUE(withSlicePanel([&](SliceSettingWgt& panel) {
        panel.nameEdit()->selectAll();
        QTest::keyClicks(panel.nameEdit(), "road job");
        click(panel.sliceButton());
        ASSERT_TRUE(waitFor([&] { return panel.taskList()->count() == 1; }, 45000));
        ASSERT_TRUE(waitIdle());
        package = readAll(folder + "/road job.dqz");
        EXPECT_GT(colourCount(&panel), 6);
        panel.grab().save(QStringLiteral(ROAD_SHOT_DIR) + "/08-slice-panel.png");
    }));
    ASSERT_GT(package.size(), 8);
    EXPECT_EQ(package.left(8), QByteArray("dqz2.0.0"));
    EXPECT_EQ(QSettings(folder + "/file.ini", QSettings::IniFormat).value("taskName").toString(), "road job");
    EXPECT_EQ(QImage(folder + "/image.png").size(), QSize(256, 144));

    // The layers: the slider cuts the plate at a layer height.
    QSlider* slider = w.rangeSlider()->slider();
    ASSERT_TRUE(slider->isEnabled());
    const QImage whole = screenshot("09-before-layers");
    slider->setFocus();
    const int target = slider->minimum() + (slider->maximum() - slider->minimum()) * 2 / 5;
    for (int i = 0; i < 400 && slider->value() > target; ++i)
        QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_LT(slider->value(), slider->maximum());
    const QImage layers = screenshot("10-layers");
    expectContent(layers, empty);
    EXPECT_GT(changedPixels(layers, whole), 300) << "cutting at a layer changed nothing";

    // Send the stored package to the printer on loopback.
    comfake::FakeConfig cfg;
    cfg.machineName = "Road";
    cfg.serialNumber = "SN-ROAD";
    comfake::FakePrinter printer(cfg);
    ASSERT_TRUE(printer.start());
    MultiComMgr* reg = MultiComMgr::instance();
    const int id = connectInDevicePanel(printer.port());
    ASSERT_GE(id, 0);
    ASSERT_TRUE(waitFor([&] {
        std::vector<int> ready;
        reg->getReadyConnections(ready);
        return !ready.empty();
    }, 8000));
    messages().clear();
    int offered = -1;
    bool chosen = false;
    ASSERT_TRUE(withSlicePanel([&](SliceSettingWgt& panel) {
        ASSERT_EQ(panel.taskList()->count(), 1);
        panel.row(0)->setChecked();
        ASSERT_TRUE(panel.sendButton()->isEnabled());
        chosen = sendToFirstPrinter(panel.sendButton(), &offered, "11-send");
        ASSERT_TRUE(waitFor([&] { return !messages().empty(); }, 20000));
    }));
    ASSERT_TRUE(chosen) << "printers offered: " << offered;
    ASSERT_FALSE(messages().empty());
    EXPECT_TRUE(messages()[0].contains("Send Task Success")) << messages()[0].toStdString();
    const auto files = printer.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(QByteArray::fromStdString(files.begin()->second) == package) << "the printer got other bytes";
    reg->closeConnection(id);
    waitFor([&] { return !reg->isConnected(id); }, 5000);
    printer.stop();
    EXPECT_TRUE(w.close());
}

// Both starts of the program on one user folder, one after the other.
TEST(Road, OneUsersWholeRoad)
{
    if (qEnvironmentVariableIsSet("ROAD_PHASE"))
        GTEST_SKIP();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* phase : {"prepare", "reopen"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ROAD_PHASE", phase);
        env.insert("ROAD_DIR", root.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const char* filter = std::string(phase) == "prepare" ? "--gtest_filter=RoadPhase.PrepareAndSave"
                                                             : "--gtest_filter=RoadPhase.ReopenSliceAndSend";
        p.start(QFileInfo("/proc/self/exe").symLinkTarget(), {filter});
        // Generous: a loaded 2-core machine runs the boolean steps slowly.
        const bool finished = p.waitForFinished(120000);
        if (!finished) {
            p.kill();
            p.waitForFinished(2000);
        }
        const QString out = QString::fromUtf8(p.readAll());
        ASSERT_TRUE(finished) << phase << " did not finish:\n" << out.toStdString();
        ASSERT_EQ(p.exitCode(), 0) << phase << ":\n" << out.toStdString();
        ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << phase << ":\n" << out.toStdString();
    }
}
