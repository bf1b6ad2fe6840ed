#pragma once

// The dqs layer file: header, thumbnail directory, two thumbnails, the print
// parameter block of the basic print mode, an 80-byte entry per layer and one
// layer image record per printed layer.

#include <memory>
#include <ostream>

#include "ExportBaseImg.h"
#include "ExportDqsParam.h"

namespace bvslicer {

struct opt_data_t;

class ExportDqs : public ExportBaseImg {
public:
    explicit ExportDqs(const opt_data_t& opt);
    ~ExportDqs() override;

    void init_vals(const slicer_config_t& config) override;
    void do_export(const slice_data_t& data) override;

private:
    const opt_data_t& m_opt;
    ExportDqsParam m_param;
    std::unique_ptr<std::ostream> m_out;
};

} // namespace bvslicer
