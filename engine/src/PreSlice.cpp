#include "PreSlice.h"

#include <cassert>
#include <cmath>
#include <stdexcept>

namespace bvslicer {

namespace {

// A layer height must give at least one whole micrometre and fit the layer
// record; NaN and negative values from a hand-edited file fail here.
void checkLayerHeightUm(double um, const char* error)
{
    if (!(um >= 1.0 && um <= 2147483647.0))
        throw std::runtime_error(error);
}

} // namespace

PreSlice::PreSlice(const opt_data_t& opt, const std::vector<TriMesh>& meshes, const std::vector<SlcData>& slcs,
                   const std::vector<const opt_model_t*>& meshModels,
                   const std::vector<const opt_model_t*>& slcModels)
    : m_opt(opt), m_meshes(meshes), m_slcs(slcs), m_meshModels(meshModels), m_slcModels(slcModels)
{
}

void PreSlice::init_vals(const slice_data_t& sliceData)
{
    const slicer_config_t& config = sliceData.config;
    m_layerHeight = config.layerHeight;
    m_printMode = config.printMode;
    m_raftThickness = config.raft.enable ? config.raft.thickness : 0.0f;
    m_sections = sliceData.ref.sections;
    m_firstLayerBottom = 0.0f;
}

float PreSlice::jobTopMm() const
{
    AABB3i box;
    for (const TriMesh& mesh : m_meshes)
        box.merge(mesh.aabb);
    for (const SlcData& slc : m_slcs)
        box.merge(slc.calcAabb());
    return static_cast<float>(box.maxZ) / 1000.0f + m_raftThickness;
}

void PreSlice::doCraft(slice_data_t& sliceData)
{
    init_vals(sliceData);
    assert(sliceData.layers.empty() && sliceData.raftLayers.empty());

    // A raft thickness that is not a number would never let the layout reach
    // the top.
    float zmax = jobTopMm();
    if (std::isnan(zmax))
        throw std::runtime_error("invalid raft thickness.");

    const bool byProfile = m_printMode == ref;
    float z = 0.0f; // bottom of layer i, mm
    for (int i = 0;; ++i) {
        layer_data_t layer;
        float zc = 0.0f; // middle of layer i, mm
        if (!byProfile) {
            const float h = m_layerHeight;
            zc = z + 0.5f * h;
            if (zc > zmax)
                break;
            checkLayerHeightUm(h * 1000.0f, "invalid layer height.");
            layer.thickness = static_cast<int32_t>(h * 1000.0f);
        } else {
            if (!m_opt.ref)
                throw std::runtime_error("not specify ref file.");
            const ref_section_t* section = nullptr;
            for (const auto& candidate : m_sections) {
                if (candidate && candidate->general.firstLayer <= i && i <= candidate->general.lastLayer) {
                    section = candidate.get();
                    break;
                }
            }
            if (!section) {
                // Past the last section is a normal end when that section's
                // next layer would lie above the job; anything else is a
                // profile that does not cover the job.
                if (!m_sections.empty() && m_sections.back()
                    && 0.5 * m_sections.back()->general.layerHeight + z > zmax)
                    break;
                throw std::runtime_error("invalid ref layer config.");
            }
            const double h = section->general.layerHeight;
            zc = static_cast<float>(z + 0.5 * h);
            if (zc > zmax)
                break;
            checkLayerHeightUm(h * 1000.0, "invalid ref layer config.");
            layer.section = section;
            layer.thickness = static_cast<int32_t>(h * 1000.0);
        }
        layer.z = static_cast<int32_t>(std::roundf(zc * 1000.0f));

        // A layer that does not raise the stack (no thickness, or a height the
        // float sum can no longer grow by) would repeat forever.
        const float next = z + static_cast<float>(layer.thickness) / 1000.0f;
        if (!(next > z))
            throw std::runtime_error(byProfile ? "invalid ref layer config." : "invalid layer height.");

        if (m_raftThickness > z) {
            sliceData.raftLayers.push_back(layer);
        } else {
            if (sliceData.layers.empty() && !sliceData.raftLayers.empty()) {
                // The raft ends at the bottom of the first model layer, which
                // may lie above the configured thickness; the model keeps its
                // full height above it.
                m_firstLayerBottom = z;
                zmax += m_firstLayerBottom - m_raftThickness;
            }
            sliceData.layers.push_back(layer);
        }
        z = next;
    }

    // Model layers are measured from the model's bottom, which sits on the
    // bottom of the first model layer.
    const int32_t shift = static_cast<int32_t>(-m_firstLayerBottom * 1000.0f);
    for (layer_data_t& layer : sliceData.layers)
        layer.z += shift;
}

} // namespace bvslicer
