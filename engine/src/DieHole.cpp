/*
 * Widens or narrows the holes of dental dies by an amount that depends on each hole's area. For
 * each die volume the holes are first gathered over the layers, then one signed offset per hole
 * index is derived, and only then are the outlines changed. That order gives a hole the same
 * offset in every layer.
 */
#include "DieHole.h"

#include <cstdlib>
#include <vector>

#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

DieHole::DieHole(const opt_data_t& opt)
    : fun(opt)
{
}

void DieHole::init_vals(const slicer_config_t& config)
{
    precision = int(config.precision * 1000.0f);
    detect.init_vals(config, craftDieHole, "dieHole");
    outline.init_vals(config);
}

void DieHole::doCraft(slice_data_t& data)
{
    if (data.layers.empty() || !fun.is_valid())
        return;
    init_vals(data.config);
    const int count = SliceUtils::get_volume_count(data, volumeDentalDie);
    const std::vector<volume_data_t>& volumes = data.layers.front().volumes;
    if (volumes.empty() || count == 0)
        return;
    // Reached only when the job has a dental die, so other jobs never have their rows checked.
    fun.check_rows();
    int n = 0;
    for (size_t v = 0; v < volumes.size(); ++v) {
        if (data.layers.front().volumes[v].type != volumeDentalDie)
            continue;
        // Each die gets an equal slice of the progress: with two dies, the second starts at 0.5
        // with a span of 0.5, and its detection ends at 0.5 + 0.4 * 0.5 = 0.7.
        process_volume(data, int(v), float(n) / float(count), 1.0f / float(count));
        ++n;
    }
}

void DieHole::process_volume(slice_data_t& data, int volume, float start, float span)
{
    const int layers = int(data.layers.size());
    die_hole_data_t holes;
    detect.detect_die_holes(data, volume, holes, start, 0.4f * span);
    for (int i = 1; i < layers; ++i) {
        outline.get_layer_incomplete_holes_linestrs(data.layers[size_t(i)], volume, i, holes);
        ProgressMgr::update(craftDieHole, "dieHole", start + span * (0.4f + 0.15f * float(i + 1) / float(layers)));
    }
    std::map<int, int> offsets;
    get_offset_dist(holes, offsets);
    for (int i = 0; i < layers; ++i) {
        do_offset(data.layers[size_t(i)], volume, holes.layers.at(size_t(i)), offsets);
        ProgressMgr::update(craftDieHole, "dieHole", start + span * (0.55f + 0.45f * float(i + 1) / float(layers)));
    }
}

void DieHole::get_offset_dist(const die_hole_data_t& data, std::map<int, int>& offsets) const
{
    std::map<int, die_hole_info_t> summaries;
    info.get_die_hole_info(data, summaries);
    // The offsets are signed: negative narrows the hole, positive widens it, and 0 leaves it
    // alone.
    for (const auto& entry : summaries)
        offsets[entry.first] = fun.get_ofs_dist(entry.second.area);
}

void DieHole::do_offset(layer_data_t& layer, int volume, const die_hole_ldata_t& ldata,
                        const std::map<int, int>& offsets) const
{
    // A band of |d| around the hole's wall: added to the material narrows
    // the hole, cut from it widens the hole.
    std::vector<ClipperLib::Paths> add;
    // Cut bands can share one list, since subtracting a band from a part it does not reach changes
    // nothing. Added bands stay separate because each is tested for contact on its own.
    ClipperLib::Paths cut;
    auto band_around = [&](int index, const ClipperLib::Path& path, bool closed) {
        auto it = offsets.find(index);
        if (it == offsets.end() || it->second == 0)
            return;
        const int d = it->second;
        ClipperLib::Paths band = Polygon::offsetPathRound(path, std::abs(d), closed, precision);
        // An offset of -30 adds a band made with 30 to the material; +30 cuts the same band away.
        if (d < 0)
            add.push_back(std::move(band));
        else
            cut.insert(cut.end(), band.begin(), band.end());
    };
    for (const auto& hole : ldata.holes)
        band_around(hole.first, hole.second, true);
    // An open hole is a set of wall pieces with free ends, so its bands must not be closed from
    // the last point back to the first.
    for (const auto& open : ldata.openHoles)
        for (const ClipperLib::Path& path : open.second)
            band_around(open.first, path, false);
    if (add.empty() && cut.empty())
        return;

    // addBoxes[b] is the box of add[b]; comparing boxes first spares the costly intersection for
    // parts far away.
    std::vector<AABB2i> addBoxes;
    for (const ClipperLib::Paths& band : add)
        addBoxes.push_back(Polygon::aabb(band));
    ClipperLib::Paths cutArea;
    if (!cut.empty())
        cutArea = Polygon::union_(cut);
    for (part_data_t& part : layer.volumes.at(size_t(volume)).parts) {
        ClipperLib::Paths& polys = part.polygons.at(polyOutline);
        if (!add.empty()) {
            // A band joins only the parts it touches: given to every part of
            // the volume it would turn up as a detached island in the others.
            const AABB2i box = Polygon::aabb(polys);
            ClipperLib::Paths joined;
            for (size_t b = 0; b < add.size(); ++b) {
                if (box.overlaps(addBoxes[b]) && !Polygon::intersect(polys, add[b]).empty())
                    joined.insert(joined.end(), add[b].begin(), add[b].end());
            }
            if (!joined.empty())
                polys = Polygon::union_(polys, joined);
        }
        // Cutting comes after joining, so where a widening band overlaps a narrowing one, the cut
        // wins.
        if (!cut.empty())
            polys = Polygon::difference(polys, cutArea);
    }
}

} // namespace bvslicer
