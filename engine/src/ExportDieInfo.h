#pragma once

// The die-hole information drawing: an SVG picture of 1920 x 1080 pixels with
// the footprint outline of every dental-die model, the outline of every die
// hole found in them and each hole's mean cross-section area in mm², the
// quantity by which the die-hole offset table picks a hole's offset. The
// holes are found and measured exactly as the die-hole stage does it; the
// layers are not changed.

#include <clipper.hpp>

#include <map>
#include <memory>
#include <ostream>

#include "DieHoleDetect.h"
#include "DieHoleInfo.h"
#include "DieHoleOutline.h"
#include "ExportBase.h"

namespace bvslicer {

struct opt_data_t;

class ExportDieInfo : public ExportBase {
public:
    // Opens the output named by the command line's die-information option.
    explicit ExportDieInfo(const opt_data_t& opt);
    ~ExportDieInfo() override;

    void doCraft(slice_data_t& data);

    void init_vals(const slicer_config_t& config) override;
    // Collects, writes and commits the document.
    void do_export(const slice_data_t& data) override;

    // Detection and measurement of one volume; start and span are its share
    // of the stage's progress.
    void get_volume_info(const slice_data_t& data, int volume, ClipperLib::Paths& paths,
                         std::map<int, die_hole_info_t>& holes, float start, float span);
    // Adds one volume's footprint and holes; its holes get keys after all
    // keys present.
    void merge_volume_info(ClipperLib::Paths& paths, std::map<int, die_hole_info_t>& holes,
                           const ClipperLib::Paths& volumePaths,
                           const std::map<int, die_hole_info_t>& volumeHoles) const;
    void export_svg(const ClipperLib::Paths& paths, const std::map<int, die_hole_info_t>& holes);
    // The group of line elements: footprint outer contours and hole outlines.
    void export_polys(const ClipperLib::Paths& paths, const std::map<int, die_hole_info_t>& holes, float scale,
                      float offX, float offY);
    // Formats one fragment printf-style and writes it.
    void export_str(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    void export_contour(const ClipperLib::Path& contour, float scale, float offX, float offY);

    std::unique_ptr<std::ostream> m_out;
    DieHoleDetect m_detect;
    DieHoleOutline m_outline;
    DieHoleInfo m_info;
    const opt_data_t& m_opt;
};

} // namespace bvslicer
