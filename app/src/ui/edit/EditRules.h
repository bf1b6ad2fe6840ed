#pragma once

#include "TextId.h"

#include <QString>

#include <array>
#include <vector>

struct CfgMakeHole;

// Rules of the editing panels, kept out of the widgets so a plain test can
// call them.

// Drain-hole shapes as stored under "holeShape".
enum HoleShape { HoleCylinder = 0, HoleCuboid = 1, HoleCone = 2 };

// A stored shape outside 0 to 2 names no item and no picture: it is read as
// the cylinder.
int validHoleShape(int stored);

// What one shape keeps in the "makeHole" group. The cylinder has no second
// size; its `second` is 0 and storing one changes nothing.
struct HoleValues {
    double first = 0;   // cylinder diameter, cuboid X, cone top diameter (mm)
    double second = 0;  // cuboid Y, cone bottom diameter (mm)
    double length = 0;  // cylinder / cone length, cuboid Z (mm)
    int direction = 0;
    bool penetrating = false;
};
HoleValues holeValues(const CfgMakeHole &cfg, int shape);

enum class HoleField { First, Second, Length, Direction, Penetrating };
// Writes one value under the key of `shape`; false when the shape has no
// such key (the cylinder's second size, or a shape outside 0 to 2).
bool storeHoleValue(CfgMakeHole &cfg, int shape, HoleField field, double value);

// Text ids of the first-size, length and second-size labels of a shape; any
// shape but cuboid and cone takes the cylinder's.
std::array<TextId, 3> holeLabelTexts(int shape);

// A stored label kind outside 0 to 2 names no button: the text label.
int validMarkMethod(int stored);
// Style box index of a stored relief type: any non-zero value is debossed.
int reliefIndex(int stored);

// The plane moves only for a change of more than 0.001 mm and turns only
// for one of more than 0.01 degrees; below that the step is 0.
double cutMoveStep(double boxValue, double planeCoord);
double cutTurnStep(double boxValue, double appliedAngle);

// What decides whether the picked models can be cut.
struct CutInputs {
    int pickedSupports = 0;
    int editMode = 0;
    int picked = 0;
    int models = 0;
    bool busy = false;
    int pickedHoles = 0;
    int pickedSlc = 0;
};
bool cutAllowed(const CutInputs &in);
// A finished cut that left every model it was given in the scene cut
// nothing: its plane missed them.
bool cutMissedModels(const std::vector<const void *> &given, const std::vector<const void *> &sceneAfter);

// The same inputs for a dental base, which needs no cut plane (edit mode is
// not looked at).
bool baseAllowed(const CutInputs &in);

// Fixed height of the dental-base panel at a font level.
int dentalPanelHeight(int level);
