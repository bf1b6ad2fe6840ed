// The program's speed as the user meets it, on a generated torus of about
// 1,000,000 triangles: dropping the file onto the view until the first frame
// is drawn, one frame of orbiting at 1280 x 800 under the X server's OpenGL
// (Mesa llvmpipe under Xvfb), supports generated from the support panel, a
// frame of orbiting the supported plate and the full frame once the view
// rests, a slice from the slice panel, and the frames drawn while support
// generation and that slice run on the task thread. A frame is one step of
// a drag until the view has drawn it, with whatever else the event loop has
// to do meanwhile; when a task's report brings a paint of its own in the
// same turn, each paint starts a frame. When a peer slicer is installed,
// its --info on the same file is timed in the same run and the ratio
// reported. With the mesh on the plate, clicks that open a menu or a tool
// panel and Return in a Position box are timed each through the event loop,
// without and with the accessibility bridge (a screen reader's view of the
// program); the bridge's run is a second start of this program on a private
// session bus with the accessibility bus of at-spi2-core. Mouse moves that
// drag the picked mesh, hover onto, off and across it, and turn the view are
// timed each until the view has drawn them.

#include "RoadFixture.h"

#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "GraphicsView.h"
#include "MainMenuBar.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
#include "PositionWgt.h"
#include "SliceSettingWgt.h"
#include "SupportGenerationWgt.h"
#include "TaskMgr.h"
#include "ToolRules.h"

#include "bvmesh/Matrix4.h"
#include "bvmesh/STLParser.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/RenderMesh.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGLWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

const long kTriangles = 1000000;
double g_ourLoadMs = 0;

QString millionMesh()
{
    static const QString path = [] {
        const QString p = roadDir() + "/meshes/torus-1m.stl";
        QDir().mkpath(roadDir() + "/meshes");
        const int tube = int(std::lround(std::sqrt(kTriangles / 4.0)));
        const int ring = int(kTriangles / (2L * tube));
        auto mesh = bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, tube, ring);
        const auto lift = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, 10.0f));
        bvmesh::STLParser writer(nullptr);
        writer.saveMesh(p.toStdString(), {{mesh, lift}}, true, nullptr);
        return p;
    }();
    return path;
}

QGLWidget* glView() { return qobject_cast<QGLWidget*>(roadWindow().view()->viewport()); }

// Draws one frame of the view and waits until OpenGL has finished it.
void drawFrame()
{
    QGLWidget* gl = glView();
    gl->repaint();
    gl->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
}

// Counts the paint events the view receives, and when each one began.
class PaintCounter : public QObject {
public:
    QElapsedTimer clock;
    std::vector<double> starts;  // ms on `clock`
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            starts.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        return false;
    }
};

// One step of a drag that orbits the view, as the program meets it: the
// step asks for a repaint, and the event loop handles whatever else is
// waiting (a running task's reports, panels) until the view has drawn the
// frame; then waits until OpenGL has finished it. Returns the frames the
// step took, each from its start to the next one's (the first from the
// step, the last to its end): a task's report may bring a frame of its own
// in the same turn of the event loop. Empty if no frame came within 10 s.
std::vector<double> orbitFrames(int dx, int dy)
{
    QGLWidget* gl = glView();
    PaintCounter counter;
    counter.clock.start();
    gl->installEventFilter(&counter);
    GraphMgr::instance()->mouseRotate(dx, dy);
    while (counter.paints == 0 && counter.clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    gl->removeEventFilter(&counter);
    gl->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    std::vector<double> frames;
    if (counter.paints == 0)
        return frames;
    double from = 0;
    for (size_t i = 1; i < counter.starts.size(); ++i) {
        frames.push_back(counter.starts[i] - from);
        from = counter.starts[i];
    }
    frames.push_back(double(counter.clock.nsecsElapsed()) / 1e6 - from);
    return frames;
}

bool orbitFrame(int dx, int dy) { return !orbitFrames(dx, dy).empty(); }

void sizeViewTo(int width, int height)
{
    MainWindow& w = roadWindow();
    for (int i = 0; i < 3; ++i) {
        const QSize now = w.view()->viewport()->size();
        w.resize(w.width() + width - now.width(), w.height() + height - now.height());
        QTest::qWait(50);
    }
}

void freshPlate()
{
    roadWindow().overlayMenu()->hideButtonWidget();
    waitIdle(600000);
    setMessageAnswer(1);
    GraphMgr::instance()->newProj();
    setMessageAnswer(0);
    QCoreApplication::processEvents();
}

bool loadMillion()
{
    dropFiles({millionMesh()});
    return waitFor([] { return GraphMgr::instance()->getModelCnt() == 1; }, 600000) && waitIdle(600000);
}

void BM_LoadToFirstFrame(benchmark::State& state)
{
    millionMesh();
    roadWindow();
    sizeViewTo(1280, 800);
    for (auto _ : state) {
        state.PauseTiming();
        freshPlate();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        if (!loadMillion()) {
            state.SkipWithError("the mesh did not load");
            return;
        }
        drawFrame();
        g_ourLoadMs = double(t.elapsed());
    }
    state.counters["triangles"] = double(kTriangles);
}
BENCHMARK(BM_LoadToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PeerInfoLoad(benchmark::State& state)
{
    const QString peer = QStandardPaths::findExecutable("prusa-slicer");
    if (peer.isEmpty()) {
        state.SkipWithError("prusa-slicer is not installed");
        return;
    }
    double peerMs = 0;
    for (auto _ : state) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(peer, {"--info", millionMesh()});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
        peerMs = double(t.elapsed());
    }
    state.counters["peer_ms"] = peerMs;
    if (g_ourLoadMs > 0)
        state.counters["ours_over_peer"] = g_ourLoadMs / peerMs;
}
BENCHMARK(BM_PeerInfoLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Times one orbiting frame per iteration (what a drag with the left button
// on empty space does, one step); false after reporting a missing frame.
bool timeOrbitFrames(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!orbitFrame(6, 2)) {
            state.SkipWithError("the view drew no frame");
            return false;
        }
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["worst_ms"] = worst;
    return true;
}

void BM_OrbitFrame(benchmark::State& state)
{
    roadWindow();
    sizeViewTo(1280, 800);
    if (GraphMgr::instance()->getModelCnt() == 0 && !loadMillion()) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    if (!timeOrbitFrames(state))
        return;
    const QSize s = roadWindow().view()->viewport()->size();
    state.counters["width"] = s.width();
    state.counters["height"] = s.height();
}
BENCHMARK(BM_OrbitFrame)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Frames of a drag that orbits the view, drawn while `running` holds and
// for kAfterMs more: what a task leaves to the view when it ends (supports
// to take on, a stored slice) is drawn in those frames.
struct FrameStats {
    static constexpr int kAfterMs = 1000;
    int frames = 0;
    int slow = 0;  // frames over 100 ms
    double total = 0;
    double worst = 0;

    void drawWhile(const std::function<bool()>& running, int ms = 600000)
    {
        QElapsedTimer all;
        all.start();
        QElapsedTimer after;
        while (all.elapsed() < ms && (running() || !after.isValid() || after.elapsed() < kAfterMs)) {
            if (!after.isValid() && !running())
                after.start();
            for (double frame : orbitFrames(6, 0)) {
                worst = std::max(worst, frame);
                total += frame;
                slow += frame > 100.0 ? 1 : 0;
                ++frames;
                if (qEnvironmentVariableIsSet("ROAD_FRAME_LOG"))
                    fprintf(stderr, "frame %d: %.1f ms\n", frames, frame);
            }
        }
    }
    void report(benchmark::State& state) const
    {
        state.counters["frames"] = frames;
        state.counters["worst_frame_ms"] = worst;
        state.counters["frames_over_100ms"] = slow;
        state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    }
};

// Generates supports from the support panel; with drawFrames, draws frames
// of the view until the task ends.
void generateSupports(benchmark::State& state, bool drawFrames)
{
    roadWindow();
    for (auto _ : state) {
        state.PauseTiming();
        freshPlate();
        if (!loadMillion()) {
            state.SkipWithError("the mesh did not load");
            return;
        }
        clickMode(2);
        clickTool(TbSupport);
        auto* panel = roadWindow().supportPanel();
        state.ResumeTiming();
        click(panel->generateButton());
        FrameStats stats;
        if (drawFrames)
            stats.drawWhile([] { return TaskMgr::instance()->isBusy(); });
        if (!waitIdle(600000)) {
            state.SkipWithError("support generation did not end");
            return;
        }
        state.counters["supports"] = GraphMgr::instance()->getModelSupportCnt();
        if (drawFrames)
            stats.report(state);
    }
}

void BM_SupportGeneration(benchmark::State& state) { generateSupports(state, false); }
BENCHMARK(BM_SupportGeneration)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Orbiting the supported plate that support generation left (in the
// support view, with its supports).
void BM_OrbitFrameWithSupports(benchmark::State& state)
{
    if (GraphMgr::instance()->getModelSupportCnt() == 0) {
        state.SkipWithError("no supports: run after BM_SupportGeneration");
        return;
    }
    if (!timeOrbitFrames(state))
        return;
    state.counters["supports"] = GraphMgr::instance()->getModelSupportCnt();
}
BENCHMARK(BM_OrbitFrameWithSupports)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The frame drawn once the view rests after a drag: every face of the
// supported plate, where moving frames draw simplified copies.
void BM_StandingFrameWithSupports(benchmark::State& state)
{
    if (GraphMgr::instance()->getModelSupportCnt() == 0) {
        state.SkipWithError("no supports: run after BM_SupportGeneration");
        return;
    }
    waitFor([] { return !graph::RenderMesh::isViewMoving(); }, 10000);
    for (auto _ : state) {
        state.PauseTiming();
        emit GraphMgr::instance()->sceneUpdated();  // the kept picture is stale
        state.ResumeTiming();
        drawFrame();
    }
}
BENCHMARK(BM_StandingFrameWithSupports)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FramesWhileGeneratingSupports(benchmark::State& state) { generateSupports(state, true); }
BENCHMARK(BM_FramesWhileGeneratingSupports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Slices the plate the benchmarks before left (after support generation:
// the supported plate) from the slice panel; with drawFrames, draws frames
// of the view until the job ends. click_ms is how long the click itself
// holds the program (it draws the package's thumbnails).
void sliceThroughPanel(benchmark::State& state, bool drawFrames)
{
    roadWindow();
    static int job = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (GraphMgr::instance()->getModelCnt() == 0 && !loadMillion()) {
            state.SkipWithError("the mesh did not load");
            return;
        }
        roadWindow().overlayMenu()->hideButtonWidget();
        clickMode(3);
        bool stored = false;
        double clickMs = 0;  // the program is held while the click is handled
        FrameStats frames;
        const bool opened = withSlicePanel([&](SliceSettingWgt& panel) {
            const int before = panel.taskList()->count();
            panel.nameEdit()->setText(QString("bench %1").arg(++job));
            drawFrame();  // the user sees the slice view before slicing
            state.ResumeTiming();
            QElapsedTimer clickTime;
            clickTime.start();
            click(panel.sliceButton());
            clickMs = double(clickTime.nsecsElapsed()) / 1e6;
            if (drawFrames)
                frames.drawWhile([] { return SliceSettingWgt::isSlicing(); });
            else
                waitFor([] { return !SliceSettingWgt::isSlicing(); }, 600000);
            waitIdle(600000);
            state.PauseTiming();
            stored = panel.taskList()->count() == before + 1;
        });
        state.ResumeTiming();
        if (!opened || !stored) {
            state.SkipWithError("the slice did not store a task");
            return;
        }
        state.counters["click_ms"] = clickMs;
        if (drawFrames)
            frames.report(state);
    }
}

void BM_SliceThroughPanel(benchmark::State& state) { sliceThroughPanel(state, false); }
BENCHMARK(BM_SliceThroughPanel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FramesWhileSlicing(benchmark::State& state) { sliceThroughPanel(state, true); }
BENCHMARK(BM_FramesWhileSlicing)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Clicks and keys with the mesh on the plate, each timed from the press
// until what it opens or changes has been drawn and the event loop has
// handled what was waiting behind it: a program busy after drawing holds
// the next input just as long.

const char kClicksChild[] = "--road-clicks";
const int kClickRounds = 8;

// Handles events until an event posted now has been handled.
void settle()
{
    bool drained = false;
    QTimer::singleShot(0, [&] { drained = true; });
    while (!drained)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Handles events until `done` holds, then settles; the ms since `t`
// started, or -1 after 60 s.
double msUntil(const QElapsedTimer& t, const std::function<bool()>& done)
{
    while (!done()) {
        if (t.elapsed() > 60000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    settle();
    return double(t.nsecsElapsed()) / 1e6;
}

QPushButton* helpButton()
{
    MainMenuBar* bar = roadWindow().menuBar();
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        if (b->menu() == bar->helpMenu())
            return b;
    return nullptr;
}

// Clicks Help: the ms until its menu has been drawn (the menu runs its own
// event loop from the press until it closes; it is closed once drawn).
double helpMenuMs()
{
    QPushButton* help = helpButton();
    QMenu* menu = roadWindow().menuBar()->helpMenu();
    if (!help)
        return -1;
    PaintCounter drawn;
    menu->installEventFilter(&drawn);
    double shown = -1;
    QElapsedTimer t;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (shown < 0 && drawn.paints > 0 && menu->isVisible())
            shown = double(t.nsecsElapsed()) / 1e6;
        if (shown >= 0 || t.elapsed() > 60000)
            menu->hide();
    });
    t.start();
    poll.start();
    QTest::mousePress(help, Qt::LeftButton);
    QTest::mouseRelease(help, Qt::LeftButton);
    poll.stop();
    menu->removeEventFilter(&drawn);
    if (shown < 0)
        return -1;
    // What the program does after the menu closes holds the next click.
    QElapsedTimer after;
    after.start();
    settle();
    return shown + double(after.nsecsElapsed()) / 1e6;
}

// Clicks the Position tool (closing the panel first when it is open): the
// ms until the panel has been drawn.
double positionPanelMs()
{
    PositionWgt* panel = roadWindow().overlayMenu()->positionWgt();
    if (panel->isVisible()) {
        clickTool(TbPosition);
        settle();
    }
    PaintCounter drawn;
    panel->installEventFilter(&drawn);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(roadWindow().overlayMenu()->toolButton(TbPosition), Qt::LeftButton);
    const double ms = msUntil(t, [&] { return panel->isVisible() && drawn.paints > 0; });
    panel->removeEventFilter(&drawn);
    return ms;
}

// Types an X position into the open Position panel and presses Return: the
// ms from Return until the model stands there and the view has drawn it.
// The box commits on Return only, so typing moves nothing.
double positionReturnMs(double x)
{
    QDoubleSpinBox* box = roadWindow().overlayMenu()->positionWgt()->moveBox(0);
    box->setKeyboardTracking(false);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(x, 'f', 2));
    QCoreApplication::processEvents();
    PaintCounter drawn;
    glView()->installEventFilter(&drawn);
    QElapsedTimer t;
    t.start();
    QTest::keyClick(box, Qt::Key_Return);
    const double ms = msUntil(t, [&] {
        float p[3] = {0, 0, 0};
        GraphMgr::instance()->getPickedModelPos(p[0], p[1], p[2]);
        return std::fabs(double(p[0]) - x) < 0.01 && drawn.paints > 0;
    });
    glView()->removeEventFilter(&drawn);
    return ms;
}

using ClickTimes = std::map<std::string, std::vector<double>>;
// The entries of ClickTimes that count rather than time: the view's
// repaints, and those of them that drew the 3D scene in full.
const std::string kCountSuffixes[] = {"_paints", "_draws"};

bool isCount(const std::string& name)
{
    for (const std::string& suffix : kCountSuffixes)
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// Times one input into times[name], with the view's repaints and the full
// 3D draws among them: a draw is the costly part under a software renderer,
// and the one that grows with the model.
void timeInput(ClickTimes& times, const std::string& name, const std::function<double()>& input)
{
    const GraphicsScene* scene = roadWindow().view()->graphicsScene();
    PaintCounter paints;
    paints.clock.start();
    glView()->installEventFilter(&paints);
    const int draws = scene->sceneDraws();
    times[name].push_back(input());
    times[name + "_draws"].push_back(scene->sceneDraws() - draws);
    glView()->removeEventFilter(&paints);
    times[name + "_paints"].push_back(paints.paints);
}

// The million-triangle mesh alone on the plate, picked, in the model view;
// false when the plate could not be made.
bool millionPicked()
{
    roadWindow();
    sizeViewTo(1280, 800);
    if (GraphMgr::instance()->getModelCnt() != 1) {
        freshPlate();
        if (!loadMillion())
            return false;
    }
    clickMode(0);
    if (GraphMgr::instance()->getPickedModelCnt() == 0) {
        QPoint at;
        if (!findModelPoint(models().front(), at))
            return false;
        QTest::mouseClick(roadWindow().view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    drawFrame();
    return GraphMgr::instance()->getPickedModelCnt() == 1;
}

// kClickRounds rounds of the three inputs on the million-triangle plate;
// empty when the plate could not be made.
ClickTimes clickRounds()
{
    if (!millionPicked())
        return {};
    float p[3] = {0, 0, 0};
    GraphMgr::instance()->getPickedModelPos(p[0], p[1], p[2]);
    ClickTimes times;
    for (int round = 0; round < kClickRounds; ++round) {
        timeInput(times, "menu", helpMenuMs);
        timeInput(times, "panel", positionPanelMs);
        timeInput(times, "position", [&] { return positionReturnMs(double(p[0]) + (round % 2 == 0 ? 5.0 : 0.0)); });
    }
    clickTool(TbPosition);
    return times;
}

// Reports the worst and the mean of each input as counters, and the mean
// repaints and full draws it caused; false (with the benchmark skipped) when
// one never finished.
bool reportClicks(benchmark::State& state, const ClickTimes& times)
{
    if (times.empty()) {
        state.SkipWithError("the mesh did not load or could not be picked");
        return false;
    }
    for (const auto& [name, ms] : times) {
        if (isCount(name)) {
            double total = 0;
            for (double v : ms)
                total += v;
            state.counters[name + "_mean"] = total / double(ms.size());
            continue;
        }
        double worst = 0, total = 0;
        for (double v : ms) {
            if (v < 0) {
                state.SkipWithError(("no answer within 60 s: " + name).c_str());
                return false;
            }
            worst = std::max(worst, v);
            total += v;
        }
        state.counters[name + "_worst_ms"] = worst;
        state.counters[name + "_mean_ms"] = total / double(ms.size());
        state.counters[name + "_first_ms"] = ms.front();
    }
    return true;
}

void BM_ClicksOnMillion(benchmark::State& state)
{
    ClickTimes times;
    for (auto _ : state)
        times = clickRounds();
    reportClicks(state, times);
}
BENCHMARK(BM_ClicksOnMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Mouse moves over the view on the same plate, as the window system reports
// them, each timed from the move until the view has drawn what it changed
// and the event loop has handled what was waiting behind it: a drag of the
// picked model (its first move starts the drag), the release that ends it,
// the cursor going onto and off the model (its hover highlight) and across
// it, and, to compare, a drag on empty space that turns the view.

const int kDragMoves = 20;
const int kMoveStepPx = 6;

QWidget* viewport() { return roadWindow().view()->viewport(); }

// A point of the view over nothing, found from `on` upwards: the first of
// three points in a row where a hover pick meets nothing. A null point when
// none is found.
QPoint offModelPoint(QPoint on)
{
    GraphMgr* g = GraphMgr::instance();
    int misses = 0;
    for (QPoint at = on; at.y() > kMoveStepPx; at.ry() -= kMoveStepPx) {
        QWidget* over = roadWindow().overlayMenu()->childAt(at);
        const bool free = !(over && over->isVisible());
        misses = free && !g->pointPick(at.x(), viewport()->height() - at.y(), true) ? misses + 1 : 0;
        if (misses == 3) {
            g->pointPick(0, 0, true);
            return at + QPoint(0, 2 * kMoveStepPx);
        }
    }
    g->pointPick(0, 0, true);
    return QPoint();
}

// Sends one mouse move to `at` with `buttons` held: the ms until the view
// has drawn a frame for it (when `draws`) and OpenGL has finished it, or
// until the event loop has handled the move; -1 when no frame came in 10 s.
double moveMs(QPoint at, Qt::MouseButtons buttons, bool draws)
{
    PaintCounter counter;
    counter.clock.start();
    glView()->installEventFilter(&counter);
    QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
    while (draws && counter.paints == 0 && counter.clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
    glView()->removeEventFilter(&counter);
    glView()->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    if (draws && counter.paints == 0)
        return -1;
    return double(counter.clock.nsecsElapsed()) / 1e6;
}

// Presses the left button at `from` (after a pause that keeps it from being
// read as a double click), makes kDragMoves moves with it held, right and
// then back short of the start, timed into times[name], and releases it,
// timed into times[release] when given; then waits until the view rests.
void timeDrag(ClickTimes& times, QPoint from, const std::string& name, const std::string& release)
{
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
    settle();
    QPoint at = from;
    for (int i = 0; i < kDragMoves; ++i) {
        at += QPoint(i < kDragMoves / 2 ? kMoveStepPx : -kMoveStepPx / 2, 0);
        timeInput(times, name, [&] { return moveMs(at, Qt::LeftButton, true); });
    }
    auto up = [&] {
        QElapsedTimer t;
        t.start();
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
        return double(t.nsecsElapsed()) / 1e6;
    };
    if (release.empty())
        up();
    else
        timeInput(times, release, up);
    // The full-detail frame of a view at rest is not one of the moves.
    QTest::qWait(600);
    drawFrame();
}

// Runs `rounds` on the picked plate with a point on the model and one over
// nothing beside it, and reports the times.
void reportMoves(benchmark::State& state, const std::function<void(ClickTimes&, QPoint, QPoint)>& rounds)
{
    ClickTimes times;
    for (auto _ : state) {
        times.clear();
        QPoint on;
        if (!millionPicked() || !findModelPoint(models().front(), on))
            continue;
        const QPoint off = offModelPoint(on);
        if (!off.isNull())
            rounds(times, on, off);
    }
    if (!reportClicks(state, times))
        return;
    const QSize s = viewport()->size();
    state.counters["width"] = s.width();
    state.counters["height"] = s.height();
}

// Drags the picked model by its surface, kClickRounds times; each drag is
// undone, so the model keeps its place between rounds.
void BM_DragOnMillion(benchmark::State& state)
{
    reportMoves(state, [](ClickTimes& times, QPoint on, QPoint) {
        for (int round = 0; round < kClickRounds; ++round) {
            timeDrag(times, on, "drag", "drop");
            GraphMgr::instance()->undoEdit();
            QTest::qWait(600);
            drawFrame();
        }
    });
}
BENCHMARK(BM_DragOnMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Moves the cursor onto the picked model and off it, kClickRounds times,
// each move changing its highlight, and across it in 2-pixel steps, which
// changes nothing to draw.
void BM_HoverOnMillion(benchmark::State& state)
{
    reportMoves(state, [](ClickTimes& times, QPoint on, QPoint off) {
        moveMs(off, Qt::NoButton, false);
        for (int round = 0; round < kClickRounds; ++round) {
            timeInput(times, "hover_on", [&] { return moveMs(on, Qt::NoButton, true); });
            for (int i = 1; i <= 3; ++i)
                timeInput(times, "hover_across", [&] { return moveMs(on + QPoint(i * 2, 0), Qt::NoButton, false); });
            timeInput(times, "hover_off", [&] { return moveMs(off, Qt::NoButton, true); });
        }
    });
}
BENCHMARK(BM_HoverOnMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Turns the view by dragging on empty space beside the picked model, in the
// same moves as the model's drag.
void BM_TurnOnMillion(benchmark::State& state)
{
    reportMoves(state, [](ClickTimes& times, QPoint, QPoint off) {
        for (int round = 0; round < kClickRounds; ++round)
            timeDrag(times, off, "turn", "");
    });
}
BENCHMARK(BM_TurnOnMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same rounds in a second start of this program with the accessibility
// bridge on: a private session bus, at-spi2-core's accessibility bus on it,
// and Qt told to serve it. The child prints its times, one input a line.
void BM_ClicksOnMillionAccessible(benchmark::State& state)
{
    const QString launcher = "/usr/libexec/at-spi-bus-launcher";
    const QString session = QStandardPaths::findExecutable("dbus-run-session");
    if (session.isEmpty() || !QFile::exists(launcher) || QStandardPaths::findExecutable("dbus-send").isEmpty()) {
        state.SkipWithError("needs dbus-run-session, dbus-send and at-spi2-core");
        return;
    }
    // The child reuses the mesh file; its user folder is its own.
    const QString dir = roadDir() + "/accessible";
    QDir().mkpath(dir + "/meshes");
    QFile::link(millionMesh(), dir + "/meshes/torus-1m.stl");
    const QString script =
        "\"$0\" --launch-immediately & "
        "for i in $(seq 100); do dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.a11y.Bus.GetAddress >/dev/null 2>&1 && break; sleep 0.1; done; "
        "exec \"$1\" " + QString(kClicksChild);
    ClickTimes times;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ROAD_DIR", dir);
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("AT_SPI_BUS_ADDRESS");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(session, {"--", "sh", "-c", script, launcher, QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(1200000) || child.exitCode() != 0) {
            state.SkipWithError("the accessible run failed");
            return;
        }
        times.clear();
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 2 || fields[0] != "clicks")
                continue;
            for (int i = 2; i < fields.size(); ++i)
                times[fields[1].toStdString()].push_back(fields[i].toDouble());
        }
    }
    reportClicks(state, times);
}
BENCHMARK(BM_ClicksOnMillionAccessible)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The accessible run's child: the rounds, printed as "clicks <input> <ms>...".
int runClicksChild()
{
    const ClickTimes times = clickRounds();
    if (times.empty())
        return 1;
    for (const auto& [name, ms] : times) {
        std::printf("clicks %s", name.c_str());
        for (double v : ms)
            std::printf(" %.1f", v);
        std::printf("\n");
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kClicksChild) == 0)
        return runClicksChild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
