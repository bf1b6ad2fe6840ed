#pragma once

#include <QString>
#include <QVector3D>

#include <array>
#include <vector>

// Small generated meshes for tests of the desktop program, in Qt's vector
// type, and their binary STL files.
using Triangle = std::array<QVector3D, 3>;

// An axis-aligned box, two outward triangles per face.
std::vector<Triangle> boxTriangles(QVector3D min, QVector3D max);

// Writes the triangles as binary STL (normals from the winding) to path and
// returns path.
QString writeStlFile(const QString &path, const std::vector<Triangle> &triangles);
