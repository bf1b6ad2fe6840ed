// Every program of the system runs on whatever heap stands in for the C
// library's: under valgrind's memcheck, with jemalloc preloaded and with
// glibc's debugging heap (MALLOC_CHECK_=3). Each does its everyday work
// (the desktop program starts, loads the sample and is ended as a session
// ends it; the engine slices the sample job; the 3MF reader reads a package;
// the support probe makes the sample's supports; the stand-in printer serves
// and stops) and ends by itself with its own status: no invalid or
// mismatched free, no write out of bounds, no crash.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Only to the process itself: once it ended, its id is 0, which would name
// the test's own process group.
void signalProcess(const QProcess& p, int signal)
{
    if (p.processId() > 0)
        ::kill(pid_t(p.processId()), signal);
}

const char* const kJemalloc = "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2";
const char* const kMallocDebug = "/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
const char* const kValgrind = "/usr/bin/valgrind";

enum class Heap { Valgrind, Jemalloc, MallocDebug };
enum class Program { Desktop, Engine, ThreeMfReader, SupportProbe, FakePrinter };

struct Row {
    Program program;
    Heap heap;
};

std::string name(const Row& r)
{
    const char* programs[] = {"Desktop", "Engine", "ThreeMfReader", "SupportProbe", "FakePrinter"};
    const char* heaps[] = {"Valgrind", "Jemalloc", "MallocDebug"};
    return std::string(programs[int(r.program)]) + "On" + heaps[int(r.heap)];
}

void PrintTo(const Row& r, std::ostream* os) { *os << name(r); }

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (Program p : {Program::Desktop, Program::Engine, Program::ThreeMfReader, Program::SupportProbe,
                      Program::FakePrinter})
        for (Heap h : {Heap::Valgrind, Heap::Jemalloc, Heap::MallocDebug})
            out.push_back({p, h});
    return out;
}

QString sourceFile(const char* relative)
{
    return QFileInfo(QStringLiteral(SOLVANDREL_SAMPLE)).dir().filePath(relative);
}

// A one-object 3MF package (a tetrahedron), zipped as the format wants it.
QString writeThreeMf(const QTemporaryDir& dir)
{
    const QString root = dir.filePath("pkg");
    QDir().mkpath(root + "/_rels");
    QDir().mkpath(root + "/3D");
    auto write = [&](const QString& path, const QByteArray& text) {
        QFile f(root + "/" + path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    write("[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"model\" "
          "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>");
    write("_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
          "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>");
    write("3D/3dmodel.model",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model unit=\"millimeter\" "
          "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources><object id=\"1\" "
          "type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"10\" y=\"0\" z=\"0\"/>"
          "<vertex x=\"0\" y=\"10\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"10\"/></vertices><triangles>"
          "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
          "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/><triangle v1=\"1\" v2=\"2\" v3=\"3\"/></triangles></mesh>"
          "</object></resources><build><item objectid=\"1\"/></build></model>");
    const QString package = dir.filePath("tetra.3mf");
    QProcess zip;
    zip.setWorkingDirectory(root);
    zip.start("zip", {"-q", "-r", package, "[Content_Types].xml", "_rels", "3D"});
    zip.waitForFinished(10000);
    return package;
}

class ProgramHeap : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramHeap, RunsItsWorkAndEndsByItself)
{
    const Row& row = GetParam();
    const char* needed[] = {kValgrind, kJemalloc, kMallocDebug};
    if (!QFileInfo::exists(needed[int(row.heap)]))
        GTEST_SKIP() << needed[int(row.heap)] << " is not installed (scripts/install-deps.sh installs it)";
    // The desktop program under memcheck draws through Mesa's software
    // OpenGL inside valgrind: half a minute on a quiet machine, several on a
    // busy one, so it runs when asked for (README, "valgrind").
    const bool desktopOnValgrind = row.program == Program::Desktop && row.heap == Heap::Valgrind;
    if (desktopOnValgrind && qgetenv("SOLVANDREL_DESKTOP_VALGRIND") != "1")
        GTEST_SKIP() << "the desktop program under memcheck runs with SOLVANDREL_DESKTOP_VALGRIND=1";
    QTemporaryDir dir;
    const QString bin = QStringLiteral(TEST_BIN_DIR);
    const QString home = dir.filePath("home");
    QDir().mkpath(home + "/.Solvandrel");
    QDir().mkpath(dir.filePath("tmp"));
    QFile cfg(home + "/.Solvandrel/config");
    if (cfg.open(QIODevice::WriteOnly))
        cfg.write("[general_]\nautoCheckParamUpdate=false\nautoCheckUpdate=false\nmaximumStartup=false\n"
                  "showOpenGLExcept=false\n");
    cfg.close();

    QString program;
    QStringList args;
    switch (row.program) {
    case Program::Desktop:
        program = QStringLiteral(SOLVANDREL_PROGRAM);
        args = QStringList{QStringLiteral(SOLVANDREL_SAMPLE)};
        break;
    case Program::Engine:
        program = bin + "/bvslicer-dlp";
        args = QStringList{"--config", sourceFile("ring.cfg"), "--ref", sourceFile("ring.json"), "--model",
                "file:" + QStringLiteral(SOLVANDREL_SAMPLE) + "*type:general*format:stl", "--small-thumb",
                sourceFile("ring-small.png"), "--normal-thumb", sourceFile("ring-normal.png"), "--dqz",
                dir.filePath("ring.dqz")};
        break;
    case Program::ThreeMfReader:
        program = bin + "/bvthreemf-reader";
        // Caps far above the package: only the heap is under test. No cap
        // on the address space, which valgrind's own needs would exceed.
        args = QStringList{writeThreeMf(dir),         "--objects=100",     "--triangles=100000",
                           "--entry-bytes=100000000", "--package-bytes=100000000", "--ratio=1000",
                           "--budget-base=120",       "--budget-per-mib=0", "--address-space=0"};
        break;
    case Program::SupportProbe:
        program = QStringLiteral(SUPPORT_PROBE);
        args = QStringList{dir.filePath("supports.json"), dir.filePath("supports.stl"), QStringLiteral(SOLVANDREL_SAMPLE)};
        break;
    case Program::FakePrinter:
        program = bin + "/fake-printer";
        break;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", dir.filePath("tmp"));
    env.remove("XDG_RUNTIME_DIR");
    const QString valgrindLog = dir.filePath("valgrind.log");
    QProcess p;
    if (row.heap == Heap::Valgrind) {
        args.prepend(program);
        args.prepend("--log-file=" + valgrindLog);
        args.prepend("--error-limit=no");
        program = kValgrind;
    } else if (row.heap == Heap::Jemalloc) {
        env.insert("LD_PRELOAD", kJemalloc);
    } else {
        env.insert("LD_PRELOAD", kMallocDebug);
        env.insert("MALLOC_CHECK_", "3");
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    ASSERT_TRUE(p.waitForStarted(10000));

    // Within the test's time limit.
    const int budgetMs = desktopOnValgrind ? 240000 : row.heap == Heap::Valgrind ? 75000 : 30000;
    // The programs that run until told: the desktop program once the sample
    // is in its log, the stand-in printer once it listens; both end on
    // SIGTERM by their own hand.
    if (row.program == Program::Desktop) {
        QFile log(dir.filePath("tmp/.Solvandrel/ui.log"));
        const bool loaded = QTest::qWaitFor(
            [&] {
                if (p.state() != QProcess::Running)
                    return true;
                QFile f(log.fileName());
                return f.open(QIODevice::ReadOnly) && f.readAll().contains("Triangle Count");
            },
            budgetMs);
        EXPECT_TRUE(loaded) << "the sample was not loaded in time";
        signalProcess(p, SIGTERM);
    } else if (row.program == Program::FakePrinter) {
        while (!p.canReadLine() && p.waitForReadyRead(budgetMs)) {
        }
        EXPECT_GT(p.readLine().trimmed().toInt(), 0) << "no port announced";
        signalProcess(p, SIGTERM);
    }
    const bool ended = p.waitForFinished(30000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError()).right(3000);
    ASSERT_TRUE(ended) << "still running: " << errors.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();

    if (row.heap == Heap::Valgrind) {
        QFile log(valgrindLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString report = QString::fromLocal8Bit(log.readAll());
        for (const char* fault : {"Invalid free", "Mismatched free", "Invalid write", "Process terminating"})
            EXPECT_FALSE(report.contains(fault)) << fault << "\n" << report.right(4000).toStdString();
    }
    switch (row.program) {
    case Program::Engine:
        EXPECT_GT(QFileInfo(dir.filePath("ring.dqz")).size(), 0);
        break;
    case Program::ThreeMfReader:
        EXPECT_GT(p.readAllStandardOutput().size(), 0);
        break;
    case Program::SupportProbe:
        EXPECT_GT(QFileInfo(dir.filePath("supports.json")).size(), 0);
        break;
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Heaps, ProgramHeap, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return name(info.param); });

}  // namespace
