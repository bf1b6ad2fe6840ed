/*
 * Subtracts the outlines of make-hole volumes from the general and dental-die parts of the same
 * layer. For each layer the hole outlines are gathered first with their bounding boxes, then cut
 * one after another out of each part, and parts left without an outline are removed. Jobs without
 * a make-hole model skip the layer walk.
 */
#include "MakeHole.h"

#include <algorithm>

#include "OptParser.h"
#include "SliceUtils.h"

namespace bvslicer {

namespace {

bool isCut(volume_type_t type)
{
    return type == volumeGeneral || type == volumeDentalDie;
}

} // namespace

MakeHole::MakeHole(const opt_data_t& opt)
    : m_opt(opt)
{
}

void MakeHole::doCraft(slice_data_t& sliceData)
{
    const bool anyHoleModel = std::any_of(m_opt.models.begin(), m_opt.models.end(),
                                          [](const opt_model_t& m) { return m.type == typeMakeHole; });
    if (!anyHoleModel)
        return;
    for (layer_data_t& layer : sliceData.layers) {
        const std::vector<holeInfo_t> holes = get_holes_info(layer);
        if (!holes.empty())
            diff_holes(layer, holes);
    }
}

std::vector<MakeHole::holeInfo_t> MakeHole::get_holes_info(const layer_data_t& layer)
{
    std::vector<holeInfo_t> holes;
    for (const volume_data_t& volume : layer.volumes) {
        if (volume.type != volumeMakeHole)
            continue;
        for (const part_data_t& part : volume.parts) {
            const ClipperLib::Paths& outline = part.polygons.at(polyOutline);
            // Keeps a reference to the outline, so the hole volumes must not change while the list
            // is in use; the cutting touches other volume types only.
            holes.push_back(holeInfo_t{ outline, Polygon::aabb(outline) });
        }
    }
    return holes;
}

void MakeHole::diff_holes(part_data_t& part, const std::vector<holeInfo_t>& holes)
{
    ClipperLib::Paths& outline = part.polygons.at(polyOutline);
    AABB2i box = Polygon::aabb(outline);
    for (const holeInfo_t& hole : holes) {
        if (outline.empty())
            break;
        if (!hole.box.overlaps(box))
            continue;
        outline = Polygon::difference(outline, hole.polygons);
        // The box follows the shrinking outline, so later holes that only met removed material are
        // skipped.
        box = Polygon::aabb(outline);
    }
}

void MakeHole::diff_holes(layer_data_t& layer, const std::vector<holeInfo_t>& holes)
{
    for (volume_data_t& volume : layer.volumes) {
        if (!isCut(volume.type))
            continue;
        for (part_data_t& part : volume.parts)
            diff_holes(part, holes);
        SliceUtils::remove_empty_part(volume);
    }
}

} // namespace bvslicer
