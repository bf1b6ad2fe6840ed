#pragma once

#include "support/ProgramSteps.h"   // waitIdle: until no task runs (bounded)
#include "support/TestMeshes.h"

#include "ScenePorts.h"

#include <QImage>
#include <QString>
#include <QVector3D>

#include <array>
#include <vector>

class MainWindow;
class QWidget;

// The real main window under the X server, with a temporary HOME, a
// material type chosen and an auxiliary-model folder of its own. Made once
// per test program; every message box is answered with its first button.
MainWindow& toolWindow();
QString fixtureDir();
QString auxModelRoot();

// Generated meshes (binary STL written into the fixture folder).
std::vector<Triangle> lBlockTriangles();
QString writeStl(const QString& name, const std::vector<Triangle>& triangles);
bool readStl(const QString& path, std::vector<Triangle>& triangles);
// Volume (mm^3) and centroid of a closed mesh by the divergence theorem.
double meshVolume(const std::vector<Triangle>& triangles, QVector3D* centroid = nullptr);

// Scene helpers: load a mesh file with the view's context current and wait
// for the scene to take it; remove every model; pick one or all models.
ModelPtr loadMesh(const QString& path);
void clearScene();
void pickOnly(const ModelPtr& model);
void pickAll();
QVector3D pickedPos();
QVector3D pickedSize();
// Clicks a tool button of the overlay (through the view's scene).
void clickTool(int button);

// Saves the window with the view's framebuffer drawn in, and returns it.
QImage screenshot(const QString& name);
// Distinct colours in a widget's own rendering; a blank panel has one or two.
int colourCount(QWidget* widget);
