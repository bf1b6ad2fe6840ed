#include "SliceSlc.h"

#include <cassert>

#include "NameLoader.h"
#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

using ClipperLib::Path;
using ClipperLib::Paths;

SliceSlc::SliceSlc(const std::vector<SlcData>& slcs, const std::vector<const opt_model_t*>& models)
    : m_slcs(slcs), m_models(models)
{
}

void SliceSlc::initVals(const std::vector<SlcData>& /*slcs*/, const slicer_config_t& config)
{
    precision = static_cast<int32_t>(config.precision * 1000.0f);
    m_genParts.initVals(config);
}

void SliceSlc::doCraft(slice_data_t& sliceData)
{
    if (sliceData.layers.empty())
        return;
    assert(m_slcs.size() == m_models.size());
    initVals(m_slcs, sliceData.config);

    const size_t firstName = sliceData.names.size();
    sliceData.names.resize(firstName + m_slcs.size());
    for (size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i]->name)
            sliceData.names[firstName + i] = NameLoader::load(m_models[i]->name);

    const size_t n = sliceData.layers.size();
    for (size_t k = 0; k < n; ++k) {
        layer_data_t& layer = sliceData.layers[k];
        for (size_t i = 0; i < m_slcs.size(); ++i)
            sliceVolumeLayer(m_slcs[i], *m_models[i], layer.z, sliceData.ref, layer.section, layer.volumes);
        ProgressMgr::update(craftSliceSlc, "sliceSlc", static_cast<float>(k + 1) / static_cast<float>(n));
    }
}

void SliceSlc::sliceVolumeLayer(const SlcData& slc, const opt_model_t& model, int z, const ref_config_t& ref,
                                const ref_section_t* section, std::vector<volume_data_t>& volumes) const
{
    volumes.emplace_back();
    volume_data_t& volume = volumes.back();
    volume.type = SliceUtils::partType2VolumeType(model.type);

    // The file layer that holds the middle of this layer; a zero or broken
    // thickness gives no usable index and leaves the volume empty.
    const float index = (static_cast<float>(z) / 1000.0f - slc.minZ) / slc.thickness;
    if (!(index > -1.0f && index < static_cast<float>(slc.layers.size())))
        return;
    const int j = static_cast<int>(index);
    if (j < 0 || static_cast<size_t>(j) >= slc.layers.size())
        return;

    Paths paths;
    for (const SlcData::contour_t& contour : slc.layers[static_cast<size_t>(j)]) {
        // The file repeats the first point at the end; a contour of two
        // entries is a single point and no area.
        if (contour.size() < 3)
            continue;
        Path path;
        path.reserve(contour.size() - 1);
        for (size_t p = 1; p < contour.size(); ++p)
            path.emplace_back(static_cast<int>(contour[p][0] * 1000.0f), static_cast<int>(contour[p][1] * 1000.0f));
        Polygon::optimizePolygon(path, precision);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    // Contour files are never taken as make-hole bodies here; the volume type
    // still tells the later stages what the model is.
    m_genParts.genParts(paths, ref, section, false, volume);
}

} // namespace bvslicer
