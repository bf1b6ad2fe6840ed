// The desktop program as a process, started as its users start it: it runs
// as itself (its own name, the environment it was given), through the
// dynamic loader too; what it starts for the user gets that environment
// unchanged; without a display it ends with a message, never with a signal.
//
// Every row starts a process of its own: the program as built, or, where a
// row must drive the window, this test again, running the program's
// start-up as main does.

#include "MainWindow.h"
#include "Startup.h"

#include "MsgDlg.h"
#include "PathMgr.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

const char* const kLoader = "/lib64/ld-linux-x86-64.so.2";

// A fresh home and temporary folder for one start, with the network checks
// and the start-up warnings off; the environment to start with.
QProcessEnvironment freshHome(const QTemporaryDir& root)
{
    const QString home = root.filePath("home");
    QDir().mkpath(home + "/.Solvandrel");
    QDir().mkpath(root.filePath("tmp"));
    QFile cfg(home + "/.Solvandrel/config");
    if (cfg.open(QIODevice::WriteOnly))
        cfg.write("[general_]\nautoCheckParamUpdate=false\nautoCheckUpdate=false\nmaximumStartup=false\n"
                  "showOpenGLExcept=false\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", root.filePath("tmp"));
    return env;
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile f(QString("/proc/%1/%2").arg(pid).arg(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The variables as NAME=value lines, sorted; a shell's own bookkeeping
// (its folder and nesting level) left out.
QStringList variables(const QStringList& entries)
{
    QStringList out;
    for (const QString& e : entries) {
        const QString name = e.section('=', 0, 0);
        if (name != "PWD" && name != "OLDPWD" && name != "SHLVL" && name != "_")
            out << e;
    }
    out.sort();
    return out;
}

// What one set of variables has that the other lacks, for a short report.
QString difference(const QStringList& seen, const QStringList& given)
{
    QStringList added, lost;
    for (const QString& v : seen)
        if (!given.contains(v))
            added << v;
    for (const QString& v : given)
        if (!seen.contains(v))
            lost << v;
    if (added.isEmpty() && lost.isEmpty())
        return QString();
    return "added: " + added.join(", ") + "; lost: " + lost.join(", ");
}

QStringList variables(const QByteArray& block, char separator)
{
    QStringList entries;
    for (const QByteArray& e : block.split(separator))
        if (!e.isEmpty())
            entries << QString::fromLocal8Bit(e);
    return variables(entries);
}

void stop(QProcess& p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

struct Start {
    const char* name;
    bool throughLoader;
};

void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

const Start kStarts[] = {{"AsBuilt", false}, {"ThroughTheLoader", true}};

class ProgramStart : public ::testing::TestWithParam<Start> {};

TEST_P(ProgramStart, RunsUnderItsOwnNameWithTheEnvironmentItWasGiven)
{
    if (GetParam().throughLoader && !QFileInfo(kLoader).isExecutable())
        GTEST_SKIP() << "no dynamic loader at " << kLoader;
    QTemporaryDir root;
    const QProcessEnvironment env = freshHome(root);
    QProcess p;
    p.setProcessEnvironment(env);
    if (GetParam().throughLoader)
        p.start(kLoader, {SOLVANDREL_PROGRAM});
    else
        p.start(SOLVANDREL_PROGRAM, QStringList());
    ASSERT_TRUE(p.waitForStarted(5000));
    // The log's first line is written once the program is under way.
    QFile log(root.filePath("tmp/.Solvandrel/ui.log"));
    for (int i = 0; i < 100 && p.state() == QProcess::Running && log.size() == 0; ++i)
        p.waitForFinished(100);
    const QByteArray comm = procFile(p.processId(), "comm");
    const QByteArray environment = procFile(p.processId(), "environ");
    p.waitForFinished(1000);
    const bool running = p.state() == QProcess::Running;
    stop(p);

    ASSERT_TRUE(running) << "the program ended by itself, status " << p.exitCode() << ": "
                         << p.readAllStandardError().toStdString();
    EXPECT_GT(log.size(), 0) << "the program wrote no log";
    // The kernel keeps the first 15 bytes of a process's name.
    const QString name = GetParam().throughLoader ? QFileInfo(kLoader).fileName().left(15) : "Solvandrel";
    EXPECT_EQ(QString::fromLocal8Bit(comm).trimmed().toStdString(), name.toStdString());
    EXPECT_EQ(difference(variables(environment, '\0'), variables(env.toStringList())).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramStart, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// Without a display (Qt's offscreen platform, no X server to borrow OpenGL
// from) the program cannot show its 3D view: it says what is missing and
// ends with a failure status, never with a signal.
TEST(ProgramStartOffscreen, EndsWithAMessageNamingTheMissingOpenGL)
{
    QTemporaryDir root;
    QProcessEnvironment env = freshHome(root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(SOLVANDREL_PROGRAM, QStringList());
    ASSERT_TRUE(p.waitForStarted(5000));
    const bool ended = p.waitForFinished(15000);
    stop(p);
    ASSERT_TRUE(ended) << "the program neither ended nor showed anything";
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(errors.contains("no OpenGL context") && errors.contains("offscreen")) << errors.toStdString();
}

// Help -> User Manual hands the guide to the desktop's opener. A stand-in
// opener first on PATH records what it was given; the program runs in a
// child process started with a known environment.
const char* const kOpenerRecord = "SOLVANDREL_TEST_OPENER_RECORD";

TEST(ProgramOpenerChild, OpensTheUserManual)
{
    const QString record = qEnvironmentVariable(kOpenerRecord);
    if (record.isEmpty())
        GTEST_SKIP() << "run by ProgramOpener.GetsTheEnvironmentTheProgramWasGiven";
    static int argc = 1;
    static char name[] = "Solvandrel";
    static char* argv[] = {name, nullptr};
    ScopedMsgResponder no([](const MsgRequest&) { return 1; });
    bool opened = false;
    runProgram(argc, argv, [&](MainWindow& w) {
        PathMgr::instance()->m_docDir = QFileInfo(record).path() + "/doc";
        w.action(MainWindow::UserManual)->trigger();
        for (int i = 0; i < 100 && !opened; ++i) {
            QTest::qWait(100);
            opened = QFileInfo::exists(record);
        }
        QTimer::singleShot(0, &w, [&w] { w.close(); });
    });
    EXPECT_TRUE(opened);
}

TEST(ProgramOpener, GetsTheEnvironmentTheProgramWasGiven)
{
    QTemporaryDir root;
    QProcessEnvironment env = freshHome(root);
    const QString record = root.filePath("opened");
    QDir().mkpath(root.filePath("doc"));
    QFile guide(root.filePath("doc/Solvandrel-UserGuide-en_US.pdf"));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.write("%PDF-1.4\n%%EOF\n");
    guide.close();
    QDir().mkpath(root.filePath("opener"));
    QFile opener(root.filePath("opener/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\nenv > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                     .arg(record)
                     .toLocal8Bit());
    opener.close();
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    env.insert("PATH", root.filePath("opener") + ":" + env.value("PATH"));
    env.insert(kOpenerRecord, record);

    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QFileInfo("/proc/self/exe").symLinkTarget(), {"--gtest_filter=ProgramOpenerChild.*"});
    ASSERT_TRUE(p.waitForStarted(5000));
    const bool ended = p.waitForFinished(30000);
    stop(p);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();

    QFile args(record + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << "the opener was not started";
    EXPECT_TRUE(args.readAll().contains("Solvandrel-UserGuide-en_US.pdf"));
    QFile seen(record);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(difference(variables(seen.readAll(), '\n'), variables(env.toStringList())).toStdString(), "");
}

}  // namespace
