#pragma once

#include <QByteArray>
#include <QString>

struct SliceCfgInfo;

// Crafted packages for the loaders: the three files as given (a null array
// leaves a file out), packed with the program's own container code.
bool makePackage(const QString &path, const SliceCfgInfo &info, const QByteArray &cfg, const QByteArray &ref);

// A small exposure profile with the given layer ranges (counted from 0) as
// JSON text.
QByteArray refJson(std::initializer_list<std::pair<int, int>> ranges, double adjustX = 100.0);

// A minimal engine configuration for a layer height in mm.
QByteArray cfgText(double layerHeightMm, double baseTimeS = 2.6);
