// The model and file tasks on the task thread over the façade: one report
// naming every file that did not load with the loading going on, a load
// cancelled in the middle of a file, suffix rules of loading and saving,
// failure codes, and the release of the task's models.

#include "SceneFixture.h"
#include "CfgRecords.h"
#include "TaskAddLabel.h"
#include "TaskCut.h"
#include "TaskEraseModel.h"
#include "TaskExtractShell.h"
#include "TaskLayout.h"
#include "TaskAbortMgr.h"
#include "TaskLoadFile.h"
#include "TaskMakeDentalBase.h"
#include "TaskSaveFile.h"
#include "TaskSplitHole.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "graph/EditManager.h"
#include "graph/HoleStructure.h"
#include "graph/MeshModel.h"

#include "MsgDlg.h"
#include "bvmesh/MeshLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    std::vector<TaskError> errors;
    bool finished = false;
    bool aborted = false;
    bool stoped = false;
};

class SceneTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        taskTestSetup();
        TaskMgr::instance()->init(nullptr);
    }
    void SetUp() override
    {
        auto* mgr = TaskMgr::instance();
        m_conn << QObject::connect(mgr, &TaskMgr::taskErrored, &m_receiver,
                                   [this](TaskBase*, TaskError e) { m_out.errors.push_back(e); });
        m_conn << QObject::connect(mgr, &TaskMgr::taskFinished, &m_receiver, [this](TaskBase*) { m_out.finished = true; });
        m_conn << QObject::connect(mgr, &TaskMgr::taskAborted, &m_receiver, [this](TaskBase*) { m_out.aborted = true; });
        m_conn << QObject::connect(mgr, &TaskMgr::taskStoped, &m_receiver, [this](TaskBase*) { m_out.stoped = true; });
    }
    void TearDown() override
    {
        for (const auto& c : m_conn)
            QObject::disconnect(c);
    }
    // Runs the task and waits for its end and for the hand-off slots.
    void run(TaskBase& task)
    {
        m_out = Outcome();
        ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
        ASSERT_TRUE(waitFor([this] { return m_out.stoped; }));
        QCoreApplication::processEvents();
    }

    SceneFixture f;
    QObject m_receiver;
    QList<QMetaObject::Connection> m_conn;
    Outcome m_out;
};

TEST_F(SceneTaskTest, LoadingGoesOnAfterAFailedFileAndReportsItsPath)
{
    TaskLoadFile task;
    f.model.loadedModels = {makeModel()};
    f.model.ret["loadModel:/m/b.stl"] = 1;
    task.setArgs({"/m/a.stl", "/m/b.stl", "/m/c.OBJ"}, QString(), false);
    run(task);
    EXPECT_EQ(f.model.loadedPaths, QStringList({"/m/a.stl", "/m/b.stl", "/m/c.OBJ"}));
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 5);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(443) + " /m/b.stl");
    EXPECT_TRUE(m_out.errors[0].detail.isEmpty());
    // The two loaded files reached the scene on the GUI thread.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "addModel"), 2);
}

TEST_F(SceneTaskTest, LoadingTellsWhyAFileIsRefusedOrThatItWasCutShort)
{
    TaskLoadFile task;
    f.model.loadedModels = {makeModel()};
    f.model.ret["loadModel:/m/notes.stl"] = 5;  // no valid triangle
    task.setArgs({"/m/notes.stl"}, QString(), false);
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(443) + " /m/notes.stl\n" + TextMgr::text(507));
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "addModel"), 0);

    // A file cut short loads what it holds and says so.
    f.model.loadNote.announcedTriangles = 1200;
    f.model.loadNote.readTriangles = 800;
    task.setArgs({"/m/cut.stl"}, QString(), false);
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(508).arg(800).arg(1200) + " /m/cut.stl");
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "addModel"), 1);

    // A 3MF file loads without its objects of no triangle and says how many.
    f.model.loadNote = graph::LoadNote();
    f.model.loadNote.leftOutObjects = 2;
    task.setArgs({"/m/lattice.3mf"}, QString(), false);
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(511).arg(2) + " /m/lattice.3mf");
}

// How a 3MF reader that gave nothing ended is told in the user's words,
// with the reader's own after it: a reader ended by a signal from outside
// says so, a crash stays "stopped unexpectedly".
struct ReaderStopRow {
    const char* name;
    graph::ReaderStop stop;
    const char* reason;
    TextId text;
};

const ReaderStopRow kReaderStopRows[] = {
    {"EndedBySigterm", graph::ReaderStop::Signalled, "3MF reader was ended by signal 15 (SIGTERM)", 521},
    {"EndedBySigkill", graph::ReaderStop::Signalled, "3MF reader was ended by signal 9 (SIGKILL)", 521},
    {"Crashed", graph::ReaderStop::Crashed, "3MF reader crashed (signal 11)", 514},
    {"TimedOut", graph::ReaderStop::TimedOut, "3MF reader ran past its time budget of 10.0 s and was ended", 512},
    {"NotStarted", graph::ReaderStop::NotStarted, "3MF reader cannot be started: reader: No such file or directory",
     517},
};

class ReaderStopWords : public SceneTaskTest, public ::testing::WithParamInterface<ReaderStopRow> {};

TEST_P(ReaderStopWords, TellHowTheReaderEnded)
{
    const ReaderStopRow& row = GetParam();
    TaskLoadFile task;
    f.model.ret["loadModel:/m/part.3mf"] = 1;
    f.model.loadNote = graph::LoadNote();
    f.model.loadNote.readerStop = row.stop;
    f.model.loadNote.reason = row.reason;
    task.setArgs({"/m/part.3mf"}, QString(), false);
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].message,
              TextMgr::text(443) + " /m/part.3mf\n" + TextMgr::text(row.text) + '\n' + row.reason + '.');
}

INSTANTIATE_TEST_SUITE_P(Stops, ReaderStopWords, ::testing::ValuesIn(kReaderStopRows),
                         [](const ::testing::TestParamInfo<ReaderStopRow>& info) { return std::string(info.param.name); });

TEST_F(SceneTaskTest, OneReportNamesEveryFileThatDidNotLoadWithItsReason)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.stl");
    QFile(empty).open(QIODevice::WriteOnly);
    TaskLoadFile task;
    f.model.loadedModels = {makeModel()};
    f.model.ret["loadModel:" + empty.toStdString()] = 1;
    f.model.ret["loadModel:/m/huge.3mf"] = 1;
    f.model.ret["loadModel:/m/flat.stl"] = 5;
    // The last load's note is the one read after each file.
    f.model.reading = [this](const QString& path, graph::ProgressCallback, void*) {
        f.model.loadNote = graph::LoadNote();
        if (path.endsWith("huge.3mf"))
            f.model.loadNote.reason = "the build has 200001 objects, more than 100000";
    };
    task.setArgs({empty, "/m/good.stl", "/m/huge.3mf", "/m/flat.stl"}, QString(), false);
    task.setSkipped({"/m/notes.txt"});
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 5);
    const QString failed = TextMgr::text(443) + ' ';
    EXPECT_EQ(m_out.errors[0].message,
              failed + "/m/notes.txt\n" + TextMgr::text(519) + "\n\n" + failed + empty + '\n' + TextMgr::text(520) +
                  "\n\n" + failed + "/m/huge.3mf\nThe build has 200001 objects, more than 100000.\n\n" + failed +
                  "/m/flat.stl\n" + TextMgr::text(507));
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "addModel"), 1);

    // The next run of the same task object starts a fresh report.
    task.setArgs({"/m/good.stl"}, QString(), false);
    run(task);
    EXPECT_TRUE(m_out.finished);
    EXPECT_TRUE(m_out.errors.empty());
}

TEST_F(SceneTaskTest, ACancelledLoadStopsInTheFileBeingReadAndReportsNothing)
{
    TaskLoadFile task;
    f.model.loadedModels = {makeModel()};
    f.model.ret["loadModel:/m/broken.stl"] = 1;
    std::atomic<bool> reachedSlowFile{false};
    std::atomic<int> stepsAfterCancel{0};
    // A slow file reports progress until its loader is left; bounded, so a
    // cancel that does not work fails the test instead of hanging it.
    f.model.reading = [&](const QString& path, graph::ProgressCallback progress, void* user) {
        if (!path.endsWith("slow.stl"))
            return;
        reachedSlowFile = true;
        for (int i = 0; i < 2000; ++i) {
            if (task.isCancelling())
                ++stepsAfterCancel;
            progress(i / 20, user);
            QThread::msleep(5);
        }
    };
    task.setArgs({"/m/first.stl", "/m/broken.stl", "/m/slow.stl", "/m/never.stl"}, QString(), false);
    m_out = Outcome();
    TaskAbortMgr::instance();  // follows the task from its start
    ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
    ASSERT_TRUE(waitFor([&] { return reachedSlowFile.load() && TaskAbortMgr::instance()->currentTask() == &task; }));
    // The status bar's abort button asks the abort manager; a load is ended
    // without a question.
    int asked = 0;
    ScopedMsgResponder answer([&](const MsgRequest&) {
        ++asked;
        return 0;
    });
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(waitFor([this] { return m_out.stoped; }));
    // The slow file was left at the first step after the cancel.
    EXPECT_LE(stepsAfterCancel.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_out.aborted);
    EXPECT_FALSE(m_out.finished);
    // Aborted wins over the broken file's report.
    EXPECT_TRUE(m_out.errors.empty());
    EXPECT_EQ(f.model.loadedPaths, QStringList({"/m/first.stl", "/m/broken.stl", "/m/slow.stl"}));
    // The file read before the cancel stays; the one being read adds nothing.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "addModel"), 1);

    // A later load runs whole.
    f.model.reading = nullptr;
    task.setArgs({"/m/again.stl"}, QString(), false);
    run(task);
    EXPECT_TRUE(m_out.finished);
    EXPECT_FALSE(m_out.aborted);
}

// A cancel that comes after the loader's last progress report, while the
// model is being made or is on its way to the scene, still keeps the model
// out: the scene's thread looks at the cancel before the model joins it.
// The file before it was loaded whole and stays.
TEST_F(SceneTaskTest, ACancelAfterTheLastProgressReportAddsNothing)
{
    TaskLoadFile task;
    f.model.loadedModels = {makeModel()};
    std::atomic<bool> lastReported{false};
    f.model.reading = [&](const QString& path, graph::ProgressCallback progress, void* user) {
        if (!path.endsWith("big.stl"))
            return;
        progress(100, user);
        lastReported = true;
        // The steps after reading, long enough for the click to land.
        for (int i = 0; i < 400 && !task.isCancelling(); ++i)
            QThread::msleep(5);
    };
    task.setArgs({"/m/first.stl", "/m/big.stl"}, QString(), false);
    m_out = Outcome();
    TaskAbortMgr::instance();
    ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
    ASSERT_TRUE(waitFor([&] { return lastReported.load() && TaskAbortMgr::instance()->currentTask() == &task; }));
    ScopedMsgResponder answer([&](const MsgRequest&) { return 0; });
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    ASSERT_TRUE(waitFor([this] { return m_out.stoped; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_out.aborted);
    EXPECT_TRUE(m_out.errors.empty());
    // The file loaded before the cancel stays, wherever its models were on
    // their way to the scene when the cancel came.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "addModel"), 1);
    f.model.reading = nullptr;
}

TEST_F(SceneTaskTest, LoadingDispatchesBySuffixAndSkipsUnknownOnes)
{
    TaskLoadFile task;
    task.setArgs({"/m/p.BVP", "/m/x.txt", "/m/s.svgx"}, "n", false);
    run(task);
    EXPECT_TRUE(m_out.finished);
    EXPECT_TRUE(m_out.errors.empty());
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "openProject"), 1);
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "loadGcode"), 1);
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "loadModel"), 0);
}

TEST_F(SceneTaskTest, SaveAsChoosesTheWriterBySuffix)
{
    struct Case {
        QString path;
        int supportType;
        const char* call;
        bool fails;
    };
    TaskSaveFile task;
    for (const Case& c : {Case{"/o/a.STL", 0, "saveMesh", false}, Case{"/o/a.bvp", 0, "saveProjectAs", false},
                          Case{"/o/a.xyz", 0, nullptr, true}, Case{"/o/a.stl", 1, "saveMesh", true},
                          Case{"/o/b.stl", 2, "saveMesh", false}}) {
        f.trace.clear();
        f.editPort.supportType = c.supportType;
        f.model.ret["saveMesh"] = c.fails ? 2 : 0;
        QImage thumb(4, 4, QImage::Format_ARGB32);
        task.setFileName(thumb, c.path, true);
        run(task);
        const auto saves = std::count(f.trace.begin(), f.trace.end(), "saveMesh")
                           + std::count(f.trace.begin(), f.trace.end(), "saveProjectAs");
        EXPECT_EQ(saves, c.call ? 1 : 0) << c.path.toStdString();
        if (c.call)
            EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), c.call), 1) << c.path.toStdString();
        if (c.call && c.call == std::string("saveMesh"))
            EXPECT_EQ(f.model.savedWithSupports, c.supportType == 0 || c.supportType == 2);
        if (c.fails) {
            ASSERT_EQ(m_out.errors.size(), 1u) << c.path.toStdString();
            EXPECT_EQ(m_out.errors[0].code, 7);
            EXPECT_EQ(m_out.errors[0].message, TextMgr::text(462) + ' ' + c.path);
        } else {
            EXPECT_TRUE(m_out.finished) << c.path.toStdString();
        }
    }
}

// A strip of separate triangles: some hundred kilobytes as binary STL.
bvmesh::MeshList triangleStrip(int count)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(i);
        for (const bvmesh::Vector3& v : {bvmesh::Vector3(x, 0, 0), bvmesh::Vector3(x + 1, 0, 0), bvmesh::Vector3(x, 1, 0)}) {
            mesh->indices().push_back(static_cast<uint32_t>(mesh->vertices().size()));
            mesh->vertices().push_back(v);
        }
    }
    return {{mesh, bvmesh::Matrix4::identity}};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// "Cancel the save?" answered Yes while the writer is in the middle of the
// file: the save stops, the old file stays as it was and nothing is left
// beside it. Without a cancel the same save replaces the file.
TEST_F(SceneTaskTest, SaveAsCancelledMidWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("model.stl");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("solid old\nendsolid old\n");
    }
    const QByteArray oldBytes = contents(target);

    struct Gate {
        QSemaphore inWrite, goOn;
        bool held = false;
        bvmesh::ProgressCallback taskCallback = nullptr;
        void* task = nullptr;
    } gate;
    // Holds the writer at its first progress report until the test lets it go.
    const bvmesh::ProgressCallback holding = [](int percent, void* user) {
        auto* g = static_cast<Gate*>(user);
        if (percent > 0 && !g->held) {
            g->held = true;
            g->inWrite.release();
            g->goOn.acquire();
        }
        g->taskCallback(percent, g->task);
    };
    const bvmesh::MeshList meshes = triangleStrip(20000);
    f.model.writeMesh = [&](const QString& path, bvmesh::ProgressCallback callback, void* user) {
        gate.taskCallback = callback;
        gate.task = user;
        return bvmesh::MeshLoader::saveMesh(path.toStdString(), meshes, true, holding, &gate);
    };

    TaskSaveFile task;
    QImage thumb;
    task.setFileName(thumb, target, true);
    m_out = Outcome();
    ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
    ASSERT_TRUE(gate.inWrite.tryAcquire(1, 10000));
    TaskMgr::instance()->abortTask();
    gate.goOn.release();
    ASSERT_TRUE(waitFor([this] { return m_out.stoped; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_out.aborted);
    EXPECT_TRUE(m_out.errors.empty());
    EXPECT_EQ(contents(target), oldBytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"model.stl"});

    gate.held = false;
    task.setFileName(thumb, target, true);
    m_out = Outcome();
    ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
    ASSERT_TRUE(gate.inWrite.tryAcquire(1, 10000));
    gate.goOn.release();
    ASSERT_TRUE(waitFor([this] { return m_out.stoped; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_out.finished);
    EXPECT_EQ(contents(target).size(), 84 + 50 * 20000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"model.stl"});
    f.model.writeMesh = nullptr;
}

// "Cancel the save? Yes" at the last moment: while the commit asks (the new
// file complete and durable, the old one still in place) the cancel keeps
// the old file and the save ends as cancelled; a cancel that comes once the
// file is replaced cannot undo it, and the user is told so.
TEST_F(SceneTaskTest, CancelAtTheCommitKeepsTheOldFileAndACancelAfterItIsToldAsTooLate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("model.stl");
    const QByteArray oldBytes("solid old\nendsolid old\n");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(oldBytes);
    }
    struct Gate {
        QSemaphore atCommit, goOn;
        bvmesh::ProgressCallback taskCallback = nullptr;
        void* task = nullptr;
    } gate;
    // Holds the writer at its report of 100, which comes from the commit.
    const bvmesh::ProgressCallback holding = [](int percent, void* user) {
        auto* g = static_cast<Gate*>(user);
        if (percent == 100) {
            g->atCommit.release();
            g->goOn.acquire();
        }
        g->taskCallback(percent, g->task);
    };
    const bvmesh::MeshList meshes = triangleStrip(2000);
    bool cancelAfter = false;
    f.model.writeMesh = [&](const QString& path, bvmesh::ProgressCallback callback, void* user) {
        gate.taskCallback = callback;
        gate.task = user;
        const int result = bvmesh::MeshLoader::saveMesh(path.toStdString(), meshes, true, holding, &gate);
        if (cancelAfter)
            TaskMgr::instance()->abortTask();
        return result;
    };
    TaskSaveFile task;
    QImage thumb;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "after the replace" : "at the commit");
        cancelAfter = late;
        task.setFileName(thumb, target, true);
        m_out = Outcome();
        ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
        ASSERT_TRUE(gate.atCommit.tryAcquire(1, 10000));
        if (!late)
            TaskMgr::instance()->abortTask();
        gate.goOn.release();
        ASSERT_TRUE(waitFor([this] { return m_out.stoped; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"model.stl"});
        if (!late) {
            EXPECT_TRUE(m_out.aborted);
            EXPECT_TRUE(m_out.errors.empty());
            EXPECT_EQ(contents(target), oldBytes);
        } else {
            EXPECT_FALSE(m_out.aborted);
            ASSERT_EQ(m_out.errors.size(), 1u);
            EXPECT_EQ(m_out.errors[0].message, TextMgr::text(529).arg(target));
            EXPECT_EQ(contents(target).size(), 84 + 50 * 2000);
        }
    }
    f.model.writeMesh = nullptr;
}

// A save the writer refuses says why, naming the folder, below the failure.
TEST_F(SceneTaskTest, ARefusedSaveTellsTheWritersReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("gone/model.stl");
    const bvmesh::MeshList meshes = triangleStrip(10);
    f.model.writeMesh = [&](const QString& path, bvmesh::ProgressCallback callback, void* user) {
        return bvmesh::MeshLoader::saveMesh(path.toStdString(), meshes, true, callback, user);
    };
    TaskSaveFile task;
    QImage thumb;
    task.setFileName(thumb, target, true);
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    const QStringList lines = m_out.errors[0].message.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], TextMgr::text(462) + ' ' + target);
    EXPECT_TRUE(lines[1].contains("folder " + dir.filePath("gone"))) << lines[1].toStdString();
    f.model.writeMesh = nullptr;
}

TEST_F(SceneTaskTest, SavingTheProjectNamesItWhenItFails)
{
    TaskSaveFile task;
    f.project.saveResult = 1;
    QImage thumb;
    task.setFileName(thumb, QString(), false);
    run(task);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(462) + " proj.bvp");
}

TEST_F(SceneTaskTest, FailedEditsReportTheirCodeAndReleaseTheModels)
{
    f.editPort.result = 1;
    auto model = makeModel();
    TaskCut cut;
    cut.setArgs({model}, true, false, true);
    run(cut);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 13);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(440));
    EXPECT_TRUE(cut.models().empty());

    TaskEraseModel erase;
    erase.setArgs(EraserParam(), {model}, EraserBody());
    run(erase);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 15);
    EXPECT_TRUE(erase.models().empty());
    EXPECT_EQ(model.use_count(), 1);
}

TEST_F(SceneTaskTest, ACutRefusedForCoordinatesThatAreNotNumbersSaysSo)
{
    f.editPort.result = graph::EditManager::kCutNotFinite;
    TaskCut cut;
    cut.setArgs({makeModel()}, true, false, true);
    run(cut);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 13);
    EXPECT_EQ(m_out.errors[0].message, TextMgr::text(510));
    EXPECT_NE(TextMgr::text(510), TextMgr::text(440));
}

TEST_F(SceneTaskTest, AFailedDrainHoleSplitRemovesTheHolesAfterItsReport)
{
    f.editPort.result = 1;
    TaskSplitHole task;
    // Both run on the task thread, in this order.
    auto c = QObject::connect(&task, &TaskBase::errored, &task, [&](TaskError) { logCall(&f.trace, "errored"); },
                              Qt::DirectConnection);
    task.setArgs({makeModel()});
    run(task);
    QObject::disconnect(c);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 10);
    const auto errored = std::find(f.trace.begin(), f.trace.end(), "errored");
    const auto removed = std::find(f.trace.begin(), f.trace.end(), "removeModelHoles");
    ASSERT_NE(removed, f.trace.end());
    EXPECT_LT(errored, removed);
}

namespace {
// A named unit cube with a drain hole; `open` leaves its top off.
ModelPtr cubeWithHole(const char* name, bool open)
{
    auto mesh = std::make_shared<bvmesh::Mesh>(name);
    for (int i = 0; i < 8; ++i)
        mesh->vertices().push_back(bvmesh::Vector3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    const uint32_t faces[][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) {
        const bool top = f[0] >= 4 && f[1] >= 4 && f[2] >= 4;
        if (!(open && top))
            mesh->indices().insert(mesh->indices().end(), {f[0], f[1], f[2]});
    }
    auto model = std::make_shared<graph::MeshModel>(mesh);
    model->setName(name);
    model->addHole(std::make_shared<graph::HoleStructure>());
    return model;
}
}  // namespace

// The failure box says why the holes could not be made and what to do: an
// open model is named as open; otherwise the models are named.
TEST_F(SceneTaskTest, AFailedDrainHoleSplitSaysWhyAndWhatToDo)
{
    const ModelPtr closed = cubeWithHole("closed part", false);
    const ModelPtr open = cubeWithHole("open scan", true);
    const struct {
        ModelPtrs models;
        const char* named;
        bool open;
    } rows[] = {{{closed, open}, "open scan", true}, {{open}, "open scan", true}, {{closed}, "closed part", false}};
    for (const auto& row : rows) {
        m_out = {};
        f.editPort.result = 3;
        TaskSplitHole task;
        task.setArgs(row.models);
        run(task);
        ASSERT_EQ(m_out.errors.size(), 1u);
        const QString& text = m_out.errors[0].message;
        EXPECT_TRUE(text.startsWith(TextMgr::text(446) + " ")) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(row.named))) << text.toStdString();
        EXPECT_EQ(text.contains("not a closed surface"), row.open) << text.toStdString();
        EXPECT_TRUE(text.contains("repair", Qt::CaseInsensitive)) << text.toStdString();
    }
}

TEST_F(SceneTaskTest, HollowAndBaseSettingsReachTheSceneNarrowed)
{
    CfgExtractShell shell;
    shell.shellThickness = 2.5;
    shell.precision = 0.2;
    TaskExtractShell hollow;
    hollow.setArgs({makeModel()}, shell);
    run(hollow);
    EXPECT_FLOAT_EQ(f.editPort.hollow.step, 0.2f);
    EXPECT_FLOAT_EQ(f.editPort.hollow.wall, 2.5f);
    EXPECT_TRUE(m_out.finished);

    CfgDentalBase base;
    base.height = 7.5;
    base.holePosition = 2;
    base.smooth = false;
    TaskMakeDentalBase task;
    task.setArgs({makeModel()}, base);
    f.editPort.result = 4;
    run(task);
    EXPECT_FLOAT_EQ(f.editPort.base.height, 7.5f);
    EXPECT_EQ(f.editPort.base.direction, 2);
    EXPECT_FALSE(f.editPort.base.optimise);
    ASSERT_EQ(m_out.errors.size(), 1u);
    EXPECT_EQ(m_out.errors[0].code, 14);
    EXPECT_TRUE(task.models().empty());
}

}  // namespace

namespace {

TEST_F(SceneTaskTest, AHollowingThatLeavesNoCavitySaysSo)
{
    CfgExtractShell shell;
    shell.shellThickness = 10;
    shell.precision = 0.2;
    TaskExtractShell hollow;
    for (int result : {kShellNoCavity, 1}) {
        f.editPort.result = result;
        hollow.setArgs({makeModel()}, shell);
        run(hollow);
        ASSERT_EQ(m_out.errors.size(), 1u);
        EXPECT_EQ(m_out.errors[0].code, 16);
        EXPECT_EQ(m_out.errors[0].message, TextMgr::text(result == kShellNoCavity ? 502 : 459));
        EXPECT_TRUE(hollow.models().empty());
    }
}

}  // namespace
