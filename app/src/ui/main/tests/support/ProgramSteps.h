#pragma once

// Steps a user takes in the main window of the program as built, shared by
// the tests that drive it: waiting for the program, clicking, and choosing
// a material in the menu bar out of the packages the first start installs.

#include <QImage>

#include <functional>

class MainMenuBar;
class MainMenuBtn;
class MainWindow;
class QWidget;

// Runs the event loop until done() holds or ms have passed; done() at the end.
bool waitFor(const std::function<bool()>& done, int ms = 20000);
// Runs the event loop until the task thread has been idle for a moment.
bool waitIdle(int ms = 30000);

// A left click on the widget, its effects delivered.
void click(QWidget* w);

// Opens a selector of the menu bar and clicks the first row of its popup:
// false when the button stays disabled or the popup offers nothing.
bool chooseFirstRow(MainMenuBar* bar, MainMenuBtn* button);

// What the menu bar offered while a material was chosen.
struct MaterialChoice {
    bool manufacturer = false;   // a manufacturer row was there and clicked
    bool material = false;       // a material row was there and clicked
    bool ready = false;          // the chosen material's slicing profile is loaded
};

// The first manufacturer, its first material and, when the material has
// more than one, its first thickness, chosen as a user clicks them. Waits
// for the first start to install the built-in packages.
MaterialChoice chooseMaterialInMenuBar(MainMenuBar& bar);

// True when the chosen material's slicing profile is loaded.
bool materialReady();

// The window as the screen shows it: the widgets, the 3D view's frame
// buffer (a plain grab leaves it black) and the widgets floating over it.
QImage windowPicture(MainWindow& window);
