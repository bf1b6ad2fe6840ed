#pragma once

#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/Types.h"

namespace graph {

class RenderMesh;

// One hole of the build platform, centre and radius in mm (platform centre
// is the origin).
struct PlatHole {
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
};

// The build platform as the 3D view shows it: floor, millimetre grid, front
// marker and optionally the printer's platform model under the floor. It
// also knows the print volume and answers the size and box questions.
class BaseFrame {
public:
    enum FramePicked : int {
        PickedNone = 0,
        PickedFront = 1,
        PickedBack = 2,
        PickedLeft = 3,
        PickedRight = 4,
        PickedTop = 5,
        PickedBottom = 6,
    };

    BaseFrame(const bvmesh::Vector3& size = bvmesh::Vector3(200.0f, 200.0f, 200.0f),
              const bvmesh::Vector2& recommendSize = bvmesh::Vector2(0.0f, 0.0f), Scene* scene = nullptr);

    void setFrameSize(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize);
    bvmesh::Vector3 getFrameSize() { return m_size; }
    const bvmesh::Vector3& getFrameSize() const { return m_size; }
    bvmesh::Vector3 getCurrentSize() const;
    const bvmesh::AABB& getBoundingBox() const { return m_boundingBox; }
    bvmesh::AABB getFrameBoundingBox() const;
    void setPlatHoles(const std::vector<PlatHole>& holes) { m_platHoles = holes; }
    const std::vector<PlatHole>& platHoles() const { return m_platHoles; }
    void setScene(Scene* scene) { m_scene = scene; }
    float getGridSpace() const { return static_cast<float>(m_gridSpace); }
    bvmesh::Vector2 recommendSize() const { return m_recommendSize; }
    void setPlatformMesh(const std::shared_ptr<RenderMesh>& mesh);
    const std::shared_ptr<RenderMesh>& platformMesh() const { return m_platformMesh; }
    bool hasPlatformMesh() const;
    void updateBoundingBox();
    void setPlatformMeshTransparent(bool transparent) { m_platformMeshTransparent = transparent; }
    // The shown-height rule for the given models box.
    void update(const bvmesh::AABB& modelsBox);

    void render();
    void beginRender(bool transparent);
    void endRender();
    void renderPlatformMesh(float alpha);
    void renderFloor(float alpha);
    void renderFloorGrid(float alpha);
    void renderForImage();
    void renderPlatHoles();
    // Alpha the next render uses for floor and grid (1 opaque); set by render.
    float lastAlpha() const { return m_lastAlpha; }

    bool pointPick(FramePicked& face, const bvmesh::Ray& ray);
    bool resetPickedFrame();
    FramePicked framePicked() const { return m_framePicked; }
    bool isOnPlatHoles(const bvmesh::Vector3& point, float margin) const;
    Color frameColor(bool first, bool second) const;

    // Positions (mm) of the grid lines parallel to one axis over half-extent s
    // and of the border strip [e, s] (e < 0 when no strip is drawn).
    static void gridLines(float halfExtent, float space, std::vector<float>& positions, float& stripStart);

private:
    float platformMeshHeight() const;
    bvmesh::AABB modelsBoxOfScene() const;

    float m_floorZ = -0.05f;
    int32_t m_gridSpace = 10;
    bvmesh::Vector3 m_size;
    Scene* m_scene = nullptr;
    bvmesh::AABB m_boundingBox;
    FramePicked m_framePicked = PickedNone;
    std::vector<PlatHole> m_platHoles;
    bvmesh::Vector2 m_recommendSize;
    std::shared_ptr<RenderMesh> m_platformMesh;
    bool m_platformMeshTransparent = false;
    float m_lastAlpha = 1.0f;
};

}  // namespace graph
