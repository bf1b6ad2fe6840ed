/*
 * Implements the abstract Model for geometry that is a single triangle mesh, held by a RenderMesh
 * member which both drawing and picking build on. The mesh stays in its own frame and the
 * placement comes from the matrices in Model, so duplicates can share one mesh and still stand in
 * different places. Display settings such as the steep surface threshold, the display mode and the
 * error edges belong to each model and not to the mesh.
 */
#pragma once

#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"

namespace graph {

// A scene model made of one shared triangle mesh. Duplicates share the mesh.
class MeshModel : public Model {
public:
    explicit MeshModel(const std::shared_ptr<bvmesh::Mesh>& mesh);
    MeshModel(const MeshModel& other);
    ~MeshModel() override;

    void setModelMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);
    // Since duplicates share the mesh, a change made to its vertices through this pointer reaches
    // them too; setModelMesh gives just this model another mesh.
    const std::shared_ptr<bvmesh::Mesh>& getModelMesh() const { return m_renderMesh.mesh(); }
    void updateMesh();

    void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip) override;
    // Belongs together with endRender, with the drawing done between the two calls.
    void beginRender(ModelRenderMode mode);
    void endRender();
    void renderOutline();
    void renderShaderWithOutline(const Color& outline, float upperClip, float lowerClip);
    void renderForImage() override;
    void renderProjectionImage() override;
    void renderErrorEdge();

    void showSteep(bool on);
    bool isSteepShown() const { return m_showSteep; }
    // Expects the sine of the angle, not the angle itself, and only stores it: for 30 degrees pass
    // 0.5.
    void setSteepSinValue(float sine) { m_steepSinValue = sine; }
    float steepSinValue() const { return m_steepSinValue; }
    void setDisplayMode(DisplayMode mode);
    DisplayMode displayMode() const { return m_displayMode; }
    void setErrorEdges(const std::vector<bvmesh::Vector3>& points);
    void clearErrorEdges();
    const std::vector<bvmesh::Vector3>& errorEdges() const { return m_errorEdges; }

    bool isUnrenderable() const override { return m_renderMesh.isUnrenderable(); }
    const bvmesh::AABB& aabb() override;
    bvmesh::Rect projectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport,
                                bool withSupports) override;
    bvmesh::Vector3 modelCenter() override;
    void calcVolume() override;
    std::shared_ptr<Model> duplicate() const override;
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip) override;
    bool pointPickFarthest(PickInfo& info, const bvmesh::Ray& ray) override;
    bool rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                       const double* projection, const int* viewport) override;
    std::shared_ptr<bvmesh::Mesh> mergeFontModel() override;
    const bvmesh::Vector3& maxAreaPlaneNormal();
    void setMaxAreaPlaneNormal(const bvmesh::Vector3& normal) { m_maxAreaPlaneNormal = normal; }

private:
    void shadedPass(float upperClip, float lowerClip);
    // Picking answers in scene coordinates while the mesh lies in its own frame, so a hit needs
    // the full placement matrix on its way into info.
    void writeHit(PickInfo& info, const PickResult& hit, const bvmesh::Matrix4& full);

    bool m_showSteep = false;
    // The sine of 45 degrees.
    float m_steepSinValue = 0.70710677f;
    DisplayMode m_displayMode = DisplayMode::Shaded;
    RenderMesh m_renderMesh;
    unsigned m_errorEdgeList = 0;
    std::vector<bvmesh::Vector3> m_errorEdges;
    bvmesh::Vector3 m_maxAreaPlaneNormal;
    bvmesh::Vector3 m_maxAreaPlaneScale;
};

}  // namespace graph
