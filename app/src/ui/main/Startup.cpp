#include "Startup.h"

#include "Application.h"
#include "EndSignals.h"
#include "MainWindow.h"
#include "MessageLog.h"
#include "OglExceptDlg.h"
#include "WorkerFinish.h"

#include "ConfigMgr.h"
#include "TooltipEventFilter.h"
#include "WorkFolder.h"
#include "bvmesh/Cpus.h"

#include "TextMgr.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QSessionManager>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {
// How long each worker thread still running after the window went is waited
// for, the task thread after the close's own wait for it.
constexpr int kLeftWorkerMs = 100;

constexpr TextId kNoOpenGLContext = 518;

// The 3D view and the task thread draw with OpenGL contexts that share
// Qt's global one, made with the application. Where it cannot be made (no
// display: Qt's offscreen platform without an X server, a remote shell) no
// window of the program can show its scene, and Qt's OpenGL version probe
// would crash on the missing context.
bool hasOpenGLContext()
{
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    return shared && shared->isValid();
}

// A worker still running after the close (a support run, a hollowing or a
// load the close gave up waiting for, a download) uses the scene and other
// objects that the window's teardown and the process's static destructors
// would free under it, and a task thread destroyed while running aborts the
// process. Its work is abandoned anyway. The settings are written as they
// change (the close wrote the window's history last); with the log flushed,
// the process ends at once, without those destructors.
void endIfWorkersRemain(int result)
{
    if (finishWorkers(kLeftWorkerMs) == 0)
        return;
    workfolder::removeOwn();
    std::fflush(nullptr);
    std::_Exit(result);
}

// A session that ends (logout, shutdown) first lets the program ask what its
// close asks; the program then ends by the signal the session sends, or by
// its last window's close. Qt's own fallback would close the window already
// here, ending the program even when the logout is called off later.
void askAtSessionEnd(QApplication& app, const QPointer<MainWindow>& window)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&window](QSessionManager& session) {
        if (!window || window->shutdownDone() || !session.allowsInteraction())
            return;
        if (window->askToClose())
            session.release();
        else
            session.cancel();
    });
}

// A request to end that cannot ask closes as "No" to every question does
// and ends the process at once, with status 0: from inside a modal dialog or
// a nested wait there is no way back to the main loop that would not first
// run the code after that wait on a torn-down window.
[[noreturn]] void endWithoutAsking(MainWindow* window)
{
    if (window)
        window->closeWithoutAsking();
    // The end skips the exit handlers, which would remove the work folder.
    workfolder::removeOwn();
    std::fflush(nullptr);
    std::_Exit(0);
}

// Such requests are the signals a session, a terminal or a service manager
// sends, and the session manager's quit request at the end of a logout (the
// questions were asked before, when it let the program interact). A quit
// request once the window closed is the program's own end.
void endOnRequests(Application& app, EndSignals& requests, const QPointer<MainWindow>& window)
{
    QObject::connect(&requests, &EndSignals::received, [&window](int signal) {
        std::printf("ending on signal %d\n", signal);
        endWithoutAsking(window);
    });
    app.setQuitRequestHandler([&window] {
        if (!window || window->shutdownDone())
            return;
        std::printf("ending on the session's quit request\n");
        endWithoutAsking(window);
    });
}
}

int runProgram(int& argc, char** argv, const std::function<void(MainWindow&)>& started)
{
    // First of all, so that a request to end at any moment after the start
    // ends the program by its own hand: at once while it starts (the
    // application object may wait for the display), through the event loop
    // once the window can be closed.
    EndSignals::install();
    // The work folder goes at every return, a failed start's too, once the
    // application object is gone; the ends that skip the return remove it
    // themselves.
    struct WorkFolderRemoval {
        ~WorkFolderRemoval() { workfolder::removeOwn(); }
    } workFolderRemoval;
    qInstallMessageHandler(onShowMsg);
    prepareApplication();
    QGuiApplication::setFallbackSessionManagementEnabled(false);

    Application app(argc, argv);
    // Qt's own pool counts the machine's processors; the model and support
    // drawing it runs should keep to those this process may use, as the
    // program's other pools do.
    QThreadPool::globalInstance()->setMaxThreadCount(static_cast<int>(bvmesh::usableCpus()));
    auto* tooltips = new TooltipEventFilter();
    app.installEventFilter(tooltips);
    QPointer<MainWindow> shown;
    askAtSessionEnd(app, shown);
    EndSignals endRequests;
    endOnRequests(app, endRequests, shown);

    if (!hasOpenGLContext()) {
        const QString missing = TextMgr::text(kNoOpenGLContext).arg(QGuiApplication::platformName());
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }

    int result = 0;
    try {
        reopenPrintf();
        {
            OglExceptDlg warning(nullptr);
            warning.exec();
        }
        std::unique_ptr<MainWindow> window(new MainWindow());
        shown = window.get();
        if (ConfigMgr::instance()->maximumStartup)
            window->showMaximized();
        else
            window->show();
        window->loadArgFile();
        if (started)
            started(*window);
        result = app.exec();
        if (window->shutdownDone())
            endIfWorkersRemain(result);
        window.reset();
    } catch (const std::exception& e) {
        onException(&e);
        result = 1;
    } catch (...) {
        onException(nullptr);
        result = 1;
    }
    endIfWorkersRemain(result);
    return result;
}
