/*
 * Adds up exposure and motor time over the sections of a profile. The covered height is shared
 * state: getPrintTime starts it at zero and getSectionTime advances it, so the sections must be
 * passed in their printing order.
 */
#include "TimeConsume.h"

#include <cmath>

using namespace bvslicer;

double TimeConsume::getPrTime(const ref_dlp_motion_t& motion)
{
    // A motion without speed counts as no time instead of dividing by zero. The distance may be
    // negative, as only its size matters.
    return motion.speed == 0 ? 0.0 : std::fabs(motion.dist) / motion.speed;
}

double TimeConsume::getSectionExposeTime(const std::shared_ptr<ref_section_t>& section, unsigned layers)
{
    const int mode = section->general.printMode;
    if (mode != refDlp && mode != refFastDlp)
        return 0;
    const ref_projector_t& p = section->projector;
    return layers * (p.baseTime + p.releaseTime + p.breatheTime + p.settleTime);
}

double TimeConsume::getSectionMotorMoveTime(const std::shared_ptr<ref_section_t>& section, unsigned layers)
{
    if (auto dlp = std::dynamic_pointer_cast<ref_dlp_section_t>(section))
        return layers * (2 * getPrTime(dlp->slowLift) + getPrTime(dlp->fastLift) + getPrTime(dlp->fastDrop));
    if (auto fast = std::dynamic_pointer_cast<ref_fast_dlp_section_t>(section))
        return layers * getPrTime(fast->slowLift);
    return 0;
}

double TimeConsume::getSectionTime(const std::shared_ptr<ref_section_t>& section, double height, double& covered)
{
    const float remaining = float(height - covered);
    if (remaining <= 0)
        return 0;
    const double layerHeight = section->general.layerHeight;
    // Both ends are included: layers 0 to 9 make 10.
    unsigned layers = unsigned(section->general.lastLayer - section->general.firstLayer + 1);
    double sectionHeight = layerHeight * layers;
    if (sectionHeight > remaining) {
        // Rounds to the nearest whole layer: with 0.1 mm layers, 0.26 mm remaining gives 3 layers
        // and 0.24 mm gives 2.
        layers = unsigned((0.5 * layerHeight + remaining) / layerHeight);
        sectionHeight = layerHeight * layers;
    }
    covered += sectionHeight;
    return getSectionExposeTime(section, layers) + getSectionMotorMoveTime(section, layers);
}

uint64_t TimeConsume::getPrintTime(const ref_config_t& ref, double height)
{
    double covered = 0;
    double total = 0;
    for (const auto& section : ref.sections) {
        if (!section)
            continue;
        total += getSectionTime(section, height, covered);
        if (covered >= height)
            break;
    }
    return uint64_t(total);
}
