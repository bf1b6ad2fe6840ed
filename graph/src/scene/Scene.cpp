#include "graph/Scene.h"

#include <algorithm>
#include <cmath>

#include "bvmesh/Math.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Singleton.h"
#include "graph/SvgModel.h"

namespace graph {

namespace {

float steepSine(float angleDegrees) { return std::sin((90.0f - angleDegrees) * bvmesh::Math::deg2Rad); }

void leaveScene(const std::shared_ptr<Model>& model)
{
    model->setScene(nullptr);
    PickContainer* pick = Singleton<PickContainer>::instance();
    pick->removeModel(model);
    if (pick->hoverObject().get() == model.get())
        pick->setHoverObject(nullptr);
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        mesh->setDisplayMode(DisplayMode::Shaded);
        mesh->showSteep(false);
    }
}

}  // namespace

Scene::~Scene() { clearGcodeModel(); }

Scene* Scene::instance() { return Singleton<Scene>::instance(); }

void Scene::addModel(const std::shared_ptr<Model>& model)
{
    if (!model)
        return;
    m_models.push_back(model);
    model->setScene(this);
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        mesh->setDisplayMode(m_showOutline ? DisplayMode::ShadedWithOutline : DisplayMode::Shaded);
        mesh->showSteep(m_showSteep);
        mesh->setSteepSinValue(steepSine(m_steepAngle));
    }
}

void Scene::removeModel(const std::shared_ptr<Model>& model)
{
    if (!model)
        return;
    auto it = std::find_if(m_models.begin(), m_models.end(),
                           [&](const std::shared_ptr<Model>& m) { return m.get() == model.get(); });
    if (it == m_models.end())
        return;
    m_models.erase(it);
    leaveScene(model);
}

void Scene::clearModel()
{
    std::vector<std::shared_ptr<Model>> models;
    models.swap(m_models);
    for (auto& m : models)
        leaveScene(m);
}

void Scene::setModelFileInfo(const std::shared_ptr<Model>& model, std::string name, int sequence)
{
    if (name.empty()) {
        name = "unnamed";
        sequence = -1;
    }
    model->setName(name);
    auto it = m_nameCounters.find(name);
    if (sequence == -1) {
        if (it == m_nameCounters.end()) {
            m_nameCounters[name] = 0;
            sequence = 0;
        } else {
            sequence = ++it->second;
        }
    } else {
        if (it == m_nameCounters.end())
            m_nameCounters[name] = sequence;
        else
            it->second = std::max(it->second, sequence);
    }
    model->setSequence(sequence);
}

void Scene::needRerender(const UpdateType& type)
{
    m_pendingUpdate = (type == 3 && m_renderMode == 0) ? 1 : type;
    ++m_rerenderRequests;
}

void Scene::setDirty(bool dirty)
{
    m_dirty = dirty;
    if (!dirty)
        for (auto& m : m_models)
            m->clearDirtyFlag();
}

void Scene::showOutline(bool show)
{
    m_showOutline = show;
    for (auto& m : m_models)
        if (auto mesh = PublicFunc::modelToMeshModel(m))
            mesh->setDisplayMode(show ? DisplayMode::ShadedWithOutline : DisplayMode::Shaded);
}

void Scene::showSteep(bool show)
{
    m_showSteep = show;
    for (auto& m : m_models)
        if (auto mesh = PublicFunc::modelToMeshModel(m))
            mesh->showSteep(show);
}

void Scene::setSteepAngle(float degrees)
{
    m_steepAngle = degrees;
    for (auto& m : m_models)
        if (auto mesh = PublicFunc::modelToMeshModel(m))
            mesh->setSteepSinValue(steepSine(degrees));
}

void Scene::addGcodeModel(SvgModel* model)
{
    if (model == m_gcodeModel)
        return;
    clearGcodeModel();
    m_gcodeModel = model;
}

void Scene::clearGcodeModel()
{
    delete m_gcodeModel;
    m_gcodeModel = nullptr;
}

bool Scene::pointPickModel(PickInfo& info, const bvmesh::Ray& ray)
{
    bool found = false;
    float best = FLOAT_MAX;
    for (auto& m : m_models) {
        if (!m->isVisible())
            continue;
        PickInfo scratch;
        if (!m->pointPick(scratch, ray, m_upperClip, m_lowerClip))
            continue;
        const float d = ray.origin.distance(scratch.point);
        if (d < best) {
            best = d;
            info = scratch;
            info.model = m;
            found = true;
        }
    }
    return found;
}

}  // namespace graph
