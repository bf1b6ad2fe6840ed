// The load assistant: which files open together, the save question before
// loading a project, the save-as questions, the sliced-file export and the
// placing of loaded models.

#include "LoadDlgMgr.h"
#include "SceneFixture.h"
#include "SceneSettings.h"
#include "SliceCfgMgr.h"
#include "TaskLoadFile.h"
#include "TaskSaveFile.h"
#include "TaskMgr.h"
#include "TextMgr.h"

#include "MsgDlg.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Suffixes are lower case and carry no dot. The case with /a/2.OBJ shows that the match ignores
// letter case.
const QStringList kProjects{"bvp"};
const QStringList kModels{"stl", "obj", "3mf", "slc"};
const QStringList kPreviews{"svgx"};
const QStringList kPackages{"bvcfg"};

TEST(AcceptedFiles, Rules)
{
    struct Case {
        const char* what;
        int mode;
        QStringList files;
        QStringList accepted;
    };
    // The accepted files come back in the order given. One unknown file is dropped and the rest
    // still open, whereas a forbidden mix gives an empty list: p.bvp with m.stl yields nothing,
    // not just the project.
    const Case cases[] = {
        {"one project alone", 0, {"/a/p.bvp"}, {"/a/p.bvp"}},
        {"a project with a model opens nothing", 0, {"/a/p.bvp", "/a/m.stl"}, {}},
        {"models and a package", 0, {"/a/1.stl", "/a/2.OBJ", "/a/3.slc", "/a/r.bvcfg"},
         {"/a/1.stl", "/a/2.OBJ", "/a/3.slc", "/a/r.bvcfg"}},
        {"unknown files are skipped", 0, {"/a/1.stl", "/a/x.txt"}, {"/a/1.stl"}},
        {"one preview alone", 0, {"/a/s.svgx"}, {"/a/s.svgx"}},
        {"preview mode takes one preview", 1, {"/a/s.svgx"}, {"/a/s.svgx"}},
        {"preview mode takes no models", 1, {"/a/1.stl"}, {}},
        {"two previews are refused", 1, {"/a/s.svgx", "/a/t.svgx"}, {}},
        {"support mode opens nothing", 2, {"/a/1.stl"}, {}},
        {"label mode opens nothing", 4, {"/a/s.svgx"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadDlgMgr::acceptedFiles(c.files, c.mode, kProjects, kModels, kPreviews, kPackages), c.accepted)
            << c.what;
}

// Each test gets its own SceneFixture, question log and answer queue, while TaskMgr is a singleton
// shared by the whole suite. That is why TearDown has to leave it idle.
class LoadAssistantTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        taskTestSetup();
        TaskMgr::instance()->init(nullptr);
    }
    void SetUp() override
    {
        // Stands in for the message box: it notes the text and returns the next queued button, 0
        // for Yes, 1 for No and 2 for Cancel in the save question. With no answer queued it
        // returns 1, so an unexpected question does not block the test but still shows up in
        // m_asked.
        MsgDlg::setResponder([this](const MsgRequest& r) {
            m_asked << r.text;
            return m_answers.isEmpty() ? 1 : m_answers.takeFirst();
        });
    }
    void TearDown() override
    {
        // The responder captures this, so it is removed while the test object still exists.
        MsgDlg::setResponder({});
        // The name and file callbacks set by the tests capture locals by reference, and those
        // locals are gone once the test body ends.
        LoadDlgMgr::setSaveName({});
        LoadDlgMgr::setOpenFiles({});
        // A task still running uses the fakes in f, which are destroyed after TearDown. Wait for
        // it first, then deliver the signals it queued to this thread.
        TaskMgr::instance()->waitTask(ULONG_MAX);
        QCoreApplication::processEvents();
    }
    // A fresh assistant over this test's façade.
    std::unique_ptr<LoadDlgMgr> assistant() { return std::make_unique<LoadDlgMgr>(); }

    SceneFixture f;
    QStringList m_asked;
    // Consumed from the front, one entry per question, so the order must match the order of the
    // questions.
    QList<int> m_answers;
};

TEST_F(LoadAssistantTest, CancellingTheSaveQuestionLoadsNoProject)
{
    // A dirty project is what brings up the save question. The path need not exist, because Cancel
    // ends the call before a load task starts.
    f.project.dirty = true;
    m_answers = {2};   // Cancel
    auto a = assistant();
    EXPECT_FALSE(a->loadFile(QStringList{"/a/p.bvp"}));
    EXPECT_EQ(m_asked, QStringList{TextMgr::text(456)});
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
}

TEST_F(LoadAssistantTest, PackagesAreImportedAndOnlyModelsGoToTheLoadTask)
{
    QTemporaryDir dir;
    auto a = assistant();
    int imported = 0;
    QObject::connect(a.get(), &LoadDlgMgr::customMaterialLoaded, a.get(), [&] { ++imported; });
    const QStringList models{"/m/1.stl", "/m/2.stl", "/m/3.stl"};
    // The list mixes three models with one package. The package is imported by the assistant
    // itself and must not appear in the task's file list; its upper-case suffix is recognised too.
    EXPECT_TRUE(a->loadFile(models + QStringList{dir.filePath("r.SVSS")}));
    // Checked before any waiting, so the signal has to be emitted within loadFile, unlike the
    // models, which load on the task thread.
    EXPECT_EQ(imported, 1);
    ASSERT_TRUE(waitFor([] { return !TaskMgr::instance()->isBusy(); }));
    EXPECT_EQ(LoadDlgMgr::loadTask().fileList(), models);
    EXPECT_FALSE(LoadDlgMgr::loadTask().isTemp());
    EXPECT_EQ(f.model.loadedPaths, models);
}

TEST_F(LoadAssistantTest, SavingFirstWaitsForTheSaveAndStopsWhenItFails)
{
    QTemporaryDir dir;
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) {
        return dir.filePath("work.bvp");
    });
    f.project.dirty = true;
    // A result other than 0 makes the fake save fail. The call must then return false although the
    // user answered Yes, so that a caller does not drop unsaved work.
    f.project.saveResult = 1;
    auto a = assistant();
    m_answers = {0};   // Yes, save first
    EXPECT_FALSE(a->questionSaveAndWait(QString()));
    // The save was really tried: the false above comes from its failure, not from a save that was
    // skipped.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "saveProjectAs"), 1);

    f.project.saveResult = 0;
    m_answers = {0};
    // A text passed in replaces the standard question, as the next check on m_asked shows.
    EXPECT_TRUE(a->questionSaveAndWait("close?"));
    EXPECT_EQ(m_asked.last(), QString("close?"));
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "saveProjectAs"), 2);

    m_answers = {1};   // No: go on without saving
    EXPECT_TRUE(a->questionSaveAndWait(QString()));
    // The count stays at 2: No returns true like a good save, but writes nothing.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "saveProjectAs"), 2);

    // A save cancelled while it writes stored nothing: whoever waits for it
    // must not go on as if the work were saved.
    f.project.whileSaving = [](ProcessCB callback, void* user) {
        // Runs inside the fake's save, so the abort lands in mid-write; the progress call after it
        // gives the task a chance to notice. saveResult is still 0, so the false expected below
        // can only come from the cancel.
        TaskMgr::instance()->abortTask();
        callback(50, user);
    };
    m_answers = {0};
    EXPECT_FALSE(a->questionSaveAndWait(QString()));
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "saveProjectAs"), 3);
    f.project.whileSaving = nullptr;
}

TEST_F(LoadAssistantTest, SaveAsMeshAsksAboutHolesFirstAndStopsOnNo)
{
    QTemporaryDir dir;
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) {
        return dir.filePath("out.stl");
    });
    // Holes and supports are both present, so two questions are due. With No to the first, only
    // one may be asked and no task may start.
    f.scene.ret["getHoleCount"] = 2;
    f.scene.ret["getSupportCount"] = 5;
    m_answers = {1};   // No
    assistant()->saveFileAs();
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0], TextMgr::text(432).arg("stl"));
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "saveMesh"), 0);

    // Yes to both questions saves.
    m_asked.clear();
    // The queue follows the order of the questions: text 432 about the holes, then 433 about the
    // supports. Both are filled in with the suffix of the chosen name.
    m_answers = {0, 0};
    assistant()->saveFileAs();
    EXPECT_EQ(m_asked, QStringList({TextMgr::text(432).arg("stl"), TextMgr::text(433).arg("stl")}));
    ASSERT_TRUE(waitFor([] { return !TaskMgr::instance()->isBusy(); }));
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "saveMesh"), 1);
}

TEST_F(LoadAssistantTest, SlicedFileExport)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("job.svgx");
    QFile file(src);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray data(20000, 'x');
    file.write(data);
    // Closing flushes QFile's buffer; without it the copy below could read fewer than the 20000
    // bytes written.
    file.close();
    auto a = assistant();

    // An empty name means the user closed the save dialog. That gives 2, kept apart from 1 for a
    // failed copy and 0 for success.
    LoadDlgMgr::setSaveName([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    EXPECT_EQ(a->saveSliceFileAs(src, "svgx", "job"), 2);

    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) {
        // The parent folder does not exist, so the target cannot be created and the copy has to
        // report 1.
        return dir.filePath("missing/dir/copy.svgx");
    });
    EXPECT_EQ(a->saveSliceFileAs(src, "svgx", "job"), 1);

    const QString dst = dir.filePath("copy.svgx");
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) { return dst; });
    EXPECT_EQ(a->saveSliceFileAs(src, "svgx", "job"), 0);
    QFile copy(dst);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), data);
}

TEST_F(LoadAssistantTest, LoadedModelsArePlaced)
{
    auto a = assistant();
    const ModelPtrs one{makeModel()};
    auto count = [&](const char* call) { return std::count(f.trace.begin(), f.trace.end(), call); };

    // Automatic layout: one model is levelled first, then laid out; no question.
    sceneSettings::setAutoLayout(true);
    // The slot is called by name through the meta-object. The assistant lives on this thread, so
    // the call is direct and its effects can be checked on the next line.
    QMetaObject::invokeMethod(a.get(), "onModelLoaded", Q_ARG(ModelPtrs, one));
    EXPECT_TRUE(m_asked.isEmpty());
    EXPECT_EQ(count("levelModel"), 1);
    EXPECT_EQ(count("layoutModel"), 1);

    // Without it: models inside the frame and on the platform stay put.
    sceneSettings::setAutoLayout(false);
    // The counts run over the whole log, so the calls of the automatic layout are dropped before
    // the next case.
    f.trace.clear();
    f.scene.ret["isModelInFrame"] = 1;
    f.scene.ret["isModelOnPlatform"] = 1;
    QMetaObject::invokeMethod(a.get(), "onModelLoaded", Q_ARG(ModelPtrs, one));
    EXPECT_TRUE(m_asked.isEmpty());
    EXPECT_EQ(count("centerAndPlatformModel"), 0);

    // Off the platform: asked, and Yes centres them.
    f.scene.ret["isModelOnPlatform"] = 0;
    // Still inside the frame but off the platform: one failed condition is enough to raise the
    // question.
    m_answers = {0};
    QMetaObject::invokeMethod(a.get(), "onModelLoaded", Q_ARG(ModelPtrs, one));
    EXPECT_EQ(m_asked, QStringList{TextMgr::text(448)});
    EXPECT_EQ(count("centerAndPlatformModel"), 1);
    // The setting is not part of the fixture, so it is put back for the tests that run after this
    // one.
    sceneSettings::setAutoLayout(true);
}

TEST_F(LoadAssistantTest, SixKMaterialsOnlyForTheirPrinter)
{
    auto a = assistant();
    int emitted = 0;
    // Both signals feed one counter, so a single zero shows that the refused material was neither
    // added nor put in place of another.
    QObject::connect(a.get(), &LoadDlgMgr::customMaterialLoaded, a.get(), [&] { ++emitted; });
    QObject::connect(a.get(), &LoadDlgMgr::customMaterialReplaced, a.get(), [&] { ++emitted; });
    EXPECT_FALSE(a->saveCustomMaterial_6K(280, "m", "resin", "0.05", "/nonexistent.bvcfg", MaterialNameInfo()));
    EXPECT_EQ(emitted, 0);
}

}  // namespace

// The Import button with files none of which opens: each file that is no
// model file is named with that reason; files that only do not open together
// (a project with a model) are refused as a whole.
TEST_F(LoadAssistantTest, ImportWarningMatchesWhatWasChosen)
{
    struct Case {
        QStringList chosen;
        QString warning;
    };
    // Goes below the line that names the file. Two bad files give two such blocks in one message,
    // parted by an empty line, while the refused mix gives text 444 alone with no file named.
    const QString notModel = '\n' + TextMgr::text(519);
    const Case cases[] = {
        {{"/dev/null"}, TextMgr::text(443) + " /dev/null" + notModel},
        {{"/a/notes.txt"}, TextMgr::text(443) + " /a/notes.txt" + notModel},
        {{"/a/x.txt", "/a/y.txt"},
         TextMgr::text(443) + " /a/x.txt" + notModel + "\n\n" + TextMgr::text(443) + " /a/y.txt" + notModel},
        {{"/a/p.bvp", "/a/m.stl"}, TextMgr::text(444)},
    };
    for (const Case& c : cases) {
        m_asked.clear();
        // Replaces the file dialog that loadFile without arguments opens. The lambda refers to c,
        // so it is set anew for each case.
        LoadDlgMgr::setOpenFiles([&](QWidget*, const QString&, const QString&, const QString&) { return c.chosen; });
        EXPECT_FALSE(assistant()->loadFile());
        // Comparing with a list of one also checks that a single box appeared, however many files
        // were chosen.
        EXPECT_EQ(m_asked, QStringList{c.warning}) << c.chosen.join(", ").toStdString();
    }
}
