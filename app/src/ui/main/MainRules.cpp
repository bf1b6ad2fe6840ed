/*
 * Computes enable flags, title, minimum size and position from the arguments alone, touching no
 * widget. The caller gathers the state and applies the results, handing the size from
 * mainMinimumSize() to keepOnScreen().
 */
#include "MainRules.h"

#include <algorithm>

MainEnables mainEnables(const MainState& s)
{
    MainEnables e;
    e.panels = s.typed;
    e.newProj = s.typed && !s.busy && s.renderMode == 0;
    e.save = s.typed && !s.busy;
    e.quit = !s.busy;
    e.help = true;
    return e;
}

MenuBarEnables menuBarEnables(bool busy, bool typed, bool canUndo, bool canRedo, bool demoLibraryVisible)
{
    MenuBarEnables e;
    e.import = !busy;
    e.save = !busy && typed;
    e.undo = canUndo && !busy && typed;
    e.redo = canRedo && !busy && typed;
    // A running task does not block demo parts while their library is visible.
    e.demoPart = typed && (!busy || demoLibraryVisible);
    e.modes = !busy && typed;
    return e;
}

QString mainWindowTitle(const QString& product, const QString& projectName, bool dirty)
{
    return QString("%1 - %2%3").arg(product, projectName, dirty ? QString("*") : QString());
}

QSize mainMinimumSize(int level, const QRect& available, int titleBarHeight)
{
    QSize size = level == 0 ? QSize(800, 618) : level == 1 ? QSize(1200, 918) : QSize(1600, 1218);
    // Level 1 on a 1366x768 area with a 30 pixel title bar gives 1200x738.
    return QSize(std::min(size.width(), available.width()),
                 std::min(size.height(), available.height() - titleBarHeight));
}

QPoint keepOnScreen(const QRect& frame, const QSize& minimum, const QRect& available, int titleBarHeight)
{
    int x = frame.x();
    int y = frame.y();
    const int w = std::max(frame.width(), minimum.width());
    const int h = std::max(frame.height(), minimum.height());
    const int height = available.height() - titleBarHeight;
    if (x + w > available.width())
        x = available.width() - w;
    if (y + h > height)
        y = height - h;
    // A frame wider than the area gave a negative x above; 0 keeps its top-left corner visible.
    return QPoint(std::max(x, 0), std::max(y, 0));
}
