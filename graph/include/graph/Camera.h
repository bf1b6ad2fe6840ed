#pragma once

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

namespace graph {

class Scene;

// The fixed camera of the scene: the platform moves, the camera only slides
// along its line of sight.
class Camera {
public:
    Camera();
    Camera(const bvmesh::Vector3& position, const bvmesh::Vector3& target, const bvmesh::Vector3& up);

    void lookAt(const bvmesh::Vector3& position, const bvmesh::Vector3& target, const bvmesh::Vector3& up);
    void setPosition(const bvmesh::Vector3& position);
    void setWindow(double left, double right, double bottom, double top);
    void setNear(double n) { m_near = n; }
    void setFar(double f) { m_far = f; }
    double getNear() const { return m_near; }
    double getFar() const { return m_far; }
    const bvmesh::Vector3& position() const { return m_position; }
    const bvmesh::Vector3& target() const { return m_target; }
    const bvmesh::Vector3& up() const { return m_up; }
    const bvmesh::Matrix4& getViewMatrix() const { return m_viewMatrix; }

private:
    bool m_valid = true;
    double m_left = -1.0, m_right = 1.0, m_bottom = -1.0, m_top = 1.0;
    double m_near = 1.0;
    double m_far = -1.0;
    bvmesh::Vector3 m_position{0.0f, 0.0f, 0.0f};
    bvmesh::Vector3 m_target{0.0f, 0.0f, 0.0f};
    bvmesh::Vector3 m_up{0.0f, 1.0f, 0.0f};
    bvmesh::Matrix4 m_viewMatrix;
};

// Light 0 of the scene, used as a direction from its position.
class Light {
public:
    explicit Light(Scene* scene = nullptr) : m_scene(scene) {}

    bool m_valid = true;
    float m_ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bvmesh::Vector3 m_position{0.0f, 0.0f, 0.0f};
    Scene* m_scene = nullptr;
};

// How Scene::rotate combines a new rotation with the current one.
enum RotateSpace : int {
    ModelSpace = 0,
    ViewSpace = 1,
};

}  // namespace graph
