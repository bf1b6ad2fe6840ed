/*
 * Shared groundwork for the task tests: a private home folder with one QApplication, a scripted
 * engine program, a reader for its parameter file and a wait that keeps Qt events flowing. A test
 * calls taskTestSetup() first, since the environment must be in place before settings are read.
 */
#include "TaskTestEnv.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

void taskTestSetup()
{
    static QApplication* app = nullptr;
    if (app)
        return;
    // Removed at exit; the managers that read it are never destroyed.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    // QApplication keeps a reference to argc and uses argv for its whole life, so these must be
    // static.
    static int argc = 1;
    static char name[] = "apptask_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
}

QString writeFakeEngine(const QString& dir, const QString& body)
{
    const QString path = dir + "/bvslicer-dlp";
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList engineArguments(const QByteArray& text)
{
    QStringList args;
    QByteArray current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            if (!current.isEmpty())
                args << QString::fromUtf8(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        args << QString::fromUtf8(current);
    // Drops the program name: prog "a b" c yields the two arguments a b and c.
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

bool waitFor(const std::function<bool()>& pred, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so it runs at least once even with ms at 0.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(1);
    }
    return true;
}
