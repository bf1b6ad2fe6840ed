// The message handler and the log redirection: the shader-link report that
// lists no errors is dropped, every other message is one line, and the log
// starts with the version line.

#include "MessageLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {
// Runs f with standard output redirected into path by reopenPrintf, then
// puts standard output back.
bool withLog(const QString& path, const std::function<void()>& f)
{
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    const bool ok = reopenPrintf(path);
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    return ok;
}
}

TEST(MessageLog, DropsOnlyTheShaderLinkReportWithoutErrors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ui.log");
    const QMessageLogContext context;
    ASSERT_TRUE(withLog(path, [&] {
        onShowMsg(QtDebugMsg, context, "QGLShader::link: \"No errors.\"");
        onShowMsg(QtWarningMsg, context, "QGLShader::link: \"0:1(1): error: syntax error\"");
        onShowMsg(QtWarningMsg, context, "qglshader::link: \"No errors.\"");
        onShowMsg(QtCriticalMsg, context, QString::fromUtf8("Größe ändern"));
        onShowMsg(QtDebugMsg, context, "QGLShader::link: \"No errors.\" trailing");
    }));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_EQ(log, QString::fromUtf8("Solvandrel version 1.2.1\n"
                                     "QGLShader::link: \"0:1(1): error: syntax error\"\n"
                                     "qglshader::link: \"No errors.\"\n"
                                     "Größe ändern\n"));
}

// Every message also reaches standard error at once, before and after the
// redirection: a fatal one is followed by an abort, which drops whatever a
// buffer still holds.
TEST(MessageLog, EveryMessageReachesStandardErrorUnbuffered)
{
    QTemporaryDir dir;
    const QString errors = dir.filePath("errors");
    std::fflush(stderr);
    const int saved = dup(fileno(stderr));
    FILE* sink = std::fopen(QFile::encodeName(errors).constData(), "w");
    ASSERT_TRUE(sink);
    dup2(fileno(sink), fileno(stderr));
    const QMessageLogContext context;
    onShowMsg(QtWarningMsg, context, "before the log");
    // Read while standard error still points there: nothing was buffered.
    QFile early(errors);
    ASSERT_TRUE(early.open(QIODevice::ReadOnly));
    const QByteArray beforeFlush = early.readAll();
    withLog(dir.filePath("ui.log"), [&] {
        onShowMsg(QtFatalMsg, context, "could not connect to display");
    });
    dup2(saved, fileno(stderr));
    close(saved);
    std::fclose(sink);
    EXPECT_EQ(beforeFlush, QByteArray("before the log\n"));
    QFile all(errors);
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    EXPECT_EQ(all.readAll(), QByteArray("before the log\ncould not connect to display\n"));
    QFile log(dir.filePath("ui.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("Solvandrel version 1.2.1\ncould not connect to display\n"));
}

TEST(MessageLog, TruncatesAtEveryStartAndKeepsTheConsoleWhenTheFolderIsMissing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ui.log");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older run\nwith more lines than the new one\n");
    }
    ASSERT_TRUE(withLog(path, [] {}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Solvandrel version 1.2.1\n"));

    EXPECT_FALSE(withLog(dir.filePath("missing/ui.log"), [] {}));
    // Standard output still works after the failed redirection.
    EXPECT_GE(std::printf("%s", ""), 0);
    EXPECT_EQ(std::fflush(stdout), 0);
}
