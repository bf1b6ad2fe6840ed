#include "Startup.h"

#include "Application.h"
#include "MainWindow.h"
#include "MessageLog.h"
#include "OglExceptDlg.h"
#include "WorkerFinish.h"

#include "ConfigMgr.h"
#include "TooltipEventFilter.h"

#include <exception>
#include <memory>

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
