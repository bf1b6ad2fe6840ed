#pragma once

// First stage of the pipeline: lays out every layer of the job (thickness,
// slicing height, exposure section) and splits them into raft layers and
// model layers.

#include <memory>
#include <vector>

#include "OptParser.h"
#include "SlcData.h"
#include "SliceData.h"
#include "TriMesh.h"

namespace bvslicer {

class PreSlice {
public:
    PreSlice(const opt_data_t& opt, const std::vector<TriMesh>& meshes,
             const std::vector<SlcData>& slcs,
             const std::vector<const opt_model_t*>& meshModels,
             const std::vector<const opt_model_t*>& slcModels);

    void init_vals(const slice_data_t& sliceData);
    // Fills layers and raftLayers, which must be empty.
    void doCraft(slice_data_t& sliceData);

private:
    float jobTopMm() const;

    const opt_data_t& m_opt;
    const std::vector<TriMesh>& m_meshes;
    const std::vector<SlcData>& m_slcs;
    const std::vector<const opt_model_t*>& m_meshModels;
    const std::vector<const opt_model_t*>& m_slcModels;

    float m_layerHeight = 0.0f;   // mm
    int m_printMode = 0;          // dlpBase 0, ref 1
    float m_raftThickness = 0.0f; // mm, 0 without raft
    std::vector<std::shared_ptr<ref_section_t>> m_sections;
    float m_firstLayerBottom = 0.0f; // mm, bottom of the first model layer
};

} // namespace bvslicer
