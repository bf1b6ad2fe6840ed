#pragma once

#include "CfgRecords.h"

#include "graph/FontModel.h"
#include "graph/HoleStructure.h"

// The records the 3D view hands the scene for drain holes and labels, made
// from the panels' stored settings.
namespace viewParams {

// The hole of the drain-hole panel. A shape outside cylinder, cuboid and
// cone gives the small default hole.
graph::HoleParam holeParam(const CfgMakeHole &cfg);

// The label of the label panel: embossed labels stand on the surface and
// reach 0.5 mm into it, debossed ones are cut as deep as the relief.
graph::FontModelParam fontModelParam(const CfgFontModel &cfg);

}  // namespace viewParams
