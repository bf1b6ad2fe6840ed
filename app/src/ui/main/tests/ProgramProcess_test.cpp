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
#include "support/ProgramSteps.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Only to the process itself: once it ended, its id is 0, which would name
// the test's own process group.
void signalProcess(const QProcess& p, int signal)
{
    if (p.processId() > 0)
        ::kill(pid_t(p.processId()), signal);
}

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
    // The program's temporary folder is then the one in TMPDIR.
    env.remove("XDG_RUNTIME_DIR");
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

// ---- Ends by request, as a session, a terminal or a service manager asks ----

// Starts the program with the sample and waits until the sample is in its
// log (in logFolder, relative to the temporary folder).
bool startWithSample(QProcess& p, const QTemporaryDir& root, const QString& program, const QStringList& args,
                     const QString& logFolder = ".Solvandrel")
{
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    const QString log = root.filePath("tmp/" + logFolder + "/ui.log");
    for (int i = 0; i < 200 && p.state() == QProcess::Running; ++i) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("Triangle Count"))
            return true;
        p.waitForFinished(100);
    }
    return false;
}

struct EndKind {
    const char* name;
    int signal;
};

void PrintTo(const EndKind& k, std::ostream* os) { *os << k.name; }

const EndKind kEndKinds[] = {{"Term", SIGTERM}, {"Int", SIGINT}, {"Hup", SIGHUP}};

class ProgramEndSignal : public ::testing::TestWithParam<EndKind> {};

// With the window up and a model loaded: the program ends by its own hand
// with status 0, and its temporary folder holds nothing but its log.
TEST_P(ProgramEndSignal, WithTheWindowUpEndsWithStatusZeroAndLeavesNoTemporaryFile)
{
    QTemporaryDir root;
    QProcess p;
    p.setProcessEnvironment(freshHome(root));
    ASSERT_TRUE(startWithSample(p, root, SOLVANDREL_PROGRAM, {SOLVANDREL_SAMPLE}))
        << p.readAllStandardError().toStdString();
    // The unpack folder of the material profiles is made at the start.
    EXPECT_FALSE(temporaryLeftovers(root.filePath("tmp")).isEmpty());
    signalProcess(p, GetParam().signal);
    const bool ended = p.waitForFinished(10000);
    stop(p);
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(temporaryLeftovers(root.filePath("tmp")).join(' ').toStdString(), "");
}

// A display that takes the connection and does not answer holds the
// application object's construction: a request then, the first moments of
// a start, ends the program by its own hand too, not by the signal's
// default action.
TEST_P(ProgramEndSignal, WhileTheDisplayIsConnectingEndsWithStatusZero)
{
    // An X server's socket name, in the abstract namespace, as the X
    // library tries first.
    int display = -1;
    int listener = -1;
    for (int n = 150; n < 200 && listener < 0; ++n) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (QFileInfo::exists(QString::fromStdString(name)) || ::bind(listener, (sockaddr*)&address, size) != 0
            || ::listen(listener, 4) != 0) {
            ::close(listener);
            listener = -1;
            continue;
        }
        display = n;
    }
    ASSERT_GE(listener, 0) << "no free display number";
    QTemporaryDir root;
    QProcessEnvironment env = freshHome(root);
    env.insert("DISPLAY", QString(":%1").arg(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(SOLVANDREL_PROGRAM, QStringList());
    ASSERT_TRUE(p.waitForStarted(5000));
    // The connection waits, unanswered, in the listener's queue.
    pollfd pending{listener, POLLIN, 0};
    const bool connecting = ::poll(&pending, 1, 15000) == 1;
    if (connecting)
        signalProcess(p, GetParam().signal);
    const bool ended = p.waitForFinished(10000);
    ::close(listener);
    stop(p);
    ASSERT_TRUE(connecting) << "the program never connected to the display";
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal's default action";
    EXPECT_EQ(p.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndSignal, ::testing::ValuesIn(kEndKinds),
                         [](const ::testing::TestParamInfo<EndKind>& info) { return std::string(info.param.name); });

// Started as `nohup Solvandrel &` starts it, with SIGHUP and SIGINT ignored:
// the terminal's hang-up and an interrupt leave it running, SIGTERM ends it.
TEST(ProgramStartedWithSignalsIgnored, SurvivesSighupAndSigintAndEndsOnSigterm)
{
    QTemporaryDir root;
    QProcess p;
    p.setProcessEnvironment(freshHome(root));
    ASSERT_TRUE(startWithSample(p, root, "/bin/sh",
                                {"-c", "trap '' HUP INT; exec \"$0\" \"$@\"", SOLVANDREL_PROGRAM, SOLVANDREL_SAMPLE}))
        << p.readAllStandardError().toStdString();
    signalProcess(p, SIGHUP);
    signalProcess(p, SIGINT);
    p.waitForFinished(1500);
    const bool survived = p.state() == QProcess::Running;
    signalProcess(p, SIGTERM);
    const bool ended = p.waitForFinished(10000);
    stop(p);
    EXPECT_TRUE(survived) << "a signal the user asked to ignore ended the program";
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// Another user made the program's folder in the system temporary folder
// first, open to everyone: the program passes it over for a private folder
// of its own and puts nothing into it.
TEST(ProgramTemporaryFolder, APlantedLookAlikeOfAnotherUserIsPassedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user can only be made as root";
    QTemporaryDir root;
    const QProcessEnvironment env = freshHome(root);
    const QString planted = root.filePath("tmp/.Solvandrel");
    ASSERT_TRUE(QDir().mkdir(planted));
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0777), 0);
    const QString own = QString(".Solvandrel-%1").arg(::geteuid());
    QProcess p;
    p.setProcessEnvironment(env);
    const bool started = startWithSample(p, root, SOLVANDREL_PROGRAM, {SOLVANDREL_SAMPLE}, own);
    signalProcess(p, SIGTERM);
    p.waitForFinished(10000);
    stop(p);
    ASSERT_TRUE(started) << "no log in " << own.toStdString() << ": " << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QDir(planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(root.filePath("tmp/" + own)).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Without a display the program says why on standard error, with its output
// in a pipe (a desktop launcher, a service). On Qt's offscreen platform, with
// no X server to borrow OpenGL from, it cannot show its 3D view: it names
// what is missing and ends with a failure status, never with a signal.
// With no X server at all Qt gives up, and its reason is written before
// Qt's abort, not lost in a buffer.
struct NoDisplay {
    const char* name;
    const char* platform;
    const char* display;
    const char* reason;
    bool endsByItself;
};

void PrintTo(const NoDisplay& d, std::ostream* os) { *os << d.name; }

const NoDisplay kNoDisplays[] = {
    {"Offscreen", "offscreen", nullptr, "no OpenGL context", true},
    {"NoXServer", "xcb", ":199", "could not connect to display", false},
};

class ProgramWithoutDisplay : public ::testing::TestWithParam<NoDisplay> {};

TEST_P(ProgramWithoutDisplay, SaysWhyOnStandardError)
{
    const NoDisplay& d = GetParam();
    QTemporaryDir root;
    QProcessEnvironment env = freshHome(root);
    env.insert("QT_QPA_PLATFORM", d.platform);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (d.display)
        env.insert("DISPLAY", d.display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(SOLVANDREL_PROGRAM, QStringList());
    ASSERT_TRUE(p.waitForStarted(5000));
    const bool ended = p.waitForFinished(15000);
    stop(p);
    ASSERT_TRUE(ended) << "the program neither ended nor showed anything";
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(errors.contains(d.reason)) << errors.toStdString();
    if (d.endsByItself) {
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(errors.contains("offscreen")) << errors.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProgramWithoutDisplay, ::testing::ValuesIn(kNoDisplays),
                         [](const ::testing::TestParamInfo<NoDisplay>& info) { return std::string(info.param.name); });

}  // namespace
