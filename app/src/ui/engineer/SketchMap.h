#pragma once

#include <QPixmap>

// The motion diagram of one layer (platform height over time with its eight
// phases, the lift height and the layer thickness), drawn in the current
// language. Shown when no prepared picture of it is among the resources.
QPixmap drawSketchMap();
