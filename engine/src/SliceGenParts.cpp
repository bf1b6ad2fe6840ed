/*
 * Moves the contours of one model in one layer by the compensation distances and stores the result
 * as parts. genParts picks an inner and an outer distance, sends the contours through
 * offsetPolygons unless both are zero, and splits what comes back. offsetPolygons offsets whole
 * parts when the distances agree; otherwise it separates holes from outer contours, moves each
 * group and subtracts the holes again. initVals has to run first, because it sets the distances,
 * the precision and the minimum area.
 */
#include "SliceGenParts.h"

#include "Polygon.h"

namespace bvslicer {

using ClipperLib::Path;
using ClipperLib::Paths;

void SliceGenParts::initVals(const slicer_config_t& config)
{
    const bool enable = config.dimension.enable;
    innerOfs = enable ? static_cast<int32_t>(config.dimension.innerOfs * 1000.0f) : 0;
    outerOfs = enable ? static_cast<int32_t>(config.dimension.outerOfs * 1000.0f) : 0;
    precision = static_cast<int32_t>(config.precision * 1000.0f);
    // Half a precision square: 10 µm gives 50 µm².
    minArea = (precision * precision) >> 1;
}

void SliceGenParts::genParts(const Paths& contours, const ref_config_t& ref, const ref_section_t* section,
                             bool isHole, volume_data_t& volume) const
{
    int inner = 0;
    int outer = 0;
    // With a section, one distance moves both kinds of boundary; a make-hole body still uses the
    // configured pair, negated.
    if (section) {
        const int o = static_cast<int>(ref.image.outlineOffset * 1000.0);
        inner = isHole ? -innerOfs : o;
        outer = isHole ? -outerOfs : o;
    } else {
        inner = isHole ? -innerOfs : innerOfs;
        outer = isHole ? -outerOfs : outerOfs;
    }

    // Without an offset the contours are split as they came, so the tiny-polygon filter does not
    // touch them.
    const std::vector<Paths> parts = (inner == 0 && outer == 0)
                                         ? Polygon::split(contours)
                                         : Polygon::split(offsetPolygons(contours, inner, outer));

    volume.parts.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        volume.parts[i].tag = 0;
        volume.parts[i].polygons[polyOutline] = parts[i];
    }
}

Paths SliceGenParts::offsetPolygons(const Paths& contours, int inner, int outer) const
{
    Paths result;
    if (inner == outer) {
        // Each part is grown on its own; grown parts may overlap, and the
        // split that follows unites them again.
        for (const Paths& part : Polygon::split(contours)) {
            Paths grown = Polygon::offsetOptimized(part, inner, precision);
            Polygon::removeTinyPolygon(grown, minArea);
            result.insert(result.end(), grown.begin(), grown.end());
        }
        return result;
    }
    std::vector<Paths> inners;
    std::vector<Paths> outers;
    splitInnerOuter(contours, inners, outers);
    offsetParts(inners, outers, inner, outer, result);
    return result;
}

void SliceGenParts::splitInnerOuter(const Paths& contours, std::vector<Paths>& inners, std::vector<Paths>& outers)
{
    // Index i names the same part in both lists, which offsetParts relies on to pair them.
    const std::vector<Paths> parts = Polygon::split(contours);
    inners.assign(parts.size(), Paths());
    outers.assign(parts.size(), Paths());
    for (size_t i = 0; i < parts.size(); ++i) {
        for (const Path& p : parts[i]) {
            // A contour of zero area counts as an outer one.
            if (Polygon::area(p) < 0)
                inners[i].push_back(p);
            else
                outers[i].push_back(p);
        }
    }
}

void SliceGenParts::offsetParts(std::vector<Paths>& inners, std::vector<Paths>& outers, int inner, int outer,
                                Paths& result) const
{
    if (inner != 0) {
        // A hole is offset as a region of its own, so a positive inner
        // shrinks the hole.
        for (Paths& holes : inners)
            if (!holes.empty())
                holes = Polygon::offsetOptimized(holes, -inner, precision);
    }
    if (outer != 0) {
        for (Paths& o : outers)
            o = Polygon::offsetOptimized(o, outer, precision);
    }
    for (size_t i = 0; i < outers.size(); ++i) {
        // When the offset closes every hole of a part, its set is empty and the moved outer
        // contour passes on unchanged.
        if (!inners[i].empty()) {
            // With inner 50 and outer 100, a 10000 µm wide square with a 4000 µm wide hole becomes
            // 10200 µm wide with a 3900 µm wide hole.
            outers[i] = Polygon::difference(outers[i], inners[i]);
            Polygon::optimizePolygons(outers[i], precision);
            Polygon::removeTinyPolygon(outers[i], minArea);
        }
        result.insert(result.end(), outers[i].begin(), outers[i].end());
    }
}

} // namespace bvslicer
