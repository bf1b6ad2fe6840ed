#pragma once

#include <bvcommon/RefParser.h>

#include <cstdint>
#include <memory>

// Estimated print time of a model of a given height (mm) with an exposure
// profile: the sections are walked from the bottom up until they cover the
// height, adding layers x (exposure + Z motion time per layer). Seconds.
class TimeConsume {
public:
    uint64_t getPrintTime(const bvslicer::ref_config_t& ref, double height);
    double getSectionTime(const std::shared_ptr<bvslicer::ref_section_t>& section, double height, double& covered);
    double getSectionExposeTime(const std::shared_ptr<bvslicer::ref_section_t>& section, unsigned layers);
    double getSectionMotorMoveTime(const std::shared_ptr<bvslicer::ref_section_t>& section, unsigned layers);
    double getPrTime(const bvslicer::ref_dlp_motion_t& motion);
};
