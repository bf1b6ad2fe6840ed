/*
 * Averages each hole's closed outlines over the layers from the area step upward. The step is
 * searched from the bottom, by comparing each change of the total hole area with the mean change
 * of the layers below it. Holes that occur only below the step get no summary.
 */
#include "DieHoleInfo.h"

#include <cmath>

#include "Polygon.h"

namespace bvslicer {

namespace {

// A drop of the total hole area by more than this many times the mean change
// per layer below it marks the step.
constexpr float kStepFactor = -100.0f;

} // namespace

// The area field first gathers a sum and becomes a mean in the last loop: outlines of 4, 5 and 6
// add up to 15 and give 5. Merged outlines are left out, as they have no index.
void DieHoleInfo::get_die_hole_info(const die_hole_data_t& data, std::map<int, die_hole_info_t>& out) const
{
    const size_t first = size_t(get_area_step_layer(data));
    std::map<int, int> counts;
    for (size_t i = first; i < data.layers.size(); ++i) {
        for (const auto& hole : data.layers[i].holes) {
            const double area = Polygon::area(hole.second);
            auto it = counts.find(hole.first);
            if (it == counts.end()) {
                counts.emplace(hole.first, 1);
                die_hole_info_t& info = out[hole.first];
                info.area = float(area);
                info.outline = hole.second;
            } else {
                ++it->second;
                die_hole_info_t& info = out[hole.first];
                info.area = float(double(info.area) + area);
            }
        }
    }
    for (auto& entry : out) {
        auto it = counts.find(entry.first);
        if (it != counts.end())
            entry.second.area /= float(it->second);
    }
}

// With layer totals of 1000, 1001 and 800 the mean change is 1 and the drop is -201, beyond the
// factor of -100, so layer 2 is the step.
int DieHoleInfo::get_area_step_layer(const die_hole_data_t& data) const
{
    const int layers = int(data.layers.size());
    if (layers <= 1)
        return 0;
    float prev = get_layer_area(data.layers[1]);
    float total = std::fabs(prev - get_layer_area(data.layers[0]));
    for (int i = 2; i < layers; ++i) {
        const float cur = get_layer_area(data.layers[size_t(i)]);
        // A zero mean change makes any drop a step (the quotient is -inf).
        if (prev != 0.0f && cur != 0.0f && (cur - prev) / (total / float(i - 1)) < kStepFactor) {
            // Held fixed from here on, so that the drop itself does not enter the measure for the
            // layers after it.
            const float meanChange = total / float(i - 1);
            while (i + 1 < layers) {
                const float next = get_layer_area(data.layers[size_t(i + 1)]);
                const float here = get_layer_area(data.layers[size_t(i)]);
                if ((next - here) / meanChange > kStepFactor)
                    break;
                ++i;
            }
            return i;
        }
        total += std::fabs(cur - prev);
        prev = cur;
    }
    return 0;
}

float DieHoleInfo::get_layer_area(const die_hole_ldata_t& ldata) const
{
    float area = 0.0f;
    for (const auto& hole : ldata.holes)
        area += float(Polygon::area(hole.second));
    // Merged outlines count too, otherwise two holes joining would look like a drop.
    for (const ClipperLib::Path& path : ldata.sharedHoles)
        area += float(Polygon::area(path));
    return area;
}

} // namespace bvslicer
