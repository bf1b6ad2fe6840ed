#pragma once
// The process of a panel test that needs the scene: the toolkit's test
// application, an OpenGL context made current as in the 3D view, the scene
// façade over the scene library's managers and the shared state.

#include <QString>

// False when no OpenGL context could be made. Only the first call acts.
bool panelsGlSetUp();

// An axis-aligned cube of edgeMm as ASCII STL in dir; returns its path.
QString writeCubeStl(const QString &dir, float edgeMm);
