#pragma once

// The 436-byte print parameter block of the dqs layer file, built from the
// configuration's rasterisation and base exposure settings.

#include <cstdint>
#include <string>

#include "SliceData.h"

namespace bvslicer {

struct opt_data_t;

class ExportDqsParam {
public:
    static constexpr int kBlockSize = 436;

    explicit ExportDqsParam(const opt_data_t& opt);

    void init_vals(const slicer_config_t& config);
    // Fills the whole block: 0xFF wherever no field is stored.
    void get_general_data(const slice_data_t& data, int layerCount, char block[kBlockSize]) const;
    // Print volume in cm³ over all raft and model layers.
    float get_print_volume(const slice_data_t& data) const;
    // No layer has a print mode of its own.
    int get_dqs_layer_print_mode(const slice_data_t& data, int layer) const;
    // No layer carries special data; the 60-byte record is left alone.
    bool get_special_layer_data(const slice_data_t& data, int layer, char record[60]) const;

private:
    const opt_data_t& m_opt;
    float m_layerHeight = 0.0f; // mm
    config_poly2img_t m_poly2img;
    config_dlp_base_param_t m_dlpBaseParam;
    std::string m_color;
};

} // namespace bvslicer
