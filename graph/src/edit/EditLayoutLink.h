#pragma once

#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "graph/ModelLayout.h"
#include "graph/Types.h"

namespace graph {

// The two layout services the editing code needs, on the layout engine of
// the geometry tools.
class EditLayoutLink {
public:
    // Offset that puts the group `toPlace` beside `placed` with `spacing` mm
    // between full boxes. With nothing placed it centres the group on the
    // platform with its lowest point at z = 0.
    static bvmesh::Vector3 optimalOffset(const bvmesh::Vector3& frameSize,
                                         const std::vector<std::shared_ptr<Model>>& placed,
                                         const std::vector<std::shared_ptr<Model>>& toPlace, float spacing);
    // One matrix per model: its new full placement for type 3, else a
    // translation.
    static std::vector<bvmesh::Matrix4> makeLayout(const bvmesh::Vector3& frameSize,
                                                   const std::vector<std::shared_ptr<Model>>& models,
                                                   LayoutType type, float a, float b);
};

}  // namespace graph
