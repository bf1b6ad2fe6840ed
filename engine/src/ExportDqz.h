#pragma once

// The dqz print package of the exposure-profile print mode: header, two
// thumbnails, job information as JSON, the exposure profile in the encrypted
// envelope, a layer table and one layer image record per printed layer.

#include <ctime>
#include <memory>
#include <ostream>

#include "ExportBaseImg.h"

namespace bvslicer {

struct opt_data_t;

class ExportDqz : public ExportBaseImg {
public:
    explicit ExportDqz(const opt_data_t& opt);
    ~ExportDqz() override;

    void init_vals(const slicer_config_t& config) override;
    void do_export(const slice_data_t& data) override;

    // Writes the job information at pos; returns its size.
    int write_print_info(long long pos, time_t sliceTime, float volume);
    // Writes the encrypted profile at pos; returns its size.
    int write_ref_cfg(long long pos, const ref_config_t& ref);

private:
    const opt_data_t& m_opt;
    config_poly2img_t m_header; // rasterisation settings as the header states them
    std::unique_ptr<std::ostream> m_out;
};

} // namespace bvslicer
