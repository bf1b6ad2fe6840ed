// The engine driver against a stand-in engine program (a script at the engine
// path): the parameter file, progress, exit codes, stopping, work files and
// their folder.

#include "BackgroundPriority.h"
#include "SliceMgr.h"
#include "engine/BVEngine.h"
#include "engine/Caller.h"
#include "engine/EngineUtils.h"
#include "engine/TempFileMgr.h"
#include "WorkFolder.h"
#include "support/FakeModelIo.h"
#include "support/TaskTestEnv.h"

#include "bvcommon/ConfigParser.h"
#include "bvcommon/VirtualFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so callers see no difference between a missing file
// and an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Progress callback for the driver; the user data handed over with it must be a std::vector<int>.
void collect(int percent, void* list)
{
    static_cast<std::vector<int>*>(list)->push_back(percent);
}

// Alive and not a zombie.
bool processAlive(qint64 pid)
{
    // Signal 0 is not delivered; kill just tells whether the process exists. A zombie still
    // passes, hence the look at its state below.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the program name, which stands in parentheses and may contain a ')'
    // itself, so the last one counts. For "12 (sleep) S 1" the letter taken is "S".
    const int close = stat.lastIndexOf(')');
    // Without a readable stat entry close is -1 and the answer of kill stands.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// Everything below folder but the lock files of the instances' work folders:
// what a job left.
QStringList workFiles(const QString& folder)
{
    QStringList left;
    // Hidden must be among the filters: the temporaries that the scripts leave begin with a dot
    // and would otherwise go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders are not listed themselves, so an empty one that stays behind does not show in
        // the result.
        if (it.fileInfo().isDir() || it.fileName() == "lock")
            continue;
        left << QDir(folder).relativeFilePath(path);
    }
    return left;
}

bvslicer::ref_config_t oneSectionProfile()
{
    // Giving a job this ref switches it to the sealed form: its parameter file names a --ref file
    // and its configuration is encrypted. Jobs without a section write a plain configuration.
    bvslicer::ref_config_t ref;
    ref.image.grayLevel = 2;
    ref.image.adjustX = 100;
    ref.image.adjustY = 100;
    auto section = std::make_shared<bvslicer::ref_dlp_section_t>();
    section->general.lastLayer = 999;
    section->general.layerHeight = 0.1;
    section->projector.lightIntensity = 1;
    section->projector.baseTime = 2;
    ref.sections.push_back(section);
    return ref;
}

// The fake copies its parameter file (and the configuration files it names)
// beside itself and writes the output the file names.
const char* kCaptureBody = R"SH(here=$(dirname "$0")
cp "$1" "$here/param.txt"
cfg=$(sed -n 's/.*--config "\([^"]*\)".*/\1/p' "$1")
cp "$cfg" "$here/config.bin"
out=$(sed -n 's/.*--\(svg\|dqz\|dqs\) "\([^"]*\)".*/\2/p' "$1")
printf '<svg>layers</svg>' > "$out"
exit 0)SH";

class EngineDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        taskTestSetup();
        FakeModelIo::install();
        // The log outlives a single test, so entries of the test before are dropped here.
        FakeModelIo::log().clear();
        ASSERT_TRUE(m_dir.isValid());
        // Just a name at this point; the folder is made when a job or setPath first uses it.
        m_work = m_dir.path() + "/work";
        m_pid = QString::number(QCoreApplication::applicationPid());
    }

    // Copies m_work as it is now, so a test that wants another work folder changes m_work before
    // calling this.
    engine::SliceProfile profile(const QString& enginePath) const
    {
        engine::SliceProfile p;
        p.enginePath = enginePath;
        p.extraSearchPath = m_dir.path();
        p.tempFolder = m_work;
        p.materialName = "Resin X";
        p.taskName = "Job A";
        return p;
    }

    // <job folder>/<base>_<pid>.<ext>, the job folder being "slice" in this
    // instance's work folder.
    QString work(const QString& base, const QString& ext) const
    {
        // With process id 42, work("BVTemp", "dqz") ends in /BVTemp_42.dqz. The folder is asked
        // for at the time of the call, so call this after the job that set it.
        return engine::TempFileMgr::instance()->path() + "/" + base + "_" + m_pid + "." + ext;
    }

    QTemporaryDir m_dir;
    QString m_work;
    QString m_pid;
};

TEST_F(EngineDriver, ParameterFileHoldsOptionsModelsAndHolesInOrder)
{
    const QString exe = writeFakeEngine(m_dir.path(), kCaptureBody);
    engine::SliceProfile p = profile(exe);
    p.ref = oneSectionProfile();
    p.config.layerHeight = 0.05f;
    p.config.raftName.enable = true;
    p.withSupports = 1;
    // The expected text shows the form: 10,20,1.5;0,0,2; with no trailing zeros and a semicolon
    // after the last hole too.
    p.platHoles = {{10.0f, 20.0f, 1.5f}, {0.0f, 0.0f, 2.0f}};
    // B is the contour stack. It stands between A and C on purpose, so that moving it to the front
    // shows in the parameter file.
    const graph::ModelPtrs models = {
        makeModel({"A", false, 10.0f, 2, 0, 1, 0}),
        makeModel({"B", true, 10.0f, 0, 0, 0, 1}),
        makeModel({"C", false, 10.0f, 0, 0, 0, 1}),
    };
    QImage small(16, 9, QImage::Format_RGB32), normal(32, 18, QImage::Format_RGB32);
    small.fill(Qt::red);
    normal.fill(Qt::blue);
    const QString target = m_dir.path() + "/job.dqz";

    engine::BVEngine eng;
    std::vector<int> percents;
    eng.setCallback(&collect);
    eng.setUserData(&percents);
    ASSERT_EQ(eng.slice(target, models, p, &small, &normal), 0);

    // Contour stacks and meshes count separately: B becomes BVTempSlc0, while A and C become
    // BVTemp0 and BVTemp1. Model entries carry a name file here, support entries do not.
    const QString expected = QString("\"%1\" --config \"%2\" --ref \"%3\" --encrypt \"\" --task-name \"Job A\""
                                     " --material-name \"Resin X\" --small-thumb \"%4\" --normal-thumb \"%5\""
                                     " --dqz \"%6\" --plat-holes 10,20,1.5;0,0,2;")
                                 .arg(exe, work("BVTempConf", "cfg"), work("BVTempRef", "json"),
                                      work("BVTempThumb0", "png"), work("BVTempThumb1", "png"),
                                      work("BVTemp", "dqz"))
        + QString(" --model file:\"%1\"*type:general*format:slc*name:\"%2\"")
              .arg(work("BVTempSlc0", "slc"), work("BVTempSlcNamePoly0", "name"))
        + QString(" --model file:\"%1\"*type:general*format:bvm*name:\"%2\"")
              .arg(work("BVTemp0", "bvm"), work("BVTempNamePoly0", "name"))
        + QString(" --model file:\"%1\"*type:general*format:bvm*name:\"%2\"")
              .arg(work("BVTemp1", "bvm"), work("BVTempNamePoly1", "name"))
        + QString(" --model file:\"%1\"*type:post-support*format:bvm").arg(work("BVTempSup0", "bvm"))
        + QString(" --model file:\"%1\"*type:post-support-tip*format:bvm").arg(work("BVTempSupTip", "bvm"));
    // The holes of all three models share one file, and its entry comes last.
    const QString holes = QString(" --model file:\"%1\"*type:make-hole*format:bvm").arg(work("BVTempHole", "bvm"));
    // The whole text is compared, so the order of the options is fixed along with their values.
    EXPECT_EQ(QString::fromUtf8(readAll(m_dir.path() + "/param.txt")), expected + holes);

    // The sealed configuration is the job's.
    bvslicer::DiskFile cfgFile(QFile::encodeName(m_dir.path() + "/config.bin").toStdString());
    bvslicer::slicer_config_t cfg;
    // Reading the captured copy back with load_encrypted shows both that it is sealed and that it
    // holds this job's 0.05.
    bvslicer::ConfigParser().load_encrypted(&cfgFile, cfg);
    EXPECT_FLOAT_EQ(cfg.layerHeight, 0.05f);

    // Models are written contour stacks first; supports and holes once for all.
    EXPECT_EQ(FakeModelIo::log(),
              (std::vector<QString>{"slc BVTempSlc0_" + m_pid + ".slc B", "mesh BVTemp0_" + m_pid + ".bvm A",
                                    "mesh BVTemp1_" + m_pid + ".bvm C",
                                    "support BVTempSup0_" + m_pid + ".bvm BVTempSupTip_" + m_pid + ".bvm - of 3",
                                    "holes BVTempHole_" + m_pid + ".bvm of 3"}));
    // A dqz target is a copy of the output; no work file stays.
    EXPECT_EQ(readAll(target), QByteArray("<svg>layers</svg>"));
    EXPECT_TRUE(workFiles(m_work).isEmpty()) << workFiles(m_work).join(' ').toStdString();
    // The copy to the target must not leave its intermediate file beside it.
    EXPECT_FALSE(QFile::exists(target + ".tmp"));
}

TEST_F(EngineDriver, PlainConfigurationNamesNoRefTaskOrThumbnailsForSvg)
{
    const QString exe = writeFakeEngine(m_dir.path(), kCaptureBody);
    // No ref is set here, which is what makes this a plain job.
    engine::SliceProfile p = profile(exe);
    p.config.layerHeight = 0.07f;
    p.withSupports = 0;
    const graph::ModelPtrs models = {makeModel({"A", false, 10.0f, 1, 1, 1, 0})};
    QImage thumb(8, 8, QImage::Format_RGB32);
    thumb.fill(Qt::green);

    engine::BVEngine eng;
    ASSERT_EQ(eng.slice(m_dir.path() + "/job.svgx", models, p, &thumb, &thumb), 0);
    // Although the profile has a task name and two thumbnails are passed in, an svg job mentions
    // neither. The model entry has no name file either.
    const QString expected = QString("\"%1\" --config \"%2\" --material-name \"Resin X\" --svg \"%3\""
                                     " --model file:\"%4\"*type:general*format:bvm")
                                 .arg(exe, work("BVTempConf", "cfg"), work("BVTemp", "svg"), work("BVTemp0", "bvm"));
    EXPECT_EQ(QString::fromUtf8(readAll(m_dir.path() + "/param.txt")), expected);
    // Supports are present but not asked for: no support file.
    EXPECT_EQ(FakeModelIo::log(), (std::vector<QString>{"mesh BVTemp0_" + m_pid + ".bvm A"}));

    bvslicer::DiskFile cfgFile(QFile::encodeName(m_dir.path() + "/config.bin").toStdString());
    bvslicer::slicer_config_t cfg;
    // Uses load where the sealed job needed load_encrypted: the file must be readable as it
    // stands.
    bvslicer::ConfigParser().load(&cfgFile, cfg);
    EXPECT_FLOAT_EQ(cfg.layerHeight, 0.07f);
}

TEST_F(EngineDriver, WorkFolderWithAccentedNameWorksInBothConfigurationForms)
{
    m_work = m_dir.path() + QString::fromUtf8("/w\u00f6rk \u00e9t\u00e9");
    // The name is sent through the locale's file name encoding and back. If it returns changed, no
    // such folder can be made and the test would say nothing about the driver.
    if (QFile::decodeName(QFile::encodeName(m_work)) != m_work)
        GTEST_SKIP() << "file names of this locale cannot hold the name";
    const QString exe = writeFakeEngine(m_dir.path(), kCaptureBody);
    const graph::ModelPtrs models = {makeModel({"A"})};
    engine::BVEngine plain;
    ASSERT_EQ(plain.slice(m_dir.path() + "/plain.svgx", models, profile(exe), nullptr, nullptr), 0);
    bvslicer::DiskFile cfgFile(QFile::encodeName(m_dir.path() + "/config.bin").toStdString());
    bvslicer::slicer_config_t cfg;
    // The script copied this file from the path in its parameter file, so a copy that loads proves
    // that the accented path reached the engine intact.
    EXPECT_NO_THROW(bvslicer::ConfigParser().load(&cfgFile, cfg));

    engine::SliceProfile sealed = profile(exe);
    // The second form also writes a ref file into the accented folder, so both ways of writing are
    // covered.
    sealed.ref = oneSectionProfile();
    engine::BVEngine encrypted;
    EXPECT_EQ(encrypted.slice(m_dir.path() + "/sealed.svgx", models, sealed, nullptr, nullptr), 0);
    EXPECT_TRUE(workFiles(m_work).isEmpty());
}

TEST_F(EngineDriver, NamesCannotAddOptionsToTheParameterFile)
{
    const QString exe = writeFakeEngine(m_dir.path(), kCaptureBody);
    engine::SliceProfile p = profile(exe);
    p.ref = oneSectionProfile();
    // Written unchanged, the first quote would end the value and the rest would read as a --dqs
    // option. With the quotes dropped it stays one value: x --dqs /tmp/evil.dqs.
    p.taskName = "x\" --dqs \"/tmp/evil.dqs";
    // The newline, the tab, both quotes and the control character go without a replacement, which
    // leaves m--svgy.
    p.materialName = "m\n--svg\t\"y\x01";
    const graph::ModelPtrs models = {makeModel({"A"})};
    QImage thumb(8, 8, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    engine::BVEngine eng;
    ASSERT_EQ(eng.slice(m_dir.path() + "/job.dqz", models, p, &thumb, &thumb), 0);

    const QStringList args = engineArguments(readAll(m_dir.path() + "/param.txt"));
    QStringList options;
    // An argument counts as an option when it begins with the dashes, so dashes inside a cleaned
    // value add nothing to the list.
    for (const QString& a : args)
        if (a.startsWith("--"))
            options << a;
    EXPECT_EQ(options, (QStringList{"--config", "--ref", "--encrypt", "--task-name", "--material-name",
                                    "--small-thumb", "--normal-thumb", "--dqz", "--model"}));
    EXPECT_EQ(args.at(args.indexOf("--task-name") + 1), "x --dqs /tmp/evil.dqs");
    EXPECT_EQ(args.at(args.indexOf("--material-name") + 1), "m--svgy");

    // A name that is empty after cleaning is left out rather than written as
    // "", which the engine would drop, taking the next option as the value.
    p.taskName = QString();
    // Two quotes clean to nothing, so this takes the same way as the null task name above.
    p.materialName = "\"\"";
    engine::BVEngine unnamed;
    ASSERT_EQ(unnamed.slice(m_dir.path() + "/unnamed.dqz", models, p, &thumb, &thumb), 0);
    const QStringList bare = engineArguments(readAll(m_dir.path() + "/param.txt"));
    EXPECT_FALSE(bare.contains("--task-name"));
    EXPECT_FALSE(bare.contains("--material-name"));
    // The value after --dqz is still the output path, so leaving the two names out has shifted no
    // argument.
    EXPECT_EQ(bare.at(bare.indexOf("--dqz") + 1), work("BVTemp", "dqz"));

    // A path cannot be cleaned without changing it: the job is refused.
    QFile::remove(m_dir.path() + "/param.txt");
    // The quote in this folder name would end the quoted paths built from it. The earlier
    // param.txt is removed above, so finding none afterwards proves that the script did not run.
    p.tempFolder = m_dir.path() + "/a\" --svg \"b";
    engine::BVEngine refused;
    EXPECT_EQ(refused.slice(m_dir.path() + "/quoted.dqz", models, p, &thumb, &thumb), 4);
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/param.txt"));
}

TEST_F(EngineDriver, ProgressLinesMapToGrowingPercentagesAndExitCodesDecide)
{
    // One line per poll: "slice start!" reports 1, 0.5 reports 50 once, a
    // fraction that is no number reads 0 and reports nothing, 0.75 reports 74.
    const QString lines = R"SH(echo "slice start!"
sleep 0.1
echo "progress: 0.5"
echo "progress: 0.5"
echo "progress: abc"
echo "progress: 0.75"
echo "slice finished! 12ms"
sleep 0.3
)SH";
    // Writes the output at the path given in the parameter file. The first run below leaves this
    // part out and so produces no output.
    const QString write = R"SH(out=$(sed -n 's/.*--svg "\([^"]*\)".*/\1/p' "$1"); printf '<svg/>' > "$out"
)SH";
    const QString target = m_dir.path() + "/job.svgx";
    const graph::ModelPtrs models = {makeModel({"A"})};
    SliceMgr* mgr = SliceMgr::instance();
    QImage none;

    // Both runs put their script at the same path, so the second one replaces this engine.
    writeFakeEngine(m_dir.path(), lines + "echo 'progress: 1'\nexit 255");
    std::vector<int> failed;
    QString t = target;
    // Exit code 255 comes back as -1, the same byte read as a signed number.
    EXPECT_EQ(mgr->slice(models, profile(m_dir.path() + "/bvslicer-dlp"), none, none, t, &collect, &failed), -1);
    // The repeated 0.5 adds no second 50, and the finish line and the fraction 1 together add a
    // single 99, because a percentage that does not grow is not reported while the engine runs.
    EXPECT_EQ(failed, (std::vector<int>{1, 50, 74, 99}));
    EXPECT_EQ(mgr->errorString(), "Unknown Fail");
    EXPECT_FALSE(QFile::exists(target));

    writeFakeEngine(m_dir.path(), lines + write + "exit 0");
    std::vector<int> percents;
    EXPECT_EQ(mgr->slice(models, profile(m_dir.path() + "/bvslicer-dlp"), none, none, t, &collect, &percents), 0);
    // The target is handed over as a variable, and its name has to come back unchanged.
    EXPECT_EQ(t, target);
    // After the engine's own 1, 50, 74 and 99, a successful job adds 99, 100 and 100; the failed
    // run above stopped at the first 99.
    EXPECT_EQ(percents, (std::vector<int>{1, 50, 74, 99, 99, 100, 100}));
    EXPECT_EQ(mgr->errorString(), "");
    EXPECT_TRUE(QFile::exists(target));
}

// The engine runs at the background level, kNiceIncrement below the main
// thread: started from the main thread, and started from the task thread,
// which is at that level already (lowering it once more put the engine at
// the lowest niceness, where any busy program on the machine starved it).
TEST_F(EngineDriver, EngineRunsAtTheBackgroundLevelWhoeverStartsIt)
{
    // Called without a command, nice prints the level it runs at. The script then exits with 1, as
    // the outcome of the job does not matter here.
    writeFakeEngine(m_dir.path(), R"SH(nice > "$(dirname "$0")/nice"
exit 1)SH");
    const int level = background::backgroundNice();
    // Niceness on Linux ends at 19, so the sum is capped there: from 0 the increment applies in
    // full, from a level near 19 it may not.
    ASSERT_EQ(level, std::min(background::currentThreadNice() + background::kNiceIncrement, 19));
    for (const bool fromBackground : {false, true}) {
        // Without this the second round could pass on the number written by the first.
        QFile::remove(m_dir.path() + "/nice");
        QString target = m_dir.path() + "/job.svgx";
        QImage none;
        auto slice = [&] {
            SliceMgr::instance()->slice({makeModel({"A"})}, profile(m_dir.path() + "/bvslicer-dlp"), none, none,
                                        target, nullptr, nullptr);
        };
        if (fromBackground) {
            // Linux keeps niceness per thread, and an ordinary user cannot normally raise the
            // priority again. Lowering a thread that then ends leaves the main thread as it was
            // for the tests that follow.
            std::thread caller([&] {
                background::lowerCurrentThread();
                slice();
            });
            caller.join();
        } else {
            slice();
        }
        EXPECT_EQ(readAll(m_dir.path() + "/nice").trimmed().toInt(), level) << "from the background " << fromBackground;
    }
}

// The engine process as the driver meets it: whole lines of output, the
// rest once the output ends, no input to wait for, exit codes, and an
// engine that writes more than a pipe holds is not held up while the
// driver waits for it.
TEST_F(EngineDriver, EngineProcessReadsWholeLinesAndNeverHoldsTheEngineUp)
{
    struct Case {
        const char* body;
        // Left empty for the case with the long output, which is checked by size further down.
        QList<QByteArray> lines;
        bool normal;
    };
    // The first body starts with cat, which returns just when its input is at an end, so it would
    // hang if the engine were given an open input. The second writes 300000 bytes in one line,
    // more than the 65536 a Linux pipe holds by default. The third ends itself by a signal after
    // writing, and what it wrote must still arrive.
    const Case cases[] = {
        {"cat; printf 'progress: 0.5\\nprogress: 1'", {"progress: 0.5\n", "progress: 1"}, true},
        {"head -c 300000 /dev/zero | tr '\\0' x; echo; echo done; exit 3", {}, false},
        {"echo only; kill -9 $$", {"only\n"}, false},
    };
    for (const Case& c : cases) {
        const QString exe = writeFakeEngine(m_dir.path(), c.body);
        engine::EngineProcess process;
        ASSERT_TRUE(process.start(exe, {}, QProcessEnvironment::systemEnvironment().toStringList())) << c.body;
        // Waiting comes before any reading on purpose: the long output fills the pipe, and the
        // engine could not finish unless waitForFinished took the data in meanwhile.
        ASSERT_TRUE(process.waitForFinished(10000)) << c.body;
        EXPECT_FALSE(process.isRunning());
        // An exit code of 3 counts as not normal, just like the kill; of these cases only the one
        // that ends with 0 is normal.
        EXPECT_EQ(process.exitedNormally(), c.normal) << c.body;
        // Takes in whatever still arrives after the end of the process, so that the lines read
        // below are complete.
        while (process.waitForReadyRead(100)) {
        }
        QList<QByteArray> lines;
        // An empty result means the end. A line keeps its newline, so even a blank one would not
        // be empty, while a last piece such as "progress: 1" comes without one.
        for (QByteArray line = process.readLine(); !line.isEmpty(); line = process.readLine())
            lines << line;
        if (c.lines.isEmpty()) {  // the long output, whole
            ASSERT_EQ(lines.size(), 2) << c.body;
            // 300000 characters and the newline of the first echo.
            EXPECT_EQ(lines[0].size(), 300001);
            EXPECT_EQ(lines[1], "done\n");
        } else {
            EXPECT_EQ(lines, c.lines) << c.body;
        }
    }
    engine::EngineProcess missing;
    EXPECT_FALSE(missing.start(m_dir.path() + "/no-such-engine", {}, {}));
    EXPECT_FALSE(missing.isRunning());
}

TEST_F(EngineDriver, MissingEngineFailsWithCode4BeforeWritingAnything)
{
    QString target = m_dir.path() + "/job.svgx";
    QImage none;
    SliceMgr* mgr = SliceMgr::instance();
    EXPECT_EQ(mgr->slice({makeModel({"A"})}, profile(m_dir.path() + "/no-engine/bvslicer-dlp"), none, none, target,
                         nullptr, nullptr),
              4);
    EXPECT_EQ(mgr->errorString(), "Process Operation Fail");
    // No model was written, so the engine is looked for before the costly part of the job begins.
    EXPECT_TRUE(FakeModelIo::log().empty());
    EXPECT_TRUE(workFiles(m_work).isEmpty());
}

TEST_F(EngineDriver, StopEndsTheEngineAndEverythingItStarted)
{
    // The child's id is written before the engine's, so once engine.pid exists the other file does
    // too. The final exec keeps the shell's process id, so engine.pid names the sleep that the
    // stop has to end.
    writeFakeEngine(m_dir.path(), R"SH(here=$(dirname "$0")
sleep 30 &
echo $! > "$here/child.pid"
echo $$ > "$here/engine.pid"
echo "progress: 0.1"
exec sleep 30)SH");
    SliceMgr* mgr = SliceMgr::instance();
    // A stop without a running job returns 0 and must not carry over: the job started below still
    // has to launch its engine.
    EXPECT_EQ(mgr->abortSlice(), 0);
    // A value that no job in these tests returns, so a result that was never set would be noticed.
    int result = -2;
    QString target = m_dir.path() + "/job.svgx";
    const engine::SliceProfile p = profile(m_dir.path() + "/bvslicer-dlp");
    // slice blocks until the engine ends, so it runs on a thread of its own and the stop can come
    // from this one.
    std::thread job([&] {
        QImage none;
        result = mgr->slice({makeModel({"A"})}, p, none, none, target, nullptr, nullptr);
    });
    ASSERT_TRUE(waitFor([&] { return QFile::exists(m_dir.path() + "/engine.pid"); }));
    const qint64 enginePid = readAll(m_dir.path() + "/engine.pid").trimmed().toLongLong();
    const qint64 childPid = readAll(m_dir.path() + "/child.pid").trimmed().toLongLong();
    EXPECT_TRUE(processAlive(enginePid));
    mgr->abortSlice();
    job.join();
    // A stop has its own code, 1, and leaves the error text empty, unlike a failure.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(mgr->errorString(), "");
    EXPECT_FALSE(processAlive(enginePid));
    // The engine must be gone as soon as slice has returned; the process it started is given up to
    // 3 seconds.
    EXPECT_TRUE(waitFor([&] { return !processAlive(childPid); }, 3000));
}

// A job's folder goes at every end, with whatever the engine left in it
// (the package's hidden temporary of an engine that was killed): success,
// failure, a stop and the engine ended by a signal, which the job names.
struct JobEnd {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores.
    const char* name;
    // Runs after kLeaveHidden in the same script, so it can use $out, the output path found there.
    const char* body;
    int result;
    // What endSignal has to return. It is 0 for a stop as well: a signal is named when the engine
    // was ended from elsewhere.
    int signal;
};

// GoogleTest finds this by argument type when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const JobEnd& e, std::ostream* os) { *os << e.name; }

// For an output BVTemp_42.svg this leaves .BVTemp_42.svg.a1b2c3 beside it. The engine.pid file
// tells the test that the leftover is in place and a stop may come.
const char* const kLeaveHidden = R"SH(out=$(sed -n 's/.*--\(svg\|dqz\|dqs\) "\([^"]*\)".*/\2/p' "$1")
printf 'half' > "$(dirname "$out")/.$(basename "$out").a1b2c3"
echo $$ > "$(dirname "$0")/engine.pid"
echo "progress: 0.2"
)SH";

// Exit code 255 and both signals give the same result, -1; what tells them apart is the signal.
const JobEnd kJobEnds[] = {
    {"Success", "printf '<svg/>' > \"$out\"\nexit 0", 0, 0},
    {"Failure", "exit 255", -1, 0},
    {"Stop", "exec sleep 30", 1, 0},
    {"EngineKilled", "kill -KILL $$", -1, SIGKILL},
    {"EngineCrashed", "kill -SEGV $$", -1, SIGSEGV},
};

class EngineDriverJobEnd : public EngineDriver, public ::testing::WithParamInterface<JobEnd> {};

TEST_P(EngineDriverJobEnd, LeavesNoWorkFile)
{
    const JobEnd& e = GetParam();
    writeFakeEngine(m_dir.path(), QString(kLeaveHidden) + e.body);
    SliceMgr* mgr = SliceMgr::instance();
    QString target = m_dir.path() + "/job.svgx";
    const engine::SliceProfile p = profile(m_dir.path() + "/bvslicer-dlp");
    int result = -2;
    std::thread job([&] {
        QImage none;
        result = mgr->slice({makeModel({"A"})}, p, none, none, target, nullptr, nullptr);
    });
    // Code 1 belongs to the stop alone, so this picks the one case in which the test has to act.
    if (e.result == 1) {
        ASSERT_TRUE(waitFor([&] { return QFile::exists(m_dir.path() + "/engine.pid"); }));
        mgr->abortSlice();
    }
    // Needed before result is read: the other thread writes it, and join is what makes that write
    // visible here.
    job.join();
    EXPECT_EQ(result, e.result);
    EXPECT_EQ(mgr->endSignal(), e.signal);
    EXPECT_TRUE(workFiles(m_work).isEmpty()) << workFiles(m_work).join(' ').toStdString();
}

// The function turns each name into a readable suffix, as in LeavesNoWorkFile/Stop, in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Ends, EngineDriverJobEnd, ::testing::ValuesIn(kJobEnds),
                         [](const ::testing::TestParamInfo<JobEnd>& info) { return std::string(info.param.name); });

// The engine's heap in huge pages through the C library's own tunable; the
// user's other tunables are kept and a choice of theirs for huge pages
// stands.
TEST(EngineTunables, AddsHugePagesUnlessTheUserChose)
{
    // An empty value gives the bare setting without a leading colon; a value that is there already
    // is kept in front and joined with a colon.
    EXPECT_EQ(engine::engineTunables(""), "glibc.malloc.hugetlb=1");
    EXPECT_EQ(engine::engineTunables("glibc.malloc.check=3"), "glibc.malloc.check=3:glibc.malloc.hugetlb=1");
    EXPECT_EQ(engine::engineTunables("glibc.malloc.hugetlb=0"), "glibc.malloc.hugetlb=0");
}

TEST_F(EngineDriver, TheEngineGetsItsHeapSettings)
{
    writeFakeEngine(m_dir.path(), R"SH(printf '%s' "$GLIBC_TUNABLES" > "$(dirname "$0")/tunables"
out=$(sed -n 's/.*--svg "\([^"]*\)".*/\1/p' "$1"); printf '<svg/>' > "$out"
exit 0)SH");
    QString target = m_dir.path() + "/job.svgx";
    QImage none;
    ASSERT_EQ(SliceMgr::instance()->slice({makeModel({"A"})}, profile(m_dir.path() + "/bvslicer-dlp"), none, none,
                                          target, nullptr, nullptr),
              0);
    // The expected text is worked out from this process's own environment, so the test also holds
    // where the user has set tunables.
    EXPECT_EQ(readAll(m_dir.path() + "/tunables"), engine::engineTunables(qEnvironmentVariable("GLIBC_TUNABLES")).toUtf8());
}

// Signals by name, as the job's message names them.
TEST(EngineSignalName, NamesTheSignal)
{
    EXPECT_EQ(engine::signalName(SIGKILL), "SIGKILL");
    EXPECT_EQ(engine::signalName(SIGSEGV), "SIGSEGV");
    // A number that has no signal name comes back as its digits.
    EXPECT_EQ(engine::signalName(9999), "9999");
}

// What a killed instance left (its work folder, its lock no longer held)
// goes at the next start; the folder of an instance that runs, a folder
// without a lock file and other files stay, whatever their names.
TEST_F(EngineDriver, WorkFoldersOfEndedInstancesAreRemoved)
{
    engine::TempFileMgr* mgr = engine::TempFileMgr::instance();
    // Makes this process a running instance too, with a work folder and a held lock that the
    // clean-up must respect.
    ASSERT_TRUE(mgr->setPath(m_work));
    const QString root = QDir(m_work).absolutePath();
    // path() is the job folder "slice"; its parent is the instance's work folder, where the lock
    // file lies.
    const QString own = QFileInfo(mgr->path()).path();

    // Other instances, each a child process that made its work folder and
    // holds its lock: one stays, one is killed.
    auto instance = [&](int fds[2]) {
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // The child inherits the parent's table of folders; a fresh
            // one is made as a fresh process makes it.
            char pattern[4096];
            // mkdtemp replaces the six X's in place, so from then on pattern holds the real path
            // of the new folder.
            std::snprintf(pattern, sizeof pattern, "%s/work-XXXXXX", QFile::encodeName(root).constData());
            ::mkdtemp(pattern);
            // Larger than pattern, so that a long folder path still has room for the added file
            // name.
            char lock[4200];
            std::snprintf(lock, sizeof lock, "%s/lock", pattern);
            // Left open on purpose: the flock lasts as long as the open file and so ends with the
            // process, however that comes about.
            const int fd = ::open(lock, O_RDWR | O_CREAT, 0600);
            ::flock(fd, LOCK_EX);
            // A hidden leftover, so that the clean-up has to remove a folder that is not empty.
            char left[4200];
            std::snprintf(left, sizeof left, "%s/.BVTemp_1.dqz.x1y2z3", pattern);
            ::close(::open(left, O_WRONLY | O_CREAT, 0600));
            (void)!::write(fds[1], pattern, std::strlen(pattern));
            ::sleep(30);
            ::_exit(0);
        }
        char path[4096] = {};
        // Blocks until the child sends its path, which it does after taking the lock, so folder
        // and lock are ready when this returns. One byte is held back to keep the path
        // zero-terminated.
        EXPECT_GT(::read(fds[0], path, sizeof path - 1), 0);
        return std::make_pair(child, QFile::decodeName(path));
    };
    int a[2], b[2];
    const auto running = instance(a);
    const auto killed = instance(b);
    ::kill(killed.first, SIGKILL);
    ::waitpid(killed.first, nullptr, 0);
    // Its name looks like a work file's, but with no lock file nothing shows that an instance made
    // it, so it must stay.
    ASSERT_TRUE(QDir().mkdir(root + "/BVTemp_no_lock"));
    QFile other(root + "/other.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // The killed child has been waited for above, so its lock is certainly released by now.
    workfolder::removeAbandoned(root);
    EXPECT_TRUE(QFileInfo::exists(own + "/lock"));
    EXPECT_TRUE(QFileInfo::exists(running.second + "/lock"));
    EXPECT_FALSE(QFileInfo::exists(killed.second)) << killed.second.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + "/BVTemp_no_lock"));
    EXPECT_TRUE(QFileInfo::exists(root + "/other.txt"));

    ::kill(running.first, SIGKILL);
    ::waitpid(running.first, nullptr, 0);
    // The same call now takes the folder it spared before; the one thing that changed is that the
    // lock's holder has ended.
    workfolder::removeAbandoned(root);
    EXPECT_FALSE(QFileInfo::exists(running.second));
    EXPECT_TRUE(QFileInfo::exists(own + "/lock"));
    for (int fd : {a[0], a[1], b[0], b[1]})
        ::close(fd);
}

mode_t modeOf(const QString& path)
{
    // Zeroed first, so a path that cannot be examined gives mode 0 and fails the comparisons
    // below. lstat looks at a link itself, not at its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // Keeps the permission bits and the set-id and sticky bits, and drops the file type.
    return st.st_mode & 07777;
}

TEST_F(EngineDriver, WorkFolderIsPrivateToThisUser)
{
    engine::TempFileMgr* mgr = engine::TempFileMgr::instance();
    // None of a, b and work exists yet, so setPath has to create the parents as well.
    const QString fresh = m_dir.path() + "/a/b/work";
    ASSERT_TRUE(mgr->setPath(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const QString open = m_dir.path() + "/open";
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    // An existing folder with mode 0755 is not refused but narrowed to 0700.
    ASSERT_TRUE(mgr->setPath(open));
    EXPECT_EQ(modeOf(open), 0700u);

    const QString link = m_dir.path() + "/link";
    ASSERT_TRUE(QFile::link(open, link));
    // Refused although the link leads to the folder just accepted: the path must be a real folder
    // itself.
    EXPECT_FALSE(mgr->setPath(link));

    const QString shared = m_dir.path() + "/shared";
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    // Where all users may write, others could rename or replace the work folder. With the sticky
    // bit (01777, as on /tmp) just the owner can, so the same path is accepted below.
    EXPECT_FALSE(mgr->setPath(shared + "/work"));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    EXPECT_TRUE(mgr->setPath(shared + "/work"));

    // Without a folder from the caller the work files go below the user's
    // runtime folder.
    const QString fallback = engine::TempFileMgr::defaultFolder();
    EXPECT_TRUE(fallback.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")))) << fallback.toStdString();
    ASSERT_TRUE(mgr->setPath(fallback));
    EXPECT_EQ(modeOf(fallback), 0700u);

    // A job refuses such a folder before the engine runs.
    const QString exe = writeFakeEngine(m_dir.path(), "touch \"$(dirname \"$0\")/ran\"");
    engine::SliceProfile p = profile(exe);
    p.tempFolder = link;
    engine::BVEngine eng;
    // Code 3 stands for work files that cannot be set up, and the missing "ran" file shows that
    // the engine was not started.
    EXPECT_EQ(eng.slice(m_dir.path() + "/job.svgx", {makeModel({"A"})}, p, nullptr, nullptr), 3);
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/ran"));
}

TEST_F(EngineDriver, ModelFilesAreNumberedPerKindWithContourStacksFirst)
{
    engine::BVEngine eng;
    engine::SliceProfile p = profile(m_dir.path() + "/bvslicer-dlp");
    p.withSupports = 0;
    // Does by hand what slice does in one call: the names and the folder have to be set up before
    // saveTempModel can write into them.
    eng.processTempFile(m_dir.path() + "/job.svgx", p);
    eng.saveTempModel({makeModel({"A", false, 5.0f, 1, 1, 1, 0}), makeModel({"B", false}),
                       makeModel({"S", true})},
                      p);
    QStringList names;
    for (const engine::BVModel& m : eng.models()) {
        names << QFileInfo(m.file).fileName();
        EXPECT_TRUE(QFile::exists(m.file));
        // This is a plain job, and its models get no name files.
        EXPECT_TRUE(m.nameFile.isEmpty());
    }
    // S was given last but is written first. The two kinds count separately, so A is BVTemp0 and
    // not BVTemp1.
    EXPECT_EQ(names, (QStringList{"BVTempSlc0_" + m_pid + ".slc", "BVTemp0_" + m_pid + ".bvm",
                                  "BVTemp1_" + m_pid + ".bvm"}));
    // These steps were run outside slice, so the test has to ask for the removal itself.
    eng.removeTempFile();
    EXPECT_TRUE(workFiles(m_work).isEmpty());

    // A file that cannot be written ends the job with code 3.
    const QString exe = writeFakeEngine(m_dir.path(), "exit 0");
    engine::BVEngine failing;
    // The last field of the model makes the fake writer fail. The script would exit with 0, so
    // code 3 can come from the writing alone.
    EXPECT_EQ(failing.slice(m_dir.path() + "/job.svgx", {makeModel({"A", false, 10.0f, 0, 0, 0, 0, true})},
                            profile(exe), nullptr, nullptr),
              3);
}

} // namespace
