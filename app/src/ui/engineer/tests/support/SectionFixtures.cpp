/*
 * Builds exposure sections with fixed values for tests; sectionList calls defaultSection once per
 * range and keeps the order given. Ranges {0, 4} and {5, 9} give two sections; gaps and overlaps
 * are not checked.
 */
#include "SectionFixtures.h"

std::shared_ptr<bvslicer::ref_dlp_section_t> defaultSection(int first, int last)
{
    // Each call makes a new object, so changing one section in a test leaves the others alone.
    auto s = std::make_shared<bvslicer::ref_dlp_section_t>();
    s->general.firstLayer = first;
    s->general.lastLayer = last;
    s->general.layerHeight = 0.1;
    s->projector.releaseTime = 0.4;
    s->projector.breatheTime = 0.1;
    s->projector.settleTime = 1;
    s->projector.baseTime = 2;
    s->projector.lightIntensity = 7500;
    s->slowLift = {3, 50, 1.5};
    s->fastLift = {5, 50, 4};
    s->fastDrop = {5, 50, 4};
    s->slowDrop = {2.9, 50, 1.5};
    return s;
}

std::vector<std::shared_ptr<bvslicer::ref_section_t>> sectionList(std::vector<std::pair<int, int>> ranges)
{
    std::vector<std::shared_ptr<bvslicer::ref_section_t>> list;
    for (const auto &r : ranges)
        list.push_back(defaultSection(r.first, r.second));
    return list;
}
