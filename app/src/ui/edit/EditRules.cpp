/*
 * Holds the decisions of the editing panels as functions without state of their own: reading and
 * writing hole settings by shape, checking stored values, sizing plane steps and judging whether a
 * cut or base is possible. holeValues and storeHoleValue must keep the same mapping of shape to
 * fields, but an unknown shape reads as the cylinder and is refused on writing.
 */
#include "EditRules.h"

#include "CfgRecords.h"
#include "Utils.h"

#include <algorithm>
#include <cmath>

int validHoleShape(int stored)
{
    return stored >= HoleCylinder && stored <= HoleCone ? stored : HoleCylinder;
}

HoleValues holeValues(const CfgMakeHole &cfg, int shape)
{
    HoleValues v;
    switch (shape) {
    case HoleCuboid:
        v = {cfg.cuboidXLength, cfg.cuboidYLength, cfg.cuboidZLength, cfg.cuboidHoleDirection, cfg.cuboidPenetrating};
        break;
    case HoleCone:
        v = {cfg.coneTopDiameter, cfg.coneBottomDiameter, cfg.coneLength, cfg.coneHoleDirection, cfg.conePenetrating};
        break;
    default:
        v = {cfg.cylinderDiameter, 0.0, cfg.cylinderLength, cfg.cylinderHoleDirection, cfg.cylinderPenetrating};
        break;
    }
    return v;
}

bool storeHoleValue(CfgMakeHole &cfg, int shape, HoleField field, double value)
{
    // The shape picks the targets, then the field picks one to write. second stays null for the
    // cylinder, which makes storing it return false.
    double *first = nullptr, *second = nullptr, *length = nullptr;
    int *direction = nullptr;
    bool *penetrating = nullptr;
    switch (shape) {
    case HoleCylinder:
        first = &cfg.cylinderDiameter;
        length = &cfg.cylinderLength;
        direction = &cfg.cylinderHoleDirection;
        penetrating = &cfg.cylinderPenetrating;
        break;
    case HoleCuboid:
        first = &cfg.cuboidXLength;
        second = &cfg.cuboidYLength;
        length = &cfg.cuboidZLength;
        direction = &cfg.cuboidHoleDirection;
        penetrating = &cfg.cuboidPenetrating;
        break;
    case HoleCone:
        first = &cfg.coneTopDiameter;
        second = &cfg.coneBottomDiameter;
        length = &cfg.coneLength;
        direction = &cfg.coneHoleDirection;
        penetrating = &cfg.conePenetrating;
        break;
    default:
        return false;
    }
    switch (field) {
    case HoleField::First: *first = value; return true;
    case HoleField::Length: *length = value; return true;
    case HoleField::Direction: *direction = int(value); return true;
    case HoleField::Penetrating: *penetrating = value != 0; return true;
    case HoleField::Second:
        if (!second)
            return false;
        *second = value;
        return true;
    }
    return false;
}

// The order is first size, length, second size, unlike HoleValues, where length comes last of the
// three.
std::array<TextId, 3> holeLabelTexts(int shape)
{
    switch (shape) {
    case HoleCuboid: return {224, 226, 225};  // X Length, Z Length, Y Length
    case HoleCone: return {228, 223, 229};    // Top Diameter, Length, Bottom Diameter
    default: return {227, 223, 229};          // Diameter, Length, Bottom Diameter
    }
}

int validMarkMethod(int stored)
{
    return stored >= 0 && stored <= 2 ? stored : 0;
}

int reliefIndex(int stored)
{
    return stored != 0 ? 1 : 0;
}

double cutMoveStep(double boxValue, double planeCoord)
{
    const double d = boxValue - planeCoord;
    // The threshold also absorbs float rounding in the plane's coordinate: 12.5005 against 12.5
    // gives 0, while 15 gives 2.5.
    return std::fabs(d) > 0.001 ? d : 0.0;
}

double cutTurnStep(double boxValue, double appliedAngle)
{
    // Both sides are narrowed to float, so an angle such as 0.1 equals its stored float copy
    // exactly.
    const float d = float(boxValue) - float(appliedAngle);
    return std::fabs(d) > 0.01f ? double(d) : 0.0;
}

bool cutAllowed(const CutInputs &in)
{
    return in.editMode == 4 && baseAllowed(in);
}

bool baseAllowed(const CutInputs &in)
{
    return in.pickedSupports == 0 && in.picked > 0 && in.models > 0 && !in.busy && in.pickedHoles == 0
           && in.pickedSlc == 0;
}

int dentalPanelHeight(int level)
{
    const double s = Utils::fontScaleFactor(level);
    // A factor of 1 gives 204, a factor of 1.25 gives 236.
    return int((s - 1) * 32 * 4 + 204);
}

bool cutMissedModels(const std::vector<const void *> &given, const std::vector<const void *> &sceneAfter)
{
    // Without this, an empty list would pass the loop and count as a miss.
    if (given.empty())
        return false;
    // One vanished model proves a cut: given A and B, a scene of B and C returns false.
    for (const void *m : given)
        if (std::find(sceneAfter.begin(), sceneAfter.end(), m) == sceneAfter.end())
            return false;
    return true;
}
