/*
 * Puts a contour stack behind the same Model interface as other scene models, so drawing, picking
 * and measuring need no special case for it. The stack arrives through setData, and until then a
 * default-built model holds a null pointer.
 */
#pragma once

#include <memory>

#include "graph/Model.h"
#include "graph/RenderSlcData.h"

namespace graph {

// A scene model of a sliced contour stack, drawn, picked and measured layer
// by layer. Duplicates share the render data.
class SlcModel : public Model {
public:
    SlcModel() = default;
    SlcModel(const SlcModel& other);
    ~SlcModel() override;

    void setData(const std::shared_ptr<RenderSlcData>& slcData);
    const std::shared_ptr<RenderSlcData>& renderData() const { return m_data; }

    bool isUnrenderable() const override;
    void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip) override;
    void renderForImage() override;
    void renderProjectionImage() override;
    const bvmesh::AABB& aabb() override;
    void calcAABB();
    // Returns the box for the given matrix by value, so a placement can be measured without being
    // applied; the overload without arguments returns nothing and can only leave its result in the
    // object.
    bvmesh::AABB calcAABB(const bvmesh::Matrix4& matrix) const;
    bvmesh::Rect projectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport,
                                bool withSupports) override;
    void calcVolume() override;
    bvmesh::Vector3 modelCenter() override;
    std::shared_ptr<Model> duplicate() const override;
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip) override;
    // Reports no hit for any ray and leaves the pick record untouched.
    bool pointPickFarthest(PickInfo&, const bvmesh::Ray&) override { return false; }
    bool isIntersectLayer(const bvmesh::Ray& ray, int layer, bvmesh::Vector3& point, bvmesh::Vector3& normal) const;
    bool isPointInPolygons(const bvmesh::Vector2& point, int layer) const;
    float layerZValue(int layer) const;
    bool rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                       const double* projection, const int* viewport) override;
    bool isIntersectLayerAABB(const bvmesh::Vector2& min, const bvmesh::Vector2& max, const double* modelView,
                              const double* projection, const int* viewport, const AABB2f& box, int layer) const;

private:
    int layerCount() const;

    // Copies point at the same stack, so a change made inside it shows in every duplicate, while
    // pointing one model at another stack leaves the others as they were.
    std::shared_ptr<RenderSlcData> m_data;
};

}  // namespace graph
