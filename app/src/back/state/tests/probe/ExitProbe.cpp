// Makes the process-wide state, leaves a file in its unpack folder, prints
// the folder and ends normally. HOME and TMPDIR come from the caller.
#include "ConfigMgr.h"
#include "UiStateMgr.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ConfigMgr::setScreenSource([] { return ScreenInfo(); });
    const QString dir = UiStateMgr::instance()->unpackDir();
    QFile file(dir + "/default-ref.json");
    if (dir.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write("{}") != 2)
        return 1;
    file.close();
    std::printf("%s\n", qPrintable(dir));
    return 0;
}
