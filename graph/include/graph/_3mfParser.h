#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graph/Types.h"

namespace graph {

// The one place that talks to the 3MF library. Reads every mesh object that
// a file's build reaches (through component assemblies too) into mesh models
// with their placements, and writes mesh lists as one object and one build
// item per entry.
class _3mfParser {
public:
    // 0 success, 1 the 3MF library is not the expected one, 2 the file cannot
    // be read, 3 its content cannot be converted.
    int loadModels(std::vector<std::shared_ptr<MeshModel>>& out, const std::string& path);
    // Codes as for loading. Entries without a mesh or without triangles are
    // skipped; a mirroring matrix is baked into the vertices with the winding
    // reversed, so every object stays outward-facing.
    int saveModels(const MeshList& meshes, const std::string& path);
};

}  // namespace graph
