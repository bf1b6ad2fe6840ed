/*
 * Gives a test program its own HOME and TMPDIR on disk, plus small helpers that write and read
 * whole files.
 */
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

const TestHome& useTemporaryHome()
{
    static TestHome home = [] {
        // Static, so the folder outlives this lambda and is removed only when the program exits.
        static QTemporaryDir dir;
        TestHome h;
        h.root = dir.path();
        h.home = h.root + "/home";
        h.tmp = h.root + "/tmp";
        QDir().mkpath(h.home + "/Documents");
        QDir().mkpath(h.tmp);
        qputenv("HOME", h.home.toLocal8Bit());
        qputenv("TMPDIR", h.tmp.toLocal8Bit());
        qunsetenv("XDG_RUNTIME_DIR"); // the program folder in TMPDIR, where the tests look
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and the argv pointer, so both must
            // outlive this block.
            static int argc = 1;
            static char name[] = "appconfig_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        return h;
    }();
    return home;
}

bool writeTextFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
