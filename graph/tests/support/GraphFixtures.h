#pragma once

#include <memory>

#include "bvmesh/Mesh.h"
#include "graph/MeshModel.h"

namespace graphtest {

// Closed cube of the given edge, x and y in [-e/2, e/2], z in [0, e].
std::shared_ptr<bvmesh::Mesh> cube(float edge, const char* name = "cube");
std::shared_ptr<graph::MeshModel> cubeModel(float edge, const char* name = "cube");
// Removes every model from the process-wide scene and empties the selection.
void resetScene();

}  // namespace graphtest
