// The desktop program end to end under the X server: it starts with the
// sample model, shows its main window, writes its log, stops its workers in
// order when the window closes and exits by itself. The program's start-up
// runs in the test's host, which closes the window after a time the test
// chooses; the program alone is never told to quit.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QString log;
    QString errors;
    QImage shot;
};

// Starts the program in a private home and temporary folder with the
// network checks off; its window is closed after quitMs.
ProgramRun runProgram(const QStringList& args, int quitMs, const QString& keepShot = QString(),
                      const QByteArray& moreSettings = QByteArray())
{
    QTemporaryDir root;
    const QString home = root.filePath("home");
    const QString tmp = root.filePath("tmp");
    QDir().mkpath(home + "/.Solvandrel");
    QDir().mkpath(tmp);
    QFile cfg(home + "/.Solvandrel/config");
    cfg.open(QIODevice::WriteOnly);
    cfg.write("[general_]\nautoCheckParamUpdate=false\nautoCheckUpdate=false\nmaximumStartup=false\n" + moreSettings);
    cfg.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", tmp);
    env.remove("XDG_RUNTIME_DIR"); // the work folder in TMPDIR, where the test looks
    p.setProcessEnvironment(env);
    p.start(PROGRAM_HOST, QStringList{QString::number(quitMs), root.filePath("shot.png")} + args);
    ProgramRun run;
    run.finished = p.waitForFinished(15000);
    if (!run.finished) {
        p.kill();
        p.waitForFinished(2000);
    }
    run.exitCode = p.exitCode();
    run.errors = QString::fromUtf8(p.readAllStandardError());
    QFile log(tmp + "/.Solvandrel/ui.log");
    if (log.open(QIODevice::ReadOnly))
        run.log = QString::fromUtf8(log.readAll());
    run.shot = QImage(root.filePath("shot.png"));
    if (!run.shot.isNull() && !keepShot.isEmpty())
        run.shot.save(keepShot);
    return run;
}
}

TEST(Program, ShowsTheMainWindowWithTheSampleAndShutsDownInOrder)
{
    const ProgramRun run = runProgram({SOLVANDREL_SAMPLE}, 2500, "/tmp/solvandrel-main-window.png");
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.log.startsWith("Solvandrel version 1.2.1\n")) << run.log.left(200).toStdString();
    EXPECT_FALSE(run.log.contains("No errors."));
    EXPECT_TRUE(run.log.contains("Triangle Count: 2304")) << "the sample was not loaded";
    EXPECT_FALSE(run.log.contains("load drawing pin mesh error")) << "the rotate tool's pin is not beside the program";
    EXPECT_TRUE(run.log.contains("shutdown: printers, printer, tasks, parameter update, scene, update check, "
                                 "collision, address probes"));
    EXPECT_FALSE(run.log.contains("still running at exit"));
    EXPECT_FALSE(run.errors.contains("Destroyed while thread"));

    // The window was really drawn: a title bar, the bars and the scene give
    // many colours, and the 3D view's middle is not one flat colour.
    ASSERT_FALSE(run.shot.isNull());
    EXPECT_GE(run.shot.width(), 800);
    EXPECT_GE(run.shot.height(), 600);
    QSet<QRgb> colours;
    for (int y = 0; y < run.shot.height(); y += 3)
        for (int x = 0; x < run.shot.width(); x += 3)
            colours.insert(run.shot.pixel(x, y));
    EXPECT_GT(colours.size(), 50);
    QSet<QRgb> scene;
    const QRect middle(run.shot.width() / 4, run.shot.height() / 3, run.shot.width() / 2, run.shot.height() / 2);
    for (int y = middle.top(); y < middle.bottom(); y += 2)
        for (int x = middle.left(); x < middle.right(); x += 2)
            scene.insert(run.shot.pixel(x, y));
    EXPECT_GT(scene.size(), 10);
}

TEST(Program, StartsEmptyWhenNoAcceptedFileIsNamed)
{
    const ProgramRun run = runProgram({"/nonexistent/readme.txt"}, 1000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.log.startsWith("Solvandrel version 1.2.1\n"));
    EXPECT_FALSE(run.log.contains("Triangle Count: 2304"));
}

// The platform display draws the printer's build plate from the program's
// resource model folder.
TEST(Program, FindsThePlatformModelWhenThePlatformIsShown)
{
    const ProgramRun run = runProgram({SOLVANDREL_SAMPLE}, 1500, "/tmp/solvandrel-platform.png", "platformType=1\n");
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.log.contains("Triangle Count: 2304"));
    EXPECT_FALSE(run.log.contains("load platform model fail"));
}

// Started with an empty home and left alone, the 3D view is drawn over its
// whole area from the first frames on, not only in a corner the size of a
// new widget's default (640 x 480) with the rest black.
TEST(Program, DrawsTheWholeViewWhenLeftAlone)
{
    const ProgramRun run = runProgram({}, 4000, "/tmp/solvandrel-start-empty.png");
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    ASSERT_FALSE(run.shot.isNull());
    ASSERT_GT(run.shot.width(), 700);
    ASSERT_GT(run.shot.height(), 560);
    // The upper right of the view: right of a 640 px corner, above a 480 px
    // one counted from the bottom.
    const QImage& s = run.shot;
    const QRect upperRight(660, 120, s.width() - 660 - 120, s.height() - 480 - 140);
    ASSERT_GT(upperRight.width(), 20);
    ASSERT_GT(upperRight.height(), 20);
    int black = 0, all = 0;
    for (int y = upperRight.top(); y <= upperRight.bottom(); y += 4)
        for (int x = upperRight.left(); x <= upperRight.right(); x += 4, ++all)
            if (qGray(s.pixel(x, y)) < 8)
                ++black;
    EXPECT_LT(black, all / 20) << black << " of " << all << " pixels black";
}

// Variables of the environment that test runs once used to end the program
// and answer its questions: a user's (or a desktop launcher's) copy of them
// must neither close the program nor answer "Save changes?" for the user.
TEST(Program, RunsOnWhateverTheEnvironmentHolds)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("home/.Solvandrel"));
    QDir().mkpath(root.filePath("tmp"));
    QFile cfg(root.filePath("home/.Solvandrel/config"));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("[general_]\nautoCheckParamUpdate=false\nautoCheckUpdate=false\nmaximumStartup=false\n");
    cfg.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.filePath("home"));
    env.insert("TMPDIR", root.filePath("tmp"));
    env.remove("XDG_RUNTIME_DIR");
    env.insert("SOLVANDREL_QUIT_AFTER_MS", "300");
    env.insert("SOLVANDREL_SCREENSHOT", root.filePath("shot.png"));
    p.setProcessEnvironment(env);
    p.start(SOLVANDREL_PROGRAM, {SOLVANDREL_SAMPLE});
    ASSERT_TRUE(p.waitForStarted(5000));
    const bool ended = p.waitForFinished(3000);
    if (!ended) {
        p.kill();
        p.waitForFinished(2000);
    }
    EXPECT_FALSE(ended) << "the program ended by itself with code " << p.exitCode();
    EXPECT_FALSE(QFile::exists(root.filePath("shot.png")));
}
