// Closing the program while background work runs, in the program as main
// starts it: a material chosen in the menu bar, a box imported with the
// Import button (so the project has changes to save), then one kind of work
// started by the user's own clicks. The task thread's start gate holds the
// task, so that it is still running when the close comes: "held" never lets
// it go (work that outlasts any wait, such as a library call that cannot be
// interrupted), "late" lets it run once the close's questions are answered
// (its end and its message come while the window is torn down). The close
// comes as the window manager sends it, a close event to the window, and
// its boxes are answered by clicking their buttons: "Yes" to abandon a save
// or a slicing job, "No" to the save question.
//
// After "No" the process must end by itself with status 0 and without any
// window or box showing again. A box or window that shows ends the child
// with status 3, a child still alive 15 s after "No" ends with status 4, a
// step that went wrong before the close with status 5. The time from "No"
// to the end of the process is printed for each kind of work. One row
// answers the first close Cancel: the window, the run and its own message
// stay, and a second close ends the program.
//
// The same rows run with a request to end that cannot ask: SIGTERM (what a
// desktop session sends at logout), SIGINT or SIGHUP sent to the process
// instead of the close; and, in two rows, the session manager's quit request. The work is abandoned and the changes are not saved,
// as after "No"; the process ends by itself with status 0 and has written
// the window's place into the settings file. Two more rows send the signal
// while a modal dialog is open and while the close's save question waits
// for its answer.
//
// Every row starts the program in a child process of its own (the settings
// manager and the shared state are made once per process).

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
#include "StartedProgram.h"
#include "support/ProgramSteps.h"
#include "support/TestMeshes.h"

#include "ComMgr.h"
#include "ConfigMgr.h"
#include "ConnectDlg.h"
#include "CutWgt.h"
#include "FakePrinter.h"
#include "DentalBaseWgt.h"
#include "GraphMgr.h"
#include "HollowWgt.h"
#include "LayoutWgt.h"
#include "LoadDlgMgr.h"
#include "MsgDlg.h"
#include "PrefDlg.h"
#include "SliceSettingWgt.h"
#include "SupportGenerationWgt.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "ToolRules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// When the held task may go on: never, or this long after the close's first
// answer.
constexpr int kNever = -1;
constexpr int kLate = 200;

constexpr TextId kSupportsAdded = 470;

struct Work {
    const char* name;
    // Starts the work with the box imported and picked; false when a step
    // was not possible (a report is printed).
    bool (*start)(MainWindow& w);
    int releaseMs;
    // Runs without the gate on a scan of the shared models (skipped when
    // they are absent): a real support run still busy at the close.
    const char* scan = nullptr;
    // The first close is answered Cancel: the window, the work and its
    // result stay (its box comes as usual); a second close then ends it.
    bool cancelFirst = false;
    // Runs without the gate until the slicing engine, a process of its own,
    // is running; the end must not leave it behind.
    bool engine = false;
};

void PrintTo(const Work& w, std::ostream* os) { *os << w.name; }

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(5);
}

template <class Panel>
Panel* openPanel(MainWindow& w, int mode, int button)
{
    click(w.menuBar()->modeButton(mode));
    OverlayMenu* o = w.overlayMenu();
    auto* panel = qobject_cast<Panel*>(o->panel(button));
    if (!panel || !panel->isVisible())
        click(o->toolButton(button));
    panel = qobject_cast<Panel*>(o->panel(button));
    if (!panel || !panel->isVisible())
        fail("the panel of tool " + std::to_string(button) + " does not open");
    return panel;
}

bool clickEnabled(QAbstractButton* b, const char* what)
{
    if (!b->isEnabled()) {
        std::fprintf(stderr, "%s is disabled\n", what);
        return false;
    }
    click(b);
    return true;
}

bool generateSupports(MainWindow& w)
{
    auto* panel = openPanel<SupportGenerationWgt>(w, 2, TbSupport);
    return clickEnabled(panel->generateButton(), "Generate Support");
}

// Whether the gate holds the tasks that start from now on.
std::atomic<bool> g_armed{false};

bool applySupports(MainWindow& w)
{
    // Supports first, as the user makes them before editing; only the
    // Apply's run is held.
    g_armed = false;
    auto* panel = openPanel<SupportGenerationWgt>(w, 2, TbSupport);
    if (!clickEnabled(panel->generateButton(), "Generate Support") || !waitIdle(60000))
        return false;
    QTest::qWait(200);
    if (!panel->isVisible())
        click(w.overlayMenu()->toolButton(TbSupport));
    if (!clickEnabled(panel->editButton(), "Edit Support") || !waitIdle(60000))
        return false;
    // A contact moved in the 3D view marks the model's supports changed.
    ModelPtrs models;
    GraphMgr::instance()->getModelList(models);
    GraphMgr::instance()->setManualSupportChanged(models, true);
    g_armed = true;
    return clickEnabled(panel->applyButton(), "Apply");
}

bool hollow(MainWindow& w)
{
    return clickEnabled(openPanel<HollowWgt>(w, 1, TbHollow)->applyButton(), "Hollow Apply");
}

bool cut(MainWindow& w)
{
    CutWgt* panel = openPanel<CutWgt>(w, 1, TbCut);
    click(panel->planeButton(3));
    return clickEnabled(panel->cutButton(), "Cut");
}

bool dentalBase(MainWindow& w)
{
    return clickEnabled(openPanel<DentalBaseWgt>(w, 1, TbDentalBase)->generateButton(), "Dental base");
}

bool layout(MainWindow& w)
{
    return clickEnabled(openPanel<LayoutWgt>(w, 0, TbLayout)->applyButton(), "Layout Apply");
}

QString g_root;

bool import(MainWindow& w)
{
    const QString second = writeStlFile(g_root + "/second.stl", boxTriangles({30, 0, 0}, {40, 10, 10}));
    LoadDlgMgr::setOpenFiles([second](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{second};
    });
    return clickEnabled(w.menuBar()->importButton(), "Import");
}

bool save(MainWindow& w)
{
    LoadDlgMgr::setSaveName([](QWidget*, const QString&, const QString&, const QString&) {
        return g_root + "/project.bvproj";
    });
    return clickEnabled(w.menuBar()->saveButton(), "Save");
}

bool slice(MainWindow& w)
{
    // The slicing dialog is modal: its Slice button starts the job, which
    // goes on once the dialog is closed (while the dialog is up, the window
    // manager's close never reaches the main window).
    QTimer::singleShot(300, [] {
        auto* dlg = dynamic_cast<SliceSettingWgt*>(QApplication::activeModalWidget());
        if (!dlg)
            fail("no slicing dialog");
        if (!clickEnabled(dlg->sliceButton(), "Slice"))
            fail("the slicing dialog's Slice button is disabled");
        waitFor([] { return TaskMgr::instance()->isBusy(); }, 5000);
        dlg->reject();
    });
    click(w.menuBar()->modeButton(3));
    return clickEnabled(w.overlayMenu()->toolButton(TbSliceSettings), "Slice settings");
}

// Whether this process has a child running the slicing engine.
bool engineRuns()
{
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ..."
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const int close = line.lastIndexOf(')');
        const QStringList rest = line.mid(close + 2).split(' ');
        if (line.contains("(bvslicer-dlp)") && rest.size() > 1 && rest[1] == self)
            return true;
    }
    return false;
}

bool sliceWithEngine(MainWindow& w)
{
    // A tall part, so that the engine is still busy when the end comes.
    const QString tall = writeStlFile(g_root + "/tall.stl", boxTriangles({30, 0, 0}, {45, 15, 60}));
    if (!importFiles(w, {tall}) || !waitIdle(60000))
        return false;
    return slice(w);
}

const Work kWorks[] = {
    {"GenerateSupportsLate", generateSupports, kLate},
    {"GenerateSupportsHeld", generateSupports, kNever},
    {"SupportApplyLate", applySupports, kLate},
    {"HollowLate", hollow, kLate},
    {"HollowHeld", hollow, kNever},
    {"CutLate", cut, kLate},
    {"DentalBaseLate", dentalBase, kLate},
    {"LayoutLate", layout, kLate},
    {"ImportHeld", import, kNever},
    {"ImportLate", import, kLate},
    {"SaveHeld", save, kNever},
    {"SliceLate", slice, kLate},
    {"SliceWithEngineRunning", sliceWithEngine, kNever, nullptr, false, true},
    {"GenerateSupportsCancelThenNo", generateSupports, kLate, nullptr, true},
    {"GenerateSupportsOnBunny", generateSupports, kNever, "stanford-bunny.obj"},
};

QString labelText(QWidget* box)
{
    QStringList texts;
    for (QLabel* l : box->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts.join(" | ");
}

QPushButton* buttonNamed(QWidget* box, const QString& text)
{
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// When the end comes with a signal: with the work running, while a modal
// dialog is open, or while the close's save question waits.
enum class SignalMoment { AtWork, InDialog, AtSaveQuestion };

// Not a signal: the quit request a session manager sends at the end of a
// logout, a Quit event to the application.
constexpr int kSessionQuit = -1;

struct EndRequest {
    int signal = 0;  // 0: the window manager's close, answered "No"
    SignalMoment moment = SignalMoment::AtWork;
};

// The stamp tells the test when the end was asked for and, for a signal,
// where the settings file is and which place the window had then.
void writeStamp(const QByteArray& path, const QRect& place)
{
    QFile stamp(QString::fromUtf8(path));
    if (!stamp.open(QIODevice::WriteOnly))
        return;
    stamp.write(QByteArray::number(nowMs()) + "\n" + ConfigMgr::filePath().toUtf8() + "\n"
                + QString("%1 %2 %3 %4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()).toUtf8());
}

void watchTheEnd()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(15));
        std::fprintf(stderr, "STILL RUNNING 15 s after the end was asked for\n");
        std::fflush(stderr);
        std::_Exit(4);
    }).detach();
}

[[noreturn]] void closeWhileWorking(const Work& work, EndRequest end = {})
{
    const QString scan = work.scan ? QString(SOLVANDREL_SHARED_MODELS) + "/" + work.scan : QString();
    g_root = startedprogram::makeHome(QByteArray());
    const QString box = writeStlFile(g_root + "/box.stl", boxTriangles({0, 0, 0}, {20, 16, 12}));
    const QByteArray stampPath = qgetenv("CLOSE_STAMP");

    // The gate: once armed it holds each task until the close's first
    // answer, and then for the row's time or for good.
    std::atomic<bool> held{false};
    std::atomic<long long> answeredAt{0};
    TaskMgr::instance()->setStartGate([&](TaskBase*) {
        if (!g_armed)
            return;
        held = true;
        while (work.releaseMs == kNever || answeredAt == 0 || nowMs() - answeredAt < work.releaseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });

    bool closing = false;
    bool cancelled = false;
    bool saidNo = false;
    int supportBoxes = 0;

    std::fflush(stdout);
    const int console = dup(1);
    int argc = 1;
    char name[] = "Solvandrel";
    char* argv[] = {name, nullptr};
    // The signal comes with the window at a place of its own, which the end
    // must store. Windows open then (a dialog, a box) may stay until the
    // signal is taken; none may show afterwards.
    QSet<QWidget*> openAtSignal;
    std::function<void(MainWindow&)> endBySignal = [&](MainWindow& w) {
        w.move(w.x() + 17, w.y() + 11);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                openAtSignal.insert(top);
        saidNo = true;
        if (answeredAt == 0)
            answeredAt = nowMs();
        writeStamp(stampPath, w.geometry());
        watchTheEnd();
        if (end.signal == kSessionQuit) {
            QEvent quit(QEvent::Quit);
            QApplication::sendEvent(qApp, &quit);
        } else {
            ::kill(::getpid(), end.signal);
        }
    };
    const int code = runProgram(argc, argv, [&](MainWindow& w) {
        // Answers the boxes by clicking them; after "No" nothing may show.
        auto* boxes = new QTimer(&w);
        boxes->setInterval(30);
        QObject::connect(boxes, &QTimer::timeout, [&] {
            if (end.signal && end.moment == SignalMoment::InDialog && !saidNo
                && QApplication::activeModalWidget() == w.prefDlg()) {
                endBySignal(w);
                return;
            }
            if (saidNo) {
                // The main window hides at the end of the close sequence;
                // any other window (not a panel drawn in the 3D view) is
                // one that came after the answer.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top != &w && top->isVisible() && !top->graphicsProxyWidget() && !openAtSignal.contains(top)) {
                        std::fprintf(stderr, "SHOWN AFTER No: %s \"%s\" %s\n", top->metaObject()->className(),
                                     qPrintable(top->windowTitle()), qPrintable(labelText(top)));
                        std::fflush(stderr);
                        std::_Exit(3);
                    }
                }
                return;
            }
            auto* msg = dynamic_cast<MsgDlg*>(QApplication::activeModalWidget());
            if (!msg || !msg->isVisible())
                return;
            const QString text = labelText(msg);
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
            // Before the close every box is confirmed; in the close, the save
            // question is answered No and the question to abandon a save or a
            // slicing job Yes.
            QString answer = buttonNamed(msg, MsgTexts::yes()) ? MsgTexts::yes() : MsgTexts::ok();
            if (closing && text.contains(TextMgr::text(456))) {
                answer = work.cancelFirst && !cancelled ? MsgTexts::cancel() : MsgTexts::no();
                if (end.signal && end.moment == SignalMoment::AtSaveQuestion) {
                    endBySignal(w);
                    return;
                }
            }
            cancelled = cancelled || answer == MsgTexts::cancel();
            if (text.contains(TextMgr::text(kSupportsAdded)))
                ++supportBoxes;
            QPushButton* b = buttonNamed(msg, answer);
            if (!b)
                fail("no button " + answer.toStdString() + " in the box " + text.toStdString());
            if (closing && answeredAt == 0)
                answeredAt = nowMs();
            if (answer == MsgTexts::no()) {
                saidNo = true;
                writeStamp(stampPath, w.geometry());
                watchTheEnd();
            }
            click(b);
        });
        boxes->start();
        QTimer::singleShot(0, &w, [&] {
            if (!chooseMaterialInMenuBar(*w.menuBar()).ready)
                fail("no material");
            if (!importFiles(w, {scan.isEmpty() ? box : scan}))
                fail("import");
            ModelPtrs models;
            GraphMgr* g = GraphMgr::instance();
            g->getModelList(models);
            if (models.size() != 1 || !g->isDirty())
                fail("the imported model");
            g->setModelPicked(models.front(), true);
            g_armed = work.scan == nullptr && !work.engine;
            if (!work.start(w))
                fail(std::string(work.name) + " does not start");
            if (!waitFor([&] { return TaskMgr::instance()->isBusy() && (held || work.scan || (work.engine && engineRuns())); },
                         20000))
                fail(std::string("no task runs (busy ") + std::to_string(TaskMgr::instance()->isBusy()) + ", engine "
                     + std::to_string(engineRuns()) + ")");
            // The work runs: the window manager's close request, or a signal.
            closing = true;
            if (!w.windowHandle())
                fail("the window has no native window");
            if (end.signal && !work.cancelFirst && end.moment != SignalMoment::AtSaveQuestion) {
                if (end.moment == SignalMoment::AtWork)
                    endBySignal(w);
                else
                    w.prefDlg()->exec();
                return;
            }
            QCloseEvent request;
            QApplication::sendEvent(w.windowHandle(), &request);
            if (work.cancelFirst) {
                if (!w.isVisible())
                    fail("Cancel closed the window");
                if (!waitFor([&] { return supportBoxes > 0 && !TaskMgr::instance()->isBusy(); }))
                    fail("the run's own end did not come after Cancel");
                if (end.signal) {
                    endBySignal(w);
                    return;
                }
                QCloseEvent again;
                QApplication::sendEvent(w.windowHandle(), &again);
            }
        });
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    std::fprintf(stderr, "ended %d\n", code);
    std::fflush(stderr);
    std::_Exit(code);
}

// The printer's disconnect waits in a nested loop that only the printer
// manager's answer ends. The printer here never answers the disconnect, and
// the window manager's close comes during that wait: the wait ends and the
// program with it.
[[noreturn]] void closeDuringPrinterDisconnect()
{
    startedprogram::makeHome(QByteArray());
    const QByteArray stampPath = qgetenv("CLOSE_STAMP");
    comfake::FakePrinter printer;
    if (!printer.start())
        fail("the fake printer does not start");
    printer.addKnob({"M602", comfake::Knob::Silence});

    std::fflush(stdout);
    const int console = dup(1);
    int argc = 1;
    char name[] = "Solvandrel";
    char* argv[] = {name, nullptr};
    const int code = runProgram(argc, argv, [&](MainWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            ComMgr* com = ComMgr::instance();
            if (!com->connect("127.0.0.1", printer.port()) || !waitFor([com] { return com->isConnect(); }, 10000))
                fail("no connection to the fake printer");
            QTimer::singleShot(300, &w, [&] {
                if (!w.windowHandle())
                    fail("the window has no native window");
                writeStamp(stampPath, w.geometry());
                watchTheEnd();
                QCloseEvent request;
                QApplication::sendEvent(w.windowHandle(), &request);
            });
            ConnectMgr::instance()->doDisconnect();
            std::fprintf(stderr, "the disconnect's wait ended\n");
        });
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    std::fprintf(stderr, "ended %d\n", code);
    std::fflush(stderr);
    std::_Exit(code);
}

struct Stamp {
    bool read = false;
    long long ms = 0;
    QString settingsFile;
    QRect place;
};

// The stamp the child wrote, read once and removed.
Stamp takeStamp(const QString& path)
{
    Stamp s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return s;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    file.remove();
    if (lines.size() < 3)
        return s;
    s.read = true;
    s.ms = lines[0].toLongLong();
    s.settingsFile = QString::fromUtf8(lines[1]);
    const QList<QByteArray> r = lines[2].split(' ');
    if (r.size() == 4)
        s.place = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
    return s;
}

// Processes the ended program started and left running: they carry the
// fresh home it was started with. A killed one may take a moment to go.
QStringList leftovers(const Stamp& stamp)
{
    QDir home = QFileInfo(stamp.settingsFile).dir();
    home.cdUp();
    const QByteArray mark = "HOME=" + home.absolutePath().toLocal8Bit();
    QStringList found;
    for (int attempt = 0; attempt < 20; ++attempt) {
        found.clear();
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environ("/proc/" + pid + "/environ");
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark)) {
                QFile comm("/proc/" + pid + "/comm");
                comm.open(QIODevice::ReadOnly);
                found << pid + " " + QString::fromLocal8Bit(comm.readAll()).trimmed();
            }
        }
        if (found.isEmpty())
            break;
        QThread::msleep(100);
    }
    return found;
}

// The ended program's temporary folder, for temporaryLeftovers.
QString temporaryFolder(const Stamp& stamp)
{
    QDir root = QFileInfo(stamp.settingsFile).dir();
    root.cdUp();
    root.cdUp();
    return root.filePath("tmp");
}

// Points the child, a fresh run of this test, at a stamp of its own.
QString prepareStamp(const std::string& row)
{
    if (qgetenv("CLOSE_STAMP").isEmpty())
        qputenv("CLOSE_STAMP",
                QString("%1/close-stamp-%2-%3").arg(QDir::tempPath()).arg(getpid()).arg(row.c_str()).toUtf8());
    const QString path = QString::fromUtf8(qgetenv("CLOSE_STAMP"));
    QFile::remove(path);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return path;
}

class CloseWhileWorking : public ::testing::TestWithParam<Work> {};

TEST_P(CloseWhileWorking, EndsWithStatusZeroAndNoBoxOnceNoIsAnswered)
{
    const Work& work = GetParam();
    if (work.scan && !QFileInfo::exists(QString(SOLVANDREL_SHARED_MODELS) + "/" + work.scan))
        GTEST_SKIP() << "the shared models are absent";
    const QString stampPath = prepareStamp(work.name);
    EXPECT_EXIT(closeWhileWorking(work), ::testing::ExitedWithCode(0), "");
    const Stamp stamp = takeStamp(stampPath);
    ASSERT_TRUE(stamp.read) << "the save question was never answered No";
    std::printf("%s: the process ended %lld ms after No\n", work.name, nowMs() - stamp.ms);
    EXPECT_EQ(leftovers(stamp), QStringList());
    EXPECT_EQ(temporaryLeftovers(temporaryFolder(stamp)), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Work, CloseWhileWorking, ::testing::ValuesIn(kWorks),
                         [](const ::testing::TestParamInfo<Work>& info) { return std::string(info.param.name); });

struct SignalRow {
    std::string name;
    Work work;
    EndRequest end;
};

void PrintTo(const SignalRow& r, std::ostream* os) { *os << r.name; }

// The close rows with a signal instead of the close, the three signals in
// turn, the signal while a dialog or the save question is open, and the
// session's quit request.
std::vector<SignalRow> signalRows()
{
    const std::pair<int, const char*> kinds[] = {{SIGTERM, "Term"}, {SIGINT, "Int"}, {SIGHUP, "Hup"}};
    std::vector<SignalRow> rows;
    size_t i = 0;
    for (const Work& w : kWorks) {
        const auto& kind = kinds[i++ % 3];
        const std::string base = w.cancelFirst ? "GenerateSupportsCancelThenSignal" : w.name;
        rows.push_back({base + "Sig" + kind.second, w, {kind.first, SignalMoment::AtWork}});
        // While the engine slices, each of the three: its job's files go
        // whichever ends the program.
        if (std::string(w.name) == "SliceWithEngineRunning")
            for (const auto& other : kinds)
                if (other.first != kind.first)
                    rows.push_back({base + "Sig" + other.second, w, {other.first, SignalMoment::AtWork}});
    }
    rows.push_back({"GenerateSupportsHeldPreferencesOpenSigTerm", kWorks[1], {SIGTERM, SignalMoment::InDialog}});
    rows.push_back({"GenerateSupportsLateSaveQuestionOpenSigTerm", kWorks[0], {SIGTERM, SignalMoment::AtSaveQuestion}});
    rows.push_back({"GenerateSupportsLateSessionQuit", kWorks[0], {kSessionQuit, SignalMoment::AtWork}});
    rows.push_back({"GenerateSupportsHeldPreferencesOpenSessionQuit", kWorks[1], {kSessionQuit, SignalMoment::InDialog}});
    return rows;
}

class SignalWhileWorking : public ::testing::TestWithParam<SignalRow> {};

TEST_P(SignalWhileWorking, EndsWithStatusZeroAndTheWindowsPlaceStored)
{
    const SignalRow& row = GetParam();
    if (row.work.scan && !QFileInfo::exists(QString(SOLVANDREL_SHARED_MODELS) + "/" + row.work.scan))
        GTEST_SKIP() << "the shared models are absent";
    const QString stampPath = prepareStamp(row.name);
    EXPECT_EXIT(closeWhileWorking(row.work, row.end), ::testing::ExitedWithCode(0), "");
    const Stamp stamp = takeStamp(stampPath);
    ASSERT_TRUE(stamp.read) << "the signal was never sent";
    std::printf("%s: the process ended %lld ms after the signal\n", row.name.c_str(), nowMs() - stamp.ms);
    EXPECT_EQ(leftovers(stamp), QStringList());
    EXPECT_EQ(temporaryLeftovers(temporaryFolder(stamp)), QStringList());
    QSettings settings(stamp.settingsFile, QSettings::IniFormat);
    const QRect stored = settings.value("history/windowRect").toRect();
    EXPECT_EQ(stored, stamp.place) << "stored " << stored.x() << " " << stored.y() << " " << stored.width() << "x"
                                   << stored.height() << ", the window was at " << stamp.place.x() << " "
                                   << stamp.place.y() << " " << stamp.place.width() << "x" << stamp.place.height();
}

INSTANTIATE_TEST_SUITE_P(Signal, SignalWhileWorking, ::testing::ValuesIn(signalRows()),
                         [](const ::testing::TestParamInfo<SignalRow>& info) { return info.param.name; });

TEST(CloseDuringPrinterDisconnect, TheWaitEndsAndTheProgramEndsWithStatusZero)
{
    const QString stampPath = prepareStamp("PrinterDisconnect");
    EXPECT_EXIT(closeDuringPrinterDisconnect(), ::testing::ExitedWithCode(0), "the disconnect's wait ended");
    const Stamp stamp = takeStamp(stampPath);
    ASSERT_TRUE(stamp.read) << "the close was never sent";
    std::printf("PrinterDisconnect: the process ended %lld ms after the close\n", nowMs() - stamp.ms);
}

}  // namespace
