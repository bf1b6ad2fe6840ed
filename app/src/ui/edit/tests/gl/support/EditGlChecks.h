#pragma once

#include "support/ToolFixture.h"

#include <QString>

// Checks of the scene's models as an exported STL, by code that does not
// share the scene's own mesh code.

// All models of the scene written to one STL in the fixture folder; its path.
QString exportScene(const QString& name);

struct StlCheck {
    bool read = false;
    bool closedAndOriented = false;  // every edge once in each direction
    double volume = 0;               // mm^3
    int parts = -1;                  // admesh: connected parts
    bool admeshClean = false;        // admesh fixed, added, removed and reversed nothing
};
StlCheck checkStl(const QString& path);

// The settings file as text.
QString settingsText();
