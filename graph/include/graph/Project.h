#pragma once

#include <memory>
#include <vector>

#include "graph/Types.h"

namespace graph {

// The models read from a project file, in file order. Handed around by shared
// pointer; an empty pointer is an absent project. The scene façade declares
// the pointer as a Qt meta type for its queued signal.
class Project {
public:
    std::vector<std::shared_ptr<Model>> models;
};

using ProjectPtr = std::shared_ptr<Project>;

}  // namespace graph
