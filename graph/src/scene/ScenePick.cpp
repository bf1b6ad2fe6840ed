// What lies under a screen point or inside a screen rectangle. These picks
// never change the selection; the pick modes decide what to do with them.
#include "graph/CutPlane.h"
#include "graph/DataCache.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/ViewBox.h"

namespace graph {

bool Scene::pointPickModel(PickInfo& info, const bvmesh::Ray& ray)
{
    bool found = false;
    float best = FLOAT_MAX;
    for (auto& m : m_models) {
        if (!m->isVisible())
            continue;
        PickInfo scratch;
        if (!m->pointPick(scratch, ray, m_upperClipPlane, m_lowerClipPlane))
            continue;
        const float d = ray.origin.distance(scratch.point);
        if (d < best) {
            best = d;
            info = scratch;
            info.model = m;
            info.distance = d;
            found = true;
        }
    }
    return found;
}

bool Scene::pointPickModel(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty())
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    PickInfo best;
    bool found = pointPickModel(best, ray);
    if (found)
        info = best;
    if (m_cutPlane) {
        m_cutPlane->setPicked(false);
        PickInfo plane;
        if (m_cutPlane->pointPick(plane, ray) && plane.distance < (found ? best.distance : FLOAT_MAX)) {
            m_cutPlane->setPicked(true);
            info = plane;
            info.model = nullptr;
            return true;
        }
    }
    return found;
}

bool Scene::pointPickSelectedModel(const bvmesh::Vector2& point, std::vector<std::shared_ptr<Model>> models)
{
    if (models.empty())
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    for (auto& m : models) {
        PickInfo scratch;
        if (m && m->pointPick(scratch, ray, m_upperClipPlane, m_lowerClipPlane))
            return true;
    }
    return false;
}

bool Scene::pointPickSupport(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty() || m_supportContact)
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    info.distance = FLOAT_MAX;
    float best = FLOAT_MAX;
    bool found = false;
    for (auto& m : m_models) {
        PickInfo scratch;
        if (!m->pointPickSupport(scratch, ray, m_upperClipPlane, m_lowerClipPlane))
            continue;
        const float d = ray.origin.distance(scratch.point);
        if (d < best) {
            best = d;
            info = scratch;
            info.model = m;
            info.distance = d;
            found = true;
        }
    }
    for (const auto& s : Singleton<DataCache>::instance()->unattachedSupports()) {
        PickInfo scratch;
        if (!s->pointPick(scratch, ray))
            continue;
        const float d = ray.origin.distance(scratch.point);
        if (d < best) {
            best = d;
            info = scratch;
            info.model = nullptr;
            info.support = s;
            info.distance = d;
            found = true;
        }
    }
    return found;
}

bool Scene::pointPickSupportContact(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty() || !m_supportContact)
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    float best = FLOAT_MAX;
    bool found = false;
    for (auto& m : m_models) {
        PickInfo scratch;
        if (!m->pointPickSupportContact(scratch, ray, m_upperClipPlane, m_lowerClipPlane))
            continue;
        const float d = ray.origin.distance(scratch.point);
        if (d < best) {
            best = d;
            info = scratch;
            info.model = m;
            info.distance = d;
            found = true;
        }
    }
    return found;
}

bool Scene::pointPickHole(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty())
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    float best = FLOAT_MAX;
    bool found = false;
    for (auto& m : m_models) {
        PickInfo scratch;
        if (!m->pointPickHole(scratch, ray, m_upperClipPlane, m_lowerClipPlane))
            continue;
        const float d = ray.origin.distance(scratch.point);
        if (d < best) {
            best = d;
            info = scratch;
            info.model = m;
            info.distance = d;
            found = true;
        }
    }
    return found;
}

bool Scene::pointPickEraser(PickInfo&, const bvmesh::Vector2&)
{
    // The eraser brush answers its own picks; none is attached to this scene
    // form, so nothing is hit.
    return false;
}

int Scene::pointPickViewBox(const bvmesh::Vector2& point) { return m_viewBox->pointPick(point); }

bool Scene::rectanglePick(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b)
{
    if (m_models.empty())
        return false;
    out.clear();
    const bvmesh::Matrix4 view = getFullViewMatrix();
    for (auto& m : m_models) {
        if (m->rectanglePick(a, b, view, m_projectionMatrix, m_viewport)) {
            PickInfo info;
            info.model = m;
            out.push_back(info);
        }
    }
    return !out.empty();
}

bool Scene::rectanglePickSupport(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b)
{
    if (m_models.empty() || m_supportContact)
        return false;
    out.clear();
    const bvmesh::Matrix4 view = getFullViewMatrix();
    for (auto& m : m_models) {
        std::vector<PickInfo> list;
        if (m->rectanglePickSupport(list, a, b, view, m_projectionMatrix, m_viewport)) {
            for (auto& info : list) {
                info.model = m;
                out.push_back(info);
            }
        }
    }
    for (const auto& s : Singleton<DataCache>::instance()->unattachedSupports()) {
        if (s->rectanglePick(a, b, view, m_projectionMatrix, m_viewport)) {
            PickInfo info;
            info.support = s;
            out.push_back(info);
        }
    }
    return !out.empty();
}

bool Scene::rectanglePickHole(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b)
{
    if (m_models.empty() || m_supportContact)
        return false;
    out.clear();
    const bvmesh::Matrix4 view = getFullViewMatrix();
    for (auto& m : m_models) {
        std::vector<PickInfo> list;
        if (m->rectanglePickHole(list, a, b, view, m_projectionMatrix, m_viewport)) {
            for (auto& info : list) {
                info.model = m;
                out.push_back(info);
            }
        }
    }
    return !out.empty();
}

}  // namespace graph
