#pragma once

#include <memory>

#include "bvmesh/Triangle.h"
#include "bvmesh/Vector3.h"
#include "graph/Types.h"

namespace graph {

// Result of a ray pick in scene coordinates; distance FLOAT_MAX means no hit.
struct PickInfo {
    std::shared_ptr<Model> model;
    std::shared_ptr<Support> support;
    std::shared_ptr<SupportContact> supportContact;
    std::shared_ptr<HoleStructure> hole;
    bvmesh::Vector3 point;
    bvmesh::Vector3 normal;
    bvmesh::Triangle triangle;
    float distance = FLOAT_MAX;
};

}  // namespace graph
