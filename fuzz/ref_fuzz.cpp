// The JSON exposure profile. A profile that loads has contiguous sorted
// sections, saves, and loads back to the same values.

#include "ParserRoundTrip.h"
#include "bvcommon/RefParser.h"

using namespace bvslicer;

namespace {

// An input that loads is checked for contiguous layers, saved and loaded again through the same
// parser, and the two results are compared. Sections are compared pairwise by position with exact
// equality, so the saved text has to keep the compared numbers without loss.
bool sameSection(const ref_section_t& a, const ref_section_t& b)
{
    return a.general.printMode == b.general.printMode && a.general.firstLayer == b.general.firstLayer &&
           a.general.lastLayer == b.general.lastLayer && a.general.layerHeight == b.general.layerHeight &&
           a.projector.baseTime == b.projector.baseTime && a.projector.settleTime == b.projector.settleTime;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RefParser parser;
    ref_config_t ref;
    if (!fuzz::loadOrRefuse(parser, ref, data, size, "a profile error without a message"))
        return 0;
    // 1LL makes the sum at least 64 bits wide, so a lastLayer of 2147483647 gives 2147483648 and
    // does not overflow.
    for (size_t i = 1; i < ref.sections.size(); ++i)
        fuzz::check(ref.sections[i]->general.firstLayer == 1LL + ref.sections[i - 1]->general.lastLayer,
                    "loaded sections are not contiguous");

    ref_config_t again;
    fuzz::saveAndReload(parser, ref, again);
    fuzz::check(again.sections.size() == ref.sections.size(), "a saved profile lost sections");
    fuzz::check(again.image.grayLevel == ref.image.grayLevel && again.image.adjustX == ref.image.adjustX &&
                    again.image.xyAliasing == ref.image.xyAliasing &&
                    again.preparation.waitTime == ref.preparation.waitTime,
                "a saved profile loads with other image values");
    // Sections that start at the same layer may come back in either order.
    bool tied = false;
    // A tie can pass the contiguity check when a section ends just before it starts: first 10 and
    // last 9 is followed by another first 10. One tie skips the pairwise comparison for the whole
    // profile.
    for (size_t i = 1; i < ref.sections.size(); ++i)
        tied = tied || ref.sections[i]->general.firstLayer == ref.sections[i - 1]->general.firstLayer;
    for (size_t i = 0; i < ref.sections.size() && !tied; ++i)
        fuzz::check(sameSection(*again.sections[i], *ref.sections[i]), "a saved section loads differently");
    return 0;
}
