#pragma once

// The program started as main() starts it, from its own folder (the test
// runs beside the program, its languages and its models), in a fresh home
// whose settings file holds the given lines of the general group. As on a
// user's first start, the parameter check of the first show runs and
// installs the material packages the program ships; only the update check
// is off (the project runs no web service). The body runs with the shown
// main window; then the window closes and the program ends as after a
// user's close. Message boxes are answered by `answer`.

#include "MainWindow.h"
#include "Startup.h"

#include "MsgDlg.h"
#include "TaskMgr.h"
#include "support/ProgramSteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace startedprogram {

// Lets the task thread finish and the GUI thread take its reports.
inline bool settle()
{
    const bool idle = waitFor([] { return !TaskMgr::instance()->isBusy(); });
    QTest::qWait(200);
    return idle;
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

// An ASCII STL box from (x0, y0, z0) to (x1, y1, z1), in mm, faces outward.
inline QByteArray boxStl(float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float x[2] = {x0, x1}, y[2] = {y0, y1}, z[2] = {z0, z1};
    auto corner = [&](int i) { return QString("%1 %2 %3").arg(x[i & 1]).arg(y[(i >> 1) & 1]).arg(z[i >> 2]); };
    // Two triangles per side, corners as bits (x, y, z), counter-clockwise
    // seen from outside.
    const int tris[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                             {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    QString out = "solid box\n";
    for (const auto& t : tris)
        out += QString("facet normal 0 0 0\nouter loop\nvertex %1\nvertex %2\nvertex %3\nendloop\nendfacet\n")
                   .arg(corner(t[0]), corner(t[1]), corner(t[2]));
    return (out + "endsolid box\n").toUtf8();
}

// Saves the main window as /tmp/solvandrel-started/<name>.png.
inline void shot(MainWindow& w, const QString& name)
{
    QTest::qWait(100);
    QDir().mkpath("/tmp/solvandrel-started");
    w.grab().save("/tmp/solvandrel-started/" + name + ".png");
}

// Chooses a material as a user does before anything else: the first
// manufacturer and material the menu bar offers once the first start has
// installed the packages. Until then the view, the tool column, the mode
// buttons and the models in the Import dialog stay out of reach.
inline ::testing::AssertionResult chooseMaterial(MainWindow& w)
{
    const MaterialChoice c = chooseMaterialInMenuBar(*w.menuBar());
    if (c.ready)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no material could be chosen in the menu bar (manufacturer offered: "
                                         << c.manufacturer << ", material offered: " << c.material << ")";
}

// Makes the fresh home and temporary folder of a start (one folder for the
// process) and points HOME and TMPDIR there; returns the folder, which also
// takes the test's own files.
inline QString makeHome(const QByteArray& generalSettings)
{
    static QTemporaryDir root;
    const QString home = root.filePath("home");
    QDir().mkpath(home + "/.Solvandrel");
    QDir().mkpath(root.filePath("tmp"));
    QFile cfg(home + "/.Solvandrel/config");
    if (cfg.open(QIODevice::WriteOnly))
        cfg.write("[general_]\nautoCheckUpdate=false\nmaximumStartup=false\nshowOpenGLExcept=false\n"
                  + generalSettings);
    cfg.close();
    qputenv("HOME", home.toUtf8());
    qputenv("TMPDIR", root.filePath("tmp").toUtf8());
    // The program's temporary folder is the one in TMPDIR.
    qunsetenv("XDG_RUNTIME_DIR");
    return root.path();
}

// Returns the exit code of the program.
inline int runStarted(const QByteArray& generalSettings, const MsgDlg::Responder& answer,
                      const std::function<void(MainWindow&)>& body)
{
    makeHome(generalSettings);
    ScopedMsgResponder responder(answer);
    // The start-up sends standard output to its log.
    std::fflush(stdout);
    const int console = dup(1);
    static int argc = 1;
    static char name[] = "Solvandrel";
    static char* argv[] = {name, nullptr};
    const int code = runProgram(argc, argv, [&](MainWindow& w) {
        // The test's report goes to the console while the body runs.
        std::fflush(stdout);
        dup2(console, 1);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        body(w);
        settle();
        QTimer::singleShot(0, &w, [&w] { w.close(); });
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    return code;
}

}  // namespace startedprogram
