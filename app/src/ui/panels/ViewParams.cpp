/*
 * Translates the stored panel settings into the scene's hole and label records. Both functions
 * only read their argument and return a new record, so later changes to the settings need a new
 * call.
 */
#include "ViewParams.h"

namespace viewParams {

graph::HoleParam holeParam(const CfgMakeHole &cfg)
{
    graph::HoleParam p;
    p.shape = cfg.holeShape;
    // Fields a shape does not set keep 0.5, such as the bottom diameter of a cylinder.
    p.topDiameter = p.bottomDiameter = p.length = 0.5f;
    p.direction = 0;
    p.isPenetrating = false;
    switch (cfg.holeShape) {
    case 0:
        p.topDiameter = float(cfg.cylinderDiameter);
        p.length = float(cfg.cylinderLength);
        p.direction = cfg.cylinderHoleDirection;
        p.isPenetrating = cfg.cylinderPenetrating;
        break;
    case 1:
        // A cuboid carries its X and Y lengths in the two diameter fields.
        p.topDiameter = float(cfg.cuboidXLength);
        p.bottomDiameter = float(cfg.cuboidYLength);
        p.length = float(cfg.cuboidZLength);
        p.direction = cfg.cuboidHoleDirection;
        p.isPenetrating = cfg.cuboidPenetrating;
        break;
    case 2:
        p.topDiameter = float(cfg.coneTopDiameter);
        p.bottomDiameter = float(cfg.coneBottomDiameter);
        p.length = float(cfg.coneLength);
        p.direction = cfg.coneHoleDirection;
        p.isPenetrating = cfg.conePenetrating;
        break;
    default:
        break;
    }
    return p;
}

graph::FontModelParam fontModelParam(const CfgFontModel &cfg)
{
    graph::FontModelParam p;
    p.text = cfg.content;
    p.fontHeight = cfg.fontHeight;
    // With a relief height of 0.3, a debossed label is 0.4 thick and embedded 0.3; an embossed one
    // is 0.8 thick and embedded 0.5, so 0.3 stands out.
    if (cfg.reliefType != 0) {
        p.isDebossed = true;
        p.embedDepth = cfg.reliefHeight;
        p.thickness = cfg.reliefHeight + 0.1f;
    } else {
        p.isDebossed = false;
        p.embedDepth = 0.5f;
        p.thickness = cfg.reliefHeight + 0.5f;
    }
    return p;
}

}  // namespace viewParams
