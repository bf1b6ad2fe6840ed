#pragma once

#include "support/TestMeshes.h"
// The real program in the test process, as one user meets it: the main
// window on the X server with an empty user folder, a printer and material
// chosen, every message box recorded and answered. Helpers drive it through Qt events on its widgets and check
// what the screen shows.

#include "ScenePorts.h"
#include "support/ProgramSteps.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <array>
#include <functional>
#include <ostream>
#include <vector>

class MainMenuBar;
class MainMenuBtn;
class MainWindow;
class SliceSettingWgt;
class QAbstractButton;
class QWidget;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The folder of one road: user folder, meshes, projects. ROAD_DIR names it
// when a parent test hands it over to a later start of the program.
QString roadDir();

MainWindow& roadWindow();
// Clicks Slicing Settings and runs the steps on the slice panel while it is
// open; closes it afterwards. False when the panel did not open.
bool withSlicePanel(const std::function<void(SliceSettingWgt&)>& steps);

// Clicks a Send button and, in the printer choice it opens, ticks the first
// printer and sends (the choice's picture saved as <shot>.png); a choice
// offering no printer is closed. True when a printer was chosen.
bool sendToFirstPrinter(QAbstractButton* send, int* offered, const QString& shot);

// Connects the printer at 127.0.0.1:port as a user does: the address typed
// into the device panel and Connect pressed. The connection id, or -1.
int connectInDevicePanel(unsigned short port);

// Message boxes seen so far ("title / text"); the answer to the next ones.
std::vector<QString>& messages();
void setMessageAnswer(int button);

// A box with a bridge: two legs joined by a slab, whose underside needs
// supports.
std::vector<Triangle> archTriangles();
QString writeStl(const QString& name, const std::vector<Triangle>& triangles);
QString writeObj(const QString& name, const std::vector<Triangle>& triangles);

// Drags files from outside onto the 3D view and drops them there.
void dropFiles(const QStringList& paths);


// Clicks a tool button of the column over the view or a user-interface mode
// button of the menu bar (any widget: click of ProgramSteps.h).
void clickTool(int button);
void clickMode(int mode);

// Turns the mouse wheel over a point of the view (widget coordinates);
// positive notches zoom in.
void wheelView(QPoint at, int notches);

// A point of the view (widget coordinates) where a click hits the model.
bool findModelPoint(const ModelPtr& model, QPoint& at);
ModelPtrs models();

// The window as the screen shows it, with the 3D view's framebuffer; saved
// as <name>.png in the artefact folder.
QImage screenshot(const QString& name);
// The 3D view's area of a screenshot.
QRect viewRect();
// Pixels of the view area that differ from the reference (an empty plate).
int changedPixels(const QImage& shot, const QImage& reference);
int colourCount(const QImage& img, const QRect& area);
int colourCount(QWidget* widget);

// Placements and children of every model, one line each, sorted: what must
// survive saving and reopening.
QStringList sceneSummary();
bool sameScene(const QStringList& a, const QStringList& b, QString* why);
