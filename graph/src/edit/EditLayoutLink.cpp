/*
 * Wraps the layout engine for the editing code: each call builds its own ModelLayout from the
 * frame size and returns by value what the engine writes into an output argument, so no state
 * lasts between calls.
 */
#include "edit/EditLayoutLink.h"

namespace graph {

bvmesh::Vector3 EditLayoutLink::optimalOffset(const bvmesh::Vector3& frameSize,
                                              const std::vector<std::shared_ptr<Model>>& placed,
                                              const std::vector<std::shared_ptr<Model>>& toPlace, float spacing)
{
    ModelLayout layout(frameSize.x, frameSize.y, frameSize.z);
    bvmesh::Vector3 offset;
    layout.getOptimalPos(offset, placed, toPlace, spacing);
    return offset;
}

std::vector<bvmesh::Matrix4> EditLayoutLink::makeLayout(const bvmesh::Vector3& frameSize,
                                                        const std::vector<std::shared_ptr<Model>>& models,
                                                        LayoutType type, float a, float b)
{
    ModelLayout layout(frameSize.x, frameSize.y, frameSize.z);
    std::vector<bvmesh::Matrix4> out;
    // `out` starts empty and is filled by the engine.
    layout.makeLayout(out, models, type, a, b, 0.0f, nullptr, nullptr);
    return out;
}

}  // namespace graph
