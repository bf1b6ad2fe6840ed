// The slice assistant: the slicing profile from the thickness records, the
// stored task in the user folder, task names that stay inside the store and
// existing tasks replaced only on the user's word.

#include "SceneFixture.h"
#include "SceneSettings.h"
#include "SliceDlgAid.h"
#include "TaskMgr.h"
#include "TaskSlice.h"
#include "TextMgr.h"

#include "MsgDlg.h"

#include "bvcommon/ConfigParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

class SliceAidTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        taskTestSetup();
        TaskMgr::instance()->init(nullptr);
    }
    void SetUp() override
    {
        MsgDlg::setResponder([this](const MsgRequest& r) {
            m_asked << r.text;
            return m_answers.isEmpty() ? 1 : m_answers.takeFirst();
        });
        f.ui.machine = 21;   // product id 271
        m_params.image = QImage(8, 6, QImage::Format_ARGB32);
        m_params.image.fill(Qt::red);
        m_params.taskName = "part";
        m_params.materialName = "grey";
        m_params.userName = "me";
        m_params.consumeTime = "1h";
        m_params.sliceParam = "0.05";
        m_params.macPid = 271;
        m_profile.enginePath = "/nonexistent/bvslicer-dlp";
        m_profile.tempFolder = QDir::tempPath();
    }
    void TearDown() override
    {
        TaskMgr::instance()->waitTask(ULONG_MAX);
        QCoreApplication::processEvents();
        MsgDlg::setResponder({});
    }
    QString folder(const QString& name) const
    {
        return QDir(sceneSettings::sliceProductDir() + "_271").filePath(name);
    }

    SceneFixture f;
    SliceTaskParams m_params;
    engine::SliceProfile m_profile;
    QStringList m_asked;
    QList<int> m_answers;
};

TEST_F(SliceAidTest, StoresTheTaskInTheUserFolder)
{
    // The package is named by the printer, whatever the profile's print
    // mode, so the slice panel finds it where it looks.
    struct Case {
        int machine;
        bvslicer::print_mode_t mode;
        QString store;
        QString package;
    };
    const QString root = sceneSettings::sliceProductDir();
    for (const Case& c : {Case{21, bvslicer::ref, root + "_271", "part.svgx"},
                          Case{21, bvslicer::dlpBase, root + "_271", "part.svgx"},
                          Case{20, bvslicer::ref, root, "part.dqz"}}) {
        f.ui.machine = c.machine;
        const QString folder = c.store + "/part";
        QDir(folder).removeRecursively();
        SliceDlgAid aid;
        m_profile.config.printMode = c.mode;
        ASSERT_TRUE(aid.doSlice(m_profile, {}, "part", m_params));
        EXPECT_EQ(aid.target(), QDir::toNativeSeparators(folder + "/" + c.package));
        EXPECT_EQ(aid.target(), SliceDlgAid::packagePath(c.machine == 21 ? 271 : 280, "part"));
        QSettings ini(folder + "/file.ini", QSettings::IniFormat);
        EXPECT_EQ(ini.value("taskName").toString(), "part");
        EXPECT_EQ(ini.value("materialName").toString(), "grey");
        EXPECT_EQ(ini.value("userName").toString(), "me");
        EXPECT_EQ(ini.value("consumeTime").toString(), "1h");
        EXPECT_EQ(ini.value("sliceParam").toString(), "0.05");
        EXPECT_EQ(ini.value("macPid").toInt(), 271);
        QImage image(folder + "/image.png");
        EXPECT_EQ(image.size(), QSize(8, 6));
        TaskMgr::instance()->waitTask(ULONG_MAX);
        EXPECT_TRUE(m_asked.isEmpty());
    }
    EXPECT_EQ(SliceDlgAid::packageExtension(271), "svgx");
    EXPECT_EQ(SliceDlgAid::packageExtension(280), "dqz");
}

TEST_F(SliceAidTest, TaskNamesStayInsideTheStore)
{
    for (const QString& name : {QString(), QString("."), QString(".."), QString("../x"), QString("a/b"),
                                QString("a\\b"), QString("a\nb"), QString(QChar(7)), QString(" a"),
                                QString("a "), QString("\ta")}) {
        EXPECT_FALSE(SliceDlgAid::isValidTaskName(name)) << name.toStdString();
        SliceDlgAid aid;
        m_asked.clear();
        EXPECT_FALSE(aid.doSlice(m_profile, {}, name, m_params)) << name.toStdString();
        EXPECT_EQ(m_asked.size(), 1);
        EXPECT_FALSE(TaskMgr::instance()->isBusy());
    }
    EXPECT_FALSE(QFile::exists(QDir(sceneSettings::sliceProductDir()).filePath("x")));
    for (const QString& name : {QString("part 2"), QString("零件"), QString("a.b")})
        EXPECT_TRUE(SliceDlgAid::isValidTaskName(name)) << name.toStdString();
}

TEST_F(SliceAidTest, AnExistingTaskIsReplacedOnlyOnYes)
{
    QDir(folder("again")).removeRecursively();
    m_profile.config.printMode = bvslicer::ref;
    m_params.taskName = "again";
    {
        SliceDlgAid aid;
        ASSERT_TRUE(aid.doSlice(m_profile, {}, "again", m_params));
        TaskMgr::instance()->waitTask(ULONG_MAX);
    }
    const QString package = SliceDlgAid::packagePath(271, "again");
    QFile old(package);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // No: the old task stays as it was and no job starts.
    m_answers = {1};
    m_params.userName = "other";
    SliceDlgAid aid;
    EXPECT_FALSE(aid.doSlice(m_profile, {}, "again", m_params));
    EXPECT_EQ(m_asked, QStringList{TextMgr::text(430).arg("again")});
    EXPECT_TRUE(QFile::exists(package));
    EXPECT_EQ(QSettings(folder("again") + "/file.ini", QSettings::IniFormat).value("userName").toString(), "me");

    // Yes: the job starts, and the old package stays until a new one
    // replaces it whole; this job fails (there is no engine here), so the
    // old package is kept.
    m_answers = {0};
    EXPECT_TRUE(aid.doSlice(m_profile, {}, "again", m_params));
    TaskMgr::instance()->waitTask(ULONG_MAX);
    QFile kept(package);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_EQ(QSettings(folder("again") + "/file.ini", QSettings::IniFormat).value("userName").toString(), "other");
}

TEST_F(SliceAidTest, AFailedJobIsReportedWithItsTarget)
{
    QDir(folder("fail")).removeRecursively();
    SliceDlgAid aid;
    std::vector<TaskError> errors;
    bool finished = false;
    QObject::connect(&aid, &SliceDlgAid::taskError, &aid, [&](TaskError e) { errors.push_back(e); });
    QObject::connect(&aid, &SliceDlgAid::dqzSliceProcFinished, &aid, [&](SliceTaskParams) { finished = true; });
    m_profile.config.printMode = bvslicer::ref;
    ASSERT_TRUE(aid.doSlice(m_profile, {}, "fail", m_params));
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0].code, 8);
    EXPECT_EQ(errors[0].detail, aid.target());
    // The user is told which file the program folder lacks.
    EXPECT_EQ(errors[0].message, TextMgr::text(466) + '\n' + TextMgr::text(451).arg("/nonexistent/bvslicer-dlp"));
    EXPECT_FALSE(finished);
    // The thumbnails were rendered at the sizes of a printer other than 20.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "getModelImage"), 2);
}

// A profile built while the engine's default configuration could not be
// read names no engine: the job does not start, and the user and the log
// hear which file of the program folder is missing, by its path.
TEST_F(SliceAidTest, AProfileWithoutEngineNamesTheMissingFile)
{
    const QString cfg = sceneSettings::engineDir() + "/default-dlp.cfg";
    ASSERT_FALSE(QFileInfo::exists(cfg));
    m_profile.enginePath.clear();
    EXPECT_EQ(SliceDlgAid::missingEngineFile(m_profile), cfg);
    QDir(folder("nothing")).removeRecursively();
    SliceDlgAid aid;
    EXPECT_FALSE(aid.doSlice(m_profile, {}, "nothing", m_params));
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0], TextMgr::text(466) + '\n' + TextMgr::text(451).arg(cfg));
    EXPECT_FALSE(QFileInfo::exists(folder("nothing")));
    EXPECT_FALSE(TaskMgr::instance()->isBusy());

    m_profile.enginePath = "/x/engine/bvslicer-dlp";
    EXPECT_EQ(SliceDlgAid::missingEngineFile(m_profile), QString());
}

// The program's close cuts the task manager's reports before the window,
// and this assistant with it, is torn down. A job still running then must
// not keep the assistant's end waiting for an end report that never comes;
// the end still waits for the job. Last in this file: the cut stays.
TEST_F(SliceAidTest, EndsWithItsJobWhenTheEndReportsAreCut)
{
    QDir(folder("cut")).removeRecursively();
    std::atomic<bool> held{false}, release{false}, ended{false};
    TaskMgr* tasks = TaskMgr::instance();
    tasks->setStartGate([&](TaskBase*) {
        held = true;
        while (!release)
            QThread::msleep(5);
    });
    auto* aid = new SliceDlgAid;
    m_profile.config.printMode = bvslicer::ref;
    ASSERT_TRUE(aid->doSlice(m_profile, {}, "cut", m_params));
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    QObject::disconnect(tasks, nullptr, nullptr, nullptr);
    std::thread releaser([&] {
        QThread::msleep(300);
        release = true;
    });
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !ended; ++i)
            QThread::msleep(100);
        if (!ended) {
            std::fprintf(stderr, "the assistant's end still waits 30 s after its job ended\n");
            std::_Exit(1);
        }
    });
    delete aid;
    ended = true;
    EXPECT_TRUE(release.load()); // not before its job ended
    releaser.join();
    watchdog.join();
    tasks->waitTask(ULONG_MAX);
    tasks->setStartGate({});
}

}  // namespace
