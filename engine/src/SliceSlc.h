#pragma once

#include <cstdint>
#include <vector>

#include "OptParser.h"
#include "SlcData.h"
#include "SliceData.h"
#include "SliceGenParts.h"

namespace bvslicer {

// The contour-file slicing stage: for every model layer it takes the contour
// file's layer at that height, converts and simplifies its contours and makes
// parts of them. Its volumes follow the mesh volumes in every layer.
class SliceSlc
{
public:
    SliceSlc(const std::vector<SlcData>& slcs, const std::vector<const opt_model_t*>& models);

    void initVals(const std::vector<SlcData>& slcs, const slicer_config_t& config);
    void doCraft(slice_data_t& sliceData);

    // Appends one volume for one model to one layer; z in um.
    void sliceVolumeLayer(const SlcData& slc, const opt_model_t& model, int z, const ref_config_t& ref,
                          const ref_section_t* section, std::vector<volume_data_t>& volumes) const;

    int32_t precision = 0; // um

private:
    SliceGenParts m_genParts;
    const std::vector<SlcData>& m_slcs;
    const std::vector<const opt_model_t*>& m_models;
};

} // namespace bvslicer
