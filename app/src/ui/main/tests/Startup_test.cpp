// The program's start-up as main runs it: a fatal exception while it starts
// is shown to the user, and the process ends with a failure code instead of
// the code of a clean run.

#include "MainWindow.h"
#include "Startup.h"

#include "MsgDlg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

TEST(Startup, AFatalExceptionIsShownAndEndsWithAFailureCode)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(root.filePath("home/.Solvandrel"));
    QDir().mkpath(root.filePath("tmp"));
    QFile cfg(root.filePath("home/.Solvandrel/config"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[general_]\nautoCheckParamUpdate=false\nautoCheckUpdate=false\nmaximumStartup=false\n");
    cfg.close();
    qputenv("HOME", root.filePath("home").toUtf8());
    qputenv("TMPDIR", root.filePath("tmp").toUtf8());

    std::vector<MsgRequest> shown;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        shown.push_back(r);
        return 0;
    });
    // The start-up sends standard output to its log; the test's own report
    // goes back to the console afterwards.
    std::fflush(stdout);
    const int console = dup(1);
    int argc = 1;
    char name[] = "Solvandrel";
    char* argv[] = {name, nullptr};
    bool windowBuilt = false;
    const int code = runProgram(argc, argv, [&](MainWindow&) {
        windowBuilt = true;
        throw std::runtime_error("the scene cannot be made");
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);

    EXPECT_TRUE(windowBuilt);
    EXPECT_NE(code, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "the scene cannot be made");
}
