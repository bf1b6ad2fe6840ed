// The INI slicing configuration. Content never fails: whatever loads is inside
// every range, and what is saved loads again.

#include "ParserRoundTrip.h"
#include "bvcommon/ConfigParser.h"

#include <cmath>

using namespace bvslicer;

namespace {

// Both bounds belong to the range, and NaN or infinity is refused. Bounds must be written in the
// type of the field, since a float value with int bounds, or the reverse, makes the overload
// ambiguous.
bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The first failed check aborts the process. Some messages cover several fields, so the kept input
// has to be replayed to see which one failed.
void checkRanges(const slicer_config_t& c)
{
    fuzz::check(within(c.precision, 0.01f, 0.5f) && within(c.layerHeight, 0.01f, 0.5f),
                "precision or layer height out of range");
    fuzz::check(c.printMode == dlpBase || c.printMode == ref, "unknown print mode");
    fuzz::check(within(c.raft.thickness, 0.2f, 2.0f) && within(c.raft.edgeAngle, 15, 75),
                "raft value out of range");
    fuzz::check(within(c.infill.topSolidCnt, 1, 300) && within(c.infill.bottomSolidCnt, 1, 300) &&
                    within(c.infill.zPrecision, 0.025f, 0.25f),
                "infill value out of range");
    fuzz::check(within(c.bottomHoleInfill.layerCnt, 1, 1000), "bottom-hole layers out of range");
    fuzz::check(within(c.poly2img.pixelX, 256, 51200) && within(c.poly2img.pixelY, 256, 51200) &&
                    within(c.poly2img.sizeX, 1.0f, 1000.0f) && within(c.poly2img.sizeY, 1.0f, 1000.0f) &&
                    within(c.poly2img.grayLevel, 2, 256),
                "image geometry out of range");
    // These three only have to be finite; no bounds are checked.
    fuzz::check(std::isfinite(c.raftName.lineHeight) && std::isfinite(c.raftName.thickness) &&
                    std::isfinite(c.raftName.maxMargin),
                "raft name value not finite");
    fuzz::check(c.dlpBaseParam.color == "red" || c.dlpBaseParam.color == "white", "unknown colour");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConfigParser parser;
    slicer_config_t config;
    // A refused input ends here, before config is looked at, as the load may have stopped partway.
    if (!fuzz::loadOrRefuse(parser, config, data, size, "an INI error without a message"))
        return 0;
    checkRanges(config);

    // Reloading into a fresh object keeps values of the first load from hiding one lost in saving.
    // An exception from this step is not caught, so it ends the run.
    slicer_config_t again;
    fuzz::saveAndReload(parser, config, again);
    checkRanges(again);
    // Only these three fields must come back equal; the other checked ones need only be in range
    // again.
    fuzz::check(again.printMode == config.printMode && again.dlpBaseParam.color == config.dlpBaseParam.color &&
                    again.infill.topSolidCnt == config.infill.topSolidCnt,
                "a saved configuration loads differently");
    return 0;
}
