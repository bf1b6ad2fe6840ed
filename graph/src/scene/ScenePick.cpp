// What lies under a screen point or inside a screen rectangle. These picks
// never change the selection; the pick modes decide what to do with them.
#include <memory>
#include <vector>

#include "graph/CutPlane.h"
#include "graph/DataCache.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/ViewBox.h"

namespace graph {

namespace {

using Models = std::vector<std::shared_ptr<Model>>;

// Takes `hit` into `info` when it lies nearer the ray's origin than `best`.
bool takeIfNearer(PickInfo& info, float& best, const PickInfo& hit, const bvmesh::Ray& ray)
{
    const float d = ray.origin.distance(hit.point);
    // A tie is refused, so of two hits at the same distance the one tested first stays. A refused
    // hit leaves both `info` and `best` as they were.
    if (d >= best)
        return false;
    best = d;
    info = hit;
    // Written after the copy, which would otherwise leave whatever distance the pick itself
    // stored.
    info.distance = d;
    return true;
}

// Runs `pick(model, hit)` on every model and keeps the hit nearest the ray's
// origin (and nearer than `best`) in `info`, naming its model.
template <class Pick>
bool nearestModelHit(const Models& models, const bvmesh::Ray& ray, PickInfo& info, float& best, Pick pick)
{
    bool found = false;
    for (const auto& m : models) {
        // Each model fills its own scratch, so a pick that fails partway cannot spoil the nearest
        // hit found so far.
        PickInfo scratch;
        if (!pick(*m, scratch) || !takeIfNearer(info, best, scratch, ray))
            continue;
        // Set only after takeIfNearer has copied the whole hit, since that copy overwrites the
        // model field.
        info.model = m;
        found = true;
    }
    return found;
}

// Runs `pick(model, list)` on every model and adds each hit to `out`, naming
// its model.
template <class Pick>
void gatherModelHits(const Models& models, std::vector<PickInfo>& out, Pick pick)
{
    for (const auto& m : models) {
        std::vector<PickInfo> list;
        if (!pick(*m, list))
            continue;
        for (auto& info : list) {
            info.model = m;
            out.push_back(info);
        }
    }
}

}  // namespace

// Hidden models are dropped before their pick runs. A miss leaves `info` untouched, because it is
// written only when takeIfNearer accepts a hit.
bool Scene::pointPickModel(PickInfo& info, const bvmesh::Ray& ray)
{
    float best = FLOAT_MAX;
    return nearestModelHit(m_models, ray, info, best, [&](Model& m, PickInfo& hit) {
        return m.isVisible() && m.pointPick(hit, ray, m_upperClipPlane, m_lowerClipPlane);
    });
}

// Compares the nearest model hit with the cut plane, and reports the plane as a hit with a null
// model. With a model at distance 12, a plane at 9 wins; a plane at 12 or more leaves the model as
// the answer.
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
        // Cleared before the test so that the flag from an earlier pick does not outlive a miss.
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

// Answers only whether something in the given list is hit, so it stops at the first hit instead of
// looking for the nearest. Null entries are skipped, and an empty list is a miss.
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

// Works only while m_supportContact is off; pointPickSupportContact works only while it is on, so
// in a given state at most one of the two can hit.
bool Scene::pointPickSupport(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty() || m_supportContact)
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    info.distance = FLOAT_MAX;
    float best = FLOAT_MAX;
    bool found = nearestModelHit(m_models, ray, info, best, [&](Model& m, PickInfo& hit) {
        return m.pointPickSupport(hit, ray, m_upperClipPlane, m_lowerClipPlane);
    });
    // `best` carries over from the models, so an unattached support must beat the nearest attached
    // one: 8 against 10 replaces it, 10 against 10 does not.
    for (const auto& s : Singleton<DataCache>::instance()->unattachedSupports()) {
        PickInfo scratch;
        if (!s->pointPick(scratch, ray) || !takeIfNearer(info, best, scratch, ray))
            continue;
        // A null model tells the caller that the support belongs to no model.
        info.model = nullptr;
        info.support = s;
        found = true;
    }
    return found;
}

bool Scene::pointPickSupportContact(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty() || !m_supportContact)
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    float best = FLOAT_MAX;
    return nearestModelHit(m_models, ray, info, best, [&](Model& m, PickInfo& hit) {
        return m.pointPickSupportContact(hit, ray, m_upperClipPlane, m_lowerClipPlane);
    });
}

bool Scene::pointPickHole(PickInfo& info, const bvmesh::Vector2& point)
{
    if (m_models.empty())
        return false;
    const bvmesh::Ray ray = getSceneRay(point);
    float best = FLOAT_MAX;
    return nearestModelHit(m_models, ray, info, best, [&](Model& m, PickInfo& hit) {
        return m.pointPickHole(hit, ray, m_upperClipPlane, m_lowerClipPlane);
    });
}

bool Scene::pointPickEraser(PickInfo&, const bvmesh::Vector2&)
{
    // The eraser brush answers its own picks; none is attached to this scene
    // form, so nothing is hit.
    return false;
}

int Scene::pointPickViewBox(const bvmesh::Vector2& point) { return m_viewBox->pointPick(point); }

// Yields one entry per model hit, with just the model filled in. With no models it returns before
// clearing, so `out` keeps its old entries and the return value must be checked.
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
    gatherModelHits(m_models, out, [&](Model& m, std::vector<PickInfo>& list) {
        return m.rectanglePickSupport(list, a, b, view, m_projectionMatrix, m_viewport);
    });
    // These entries follow the attached ones and keep the null model of a fresh PickInfo.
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
    // A model can add several entries, one for each hit it reports, so `out` may grow longer than
    // the model list.
    gatherModelHits(m_models, out, [&](Model& m, std::vector<PickInfo>& list) {
        return m.rectanglePickHole(list, a, b, view, m_projectionMatrix, m_viewport);
    });
    return !out.empty();
}

}  // namespace graph
