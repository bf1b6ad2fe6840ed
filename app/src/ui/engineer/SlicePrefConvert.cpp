/*
 * Converts slice settings between the engine configuration, the record of one layer thickness and
 * the values of the edit fields. On loading, cfgToPref fills a record and prefToEditValues turns
 * it into field values; on saving, inputDataToPref builds a record from the fields and
 * savePrefToCfg writes it to the configuration. The forms differ in units, so the functions scale
 * between layer counts and millimetres, fractions and percent, half and full outline. They keep no
 * state, and savePrefToCfg divides by the layer height, which must not be zero.
 */
#include "SlicePrefConvert.h"

#include "ThicknessLabels.h"

#include <bvcommon/ConfigParser.h>

#include <cmath>

namespace {
// The factors as the fields' float constants, widened.
const double kMilli = double(0.001f);
const double kCenti = double(0.01f);
}

void cfgToPref(const bvslicer::slicer_config_t &config, SlicePrefDLP &pref)
{
    pref.layerHeight = config.layerHeight;
    pref.innerOfs = config.dimension.innerOfs;
    pref.outerOfs = config.dimension.outerOfs;
    pref.baseTime = config.dlpBaseParam.baseTime;
    pref.attachTime = config.dlpBaseParam.attachTime;
    pref.gradualTimeLayer = float(config.dlpBaseParam.gradualTimeLayerCnt);
    pref.xAdjust = config.poly2img.adjustX;
    pref.yAdjust = config.poly2img.adjustY;
    pref.baseInfillEnable = config.bottomHoleInfill.enable;
    pref.baseInfillDensity = config.bottomHoleInfill.density;
    pref.baseInfillThickness = config.bottomHoleInfill.infillThickness;
    // The engine counts layers while the record holds millimetres: 20 layers of 0.05 mm become 1
    // mm.
    pref.baseInfillHeight = config.layerHeight * float(config.bottomHoleInfill.layerCnt);
}

void savePrefToCfg(bvslicer::slicer_config_t &config, const SlicePrefDLP &pref, float supportTipMm)
{
    config.layerHeight = pref.layerHeight;
    config.precision = 0.02f;
    // The switch follows from the offsets: it goes on once either differs from zero by more than
    // the tolerance, in either direction.
    config.dimension.enable = std::fabs(pref.innerOfs) > 0.000001f || std::fabs(pref.outerOfs) > 0.000001f;
    config.dimension.innerOfs = pref.innerOfs;
    config.dimension.outerOfs = pref.outerOfs;
    config.dlpBaseParam.baseTime = pref.baseTime;
    config.dlpBaseParam.attachTime = pref.attachTime;
    const double layer = pref.layerHeight;
    // Adding half a layer before truncating rounds to the nearest count: 0.13 mm at 0.05 mm gives
    // 3.1, so 3 layers.
    config.dlpBaseParam.attachLayerCnt = int(std::trunc((0.5 * layer + double(pref.raftThickness)) / layer));
    config.poly2img.adjustX = pref.xAdjust;
    config.poly2img.adjustY = pref.yAdjust;
    config.dlpBaseParam.lightIntensityRatio = pref.lightIntensity;
    config.dlpBaseParam.gradualTimeLayerCnt = int(std::trunc(pref.gradualTimeLayer));
    config.infill.enable = pref.fillDensity < 1.0f;
    config.infill.density = pref.fillDensity;
    // Rounded up so that the solid layers cover at least the shell thickness: 0.12 mm at 0.05 mm
    // is 2.4, so 3 layers.
    const int solid = int(std::trunc(std::ceil(pref.shellThickness / pref.layerHeight)));
    config.infill.topSolidCnt = solid;
    config.infill.bottomSolidCnt = solid;
    config.infill.shellThickness = pref.fillThickness;
    config.infill.infillThickness = pref.fillThickness;
    config.infill.hollowTouchPlat = pref.hollowTouchPlat;
    config.raft.enable = false;
    config.raft.bevelEdge = false;
    config.raft.squareOutline = false;
    config.raft.thickness = pref.raftThickness;
    config.raft.margin = pref.raftMargin;
    config.supportSpace.space = pref.supportSpace;
    config.supportSpace.tipTopHeight = supportTipMm;
    config.raftName.enable = false;
    config.bottomHoleInfill.enable = pref.baseInfillEnable;
    config.bottomHoleInfill.density = pref.baseInfillDensity;
    config.bottomHoleInfill.infillThickness = pref.baseInfillThickness;
    // A partial layer is dropped here: 1.02 mm at 0.05 mm is 20.4, so 20 layers.
    config.bottomHoleInfill.layerCnt = int(std::trunc(pref.baseInfillHeight / pref.layerHeight));
}

SliceEditValues prefToEditValues(const SlicePrefDLP &pref)
{
    SliceEditValues v;
    v.normalExposure = pref.baseTime;
    v.baseExposure = pref.attachTime;
    v.gradientLayers = pref.gradualTimeLayer;
    v.xAdjust = pref.xAdjust;
    v.yAdjust = pref.yAdjust;
    // Only the inner offset is read; 0.05 mm per side shows as 0.1 mm, which inputDataToPref
    // halves again for both offsets.
    v.outline = double(pref.innerOfs) * 2;
    v.bottomGrid = pref.baseInfillEnable;
    v.density = double(pref.baseInfillDensity) * 100;
    v.lineWidth = pref.baseInfillThickness;
    v.bottomThickness = pref.baseInfillHeight;
    return v;
}

SlicePrefDLP inputDataToPref(const SliceEditValues &values, const QString &thicknessText)
{
    SlicePrefDLP pref;
    // The layer height comes from the label, not from an edit field: "50um" gives 0.05 mm.
    pref.layerHeight = float(ThicknessLabels::micrometres(thicknessText) * kMilli);
    pref.baseTime = float(values.normalExposure);
    pref.attachTime = float(values.baseExposure);
    pref.gradualTimeLayer = float(values.gradientLayers);
    pref.xAdjust = float(values.xAdjust);
    pref.yAdjust = float(values.yAdjust);
    pref.innerOfs = float(values.outline * 0.5);
    pref.outerOfs = pref.innerOfs;
    pref.baseInfillEnable = values.bottomGrid;
    pref.baseInfillDensity = float(values.density * kCenti);
    pref.baseInfillThickness = float(values.lineWidth);
    pref.baseInfillHeight = float(values.bottomThickness);
    return pref;
}
