/*
 * Draws the dental-die volumes as an SVG picture with their die holes. For each such volume the
 * holes are detected, their outlines collected layer by layer and measured; the results are merged
 * into one set of paths and one map, and only then is the document written. The constructor opens
 * the output, and init_vals must hand the settings to the detection helpers before do_export runs;
 * doCraft calls the two in that order. Committing the output is the last step.
 */
#include "ExportDieInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "BoostGeo.h"
#include "OptParser.h"
#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

namespace {

constexpr float kWidthPx = 1920.0f;
constexpr float kHeightPx = 1080.0f;
// The label starts this far left of the hole's centre so that it sits on it.
constexpr float kLabelShiftPx = 30.0f;
// µm² to mm²: an area of 2,500,000 µm² is printed as 2.50.
constexpr float kSquareUmToMm = 1.0000001e-6f;

} // namespace

ExportDieInfo::ExportDieInfo(const opt_data_t& opt)
    : m_opt(opt)
{
    m_out = make_write_stream(open_output(opt.dieInfo));
}

ExportDieInfo::~ExportDieInfo()
{
    m_out.reset();
}

void ExportDieInfo::doCraft(slice_data_t& data)
{
    init_vals(data.config);
    do_export(data);
}

void ExportDieInfo::init_vals(const slicer_config_t& config)
{
    m_detect.init_vals(config, craftExportDieInfo, "exportDieInfo");
    m_outline.init_vals(config);
}

void ExportDieInfo::do_export(const slice_data_t& data)
{
    ClipperLib::Paths paths;
    std::map<int, die_hole_info_t> holes;
    // front() needs at least one layer. Without layers the picture is still written, with an empty
    // group and no labels.
    if (!data.layers.empty()) {
        const int count = SliceUtils::get_volume_count(data, volumeDentalDie);
        const std::vector<volume_data_t>& volumes = data.layers.front().volumes;
        // Counts the die volumes done so far, while v indexes volumes of every type. With two
        // dies, the progress shares start at 0 and 0.5 and span 0.5 each, wherever the dies stand
        // in the list.
        int n = 0;
        for (size_t v = 0; v < volumes.size(); ++v) {
            if (volumes[v].type != volumeDentalDie)
                continue;
            ClipperLib::Paths volumePaths;
            std::map<int, die_hole_info_t> volumeHoles;
            get_volume_info(data, int(v), volumePaths, volumeHoles, float(n) / float(count), 1.0f / float(count));
            merge_volume_info(paths, holes, volumePaths, volumeHoles);
            ++n;
        }
    }
    export_svg(paths, holes);
    commit_output();
}

void ExportDieInfo::get_volume_info(const slice_data_t& data, int volume, ClipperLib::Paths& paths,
                                    std::map<int, die_hole_info_t>& holes, float start, float span)
{
    const int layers = int(data.layers.size());
    die_hole_data_t holeData;
    // Detection comes first and takes 70 % of this volume's share; the outline step and the
    // measurement then work on the same holeData.
    m_detect.detect_die_holes(data, volume, holeData, paths, start, 0.7f * span);
    // Starts at the second layer. The last step reports 0.7 + 0.29 = 0.99 of the share, leaving
    // the rest for the measurement.
    for (int i = 1; i < layers; ++i) {
        m_outline.get_layer_incomplete_holes_linestrs(data.layers[size_t(i)], volume, i, holeData);
        ProgressMgr::update(craftExportDieInfo, "exportDieInfo",
                            start + span * (0.7f + 0.29f * float(i + 1) / float(layers)));
    }
    m_info.get_die_hole_info(holeData, holes);
}

void ExportDieInfo::merge_volume_info(ClipperLib::Paths& paths, std::map<int, die_hole_info_t>& holes,
                                      const ClipperLib::Paths& volumePaths,
                                      const std::map<int, die_hole_info_t>& volumeHoles) const
{
    paths.insert(paths.end(), volumePaths.begin(), volumePaths.end());
    // The map is sorted, so rbegin holds the largest key. Holes are renumbered because emplace
    // would silently drop one whose key is already present: with keys 0 to 2 in the map, the next
    // hole gets 3.
    int next = holes.empty() ? 0 : holes.rbegin()->first + 1;
    for (const auto& hole : volumeHoles)
        holes.emplace(next++, hole.second);
}

void ExportDieInfo::export_svg(const ClipperLib::Paths& paths, const std::map<int, die_hole_info_t>& holes)
{
    ClassicNumbers classic;

    // Centre the footprint and let it fill the picture in one direction;
    // +y points up. Without any footprint nothing is drawn with these.
    float scale = 1.0f;
    float offX = kWidthPx * 0.5f;
    float offY = kHeightPx * 0.5f;
    const AABB2i box = Polygon::aabb(paths);
    if (!box.isEmpty()) {
        const float width = float(box.maxX - box.minX);
        const float height = float(box.maxY - box.minY);
        // The smaller ratio makes both directions fit: 60,000 x 20,000 µm gives min(0.032, 0.054)
        // = 0.032. If one extent is zero its ratio is infinite and the other decides; if both are,
        // the scale stays 1.
        if (width > 0.0f || height > 0.0f)
            scale = std::min(kWidthPx / width, kHeightPx / height);
        const int64_t cx = int64_t((double(box.minX) + double(box.maxX)) * 0.5);
        const int64_t cy = int64_t((double(box.minY) + double(box.maxY)) * 0.5);
        // X is drawn as X * scale + offX but Y as offY - Y * scale, hence the opposite signs. The
        // box centre lands on (960, 540) either way.
        offX = kWidthPx * 0.5f - float(cx) * scale;
        offY = float(cy) * scale + kHeightPx * 0.5f;
    }

    export_str("<?xml version=\"1.0\" standalone=\"no\"?>\n");
    export_str("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
               "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n");
    export_str("<svg width=\"1920px\" height=\"1080px\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\">\n");
    export_polys(paths, holes, scale, offX, offY);
    // Labels follow the line group because SVG paints later elements on top.
    for (const auto& hole : holes) {
        const ClipperLib::IntPoint centre = BoostGeo::get_centroid_ring(hole.second.outline);
        export_str("<text x=\"%g\" y=\"%g\" fill=\"red\" font-size=\"20px\">%.2f</text>\n",
                   double(float(centre.X) * scale + offX - kLabelShiftPx), double(offY - float(centre.Y) * scale),
                   double(hole.second.area * kSquareUmToMm));
    }
    export_str("</svg>\n");
}

void ExportDieInfo::export_polys(const ClipperLib::Paths& paths, const std::map<int, die_hole_info_t>& holes,
                                 float scale, float offX, float offY)
{
    export_str("<g>\n");
    if (!paths.empty()) {
        // Only the first contour of each part, its outer one, is drawn here; hole outlines come
        // from the map instead.
        for (const ClipperLib::Paths& part : Polygon::split(paths)) {
            if (!part.empty())
                export_contour(part.front(), scale, offX, offY);
        }
        // The holes of every footprint are in one map: each is drawn once,
        // after all footprints.
        for (const auto& hole : holes)
            export_contour(hole.second.outline, scale, offX, offY);
    }
    export_str("</g>\n");
}

void ExportDieInfo::export_contour(const ClipperLib::Path& contour, float scale, float offX, float offY)
{
    const size_t n = contour.size();
    for (size_t k = 0; k < n; ++k) {
        // The closing edge first, from the last point to the first.
        const ClipperLib::IntPoint& a = contour[(k + n - 1) % n];
        const ClipperLib::IntPoint& b = contour[k];
        export_str("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" style=\"stroke:black;stroke-width:1\"/>\n",
                   double(float(a.X) * scale + offX), double(offY - float(a.Y) * scale),
                   double(float(b.X) * scale + offX), double(offY - float(b.Y) * scale));
    }
}

void ExportDieInfo::export_str(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0)
        throw std::runtime_error("die info format error.");
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer. A
    // result of 1500 therefore writes 1023 characters, without the terminator.
    m_out->write(text, std::min<std::streamsize>(n, std::streamsize(sizeof(text)) - 1));
}

} // namespace bvslicer
