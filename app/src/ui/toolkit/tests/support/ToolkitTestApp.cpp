/*
 * Sets up the one application object with a private home folder, and gives tests a font level, a
 * hook into modal dialogs and screenshots.
 */
#include "ToolkitTestApp.h"

#include "FontLevel.h"
#include "ToolkitResources.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {
int g_level = 1;
}

void ensureToolkitApp()
{
    if (QApplication::instance())
        return;
    // Static, so the folder lasts until the program exits; its path is taken before TMPDIR is
    // redirected into it.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/toolkit-test-XXXXXX"));
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    qputenv("LANG", "en_US.UTF-8");
    // QApplication keeps references to argc and argv, so both must outlive this call.
    static int argc = 1;
    static char name[] = "toolkit_test";
    static char *argv[] = {name, nullptr};
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    new QApplication(argc, argv);
    initToolkitResources();
    setFontLevelSource([] { return g_level; });
}

void setTestFontLevel(int level)
{
    g_level = level;
    setFontLevelSource([] { return g_level; });
}

void onNextModal(std::function<void(QWidget *)> action, int timeoutMs)
{
    auto *timer = new QTimer;
    // Counts ticks of 10 ms: 5000 ms allows 500 tries.
    auto remaining = std::make_shared<int>(timeoutMs / 10);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, remaining, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped before action runs, because action may spin an event loop that would fire
            // the timer again.
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (--*remaining <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void saveShot(QWidget *widget, const QString &name)
{
    widget->grab().save(QStringLiteral("/tmp/%1.png").arg(name));
}
