// The project manager: the file it writes for an empty plate, name, new flag
// and modified state through open, save, new and failures, the sliced-file
// preview, opening on a worker thread, and saves that fail half-way.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <stdexcept>
#include <QThread>

#include "graph/MeshModel.h"
#include "graph/ModelManagerImpl.h"
#include "graph/ProjectManagerImpl.h"
#include "graph/Scene.h"
#include "graph/SceneManager.h"
#include "graph/SvgModel.h"
#include "support/GraphFixtures.h"
#include "support/MeshFixtures.h"
#include "bvmesh/AtomicFile.h"

using namespace graph;

namespace {

std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const QString& path, const std::string& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
T peek(const std::string& bytes, size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

class ProjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        Scene::instance()->clearGcodeModel();
        graphtest::resetScene();
    }
    QString path(const char* name) const { return dir.filePath(name); }
    int save(const char* name) { return manager.saveProject(path(name), QImage(), QImage(), nullptr, nullptr); }
    void expectState(const QString& name, bool isNew, bool dirty)
    {
        EXPECT_EQ(manager.getProjectName(), name);
        EXPECT_EQ(manager.isNewProject(), isNew);
        EXPECT_EQ(manager.isDirty(), dirty);
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            out.push_back(f.toStdString());
        return out;
    }

    QTemporaryDir dir;
    ProjectManagerImpl manager;
};

TEST_F(ProjectManagerTest, EmptySceneSavesTheHeaderOnly)
{
    ASSERT_EQ(save("empty.svp"), 0);
    const std::string bytes = readAll(path("empty.svp"));
    ASSERT_EQ(bytes.size(), 132u);
    const std::string magic(bytes.data(), strnlen(bytes.data(), 64));
    EXPECT_TRUE(std::regex_match(magic, std::regex("#Solvandrel \\d{8} (0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d"))) << magic;
    EXPECT_EQ(bytes.find_first_not_of('\0', magic.size()), 64u);
    EXPECT_EQ(peek<int32_t>(bytes, 64), 2);
    EXPECT_EQ(peek<uint32_t>(bytes, 68), 0u);
    EXPECT_EQ(peek<uint64_t>(bytes, 72), 132u);
    EXPECT_EQ(peek<uint32_t>(bytes, 80), 0u);
    EXPECT_EQ(peek<uint64_t>(bytes, 84), 132u);
    EXPECT_EQ(peek<uint32_t>(bytes, 92), 0u);
    EXPECT_EQ(peek<uint64_t>(bytes, 96), 132u);
    // The reserved bytes 104 to 131 are zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', 104), std::string::npos);

    // A thumbnail lies as PNG bytes at 132 and moves both sections.
    QImage thumb(16, 8, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    ASSERT_EQ(manager.saveProject(path("thumb.svp"), thumb, QImage(), nullptr, nullptr), 0);
    const std::string withThumb = readAll(path("thumb.svp"));
    const uint32_t size = peek<uint32_t>(withThumb, 68);
    EXPECT_EQ(withThumb.size(), 132u + size);
    EXPECT_EQ(withThumb.substr(132, 4), "\x89PNG");
    EXPECT_EQ(peek<uint64_t>(withThumb, 96), 132u + size);
    EXPECT_EQ(peek<uint64_t>(withThumb, 84), 132u + size);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(withThumb.data()) + 132, int(size), "png"));
    EXPECT_EQ(back.pixel(3, 3), thumb.pixel(3, 3));
}

TEST_F(ProjectManagerTest, NameNewFlagAndModifiedStateFollowEachStep)
{
    expectState("untitled.svp", true, false);
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    expectState("untitled.svp", true, true);

    ASSERT_EQ(save("one.svp"), 0);
    expectState(path("one.svp"), false, false);

    // A failed save (no such folder) and a failed open change nothing.
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "b"));
    EXPECT_EQ(manager.saveProject(path("none/x.svp"), QImage(), QImage(), nullptr, nullptr), 1);
    expectState(path("one.svp"), false, true);
    writeAll(path("junk.svp"), std::string(200, 'j'));
    ProjectPtr project;
    EXPECT_NE(manager.openProject(project, path("junk.svp"), nullptr, nullptr), 0);
    EXPECT_FALSE(project);
    expectState(path("one.svp"), false, true);
    EXPECT_EQ(manager.saveProject(QString(), QImage(), QImage(), nullptr, nullptr), 1);

    // An svp file becomes the project; the same bytes named dqp make an
    // untitled one.
    ASSERT_EQ(manager.openProject(project, path("one.svp"), nullptr, nullptr), 0);
    expectState(path("one.svp"), false, false);
    ASSERT_EQ(project->models.size(), 1u);
    writeAll(path("old.dqp"), readAll(path("one.svp")));
    ASSERT_EQ(manager.openProject(project, path("old.dqp"), nullptr, nullptr), 0);
    expectState("untitled.svp", true, false);

    // clearProject keeps name and flag; apply fills the scene and leaves it
    // unmodified.
    ASSERT_EQ(save("two.svp"), 0);
    manager.clearProject();
    EXPECT_TRUE(Scene::instance()->getModel().empty());
    expectState(path("two.svp"), false, true);
    ASSERT_EQ(manager.applyProject(project), 0);
    EXPECT_EQ(Scene::instance()->getModel().size(), 1u);
    expectState(path("two.svp"), false, false);
    EXPECT_EQ(manager.applyProject(nullptr), -1);
    EXPECT_EQ(Scene::instance()->getModel().size(), 1u);

    manager.newProject();
    expectState("untitled.svp", true, false);
    EXPECT_EQ(manager.getSupportedProjectExt(), QStringList({"svp"}));
    EXPECT_EQ(manager.getSupportedProjectExtR(), QStringList({"svp", "dqp"}));
}

TEST_F(ProjectManagerTest, ReopenedPlateKeepsListNamesAndScaledVolumes)
{
    // A model scaled to 80 % and two copies of it, named as the list shows them.
    auto spot = graphtest::cubeModel(10.0f, "spot.stl");
    Scene* scene = Scene::instance();
    scene->setModelFileInfo(spot, "spot.stl", -1);
    spot->calcVolume();
    spot->setScale(bvmesh::Vector3(0.8f, 0.8f, 0.8f), ScalePolicy::AroundModelCenter, bvmesh::Vector3());
    scene->addModel(spot);
    for (int i = 0; i < 2; ++i) {
        auto copy = spot->duplicate();
        scene->setModelFileInfo(copy, spot->name(), -1);
        copy->translate(bvmesh::Vector3(12.0f * (i + 1), 0, 0), true);
        scene->addModel(copy);
    }
    ModelManagerImpl models;
    auto shown = [&] {
        std::vector<std::string> names;
        for (const auto& m : scene->getModel()) {
            QString name;
            bool picked = false;
            models.getModelInfo(m, name, picked);
            names.push_back(name.toStdString());
        }
        return names;
    };
    const std::vector<std::string> names = shown();
    EXPECT_EQ(names, (std::vector<std::string>{"spot.stl", "spot.stl(1)", "spot.stl(2)"}));
    const float volume = models.getModelVolume();
    EXPECT_NEAR(volume, 3 * 512.0f, 0.5f);

    ASSERT_EQ(save("spot.svp"), 0);
    // The file holds the model's own name; the copies differ in their
    // numbers, which have their own field.
    const std::string bytes = readAll(path("spot.svp"));
    EXPECT_EQ(bytes.find("spot.stl("), std::string::npos);
    graphtest::resetScene();
    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, path("spot.svp"), nullptr, nullptr), 0);
    ASSERT_EQ(manager.applyProject(project), 0);
    EXPECT_EQ(shown(), names);
    EXPECT_NEAR(models.getModelVolume(), volume, 0.5f);
}

TEST_F(ProjectManagerTest, SavingWithoutChangesWritesNothing)
{
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(manager.saveProject(QImage(), QImage(), nullptr, nullptr), 0);
    EXPECT_TRUE(files().empty()) << "nothing to save for an untouched new project";

    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    ASSERT_EQ(save("p.svp"), 0);
    const std::string before = readAll(path("p.svp"));
    ASSERT_TRUE(QFile::remove(path("p.svp")));
    EXPECT_EQ(manager.saveProject(QImage(), QImage(), nullptr, nullptr), 0);
    EXPECT_TRUE(files().empty());
    // A change saves under the current name.
    Scene::instance()->setDirty(true);
    EXPECT_EQ(manager.saveProject(QImage(), QImage(), nullptr, nullptr), 0);
    EXPECT_EQ(readAll(path("p.svp")).size(), before.size());
    QDir::setCurrent(old);
}

TEST_F(ProjectManagerTest, SlicedPreviewIsNeitherSavedNorModified)
{
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    Scene::instance()->setRenderMode(GcodeMode);
    EXPECT_FALSE(manager.isDirty());
    EXPECT_EQ(manager.getProjectName(), "untitle.g");
    EXPECT_EQ(save("p.svp"), 1);
    EXPECT_TRUE(files().empty());

    auto* preview = new SvgModel;
    svg_file_t file;
    preview->initialize("/data/\xe6\xa8\xa1.svgx", file, [](int, void*) {}, nullptr);
    Scene::instance()->addGcodeModel(preview);
    EXPECT_EQ(manager.getProjectName(), QString::fromUtf8("/data/\xe6\xa8\xa1.svgx"));

    Scene::instance()->setRenderMode(ModelMode);
    EXPECT_TRUE(manager.isDirty());
    EXPECT_EQ(manager.getProjectName(), "untitled.svp");
}

// The façade's road: open on a worker, hand the project to the GUI thread by
// a queued call, clear and apply there.
TEST_F(ProjectManagerTest, OpenOnWorkerApplyOnMainThread)
{
    int argc = 1;
    char name[] = "project_manager_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    Scene::instance()->addModel(graphtest::cubeModel(6.0f, "b"));
    ASSERT_EQ(save("w.svp"), 0);
    const auto saved = Scene::instance()->getModel();

    std::vector<int> progress;
    int result = -100;
    QObject receiver;
    std::thread worker([&] {
        ProjectPtr project;
        result = manager.openProject(project, path("w.svp"),
                                     [](int p, void* user) { static_cast<std::vector<int>*>(user)->push_back(p); },
                                     &progress);
        QMetaObject::invokeMethod(
            &receiver,
            [&, project] {
                EXPECT_EQ(QThread::currentThread(), app.thread());
                manager.clearProject();
                manager.applyProject(project);
                app.quit();
            },
            Qt::QueuedConnection);
    });
    app.exec();
    worker.join();

    ASSERT_EQ(result, 0);
    const auto& models = Scene::instance()->getModel();
    ASSERT_EQ(models.size(), saved.size());
    for (size_t i = 0; i < models.size(); ++i) {
        EXPECT_NE(models[i], saved[i]);
        EXPECT_EQ(models[i]->name(), saved[i]->name());
        EXPECT_EQ(std::dynamic_pointer_cast<MeshModel>(models[i])->getModelMesh()->vertices().size(),
                  std::dynamic_pointer_cast<MeshModel>(saved[i])->getModelMesh()->vertices().size());
    }
    EXPECT_FALSE(manager.isDirty());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
}

// A save that fails while writing leaves the former file byte for byte and
// no temporary behind: here the file-size limit stops the write half-way.
TEST_F(ProjectManagerTest, FailedWriteKeepsTheFormerFile)
{
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    ASSERT_EQ(save("keep.svp"), 0);
    const std::string before = readAll(path("keep.svp"));
    for (int i = 0; i < 20; ++i)
        Scene::instance()->addModel(graphtest::cubeModel(4.0f + i, "big"));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() + 200), static_cast<rlim_t>(before.size() + 200)};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(save("keep.svp"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(readAll(path("keep.svp")), before);
    EXPECT_EQ(files(), std::vector<std::string>{"keep.svp"});

    // Without the limit the same save goes through, replaces the file and
    // keeps its permissions; progress rises to 100.
    ASSERT_EQ(chmod(path("keep.svp").toLocal8Bit().constData(), 0640), 0);
    std::vector<int> progress;
    ASSERT_EQ(manager.saveProject(path("keep.svp"), QImage(), QImage(),
                                  [](int p, void* user) { static_cast<std::vector<int>*>(user)->push_back(p); },
                                  &progress),
              0);
    EXPECT_GT(readAll(path("keep.svp")).size(), before.size());
    EXPECT_EQ(files(), std::vector<std::string>{"keep.svp"});
    struct stat st;
    ASSERT_EQ(stat(path("keep.svp").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
}

// A caller cancels a save by throwing from its progress callback; even a
// cancel at the last report (100) keeps the former file and the project
// stays unsaved.
TEST_F(ProjectManagerTest, CancelFromProgressKeepsTheFormerFile)
{
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    ASSERT_EQ(save("keep.svp"), 0);
    const std::string before = readAll(path("keep.svp"));
    Scene::instance()->addModel(graphtest::cubeModel(6.0f, "b"));
    for (const int at : {1, 100}) {
        SCOPED_TRACE(at);
        int cancelAt = at;
        EXPECT_NE(manager.saveProject(path("keep.svp"), QImage(), QImage(),
                                      [](int p, void* user) {
                                          if (p >= *static_cast<int*>(user))
                                              throw std::runtime_error("cancelled");
                                      },
                                      &cancelAt),
                  0);
        EXPECT_EQ(readAll(path("keep.svp")), before);
        EXPECT_EQ(files(), std::vector<std::string>{"keep.svp"});
        EXPECT_TRUE(manager.isDirty());
    }
}

// A save through a symbolic link writes the linked file and keeps the link,
// and nothing is left in either folder.
TEST_F(ProjectManagerTest, SavingThroughALinkUpdatesTheLinkedFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    ASSERT_EQ(save("real/plate.svp"), 0);
    const std::string one = readAll(path("real/plate.svp"));
    ASSERT_EQ(symlink("real/plate.svp", path("link.svp").toLocal8Bit().constData()), 0);
    ASSERT_EQ(chmod(path("real/plate.svp").toLocal8Bit().constData(), 0640), 0);

    Scene::instance()->addModel(graphtest::cubeModel(6.0f, "b"));
    ASSERT_EQ(save("link.svp"), 0);
    EXPECT_TRUE(QFileInfo(path("link.svp")).isSymLink());
    const std::string two = readAll(path("real/plate.svp"));
    EXPECT_GT(two.size(), one.size());
    EXPECT_EQ(peek<uint32_t>(two, 80), 2u);
    EXPECT_EQ(manager.getProjectName(), path("link.svp"));
    struct stat st;
    ASSERT_EQ(stat(path("real/plate.svp").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(files(), std::vector<std::string>{"link.svp"});
    EXPECT_EQ(QDir(path("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"plate.svp"});

    // A link to a file not yet there: the save makes the file.
    ASSERT_EQ(symlink("real/new.svp", path("ahead.svp").toLocal8Bit().constData()), 0);
    ASSERT_EQ(save("ahead.svp"), 0);
    EXPECT_TRUE(QFileInfo(path("ahead.svp")).isSymLink());
    EXPECT_EQ(readAll(path("real/new.svp")).size(), two.size());
    // Links in a circle are refused and change nothing.
    ASSERT_EQ(symlink("loop2.svp", path("loop1.svp").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink("loop1.svp", path("loop2.svp").toLocal8Bit().constData()), 0);
    EXPECT_EQ(save("loop1.svp"), 1);
    EXPECT_TRUE(QFileInfo(path("loop1.svp")).isSymLink());
}

// A killed save leaves its hidden temporary; the next save or open of that
// project removes it, and nothing else: not another project's, not a name of
// another pattern, not a link, not one a running save holds.
// A project saved onto a full disk: the save fails with a code, the old
// project file stays whole, nothing is left beside it and the scene is kept.
TEST_F(ProjectManagerTest, SaveOntoAFullDiskKeepsTheOldFileAndTheScene)
{
    for (int i = 0; i < 40; ++i)
        Scene::instance()->addModel(graphtest::cubeModel(4.0f + float(i), "c"));
    ASSERT_EQ(save("big.svp"), 0);
    const uint64_t size = readAll(path("big.svp")).size();
    const std::string disk = dir.filePath("disk").toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("disk")));
    const QString target = dir.filePath("disk/p.svp");
    const int answer = bvmesh_test::onSmallDisk(disk, size / 2, [&] {
        writeAll(target, "the old project");
        bvmesh::AtomicFile::clearLastError();
        if (manager.saveProject(target, QImage(), QImage(), nullptr, nullptr) == 0)
            return 1;
        if (bvmesh::AtomicFile::lastError() != "Cannot write " + target.toStdString() + ": " + std::strerror(ENOSPC))
            return 5;
        if (readAll(target) != "the old project")
            return 2;
        if (QDir(dir.filePath("disk")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            != QStringList{"p.svp"})
            return 3;
        return Scene::instance()->getModel().size() == 40 ? 0 : 4;
    });
    if (answer < 0)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(answer, 0);
}

// Hidden files of the user beside the project, named as older saves named
// their temporaries: a save, a save killed half-way and an open leave them
// all, and the killed save leaves nothing of its own.
TEST_F(ProjectManagerTest, FilesBesideTheProjectOutliveSavesKillsAndOpens)
{
    Scene::instance()->addModel(graphtest::cubeModel(4.0f, "a"));
    ASSERT_EQ(save("p.svp"), 0);
    const std::string saved = readAll(path("p.svp"));
    const std::vector<std::string> mine = {".p.svp.backup", ".p.svp.Drafts", ".p.svp.orig01", ".p.svp.AbC123",
                                           ".p.svp.~a1b2c3d4", ".p.svp.000000"};
    for (const auto& name : mine)
        writeAll(path(name.c_str()), "the user's own " + name);
    ASSERT_EQ(symlink("p.svp", path(".p.svp.LiNk00").toLocal8Bit().constData()), 0);
    std::vector<std::string> expected = mine;
    expected.push_back(".p.svp.LiNk00");
    expected.push_back("p.svp");
    std::sort(expected.begin(), expected.end());
    auto expectAllThere = [&](const char* when) {
        std::vector<std::string> now = files();
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, expected) << when;
        for (const auto& name : mine)
            EXPECT_EQ(readAll(path(name.c_str())), "the user's own " + name) << when;
    };

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        manager.saveProject(path("p.svp"), QImage(), QImage(), [](int p, void*) {
            if (p > 0 && p < 100)
                raise(SIGKILL);
        }, nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    expectAllThere("after a killed save");
    EXPECT_EQ(readAll(path("p.svp")), saved);

    Scene::instance()->setDirty(true);
    ASSERT_EQ(manager.saveProject(QImage(), QImage(), nullptr, nullptr), 0);
    expectAllThere("after a save");
    ProjectPtr project;
    ASSERT_EQ(manager.openProject(project, path("p.svp"), nullptr, nullptr), 0);
    expectAllThere("after an open");
}

}  // namespace
