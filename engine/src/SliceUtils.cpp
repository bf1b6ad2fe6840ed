/*
 * Answers geometric questions about the layer record and makes small edits to polygon sets and
 * volumes for the stages. Polygons stay in integer µm, and only the print range is converted to
 * mm. The functions keep no state between calls, so each result depends on its arguments alone.
 * Box queries merge the boxes of the matching polygon sets, and an empty box stands for nothing
 * found.
 */
#include "SliceUtils.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace bvslicer {

using ClipperLib::IntPoint;
using ClipperLib::Paths;

namespace {

// Leftovers of a subtraction below this area are slivers, not geometry (µm²).
constexpr int kTinyArea = 400;

// The box of what a layer prints: make-hole volumes are only cut out of
// the others and never exposed.
AABB2i printedOutlineBox(const layer_data_t& layer)
{
    // Raft volumes count here, unlike in diff_layer. A part without an outline set adds nothing.
    AABB2i box;
    for (const volume_data_t& volume : layer.volumes) {
        if (volume.type == volumeMakeHole)
            continue;
        for (const part_data_t& part : volume.parts) {
            const auto it = part.polygons.find(polyOutline);
            if (it != part.polygons.end())
                box.merge(Polygon::aabb(it->second));
        }
    }
    return box;
}

} // namespace

Paths SliceUtils::get_platform_polys(const config_poly2img_t& poly2img)
{
    // The size is cut to whole µm before halving, so an odd size loses 1 µm: 101 gives a half of
    // 50 and a rectangle 100 wide.
    const ClipperLib::cInt hx = static_cast<int>(poly2img.sizeX * 1000.0f) / 2;
    const ClipperLib::cInt hy = static_cast<int>(poly2img.sizeY * 1000.0f) / 2;
    return Paths{{IntPoint(-hx, -hy), IntPoint(hx, -hy), IntPoint(hx, hy), IntPoint(-hx, hy)}};
}

void SliceUtils::cut_outPlatform_poly(Paths& paths, const config_poly2img_t& poly2img)
{
    paths = Polygon::intersect(paths, get_platform_polys(poly2img));
}

Paths SliceUtils::diff_layer(const Paths& paths, const layer_data_t& layer, int gap)
{
    Paths result = paths;
    AABB2i box = Polygon::aabb(result);
    // The width a negative gap takes off the box. With a gap of -100 this is 200, so a box 150
    // wide is not usable; for a positive gap it is negative and any box that is not empty passes.
    const int64_t shrink = -2 * static_cast<int64_t>(gap);
    // A negative gap larger than half the extent turns the box inside out:
    // then nothing can be near enough to be subtracted.
    const bool usable = !box.isEmpty() && shrink < box.maxX - box.minX && !(box.maxY - box.minY < shrink);
    // Growing this one box by the gap stands in for growing every outline in the overlap test, so
    // the costly offset runs only for parts near enough to matter. The box is not shrunk as
    // material goes, which can let extra parts through but cannot miss one.
    if (usable) {
        box.minX -= gap;
        box.minY -= gap;
        box.maxX += gap;
        box.maxY += gap;
        for (const volume_data_t& volume : layer.volumes) {
            if (volume.type == volumeMakeHole || volume.type == volumeRaft)
                continue;
            for (const part_data_t& part : volume.parts) {
                // at() throws when the outline set is missing, so each part of the volumes reached
                // here must carry one, even if it is empty.
                const Paths& outline = part.polygons.at(polyOutline);
                if (Polygon::aabb(outline).overlaps(box))
                    result = Polygon::difference(result, Polygon::offset(outline, gap));
            }
        }
    }
    // Runs even when nothing was subtracted, so small polygons of the input are dropped too.
    Polygon::removeTinyPolygon(result, kTinyArea);
    return result;
}

volume_type_t SliceUtils::partType2VolumeType(obj_type_t type)
{
    switch (type) {
    case typeGeneral:
        return volumeGeneral;
    case typeDentalDie:
        return volumeDentalDie;
    case typePostSupport:
        return volumePostSupport;
    case typePostSupportTip:
        return volumePostSupportTip;
    case typePostSupportBottom:
        return volumePostSupportBottom;
    case typeMakeHole:
        return volumeMakeHole;
    }
    throw std::runtime_error("invalid part_type_t.");
}

void SliceUtils::get_print_range(const slice_data_t& sliceData, float min[3], float max[3])
{
    // Inverted start values let the first box replace them. If no layer has an outline, x and y
    // keep min above max, which a caller can test for.
    const float big = std::numeric_limits<float>::max();
    min[0] = big;
    min[1] = big;
    min[2] = 0.0f;
    max[0] = -big;
    max[1] = -big;
    max[2] = 0.0f;

    auto addLayer = [&](const layer_data_t& layer) {
        const AABB2i box = printedOutlineBox(layer);
        if (!box.isEmpty()) {
            min[0] = std::min(min[0], static_cast<float>(box.minX) / 1000.0f);
            min[1] = std::min(min[1], static_cast<float>(box.minY) / 1000.0f);
            max[0] = std::max(max[0], static_cast<float>(box.maxX) / 1000.0f);
            max[1] = std::max(max[1], static_cast<float>(box.maxY) / 1000.0f);
        }
        // Outside the box test, because a layer without outlines still adds height: 2 raft layers
        // of 100 µm and 10 model layers of 50 µm give 0.7 mm.
        max[2] += static_cast<float>(layer.thickness) / 1000.0f;
    };
    for (const layer_data_t& layer : sliceData.raftLayers)
        addLayer(layer);
    for (const layer_data_t& layer : sliceData.layers)
        addLayer(layer);
}

AABB2i SliceUtils::get_volume_aabb(const slice_data_t& sliceData, size_t v, part_polygon_type_t kind)
{
    AABB2i box;
    for (const layer_data_t& layer : sliceData.layers) {
        // Layers may hold fewer volumes than v; they are skipped.
        if (v >= layer.volumes.size())
            continue;
        for (const part_data_t& part : layer.volumes[v].parts) {
            const auto it = part.polygons.find(kind);
            if (it != part.polygons.end())
                box.merge(Polygon::aabb(it->second));
        }
    }
    return box;
}

IntPoint SliceUtils::get_volume_center(const slice_data_t& sliceData, size_t v, part_polygon_type_t kind)
{
    const AABB2i box = get_volume_aabb(sliceData, v, kind);
    if (box.isEmpty())
        return IntPoint(0, 0);
    // The cast cuts toward zero, so edges at -5 and 2 give -1. A result of (0, 0) can also be a
    // real centre, so it does not prove the volume empty.
    return IntPoint(static_cast<ClipperLib::cInt>(static_cast<double>(box.minX + box.maxX) * 0.5),
                    static_cast<ClipperLib::cInt>(static_cast<double>(box.minY + box.maxY) * 0.5));
}

int SliceUtils::get_volume_count(const slice_data_t& sliceData, volume_type_t type)
{
    if (sliceData.layers.empty())
        return 0;
    // One layer is enough, since a volume index names the same model in every model layer.
    const auto& volumes = sliceData.layers.front().volumes;
    return static_cast<int>(std::count_if(volumes.begin(), volumes.end(),
                                          [type](const volume_data_t& volume) { return volume.type == type; }));
}

void SliceUtils::remove_empty_part(volume_data_t& volume)
{
    auto& parts = volume.parts;
    // Later parts move down to fill the gaps, so data kept by part index no longer matches after
    // this call.
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const part_data_t& part) { return part.polygons.at(polyOutline).empty(); }),
                parts.end());
}

} // namespace bvslicer
