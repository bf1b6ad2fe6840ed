#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <clipper.hpp>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/SlcParser.h"

namespace graph {

// The support library's slicer behind a plain interface: the scene library
// declares some support types of its own, so the two sets of headers are
// kept in separate translation units.
struct OutlineSliceInput {
    std::vector<std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>> meshes;
    struct Slc {
        std::shared_ptr<bvmesh::slc_data_t> data;
        bvmesh::Matrix4 matrix;
        bvmesh::AABB box;
    };
    std::vector<Slc> slcs;
};

// Outer rings (0.0001 mm) of every section part of the layer that starts at
// firstBottom, cut at its middle. Mesh inputs are cut at that height only;
// the sections of further layers lie at or above the top of a model whose
// height is the thickness, so they add no outline.
void sliceOuterRings(const OutlineSliceInput& input, float firstBottom, float thickness, ClipperLib::Paths& rings);

double ringLength(const ClipperLib::Path& ring);
double ringPointDistance(const ClipperLib::Path& ring, const ClipperLib::IntPoint& p);
bool ringContains(const ClipperLib::Path& ring, const ClipperLib::IntPoint& p);

}  // namespace graph
