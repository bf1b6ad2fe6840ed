#pragma once

#include <memory>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Ray.h"
#include "graph/MeshAttachment.h"
#include "graph/Types.h"

namespace graph {

// The slab printed under a supported model: a block under the model's
// footprint or a slab following its outline seen from above, both grown by
// the offset and spanning z 0 to the height in the raft's frame.
class SupportRaft : public MeshAttachment {
public:
    SupportRaft() = default;
    SupportRaft(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                const bvmesh::Matrix4& matrix);
    // A copy starts with fresh object state and no model.
    SupportRaft(const SupportRaft& other);
    std::shared_ptr<SupportRaft> duplicate(const std::shared_ptr<Model>& model) const;

    // Builds the mesh for the model; type 0 drops the mesh. The model's own
    // box (supports not included) decides the placement.
    void makeRaft(SupportRaftType type, const std::shared_ptr<Model>& model, float offset, float height);
    void makeRectangleRaft();
    void makeProjectionRaft();

    float height() const { return m_height; }
    void setHeight(float height) { m_height = height; }
    float offset() const { return m_offset; }
    void setOffset(float offset) { m_offset = offset; }
    SupportRaftType raftType() const { return m_raftType; }
    void setRaftType(SupportRaftType type) { m_raftType = type; }

    void setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);
    void setTransformMatrix(const bvmesh::Matrix4& matrix);
    void transform(const bvmesh::Matrix4& change) override;
    // Cached box in scene coordinates; without a mesh the last box stays.
    const bvmesh::AABB& aabb() const;
    void updateAabb() const;

    void needResave() override;
    Color raftColor(ModelRenderMode mode) const;
    void beginRender(bool translucent) const;
    void endRender() const;
    void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip) override;
    void render(ModelRenderMode mode, const Color& colour, const bvmesh::AABB& box, float upperClip,
                float lowerClip);
    // Nearest hit; the distance stays FLOAT_MAX (the caller measures).
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) override;

private:
    mutable bool m_needUpdateAABB = false;
    float m_height = 0.2f;
    float m_offset = 0.1f;
    SupportRaftType m_raftType = RaftNone;
    mutable bvmesh::AABB m_aabb;
};

}  // namespace graph
