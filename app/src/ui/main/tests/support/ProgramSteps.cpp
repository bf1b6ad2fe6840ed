#include "ProgramSteps.h"

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "MaterialMenuWgt.h"
#include "MaterialPopup.h"

#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QPainter>
#include <QTest>

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

bool waitIdle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        if (!TaskMgr::instance()->isBusy()) {
            QTest::qWait(80);
            if (!TaskMgr::instance()->isBusy())
                return true;
        }
        QTest::qWait(20);
    }
    return false;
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
    QPainter painter(&image);
    painter.drawImage(gl->mapTo(&window, QPoint(0, 0)), gl->grabFrameBuffer());
    for (QWidget* over : {static_cast<QWidget*>(window.statusBar()), static_cast<QWidget*>(window.rangeSlider())})
        if (over->isVisible())
            over->render(&painter, over->pos(), QRegion(), QWidget::DrawChildren);
    return image;
}
