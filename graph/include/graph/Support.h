#pragma once

#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "graph/Object.h"
#include "graph/PickInfo.h"
#include "graph/SupportTypes.h"
#include "graph/Types.h"

namespace graph {

class SupportBatch;
class RenderMesh;

// One part of a support: a shared unit mesh (never modified here) and the
// matrix that places it in the support's own frame.
using SupportPart = support::MeshTypeInfo;

// A link to another support. Each link is stored on both supports with the
// flag set on one side only. The linked support is held weakly: two linked
// supports would otherwise keep each other alive after both left the scene.
struct ConnectionInfo {
    bool flag = false;
    std::weak_ptr<Support> link;
    std::shared_ptr<Support> support() const { return link.lock(); }
};

// One pillar under a model: the support library's description of it (path,
// flags, contact point), its shape parameters, its placed parts and the
// matrix that follows every later move of its model. The parent model and
// the render batch are held weakly (the model owns its supports and the batch
// holds them strongly), so removed supports are freed when nothing else
// holds them.
class Support : public Object {
public:
    Support() = default;
    Support(const std::vector<support::MeshTypeInfo>& parts, const support::SupportData& data,
            const support::SupportStructureParam& param);
    // A copy starts with fresh object state and no render batch.
    Support(const Support& other);
    Support& operator=(const Support& other);
    void copyFrom(const std::shared_ptr<Support>& other);
    // A copy parented to the given model.
    std::shared_ptr<Support> duplicate(const std::shared_ptr<Model>& model) const;

    // Data. setData with parts installs the generator's result as it is;
    // setData with a raft height rebuilds the parts from the path.
    void setData(const std::vector<support::MeshTypeInfo>& parts, const support::SupportData& data,
                 support::SupportType type, const support::SupportStructureParam& param);
    void setData(const support::SupportData& data, float raftHeight);
    // Rebuilds the path ends and the parts for new shape parameters, keeping
    // the tip's horizontal spread.
    void updateData(const support::SupportStructureParam& param, float raftHeight);
    // Derives the tip angle and base height back from the path.
    void updateParam();
    void convertMeshInfo(const std::vector<support::MeshTypeInfo>& parts);

    const support::SupportData& data() const { return m_data; }
    support::SupportData& data() { return m_data; }
    const support::SupportStructureParam& param() const { return m_param; }
    void setParam(const support::SupportStructureParam& param) { m_param = param; }
    support::SupportType type() const { return m_type; }
    void setType(support::SupportType type) { m_type = type; }
    support::SupportStructureType supportType() const { return m_supportType; }
    void setSupportType(support::SupportStructureType type) { m_supportType = type; }
    float tipHeight() const { return m_tipHeight; }
    float tipAngle() const { return m_tipAngle; }

    std::shared_ptr<Model> parentModel() const { return m_parent.lock(); }
    void setParentModel(const std::shared_ptr<Model>& model, bool attach);
    std::shared_ptr<SupportBatch> supportBatch() const { return m_supportBatch.lock(); }
    void setSupportBatch(const std::shared_ptr<SupportBatch>& batch) { m_supportBatch = batch; }

    // Queries.
    const std::vector<SupportPart>& supportParts() const { return m_parts; }
    uint32_t facetCount() const;
    void getPartCount(int& tips, int& bottomTips, int& others) const;
    float getMaxTipSize() const;
    MeshList getMeshInfo() const;
    // Every part with its full placement, in part order.
    void getNestMeshList(std::vector<support::MeshTypeInfo>& out) const;
    std::vector<support::MeshTypeInfo> getNestMeshList() const;
    // Box of all parts in scene coordinates, cached until the next change;
    // the empty box without parts.
    bvmesh::AABB getAABB() const;
    void updateAABB() const;
    void needUpdateAABB();
    bvmesh::Rect getProjectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport) const;

    // Links.
    const std::vector<ConnectionInfo>& connections() const { return m_connections; }
    void addConnection(const std::shared_ptr<Support>& support, bool flag);
    void removeConnection(const std::shared_ptr<Support>& support);
    void clecrConnection() { m_connections.clear(); }

    // Placement.
    const bvmesh::Matrix4& transformMatrix() const { return m_transformMatrix; }
    void setTransformMatrix(const bvmesh::Matrix4& matrix);
    // Applies a change matrix given in scene coordinates.
    void transform(const bvmesh::Matrix4& change);
    void translate(const bvmesh::Vector3& offset);
    // Maps the unit segment (0,0,0)-(0,0,1) onto the segment between the two
    // points with horizontal cross-sections kept horizontal; with flip the
    // segment runs from the upper point down, turned over about x.
    static bvmesh::Matrix4 makeTransformMatrix(const bvmesh::Vector3& upper, const bvmesh::Vector3& lower,
                                               bool flip);

    void needUpdate() override;
    void needResave() override;

    // Drawing.
    Color getSupportColor(ModelRenderMode mode) const;
    // The colour of the ordinary pass, batched or not: the support colours
    // by the support's own state in every render mode.
    Color drawColor() const;
    void beginRender(ModelRenderMode mode) const;
    void endRender() const;
    // Draws the parts under the support's placement in its draw colour;
    // used for supports that no batch holds (free-standing ones).
    void render(ModelRenderMode mode, const bvmesh::AABB& box, float unused);
    // A marker mesh at the contact end (nothing without a top tip).
    void renderMesh(const RenderMesh& mesh) const;
    // Draws every part under the current OpenGL state.
    void renderParts() const;

    // Picking (scene rays). The first form fills the distance of the
    // nearest hit; the second reports the hit separately.
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) const;
    bool pointPick(PickInfo& info, bool& hit, const bvmesh::Ray& ray) const;
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray, const SupportPart& part) const;
    bool rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                       const double* projection, const int* viewport) const;
    bool rectanglePick(std::vector<PickInfo>& results, bool& hit, const bvmesh::Vector2& a, const bvmesh::Vector2& b,
                       const bvmesh::Matrix4& view, const double* projection, const int* viewport) const;

private:
    void changed();
    void rememberTip();

    mutable bool m_needUpdateAABB = false;
    mutable bvmesh::AABB m_aabb;
    std::weak_ptr<Model> m_parent;
    support::SupportData m_data;
    support::SupportType m_type = 0;
    support::SupportStructureParam m_param;
    std::vector<SupportPart> m_parts;
    bvmesh::Matrix4 m_transformMatrix = bvmesh::Matrix4::identity;
    std::weak_ptr<SupportBatch> m_supportBatch;
    support::SupportStructureType m_supportType = 0;
    std::vector<ConnectionInfo> m_connections;
    float m_tipHeight = 0.0f;
    float m_tipAngle = 45.0f;
};

}  // namespace graph

#include "graph/SupportContact.h"
