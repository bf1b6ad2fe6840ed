#pragma once
// The process of a slice-panel test: the toolkit's test application (private
// HOME), an OpenGL context made current as in the 3D view, the scene façade,
// the shared state and the task thread sharing that context.

#include <QString>

// False when no OpenGL context could be made. Only the first call acts.
bool sliceGlSetUp();

// An axis-aligned cube of edgeMm as ASCII STL in dir; returns its path.
QString writeCubeStl(const QString& dir, float edgeMm);
