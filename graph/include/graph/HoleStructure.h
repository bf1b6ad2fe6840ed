#pragma once

#include <memory>
#include <utility>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/MeshAttachment.h"
#include "graph/RenderMesh.h"

namespace graph {

enum HoleShape : int {
    HoleCylinder = 0,
    HoleCuboid = 1,
    HoleCone = 2,
};

// Shape and size of a drain hole, as the hole panel fills it. Sizes in mm.
// A size below -0.001 in a record handed to an update of several holes
// means "keep each hole's own value".
struct HoleParam {
    int shape = HoleCylinder;
    // Cylinder: diameter; cuboid: edge along the local x; cone: diameter
    // where the hole opens at the surface.
    float topDiameter = 0.5f;
    // Cuboid: edge along the local y; cone: diameter at the bottom.
    float bottomDiameter = 0.5f;
    // Depth below the surface point (cuboid: the z edge).
    float length = 0.5f;
    // 0 the picked normal, 1 the z axis, 2 horizontal, 3 the x axis, 4 the y
    // axis (the placing code reads it).
    int direction = 0;
    // The hole goes through the model; placing replaces the length.
    bool isPenetrating = false;

    // Shape and sizes only: direction and the penetrating flag are how a
    // hole was placed, not what it is.
    bool operator==(const HoleParam& o) const
    {
        return shape == o.shape && topDiameter == o.topDiameter && bottomDiameter == o.bottomDiameter &&
               length == o.length;
    }
    bool operator!=(const HoleParam& o) const { return !(*this == o); }
};

// A drain hole of a model: a cylinder, cuboid or cone standing on the local
// +z axis, placed with its opening at a surface point and its axis pointing
// out of the model. The shape reaches `length` below the surface point and
// 2 mm (the cone: its extension) above it, so a subtraction cuts cleanly
// through the surface. Later moves of the model accumulate in the
// transformed matrix (the attachment's transform matrix); the full matrix
// is transformed x local.
//
// The parent model is held weakly (see MeshAttachment): a detached hole
// still names its model while any command keeps that model alive.
class HoleStructure : public MeshAttachment {
public:
    // Default parameters, pointing along -z.
    HoleStructure();
    // Placed at a surface point with the axis `normal`; then the parameters
    // are applied as setParam does. This is the form project readers use:
    // then setParentModel and transform with the stored placement.
    HoleStructure(const bvmesh::Vector3& position, const bvmesh::Vector3& normal, const HoleParam& param);
    // A hole whose solid is a given mesh placed by `matrix` (the hole's
    // transformed matrix; its local matrix stays identity until setParam
    // gives it a shape of its own).
    HoleStructure(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                  const bvmesh::Matrix4& matrix);
    // Fresh object state, no parent, the mesh shared, matrices copied.
    HoleStructure(const HoleStructure& other);
    // Member-wise copy of everything, object state and parent included.
    HoleStructure& operator=(const HoleStructure& other);
    ~HoleStructure() override;

    void copyFrom(const std::shared_ptr<HoleStructure>& other);
    std::shared_ptr<HoleStructure> duplicate(const std::shared_ptr<Model>& model) const;

    bvmesh::Vector3 position() const { return m_position; }
    bvmesh::Vector3 normal() const { return m_normal; }
    HoleParam param() const { return m_param; }
    void setPosition(const bvmesh::Vector3& position);
    void setNormal(const bvmesh::Vector3& normal);
    // False (and nothing changes) when the record equals the current one.
    bool setParam(const HoleParam& param);
    bool isParamChanged(const HoleParam& param) const { return !(param == m_param); }
    void updateMesh();
    void updateMatrix() const;

    std::shared_ptr<Model> parentModel() const { return model(); }
    void setParentModel(const std::shared_ptr<Model>& model) { setModel(model); }

    const bvmesh::Matrix4& transformedMatrix() const { return m_transformMatrix; }
    void setTransformedMatrix(const bvmesh::Matrix4& matrix);
    // The attachment's name for the same matrix; keeps the box in step.
    void setTransformMatrix(const bvmesh::Matrix4& matrix) { setTransformedMatrix(matrix); }
    // local = matrix x local, until the next rebuild of the local matrix.
    void setInitMatrix(const bvmesh::Matrix4& matrix);
    void transform(const bvmesh::Matrix4& change) override;
    bvmesh::Matrix4 fullTransformedMatrix() const;
    const bvmesh::Matrix4& localMatrix() const;

    const bvmesh::AABB& getAABB() const;
    bvmesh::AABB aabb() const { return getAABB(); }
    // The solid (shared, not copied) with the full matrix.
    std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> getMeshInfo() const;
    bvmesh::Rect getProjectionRect(const bvmesh::Matrix4& view, const double* projection,
                                   const int* viewport) const;
    bool rectanglePick(const bvmesh::Vector2& corner1, const bvmesh::Vector2& corner2, const bvmesh::Matrix4& view,
                       const double* projection, const int* viewport) override;
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) override;

    void beginRender(bool translucent) const;
    void endRender() const;
    void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip) override;
    Color holeColor(ModelRenderMode mode) const;
    void renderForImage();

    void needUpdate() override;
    void needResave() override;

private:
    void setShapeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);

    mutable bool m_needUpdateAABB = true;
    mutable bvmesh::AABB m_aabb;
    bvmesh::Vector3 m_position;
    bvmesh::Vector3 m_normal{0.0f, 0.0f, -1.0f};
    HoleParam m_param;
    RenderMesh m_renderMesh;
    mutable bool m_needUpdateMatrix = false;
    mutable bvmesh::Matrix4 m_matrix = bvmesh::Matrix4::identity;
    // A hole made from a given solid keeps an identity local matrix.
    bool m_givenSolid = false;
};

}  // namespace graph
