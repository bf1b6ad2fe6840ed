#pragma once

class QWidget;

// The main window, set first thing in its construction; the parent of the
// dialogs and message boxes other parts open. Null before the window exists.
class MainWndPtr {
public:
    static QWidget *s_ptr;
};
