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
// reported.

#include "RoadFixture.h"

#include "GraphMgr.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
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
#include <QElapsedTimer>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

}  // namespace

BENCHMARK_MAIN();
