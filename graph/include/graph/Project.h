#pragma once

#include <memory>
#include <vector>

#include <QMetaType>

#include "graph/Types.h"

namespace graph {

// The models read from a project file, in file order. Handed around by shared
// pointer; an empty pointer is an absent project.
struct Project {
    std::vector<std::shared_ptr<Model>> models;
};

using ProjectPtr = std::shared_ptr<Project>;

}  // namespace graph

Q_DECLARE_METATYPE(graph::ProjectPtr)
