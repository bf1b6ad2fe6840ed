#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "LinkOpenPoly.h"
#include "OptParser.h"
#include "SliceData.h"
#include "SliceGenParts.h"
#include "TriMesh.h"

namespace bvslicer {

// One cut of one face with one slicing plane, um.
struct segment_t
{
    int32_t face = 0;
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t endX = 0;
    int32_t endY = 0;
};

// The mesh slicing stage: cuts every mesh at the height of every model layer,
// chains the cuts into closed contours through the face adjacency, repairs
// open chains and hands the contours to the part generator, one volume per
// mesh and layer.
class Slice
{
public:
    Slice(const std::vector<TriMesh>& meshes, const std::vector<const opt_model_t*>& models);
    ~Slice();
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;

    void initVals(const slicer_config_t& config);
    void doCraft(slice_data_t& sliceData);

    // Layers of one chunk are cut together so that the segments of at most
    // this many layers are held at a time.
    static int chunkSize(size_t layerCount);

private:
    // The segments of one layer of the current chunk and the map from face
    // index to segment index (a sorted flat map, each face cuts a plane at
    // most once).
    struct layer_work_t;

    void sliceChunk(slice_data_t& sliceData, size_t meshIndex, size_t s, size_t e, double weight);
    // Cuts one face with the planes of the layers [chunkStart, chunkEnd);
    // the segments go to the chunk's per-layer lists.
    void cutFace(const TriMesh& mesh, int32_t face, size_t chunkStart, size_t chunkEnd);
    // The closed contours of one layer of the chunk (index within the chunk).
    ClipperLib::Paths buildContours(const TriMesh& mesh, size_t chunkLayer);
    bool closeChain(size_t chunkLayer, ClipperLib::Paths& contours);
    void chainToPath(size_t chunkLayer, ClipperLib::Path& path) const;
    void linkOpenChains(ClipperLib::Paths& open, ClipperLib::Paths& contours);

public:
    int32_t precision = 0;    // um
    bool fixOpen = true;
    int32_t maxGapDist = 0;   // um
    float maxGapRatio = 0.0f;

private:
    std::vector<layer_work_t> m_work; // per layer of the chunk
    double m_progress = 0.0;
    std::vector<double> m_weights;
    SliceGenParts m_genParts;
    LinkOpenPoly m_linker;

    const std::vector<TriMesh>& m_meshes;
    const std::vector<const opt_model_t*>& m_models;

    // Scratch kept across layers so that chaining does not allocate per
    // segment.
    std::vector<int32_t> m_layerZ;   // slicing height of every model layer
    std::vector<int32_t> m_faceZMin; // lowest vertex of each face of the current mesh
    std::vector<int32_t> m_faceZMax; // highest vertex of each face of the current mesh
    std::vector<char> m_visited;
    std::vector<int32_t> m_chain;
};

} // namespace bvslicer
