#include "Startup.h"

#include "Application.h"
#include "MainWindow.h"
#include "MessageLog.h"
#include "OglExceptDlg.h"
#include "WorkerFinish.h"

#include "ConfigMgr.h"
#include "MsgDlg.h"
#include "TooltipEventFilter.h"

#include <QGLWidget>
#include <QPainter>
#include <QTimer>

#include <exception>
#include <memory>

namespace {
// Test runs: SOLVANDREL_QUIT_AFTER_MS closes the main window after that many
// milliseconds (message boxes are then answered "No" instead of shown), and
// SOLVANDREL_SCREENSHOT names a PNG the window is saved to just before.
// The window as shown. A plain grab paints the 3D view's scene with a raster
// painter, which leaves it black, so the view's frame buffer is read back and
// the widgets floating over it are painted again on top.
QImage grabWindow(MainWindow* window)
{
    QImage image = window->grab().toImage();
    auto* gl = qobject_cast<QGLWidget*>(window->view()->viewport());
    if (!gl)
        return image;
    QPainter painter(&image);
    painter.drawImage(gl->mapTo(window, QPoint(0, 0)), gl->grabFrameBuffer());
    for (QWidget* over : {static_cast<QWidget*>(window->statusBar()), static_cast<QWidget*>(window->rangeSlider())})
        if (over->isVisible())
            over->render(&painter, over->pos(), QRegion(), QWidget::DrawChildren);
    return image;
}

void armTestQuit(MainWindow* window)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SOLVANDREL_QUIT_AFTER_MS", &ok);
    if (!ok)
        return;
    MsgDlg::setResponder([](const MsgRequest&) { return 1; });
    QTimer::singleShot(ms, window, [window] {
        const QString shot = qEnvironmentVariable("SOLVANDREL_SCREENSHOT");
        if (!shot.isEmpty())
            grabWindow(window).save(shot);
        window->close();
    });
}
}

int runProgram(int& argc, char** argv, const std::function<void(MainWindow&)>& started)
{
    qInstallMessageHandler(onShowMsg);
    prepareApplication();

    Application app(argc, argv);
    auto* tooltips = new TooltipEventFilter();
    app.installEventFilter(tooltips);

    int result = 0;
    try {
        reopenPrintf();
        {
            OglExceptDlg warning(nullptr);
            warning.exec();
        }
        std::unique_ptr<MainWindow> window(new MainWindow());
        if (ConfigMgr::instance()->maximumStartup)
            window->showMaximized();
        else
            window->show();
        window->loadArgFile();
        armTestQuit(window.get());
        if (started)
            started(*window);
        result = app.exec();
        window.reset();
    } catch (const std::exception& e) {
        onException(&e);
        result = 1;
    } catch (...) {
        onException(nullptr);
        result = 1;
    }
    finishWorkers(5000);
    return result;
}
