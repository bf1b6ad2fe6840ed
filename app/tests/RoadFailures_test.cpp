// The failures one user meets on the road, each tried once through the real
// window: a broken STL among good files, a save that runs out of room or
// loses its folder, the engine killed in the middle of a slice, and the
// printer going away during an upload. Each is reported, and what the user
// had is kept.

#include "support/RoadFixture.h"

#include "FakePrinter.h"
#include "GraphMgr.h"
#include "LoadDlgMgr.h"
#include "MainWindow.h"
#include "MultiComMgr.h"
#include "OverlayMenu.h"
#include "SliceSettingWgt.h"
#include "SliceTaskItem.h"
#include "TaskMgr.h"
#include "ToolRules.h"

#include "graph/Model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RoadFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        roadWindow();
        ASSERT_TRUE(waitIdle());
        roadWindow().overlayMenu()->hideButtonWidget();
        clickMode(0);
        setMessageAnswer(1);  // "Don't save" when a new project is asked for
        GraphMgr::instance()->newProj();
        setMessageAnswer(0);
        messages().clear();
    }
    void TearDown() override
    {
        waitIdle();
        LoadDlgMgr::setSaveName({});
    }

    void loadByDrop(const QStringList& files, int expectModels)
    {
        dropFiles(files);
        ASSERT_TRUE(waitFor([&] { return GraphMgr::instance()->getModelCnt() == expectModels; }));
        ASSERT_TRUE(waitIdle());
    }

    static bool saw(const QString& part)
    {
        for (const QString& m : messages())
            if (m.contains(part, Qt::CaseInsensitive))
                return true;
        return false;
    }
};

// The running engine, a child of this process, by its name in /proc.
pid_t findEngine()
{
    const QStringList procs = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& p : procs) {
        bool number = false;
        const int pid = p.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = readAll("/proc/" + p + "/stat");
        const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QByteArray name = stat.mid(open + 1, close - open - 1);
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (name == "bvslicer-dlp" && rest.size() > 1 && rest[1].toInt() == int(getpid()))
            return pid_t(pid);
    }
    return 0;
}

}  // namespace

TEST_F(RoadFailures, ABrokenStlIsReportedAndTheSceneKept)
{
    loadByDrop({writeStl("kept.stl", boxTriangles({0, 0, 0}, {10, 10, 10}))}, 1);
    // A file that says it is an STL and is not one: shorter than the
    // binary header, with no ASCII facets either.
    const QString broken = roadDir() + "/meshes/broken.stl";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a mesh\n\x01\x02\x03");
    f.close();
    const QString good = writeStl("good.stl", boxTriangles({0, 0, 0}, {8, 8, 8}));
    messages().clear();
    dropFiles({broken, good});
    ASSERT_TRUE(waitFor([&] { return !messages().empty(); }));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(messages()[0].contains("broken.stl")) << messages()[0].toStdString();
    ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 2);
    QStringList names;
    for (const ModelPtr& m : models())
        names << QString::fromStdString(m->name());
    names.sort();
    EXPECT_EQ(names, (QStringList{"good.stl", "kept.stl"}));
    EXPECT_GT(colourCount(screenshot("failure-broken-stl"), viewRect()), 10);
}

TEST_F(RoadFailures, ASaveThatFailsKeepsTheOldProjectAndTheWork)
{
    GraphMgr* g = GraphMgr::instance();
    loadByDrop({writeStl("first.stl", boxTriangles({0, 0, 0}, {10, 10, 10}))}, 1);
    const QString project = roadDir() + "/projects/kept.svp";
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) { return project; });
    click(roadWindow().menuBar()->saveButton());
    ASSERT_TRUE(waitIdle());
    const QByteArray old = readAll(project);
    ASSERT_GT(old.size(), 0);
    ASSERT_FALSE(g->isDirty());
    loadByDrop({writeStl("second.stl", boxTriangles({0, 0, 0}, {30, 30, 30}))}, 2);
    ASSERT_TRUE(g->isDirty());

    // The disk fills up while the project is written: no file of this
    // process may grow past a few hundred bytes (no small file system can
    // be mounted without root, so the process's file-size limit stands in
    // for it; a write past it fails as on a full disk).
    messages().clear();
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    tiny.rlim_cur = 300;
    setrlimit(RLIMIT_FSIZE, &tiny);
    click(roadWindow().menuBar()->saveButton());
    const bool idle = waitIdle();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(messages().empty()) << "a failed save was not reported";
    EXPECT_EQ(readAll(project), old) << "the old project was damaged";
    EXPECT_TRUE(g->isDirty()) << "the unsaved work counts as saved";
    EXPECT_EQ(g->getModelCnt(), 2);
    EXPECT_TRUE(roadWindow().windowTitle().endsWith("*"));

    // Save as into a folder that was removed meanwhile.
    messages().clear();
    const QString gone = roadDir() + "/gone";
    QDir().mkpath(gone);
    QDir(gone).removeRecursively();
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) {
        return gone + "/new.svp";
    });
    roadWindow().action(MainWindow::SaveAs)->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(messages().empty()) << "a save into a vanished folder was not reported";
    EXPECT_FALSE(QFileInfo::exists(gone + "/new.svp"));
    EXPECT_EQ(readAll(project), old);
    EXPECT_TRUE(g->isDirty());
}

TEST_F(RoadFailures, TheEngineKilledMidSliceLeavesAMessageAndNoTask)
{
    // Many tall layers keep the engine busy long enough to be stopped.
    loadByDrop({writeStl("tall.stl", boxTriangles({0, 0, 0}, {40, 40, 120}))}, 1);
    ASSERT_TRUE(GraphMgr::instance()->isModelInPlatform());
    clickMode(3);
    bool stopped = false;
    ASSERT_TRUE(withSlicePanel([&](SliceSettingWgt& panel) {
        const int stored = panel.taskList()->count();
        panel.nameEdit()->selectAll();
        QTest::keyClicks(panel.nameEdit(), "killed job");
        messages().clear();
        click(panel.sliceButton());
        // Stopped as soon as it runs, as the job takes well under a second.
        pid_t engine = 0;
        QElapsedTimer clock;
        clock.start();
        while (!(engine = findEngine()) && SliceSettingWgt::isSlicing() && clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            usleep(500);
        }
        ASSERT_NE(engine, 0) << "the job ended before the engine could be stopped";
        ASSERT_EQ(::kill(engine, SIGKILL), 0);
        stopped = true;
        ASSERT_TRUE(waitFor([&] { return !SliceSettingWgt::isSlicing(); }, 30000));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(panel.taskList()->count(), stored);
        EXPECT_TRUE(panel.sliceButton()->isEnabled());
        panel.grab().save(QStringLiteral(ROAD_SHOT_DIR) + "/failure-engine-killed.png");
    }));
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/killed job"));
    EXPECT_FALSE(messages().empty()) << "the stopped engine was not reported";
}

TEST_F(RoadFailures, APrinterGoneDuringTheUploadIsReportedAndTheProgramGoesOn)
{
    // A stored task with a package large enough to be cut off.
    const QString folder = SliceDlgAid::storeRoot(280) + "/big job";
    QDir().mkpath(folder);
    {
        QSettings ini(folder + "/file.ini", QSettings::IniFormat);
        ini.setValue("taskName", "big job");
        ini.setValue("materialName", "Grey");
        ini.setValue("sliceParam", "100um");
        ini.setValue("macPid", 280);
    }
    QByteArray bytes(400000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) & 0xff);
    QFile package(folder + "/big job.dqz");
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write(bytes);
    package.close();
    QImage thumb(16, 9, QImage::Format_ARGB32);
    thumb.fill(Qt::gray);
    thumb.save(folder + "/image.png");

    comfake::FakeConfig cfg;
    cfg.machineName = "Leaving";
    cfg.serialNumber = "SN-LEAVING";
    comfake::FakePrinter printer(cfg);
    ASSERT_TRUE(printer.start());
    printer.setDataThrottle(5);
    MultiComMgr* reg = MultiComMgr::instance();
    const int id = connectInDevicePanel(printer.port());
    ASSERT_GE(id, 0);
    ASSERT_TRUE(waitFor([&] {
        std::vector<int> ready;
        reg->getReadyConnections(ready);
        return !ready.empty();
    }, 8000));

    // The printer goes away once the upload is under way.
    QTimer vanish;
    vanish.setInterval(10);
    QObject::connect(&vanish, &QTimer::timeout, [&] {
        if (printer.receiving() > 20000) {
            vanish.stop();
            QTimer::singleShot(0, [&] { printer.stop(); });
        }
    });
    clickMode(3);
    messages().clear();
    bool chosen = false;
    int offered = -1;
    ASSERT_TRUE(withSlicePanel([&](SliceSettingWgt& panel) {
        int row = -1;
        for (int i = 0; i < panel.taskList()->count(); ++i)
            if (panel.row(i)->taskName() == "big job")
                row = i;
        ASSERT_GE(row, 0);
        panel.row(row)->setChecked();
        vanish.start();
        chosen = sendToFirstPrinter(panel.sendButton(), &offered, "failure-send");
        ASSERT_TRUE(waitFor([&] { return !messages().empty(); }, 20000));
        // The task stays for another try, and the panel goes on.
        EXPECT_TRUE(panel.sliceButton()->isEnabled());
        EXPECT_EQ(panel.row(row)->taskName(), "big job");
    }));
    vanish.stop();
    ASSERT_TRUE(chosen) << "printers offered: " << offered;
    ASSERT_FALSE(messages().empty());
    EXPECT_TRUE(messages()[0].contains("Failed")) << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].contains("Leaving")) << messages()[0].toStdString();
    EXPECT_TRUE(printer.files().empty());
    EXPECT_TRUE(QFileInfo::exists(folder + "/big job.dqz"));
    waitFor([&] { return !reg->isConnected(id); }, 5000);
    clickMode(0);
    loadByDrop({writeStl("after.stl", boxTriangles({0, 0, 0}, {10, 10, 10}))}, 1);
    EXPECT_GT(colourCount(screenshot("failure-printer-gone"), viewRect()), 10);
}
