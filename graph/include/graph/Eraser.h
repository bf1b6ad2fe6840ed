#pragma once

#include <memory>
#include <utility>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector3.h"
#include "graph/Object.h"
#include "graph/PickInfo.h"
#include "graph/RenderMesh.h"
#include "graph/Types.h"

namespace graph {

// Brush settings: the boolean method of the erase, the shape (0 cube,
// 1 sphere, 2 cylinder with a vertical axis; other values give no shape),
// the size (cube edge or diameter, mm) and the cylinder height (mm).
struct EraserParam {
    int method = 0;
    int shape = 0;
    float size = 1.0f;
    float height = 1.0f;

    // The two lengths compare with a tolerance of 0.001 mm.
    bool operator==(const EraserParam& o) const;
    bool operator!=(const EraserParam& o) const { return !(*this == o); }
};

// The brush that removes material from models: a cube, sphere or cylinder
// centred on a position the user moves with the cursor. The shape mesh is
// built lazily (by the next draw, or by getMeshInfo) after a change.
class Eraser : public Object {
public:
    explicit Eraser(Scene* scene = nullptr);

    // The brush's own switch, apart from the object's visibility.
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

    void render(float unused = 0.0f);
    void updateMesh();
    void beginRender(bool unused = false);
    void endRender();
    Color renderColor() const;
    const bvmesh::Matrix4& fullMatrix() const;
    void updateMatrix() const;
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray);

    EraserParam param() const { return m_param; }
    bool setParam(const EraserParam& param);
    bool isParamChanged(const EraserParam& param) const { return param != m_param; }
    void needUpdateMesh();
    void setPosition(const bvmesh::Vector3& position);
    const bvmesh::Vector3& position() const { return m_position; }
    bool isMeshDirty() const { return m_meshDirty; }
    // The shape mesh (rebuilt first when stale) and its world placement.
    std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> getMeshInfo();
    void needUpdate() override;

private:
    void requestRedraw();

    bool m_visible = false;
    bool m_meshDirty = true;
    mutable bool m_matrixDirty = false;
    EraserParam m_param;
    bvmesh::Vector3 m_position{0.0f, 0.0f, 0.0f};
    mutable bvmesh::Matrix4 m_matrix = bvmesh::Matrix4::identity;
    RenderMesh m_mesh;
    Scene* m_scene = nullptr;
};

}  // namespace graph
