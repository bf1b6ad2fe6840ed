/*
 * Keeps a view matrix in step with the position, target and up vector it is built from, and stores
 * the window bounds alongside.
 */
#include "graph/Camera.h"

namespace graph {

Camera::Camera() { m_viewMatrix.lookAt(m_position, m_target, m_up); }

Camera::Camera(const bvmesh::Vector3& position, const bvmesh::Vector3& target, const bvmesh::Vector3& up) : Camera()
{
    lookAt(position, target, up);
}

void Camera::lookAt(const bvmesh::Vector3& position, const bvmesh::Vector3& target, const bvmesh::Vector3& up)
{
    m_viewMatrix.lookAt(position, target, up);
    m_position = position;
    m_target = target;
    m_up = up;
}

// Target and up stay as they are, so moving the camera also turns it towards the same target.
void Camera::setPosition(const bvmesh::Vector3& position)
{
    m_viewMatrix.lookAt(position, m_target, m_up);
    m_position = position;
}

void Camera::setWindow(double left, double right, double bottom, double top)
{
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
}

}  // namespace graph
