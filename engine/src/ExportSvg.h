#pragma once

// The sliced-layer SVG file: the job's print parameters in a printparams
// element, then every printed layer as a group of even-odd filled paths in
// millimetres around the platform centre.

#include <clipper.hpp>

#include <memory>
#include <ostream>
#include <string>

#include "ExportBase.h"

namespace bvslicer {

struct opt_data_t;

class ExportSvg : public ExportBase {
public:
    explicit ExportSvg(const opt_data_t& opt);
    ~ExportSvg() override;

    void init_vals(const slicer_config_t& config) override;
    void do_export(const slice_data_t& data) override;

    // The document head up to the empty background group.
    void export_start(const slice_data_t& data, size_t layerCount);
    // One layer group: one path element per part.
    void export_layer(const layer_data_t& layer, size_t position);
    // One path element; part is an outer contour followed by its holes.
    void export_part(const ClipperLib::Paths& part);
    // Formats one fragment printf-style and writes it.
    void export_str(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // Text made safe for an XML attribute value: markup characters become
    // references, and bytes that are no valid UTF-8 or no XML character
    // become U+FFFD, so any name gives a well-formed document.
    static std::string escape_attribute(const std::string& text);

private:
    const opt_data_t& m_opt;
    std::string m_color; // escaped for its attribute
    std::unique_ptr<std::ostream> m_out;
    std::string m_pathBuffer; // reused for every path element
};

} // namespace bvslicer
