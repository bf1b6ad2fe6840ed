// The JSON exposure profile. A profile that loads has contiguous sorted
// sections, saves, and loads back to the same values.

#include "FuzzSupport.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"

#include <exception>
#include <vector>

using namespace bvslicer;

namespace {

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
    try {
        MemFile in(fuzz::bytes(data), static_cast<long long>(size));
        parser.load(&in, ref);
    } catch (const std::exception& e) {
        fuzz::check(e.what() && *e.what(), "a profile error without a message");
        return 0;
    }
    for (size_t i = 1; i < ref.sections.size(); ++i)
        fuzz::check(ref.sections[i]->general.firstLayer == 1LL + ref.sections[i - 1]->general.lastLayer,
                    "loaded sections are not contiguous");

    std::vector<char> saved;
    MemFile out(saved);
    parser.save(&out, ref);
    ref_config_t again;
    MemFile back(saved.data(), static_cast<long long>(saved.size()));
    parser.load(&back, again);
    fuzz::check(again.sections.size() == ref.sections.size(), "a saved profile lost sections");
    fuzz::check(again.image.grayLevel == ref.image.grayLevel && again.image.adjustX == ref.image.adjustX &&
                    again.image.xyAliasing == ref.image.xyAliasing &&
                    again.preparation.waitTime == ref.preparation.waitTime,
                "a saved profile loads with other image values");
    // Sections that start at the same layer may come back in either order.
    bool tied = false;
    for (size_t i = 1; i < ref.sections.size(); ++i)
        tied = tied || ref.sections[i]->general.firstLayer == ref.sections[i - 1]->general.firstLayer;
    for (size_t i = 0; i < ref.sections.size() && !tied; ++i)
        fuzz::check(sameSection(*again.sections[i], *ref.sections[i]), "a saved section loads differently");
    return 0;
}
