// The slice panel over the real scene, task thread and engine: a sliced plate
// becomes a stored task that the panel lists; save-as moves it out of the
// store; the refusals before a job and the task buttons; names that could
// reach outside the store.

#include "SliceSettingWgt.h"

#include "GraphMgr.h"
#include "LoadDlgMgr.h"
#include "MsgDlg.h"
#include "SliceDlgAid.h"
#include "SliceTaskItem.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"
#include "support/SliceGlEnv.h"
#include "support/ToolkitTestApp.h"

#include "bvcommon/RefParser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

// gtest finds this overload by argument-dependent lookup, so it has to sit in the global namespace
// with QString and not in the unnamed one below. The quotes make leading and trailing spaces
// visible in a failure message.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A file that cannot be opened reads as empty, so two missing files would compare equal; callers
// check the size first.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QTest::qWait runs the event loop between polls, which lets results from the task thread reach
// the panel. done is called again after the loop, so a condition met during the last wait still
// counts; it must therefore be repeatable.
template <typename F>
bool waitFor(F done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

// The scene, the UI state and the task manager are singletons that outlive a test. SetUp therefore
// rewrites the profile, material, thickness and scene each time, and a test may change those
// without putting them back.
class SlicePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sliceGlSetUp());
        ASSERT_TRUE(m_dir.isValid());
        UiStateMgr* s = UiStateMgr::instance();
        s->setMachineId(20, nullptr);
        // A chosen material with its profile, as the menu bar leaves it
        // after a package was read: exposure-profile mode writes dqz.
        engine::SliceProfile p;
        p.enginePath = QStringLiteral(TEST_BIN_DIR) + "/bvslicer-dlp";
        p.extraSearchPath = QStringLiteral(TEST_BIN_DIR);
        // The job works inside the temporary folder, which is deleted with the fixture.
        p.tempFolder = m_dir.filePath("work");
        p.materialName = "Grey";
        p.config.layerHeight = 0.1f;
        p.config.precision = 0.1f;
        p.config.printMode = bvslicer::ref;
        auto section = std::make_shared<bvslicer::ref_dlp_section_t>();
        section->general.lastLayer = 999;
        section->general.layerHeight = 0.1;
        section->projector.lightIntensity = 1;
        section->projector.baseTime = 2;
        p.ref.image.grayLevel = 2;
        p.ref.image.adjustX = 100;
        p.ref.image.adjustY = 100;
        p.ref.sections.push_back(section);
        s->m_sliceProfile = p;
        s->m_materialType = "Grey";
        // This text ends up as sliceParam in file.ini and matches the 0.1 layer height above. An
        // empty one makes the panel refuse to slice.
        s->m_thickness = "100um";
        GraphMgr::instance()->newProj();
        // The store does not lie in m_dir and so outlives a test; a task left there would be
        // listed again or clash with a new name.
        QDir(SliceDlgAid::storeRoot(280)).removeRecursively();
    }
    void TearDown() override
    {
        // The job must end before m_dir is destroyed, which happens after TearDown. Events are
        // processed only then, so what the job posted is delivered here and not in the next test.
        TaskMgr::instance()->waitTask(ULONG_MAX);
        QCoreApplication::processEvents();
    }

    // Leaves the scene ready to slice: one more cube, laid out on the plate. The assertions return
    // from this helper only, so a caller goes on after a failure here.
    void loadCube()
    {
        GraphMgr* g = GraphMgr::instance();
        ASSERT_EQ(g->loadModel(writeCubeStl(m_dir.path(), 10.0f), nullptr, nullptr), 0);
        ModelPtrs models;
        g->getModelList(models);
        g->layoutModelList(models);
        ASSERT_TRUE(g->isModelInPlatform());
    }

    // A stored task made by hand: file.ini, package and thumbnail.
    void storeTask(const QString& folder, const QString& name, int pid, bool package = true, bool image = true)
    {
        // Any pid but 271 goes to the 280 store, 0 included; 0 also leaves macPid out of the ini.
        // The package is named after the folder, not the task: folder "g" with name "a" gives
        // g/g.dqz and taskName "a".
        const QString dir = SliceDlgAid::storeRoot(pid == 271 ? 271 : 280) + "/" + folder;
        QDir().mkpath(dir);
        QSettings ini(dir + "/file.ini", QSettings::IniFormat);
        ini.setValue("taskName", name);
        ini.setValue("materialName", "Grey");
        ini.setValue("sliceParam", "50um");
        if (pid)
            ini.setValue("macPid", pid);
        ini.sync();
        if (package) {
            QFile f(dir + "/" + folder + "." + SliceDlgAid::packageExtension(pid == 271 ? 271 : 280));
            f.open(QIODevice::WriteOnly);
            // Plain text is enough, since listing a task does not depend on a readable package.
            f.write("package of " + name.toUtf8());
        }
        if (image) {
            QImage thumb(16, 9, QImage::Format_ARGB32);
            thumb.fill(Qt::blue);
            thumb.save(dir + "/image.png");
        }
    }

    QTemporaryDir m_dir;
};

// Follows one task from the click through the job, the store and a reopened panel to the saved
// file, comparing the package bytes at both ends.
TEST_F(SlicePanel, SlicingStoresAndListsTheTaskAndSaveAsMovesItOut)
{
    loadCube();
    // Declared before the responder, which writes to it by reference, so that it is destroyed
    // after it.
    std::vector<MsgRequest> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r);
        return 0;
    });
    SliceSettingWgt panel(nullptr);
    panel.initSlice();
    panel.show();
    EXPECT_EQ(panel.nameEdit()->text(), "Unnamed");
    // Surrounding spaces never become part of a task name.
    panel.nameEdit()->setText("  cube job ");
    panel.onSliceBtnClicked();
    // The message is evaluated only when the assertion fails, that is when asked has an element,
    // so asked[0] is valid there.
    ASSERT_TRUE(asked.empty()) << asked[0].text.toStdString();
    // Checked before the event loop runs again, so this is the state the click itself left behind;
    // the waits below let the job's result in.
    EXPECT_TRUE(SliceSettingWgt::isSlicing());
    EXPECT_FALSE(panel.sliceButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return panel.taskList()->count() == 1; }));
    // The row and the idle task manager are awaited separately, so the checks below do not depend
    // on which comes first.
    ASSERT_TRUE(waitFor([&] { return !TaskMgr::instance()->isBusy(); }));
    EXPECT_FALSE(SliceSettingWgt::isSlicing());
    EXPECT_TRUE(panel.sliceButton()->isEnabled());

    const QString folder = SliceDlgAid::storeRoot(280) + "/cube job";
    // The typed "  cube job " is trimmed once and then names the folder, the package and taskName
    // alike.
    const QString package = folder + "/cube job.dqz";
    QSettings ini(folder + "/file.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("taskName").toString(), "cube job");
    EXPECT_EQ(ini.value("materialName").toString(), "Grey");
    EXPECT_EQ(ini.value("sliceParam").toString(), "100um");
    EXPECT_EQ(ini.value("macPid").toInt(), 280);
    EXPECT_TRUE(ini.value("consumeTime").toString().endsWith("min"));
    EXPECT_EQ(QImage(folder + "/image.png").size(), QSize(256, 144));
    // Read now because saving removes the package from the store. The size check keeps the later
    // comparison from passing on two empty reads.
    const QByteArray bytes = readAll(package);
    ASSERT_GT(bytes.size(), 8);
    EXPECT_EQ(bytes.left(8), QByteArray("dqz2.0.0"));
    QTest::qWait(50);
    saveShot(&panel, "slice_panel");

    // The next show lists what is stored, read from the store.
    panel.close();
    // Closing drops the rows but not the files, so the row seen after the next show can only come
    // from the disk.
    EXPECT_EQ(panel.taskList()->count(), 0);
    EXPECT_TRUE(QFileInfo::exists(package));
    panel.show();
    ASSERT_EQ(panel.taskList()->count(), 1);
    SliceTaskItem* row = panel.row(0);
    EXPECT_EQ(row->taskName(), "cube job");

    // Save as: the copy is the package byte for byte, and the task leaves
    // the queue and the store.
    row->setChecked();
    EXPECT_TRUE(panel.saveButton()->isEnabled());
    const QString target = m_dir.filePath("saved.dqz");
    // Stands in for the file dialog; the start path must suggest the task name without an
    // extension. The lambda refers to the local target, so the hook is cleared right after the
    // save.
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString& start, const QString&) {
        EXPECT_TRUE(start.endsWith("cube job")) << start.toStdString();
        return target;
    });
    // Emptied so that the one message counted below comes from the save.
    asked.clear();
    panel.onSaveTaskBtnClicked();
    LoadDlgMgr::setSaveName({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "File Saving Succeeded");
    EXPECT_EQ(readAll(target), bytes);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(panel.taskList()->count(), 0);
}

// The engine path points to a file that does not exist, so every check before the job passes and
// the failure comes from the job itself.
TEST_F(SlicePanel, AFailedJobLeavesNoTaskBehind)
{
    loadCube();
    std::vector<QString> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r.text);
        return 0;
    });
    UiStateMgr::instance()->m_sliceProfile.enginePath = m_dir.filePath("missing/bvslicer-dlp");
    SliceSettingWgt panel(nullptr);
    panel.show();
    panel.nameEdit()->setText("broken");
    panel.onSliceBtnClicked();
    // True here proves that the job was started and not refused.
    EXPECT_TRUE(SliceSettingWgt::isSlicing());
    ASSERT_TRUE(waitFor([&] { return !SliceSettingWgt::isSlicing(); }));
    ASSERT_TRUE(waitFor([&] { return !TaskMgr::instance()->isBusy(); }));
    // Delivers what is still queued, so a late message box or row would be caught by the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(panel.taskList()->count(), 0);
    EXPECT_FALSE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/broken"));
    EXPECT_TRUE(panel.sliceButton()->isEnabled());
}

// Each row of the table breaks one precondition alone, so the message tells which check refused.
// Names are trimmed before they are judged: "   " counts as empty and " listed " clashes with the
// stored "listed".
TEST_F(SlicePanel, RefusalsBeforeAJobInOrder)
{
    std::vector<QString> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r.text);
        return 0;
    });
    storeTask("listed", "listed", 280);
    SliceSettingWgt panel(nullptr);
    panel.show();
    ASSERT_EQ(panel.taskList()->count(), 1);
    struct Case {
        QString name;
        bool model;
        bool thickness;
        QString text;
    };
    const Case cases[] = {
        {"job", true, false, "Please Select Slicing Parameters on the Main Interface!"},
        {"   ", true, true, "Please Enter a File Name!"},
        {" listed ", true, true, "Duplicate Name! Please Rename!"},
        {"job", false, true, "Please Load a Model!"},
    };
    for (const Case& c : cases) {
        asked.clear();
        // Empties the scene first, or a cube from an earlier case would satisfy the model check in
        // the last one.
        GraphMgr::instance()->newProj();
        if (c.model)
            loadCube();
        UiStateMgr::instance()->m_thickness = c.thickness ? "100um" : "";
        panel.nameEdit()->setText(c.name);
        panel.onSliceBtnClicked();
        ASSERT_EQ(asked.size(), 1u) << c.name.toStdString();
        EXPECT_EQ(asked[0], c.text);
        // A refusal must leave neither the slicing flag set nor a job in the task thread.
        EXPECT_FALSE(SliceSettingWgt::isSlicing());
        EXPECT_FALSE(TaskMgr::instance()->isBusy());
    }
    // Without a material package the profile has no material name.
    asked.clear();
    // The last case left the scene empty, so a cube is loaded again and the missing material name
    // is the only thing wrong.
    loadCube();
    UiStateMgr::instance()->m_thickness = "100um";
    UiStateMgr::instance()->m_sliceProfile.materialName.clear();
    panel.nameEdit()->setText("job");
    panel.onSliceBtnClicked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Slicing error.");
    EXPECT_TRUE(panel.sliceButton()->isEnabled());
}

// A model typed far off the plate is named in the refusal and selected, so
// the user can find it though it is out of view; the one on the plate is not.
TEST_F(SlicePanel, RefusalNamesAndSelectsTheModelsOffThePlate)
{
    std::vector<QString> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r.text);
        return 0;
    });
    GraphMgr* g = GraphMgr::instance();
    // Each cube gets its own folder and file name, so that the two models end up with different
    // names to look for in the message.
    for (const char* name : {"kept", "far"}) {
        const QString dir = m_dir.filePath(name);
        QDir().mkpath(dir);
        const QString path = dir + "/" + name + ".stl";
        QFile::rename(writeCubeStl(dir, 10.0f), path);
        ASSERT_EQ(g->loadModel(path, nullptr, nullptr), 0);
    }
    ModelPtrs models;
    g->getModelList(models);
    ASSERT_EQ(models.size(), 2u);
    g->layoutModelList(models);
    ASSERT_TRUE(g->isModelInPlatform());
    // Which file became models[1] does not matter, because both names are asked of the models
    // themselves.
    const ModelPtr far = models[1];
    const QString farName = GraphMgr::modelNames({far}).front();
    const QString keptName = GraphMgr::modelNames({models[0]}).front();
    ASSERT_NE(farName, keptName);
    // The move acts on the picked models, so only this one leaves the plate. The selection is then
    // cleared, and what is picked at the end must come from the refusal.
    g->pickOnly({far});
    g->movePickedModel(9999.0f, 0.0f, 0.0f, false);
    g->pickOnly({});
    ASSERT_FALSE(g->isModelInPlatform());

    SliceSettingWgt panel(nullptr);
    panel.show();
    panel.nameEdit()->setText("job");
    panel.onSliceBtnClicked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].startsWith("Model Not Bottomed or Out of Range\n")) << asked[0].toStdString();
    // The quotes belong to the search, so a name that is merely part of a longer one does not
    // match.
    EXPECT_TRUE(asked[0].contains("\"" + farName + "\"")) << asked[0].toStdString();
    EXPECT_FALSE(asked[0].contains("\"" + keptName + "\"")) << asked[0].toStdString();
    ModelPtrs picked;
    g->getPickedModelList(picked);
    EXPECT_EQ(picked, ModelPtrs{far});
    EXPECT_FALSE(SliceSettingWgt::isSlicing());
}

// Of the seven folders only "a" and "b" are listed. The others stay on disk, as listing skips a
// folder without cleaning it up.
TEST_F(SlicePanel, ListingSkipsIncompleteAndForeignFoldersAndTheButtonsFollowTheTicks)
{
    storeTask("a", "a", 280);
    storeTask("b", "b", 0);                 // no macPid: counts as 280
    storeTask("c", "c", 271);               // 6K store, not listed for 20
    QDir().mkpath(SliceDlgAid::storeRoot(280) + "/d");   // no file.ini
    storeTask("e", "e", 280, false);        // no package
    storeTask("f", "f", 280, true, false);  // no thumbnail
    storeTask("g", "a", 280);               // same task name as "a"
    SliceSettingWgt panel(nullptr);
    panel.show();
    EXPECT_EQ(panel.taskNames(), (std::vector<QString>{"a", "b"}));
    for (const char* f : {"d", "e", "f", "g"})
        EXPECT_TRUE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/" + f)) << f;

    // The order is delete, save, send. With no tick all are off, with one all are on, and with two
    // only save goes off, because it takes a single task.
    auto state = [&] {
        return std::vector<bool>{panel.deleteButton()->isEnabled(), panel.saveButton()->isEnabled(),
                                 panel.sendButton()->isEnabled()};
    };
    EXPECT_EQ(state(), (std::vector<bool>{false, false, false}));
    panel.row(0)->setChecked();
    EXPECT_EQ(state(), (std::vector<bool>{true, true, true}));
    panel.row(1)->setChecked();
    EXPECT_EQ(state(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(panel.getSelectedTaskParam().size(), 2u);
    // The parameters follow the row order and carry the package's file name with its extension.
    EXPECT_EQ(panel.getSelectedTaskParam()[0].fileName, "a.dqz");

    // Deleting on Yes removes exactly the ticked tasks' folders.
    std::vector<QString> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r.text);
        return 0;
    });
    panel.onDeleteTaskBtnClicked();
    // Two ticked tasks raise one question, not one each; the answer 0 is Yes.
    EXPECT_EQ(asked, std::vector<QString>{"Delete task or not?"});
    EXPECT_EQ(panel.taskList()->count(), 0);
    EXPECT_FALSE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/a"));
    EXPECT_FALSE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/b"));
    // "g" also has the task name "a", so its survival shows that deletion went by the folder.
    EXPECT_TRUE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/g"));
    EXPECT_TRUE(QFileInfo::exists(SliceDlgAid::storeRoot(271) + "/c"));
}

// Each level gets a new panel, created after the font size is set. The stored task provides the
// row to measure.
TEST_F(SlicePanel, SizesFollowTheFontLevelAtEveryShow)
{
    storeTask("a", "a", 280);
    struct Case {
        int level;
        QSize content;
        int list;
        QSize field;
        QSize row;
        int header;
    };
    const Case cases[] = {{0, {983, 427}, 676, {225, 21}, {676, 42}, 24},
                          {1, {1264, 448}, 882, {300, 28}, {882, 56}, 32},
                          {2, {1600, 473}, 1128, {390, 36}, {1128, 72}, 41}};
    for (const Case& c : cases) {
        UiStateMgr::instance()->setFontSize(c.level, nullptr);
        SliceSettingWgt panel(nullptr);
        panel.show();
        QCoreApplication::processEvents();
        // The queue is as wide as the level gives it, or wider where a
        // column title needs it; the panel, the header and the rows follow.
        const int list = panel.taskList()->width();
        // The panel grows by what the list exceeds its nominal width: at level 1 a list of 900
        // instead of 882 makes the panel 1264 + 18 = 1282 wide.
        EXPECT_GE(list, c.list) << c.level;
        EXPECT_EQ(panel.ShadowDlg::width(), c.content.width() + list - c.list) << c.level;
        EXPECT_EQ(panel.ShadowDlg::height(), c.content.height()) << c.level;
        EXPECT_EQ(panel.nameEdit()->size(), c.field) << c.level;
        ASSERT_EQ(panel.taskList()->count(), 1);
        EXPECT_EQ(panel.row(0)->size(), QSize(list, c.row.height())) << c.level;
        EXPECT_EQ(panel.header()->width(), list) << c.level;
        EXPECT_EQ(panel.header()->height(), c.header) << c.level;
        // A title shortened in the column but not in its tool tip would fail here.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(panel.header()->column(i)->text(), panel.header()->column(i)->toolTip()) << c.level;
        panel.grab().save(QString("/tmp/slice-panel-level%1.png").arg(c.level));
        EXPECT_GE(panel.taskList()->y(), panel.header()->y() + panel.header()->height())
            << c.level << ": the list covers the titles";
        panel.close();
    }
    // SetUp does not set the font level, so the tests that follow would inherit the last one.
    UiStateMgr::instance()->setFontSize(1, nullptr);
}

TEST_F(SlicePanel, TaskRemovalStaysInsideItsOwnFolder)
{
    // An empty name or "." would mean the store itself and ".." its parent, while " keep" must not
    // be trimmed into a match. This folder shows that nothing went.
    storeTask("keep", "keep", 280);
    // Names that are not one plain folder of the store remove nothing.
    for (const QString& name : {QString(), QString("."), QString(".."), QString("../x"), QString(" keep")})
        EXPECT_FALSE(SliceDlgAid::removeTask(280, name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/keep/file.ini"));
    // A failed job's output outside the store leaves its folder alone.
    QDir().mkpath(m_dir.filePath("outside"));
    EXPECT_FALSE(SliceDlgAid::removeTaskOfPackage(m_dir.filePath("outside/x.dqz")));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("outside")));
    // A package lying directly in the store has the store itself as its folder, so removing that
    // folder would take every task along.
    EXPECT_FALSE(SliceDlgAid::removeTaskOfPackage(SliceDlgAid::storeRoot(280) + "/x.dqz"));
    EXPECT_TRUE(QFileInfo::exists(SliceDlgAid::storeRoot(280)));
    // The accepted case: the package lies in a task folder of the store, and that whole folder
    // goes.
    EXPECT_TRUE(SliceDlgAid::removeTaskOfPackage(SliceDlgAid::packagePath(280, "keep")));
    EXPECT_FALSE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/keep"));

    // A send that succeeded for some tasks removes exactly those, also when
    // the panel was closed in the meantime.
    storeTask("s1", "s1", 280);
    storeTask("s2", "s2", 280);
    SliceSettingWgt panel(nullptr);
    // The panel was never shown, so removal cannot rely on listed rows. The ".." among the names
    // is passed over, and "s2" stays because it was not reported as sent.
    panel.onTaskSendSuccess({"s1", ".."});
    EXPECT_FALSE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/s1"));
    EXPECT_TRUE(QFileInfo::exists(SliceDlgAid::storeRoot(280) + "/s2"));
}

}  // namespace
