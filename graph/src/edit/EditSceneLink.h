#pragma once

#include <memory>

#include "bvmesh/Vector3.h"
#include "graph/Types.h"

namespace graph {

// Render modes the editing code tests for.
constexpr RenderMode kModelMode = 0;
constexpr RenderMode kGcodeMode = 1;
constexpr RenderMode kSupportMode = 2;

// What the editing code asks of the scene beyond its model list, in one
// place.
class EditSceneLink {
public:
    static Scene* scene();
    static RenderMode renderMode();
    // Whether each render mode keeps its own history.
    static bool perModeUndo();
    // Width, depth and shown height of the platform frame, mm.
    static bvmesh::Vector3 frameSize();
    static void showPickedFacet(bool show);
};

}  // namespace graph
