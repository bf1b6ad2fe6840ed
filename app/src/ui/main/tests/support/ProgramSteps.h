#pragma once

// Steps a user takes in the main window of the program as built, shared by
// the tests that drive it: starting the program, waiting for it, clicking,
// importing files and choosing a material in the menu bar out of the
// packages the first start installs.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class MainMenuBar;
class MainMenuBtn;
class MainWindow;
class QWidget;

// The program's main window as main() starts it, made once per test
// program that runs from the program folder the build makes: a fresh home
// and temporary folder, the application object, and the parameter check of
// the first show left on, so that it installs the built-in material
// packages (only the update check is off: the project runs no web service).
MainWindow& startedWindow();
// A path in the test program's own temporary folder, for files it writes.
QString scratchPath(const QString& name);

// What an ended program left in the temporary folder temp (TMPDIR) besides
// its log and the parameter downloads: a job's files, a package's
// half-written temporary, the unpack folder of the material profiles, a work
// folder. Qt's own runtime folder, made where the session gives none, is no
// temporary file of the program's.
QStringList temporaryLeftovers(const QString& temp);

// Runs the event loop until done() holds or ms have passed; done() at the end.
bool waitFor(const std::function<bool()>& done, int ms = 20000);
// Runs the event loop until the task thread has been idle for a moment.
bool waitIdle(int ms = 30000);

// A left click on the widget, its effects delivered.
void click(QWidget* w);

// Imports files with the menu bar's Import button and waits until the import
// has run. The open dialog is answered with those of `files` that it lists
// under one of the filters it offers, as a user can pick only those; a file
// it does not offer fails the test, and false is returned.
bool importFiles(MainWindow& window, const QStringList& files);

// Whether an open dialog with the Qt name filter `filter` ("*.a *.b;;*.c",
// or with names: "Models (*.a *.b)") lists the file under one of its filters.
bool dialogOffers(const QString& filter, const QString& file);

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
