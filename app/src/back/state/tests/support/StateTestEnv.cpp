/*
 * Prepares the process for the state tests and offers small file helpers. The environment is
 * changed first and ConfigMgr created last, so the settings are looked up under the temporary
 * folder.
 */
#include "support/StateTestEnv.h"

#include "ConfigMgr.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir& root()
{
    // Removed at exit; the managers that read it are never destroyed.
    static QTemporaryDir dir;
    return dir;
}
}  // namespace

void stateTestSetup()
{
    // Doubles as the mark that set-up is done, so each suite can call this.
    static QApplication* app = nullptr;
    if (app)
        return;
    QDir().mkpath(root().path() + "/home");
    QDir().mkpath(root().path() + "/tmp");
    qputenv("HOME", (root().path() + "/home").toUtf8());
    qputenv("TMPDIR", (root().path() + "/tmp").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root().path() + "/run").toUtf8());
    // QApplication keeps referring to these, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "appstate_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    ConfigMgr::setScreenSource([] { return ScreenInfo(); });
    ConfigMgr::instance();
}

QString stateTestTempRoot() { return root().path() + "/tmp"; }

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
