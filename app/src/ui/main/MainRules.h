#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The rules of the main window that need no window: which commands may be
// used, the title, the minimum size and where the window may stand.

// What the enable rules look at.
struct MainState {
    bool typed = false;     // a material type is chosen
    bool busy = false;      // the task thread runs a task
    int renderMode = 0;     // the scene's render mode; 0 is the normal editing view
};

struct MainEnables {
    bool panels = false;    // 3D view, model list, extend button, overlay menu, menu bar
    bool newProj = false;
    bool save = false;      // Save Print Job and Save As
    bool quit = false;
    bool help = true;       // the Help-menu commands
};

MainEnables mainEnables(const MainState& state);

// The menu bar's own buttons.
struct MenuBarEnables {
    bool import = false;
    bool save = false;
    bool undo = false;
    bool redo = false;
    bool demoPart = false;
    bool modes = false;     // layout, edit, support, slice
};

MenuBarEnables menuBarEnables(bool busy, bool typed, bool canUndo, bool canRedo, bool demoLibraryVisible);

// "%1 - %2%3": product, project name, "*" when dirty. A percent sign in the
// project name is shown as it is.
QString mainWindowTitle(const QString& product, const QString& projectName, bool dirty);

// Minimum size of the font-size level, fitted into the available screen
// area less the title-bar height.
QSize mainMinimumSize(int level, const QRect& available, int titleBarHeight);

// Top-left corner that keeps a frame of the given geometry (grown to the
// minimum size) inside the available area; compared with the area's width
// and height, never negative.
QPoint keepOnScreen(const QRect& frame, const QSize& minimum, const QRect& available, int titleBarHeight);
