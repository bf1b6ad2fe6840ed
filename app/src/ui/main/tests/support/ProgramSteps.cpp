#include "ProgramSteps.h"

#include "Application.h"
#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "MaterialMenuWgt.h"
#include "MaterialPopup.h"

#include "ConfigMgr.h"
#include "LoadDlgMgr.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGLWidget>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Made at first use and deleted with its contents when the process ends. The home, the temporary
// folder and the tests' own files share it.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

QString scratchPath(const QString& name) { return scratch().filePath(name); }

MainWindow& startedWindow()
{
    static int argc = 1;
    static char name[] = "Solvandrel";
    static char* argv[] = {name, nullptr};
    // The order matters: the environment has to point at the scratch folders before the
    // application and the settings are created, and the update check has to be off before the
    // window exists. Later calls return the same window, so models and choices left by one test
    // are still there for the next.
    static MainWindow* w = [] {
        QDir().mkpath(scratchPath("home"));
        QDir().mkpath(scratchPath("tmp"));
        qputenv("HOME", scratchPath("home").toUtf8());
        qputenv("TMPDIR", scratchPath("tmp").toUtf8());
        qunsetenv("XDG_RUNTIME_DIR"); // the work folder in TMPDIR, where the tests look
        prepareApplication();
        new Application(argc, argv);
        ConfigMgr::instance()->autoCheckUpdate = false;
        auto* made = new MainWindow();
        made->resize(1400, 950);
        made->show();
        QTest::qWaitForWindowExposed(made);
        return made;
    }();
    return *w;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts, even with a limit of 0. The condition may be called many times and should have no
    // side effects.
    return done();
}

bool waitIdle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        if (!TaskMgr::instance()->isBusy()) {
            // One idle moment is not enough: the end of a task may start another through a queued
            // signal. Only idle before and after 80 ms of event handling counts.
            QTest::qWait(80);
            if (!TaskMgr::instance()->isBusy())
                return true;
        }
        QTest::qWait(20);
    }
    return false;
}

bool dialogOffers(const QString& filter, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    // Takes the wildcard words out of one filter entry: "Models (*.stl *.obj)" gives *.stl and
    // *.obj. The match against them ignores case, so box.STL is offered too.
    static const QRegularExpression pattern(QStringLiteral("[^\\s;()]*\\*[^\\s;()]*"));
    for (const QString& part : filter.split(QStringLiteral(";;"))) {
        QStringList patterns;
        for (auto it = pattern.globalMatch(part); it.hasNext();)
            patterns << it.next().captured();
        if (QDir::match(patterns, name))
            return true;
    }
    return false;
}

bool importFiles(MainWindow& window, const QStringList& files)
{
    QStringList notOffered;
    QString offered;
    bool asked = false;
    LoadDlgMgr::setOpenFiles([&](QWidget*, const QString&, const QString&, const QString& filter) {
        asked = true;
        offered = filter;
        QStringList picked;
        for (const QString& f : files)
            (dialogOffers(filter, f) ? picked : notOffered) << f;
        return picked;
    });
    click(window.menuBar()->importButton());
    waitIdle();
    // The models, or the report of a file that would not load, reach the
    // window by queued signals.
    QTest::qWait(200);
    LoadDlgMgr::setOpenFiles(nullptr);
    if (!asked) {
        ADD_FAILURE() << "the Import button opened no file dialog (is it enabled? a material chosen?)";
        return false;
    }
    if (!notOffered.isEmpty()) {
        ADD_FAILURE() << "the Import dialog offers only \"" << offered.toStdString() << "\", not "
                      << notOffered.join(", ").toStdString();
        return false;
    }
    // True means that the dialog opened and offered all the files, not that they loaded; callers
    // check the models themselves.
    return true;
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton);
    QCoreApplication::processEvents();
}

bool chooseFirstRow(MainMenuBar* bar, MainMenuBtn* button)
{
    if (!waitFor([&] { return button->isEnabled(); }, 20000))
        return false;
    click(button);
    auto* popup = qobject_cast<MaterialPopup*>(bar->popupOf(button));
    if (!popup || !waitFor([&] { return popup->isVisible() && popup->rowCount() > 0; }, 5000))
        return false;
    QTest::mouseClick(popup->row(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    return true;
}

bool materialReady() { return !UiStateMgr::instance()->m_sliceProfile.materialName.isEmpty(); }

MaterialChoice chooseMaterialInMenuBar(MainMenuBar& bar)
{
    MaterialChoice c;
    c.manufacturer = chooseFirstRow(&bar, bar.manufacturerButton());
    // The material is tried only after a manufacturer was picked, so the two flags tell at which
    // step the choice stopped.
    c.material = c.manufacturer && chooseFirstRow(&bar, bar.materialButton());
    // A material with one thickness is ready at once; otherwise the first
    // thickness is chosen too.
    if (c.material && !waitFor(materialReady, 2000))
        chooseFirstRow(&bar, bar.thicknessButton());
    c.ready = c.material && waitFor(materialReady, 5000);
    bar.hideButtonWidgets();
    return c;
}

QImage windowPicture(MainWindow& window)
{
    QImage image = window.grab().toImage();
    auto* gl = qobject_cast<QGLWidget*>(window.view()->viewport());
    if (!gl)
        return image;
    // The 3D view's frame buffer is read separately and painted at the viewport's place. That
    // covers the status bar and the slider lying over the view, so they are drawn again on top,
    // without their window background.
    QPainter painter(&image);
    painter.drawImage(gl->mapTo(&window, QPoint(0, 0)), gl->grabFrameBuffer());
    for (QWidget* over : {static_cast<QWidget*>(window.statusBar()), static_cast<QWidget*>(window.rangeSlider())})
        if (over->isVisible())
            over->render(&painter, over->pos(), QRegion(), QWidget::DrawChildren);
    return image;
}

QStringList temporaryLeftovers(const QString& temp)
{
    QStringList found;
    QDirIterator it(temp, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(temp).relativeFilePath(it.next());
        // Entries the program is expected to leave are passed over: its log, its profile folder
        // with contents, and whatever starts with "runtime-". Something like .Solvandrel/part.tmp
        // would be reported.
        if (path != ".Solvandrel" && path != ".Solvandrel/ui.log" && path != ".Solvandrel/profile"
            && !path.startsWith(".Solvandrel/profile/") && !path.startsWith("runtime-"))
            found << path;
    }
    return found;
}
