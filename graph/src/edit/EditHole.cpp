// Drain holes of the edit manager: placing with a preview, removing,
// reshaping, and cutting the holes into the model meshes.

#include <cmath>
#include <memory>

#include "bvmesh/MeshBoolean.h"
#include "GuardedCall.h"
#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/EditManagerImpl.h"
#include "graph/HoleCommand.h"
#include "graph/MeshModel.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

Scene* scene() { return EditSceneLink::scene(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }

// Extra length beyond the farthest wall for a hole through the model, mm.
constexpr float kThroughMargin = 5.0f;
// Below this a normal component counts as zero for the axis snapping.
constexpr float kAxisTolerance = 0.001f;

bool holeModeWithModels() { return scene()->renderMode() == HoleMode && !scene()->getModel().empty(); }

// The hole axis chosen from the unit surface normal by the direction code;
// false when the hole would run parallel to the surface.
bool holeAxis(const bvmesh::Vector3& n, int direction, bvmesh::Vector3& axis)
{
    switch (direction) {
    case 1:
        if (std::fabs(n.z) <= kAxisTolerance)
            return false;
        axis = bvmesh::Vector3(0.0f, 0.0f, n.z > 0.0f ? 1.0f : -1.0f);
        return true;
    case 2: {
        if (std::fabs(n.x) <= kAxisTolerance && std::fabs(n.y) <= kAxisTolerance)
            return false;
        axis = bvmesh::Vector3(n.x, n.y, 0.0f);
        axis.normalise();
        return true;
    }
    case 3:
        if (std::fabs(n.x) <= kAxisTolerance)
            return false;
        axis = bvmesh::Vector3(n.x > kAxisTolerance ? 1.0f : -1.0f, 0.0f, 0.0f);
        return true;
    case 4:
        if (std::fabs(n.y) <= kAxisTolerance)
            return false;
        axis = bvmesh::Vector3(0.0f, n.y > kAxisTolerance ? 1.0f : -1.0f, 0.0f);
        return true;
    default:
        axis = n;
        return true;
    }
}

using Body = std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>;

// One boolean operation on a fresh processor; null when it fails.
std::shared_ptr<bvmesh::Mesh> runBoolean(const Body& first, const Body& second, bvmesh::BooleanMode mode,
                                         const std::string& name)
{
    bvmesh::MeshBoolean op;
    if (!op.addMesh(first, bvmesh::BooleanChannelModel) || !op.addMesh(second, bvmesh::BooleanChannelTool) ||
        !op.doBoolean(mode))
        return nullptr;
    auto out = std::make_shared<bvmesh::Mesh>(name);
    if (!op.getMesh(out))
        return nullptr;
    return out;
}

// The model with its holes cut into a new mesh model, carrying the model's
// supports, contacts, raft, support settings and labels; null when a
// boolean operation fails.
std::shared_ptr<Model> cutHoles(const std::shared_ptr<Model>& model, const std::shared_ptr<MeshModel>& meshModel,
                                int index, int count, void (*progress)(int, void*), void* user)
{
    const bvmesh::Matrix4 full = model->fullTransformedMatrix();
    const bvmesh::Matrix4 toModel = full.inverse();
    const auto& holes = model->holes();
    // The hole bodies are joined first, so that the model is cut once.
    Body body(holes.front()->getMeshInfo().first, toModel.concatenate(holes.front()->getMeshInfo().second));
    for (size_t k = 1; k < holes.size(); ++k) {
        const auto info = holes[k]->getMeshInfo();
        auto joined = runBoolean(body, Body(info.first, toModel.concatenate(info.second)), bvmesh::BooleanUnion,
                                 "holes");
        if (!joined)
            return nullptr;
        body = Body(joined, bvmesh::Matrix4::identity);
    }
    if (progress)
        progress((index * 100 + 5) / count, user);
    const std::shared_ptr<bvmesh::Mesh>& mesh = meshModel->getModelMesh();
    auto cut = runBoolean(Body(mesh, bvmesh::Matrix4::identity), body, bvmesh::BooleanSubtraction,
                          mesh ? mesh->name() : std::string());
    if (!cut)
        return nullptr;
    if (progress)
        progress((index * 100 + 95) / count, user);

    auto part = std::make_shared<MeshModel>(cut);
    // The cut mesh keeps the model's own coordinates, so the model's full
    // placement becomes the part's initial one.
    part->setInitMatrix(full);
    part->calcVolume();
    scene()->setModelFileInfo(part, model->name(), model->sequence());
    model->duplicateSupports(part);
    part->m_hasSupportPref = model->m_hasSupportPref;
    part->m_supportPref = model->m_supportPref;
    model->duplicateRaft(part);
    // Labels not yet merged stay on the part: they sit where they sat.
    for (const auto& label : model->fontModels()) {
        auto copy = std::make_shared<FontModel>(*label);
        copy->setModel(part);
        part->addFontModel(copy);
    }
    return part;
}

}  // namespace

int EditManagerImpl::addHole(int x, int y, const HoleParam& param, bool preview)
{
    const std::shared_ptr<HoleStructure> previous = scene()->previewHole();
    scene()->setPreviewHole(nullptr);
    const int nothing = previous ? 0 : -1;
    if (!holeModeWithModels())
        return nothing;
    PickInfo pick;
    if (!scene()->pointPickModel(pick, bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y))) ||
        !pick.model)
        return nothing;
    if (PublicFunc::isSlcModel(pick.model))
        return -1;

    const std::shared_ptr<HoleStructure> hole = previous ? previous : std::make_shared<HoleStructure>();
    hole->setParentModel(pick.model);
    bvmesh::Vector3 axis;
    if (!holeAxis(pick.normal, param.direction, axis))
        return 0;

    HoleParam used = param;
    if (param.isPenetrating) {
        PickInfo far;
        if (pick.model->pointPickFarthest(far, bvmesh::Ray(pick.point, -axis)))
            used.length = pick.point.distance(far.point) + kThroughMargin;
    }
    hole->setParam(used);
    hole->setPosition(pick.point);
    hole->setNormal(axis);
    if (preview) {
        scene()->setPreviewHole(hole);
        return 0;
    }
    commands()->callCommand(new HoleAddCommand(hole, pick.model), true);
    return 0;
}

int EditManagerImpl::removeHole(int x, int y)
{
    if (!holeModeWithModels())
        return -1;
    const bvmesh::Vector2 p(static_cast<float>(x), static_cast<float>(y));
    PickInfo hole;
    if (!scene()->pointPickHole(hole, p))
        return 0;
    // A model surface or a support nearer to the viewer hides the hole.
    PickInfo model, support;
    if (scene()->pointPickModel(model, p) && hole.distance > model.distance)
        return 0;
    if (scene()->pointPickSupport(support, p) && hole.distance > support.distance)
        return 0;
    if (hole.hole && hole.hole->parentModel()) {
        picks()->removeHole(hole.hole);
        if (picks()->hoverObject().get() == hole.hole.get())
            picks()->setHoverObject(nullptr);
        commands()->callCommand(new HoleRemoveCommand({hole.hole}), true);
    }
    return 0;
}

int EditManagerImpl::removePickedHoles()
{
    if (scene()->renderMode() != HoleMode || picks()->holes().empty())
        return -1;
    // A copy: removing a hole from its model also takes it off the list.
    const HolePtrs holes = picks()->holes();
    commands()->callCommand(new HoleRemoveCommand(holes), true);
    return 0;
}

int EditManagerImpl::removeModelHoles(const Models& models, bool undoable)
{
    bool any = false;
    for (const auto& m : models)
        any = any || (m && !m->holes().empty());
    if (!any)
        return -1;
    if (undoable) {
        commands()->callCommand(new ModelHoleClearCommand(models), true);
        return 0;
    }
    const bool holeMode = scene()->renderMode() == HoleMode;
    for (const auto& m : models) {
        if (!m)
            continue;
        if (holeMode)
            cache()->removeCachedHole(m->holes());
        m->clearHoles();
    }
    return 0;
}

int EditManagerImpl::updatePickedHole(const HoleParam& param)
{
    if (scene()->renderMode() != HoleMode || picks()->holes().empty())
        return -1;
    std::unique_ptr<HoleUpdateCommand> command(new HoleUpdateCommand(picks()->holes(), param));
    if (!command->needUpdate())
        return -1;
    commands()->callCommand(command.release(), true);
    return 0;
}

int EditManagerImpl::getPickedHoleParam(HoleParam& param)
{
    const auto& holes = picks()->holes();
    if (scene()->renderMode() != HoleMode || holes.empty())
        return -1;
    param = holes.front()->param();
    auto differ = [](float& kept, float other) {
        if (kept != -1.0f && std::fabs(kept - other) > 0.001f)
            kept = -1.0f;
    };
    for (size_t i = 1; i < holes.size(); ++i) {
        const HoleParam p = holes[i]->param();
        // Mixed shapes say so too, and an update with that record keeps
        // each hole's own shape.
        if (p.shape != param.shape)
            param.shape = -1;
        differ(param.topDiameter, p.topDiameter);
        differ(param.bottomDiameter, p.bottomDiameter);
        differ(param.length, p.length);
    }
    return 0;
}

bool EditManagerImpl::hasHoldPicked() { return !picks()->holes().empty(); }

void EditManagerImpl::resetPreviewHole() { scene()->setPreviewHole(nullptr); }

int EditManagerImpl::getPickedModelHoleCount()
{
    int count = 0;
    for (const auto& m : picks()->getModel())
        count += static_cast<int>(m->holes().size());
    return count;
}

int EditManagerImpl::splitModelHoles(const Models& models, std::vector<Models>& parts, void (*progress)(int, void*),
                                     void* user)
{
    return guardedCall([&]() -> int {
        parts.clear();
        parts.resize(models.size());
        const int count = static_cast<int>(models.size());
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<Model>& model = models[static_cast<size_t>(i)];
            const std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
            // Only mesh models can be cut; anything else (a contour stack
            // read from a project with holes) stays as it is.
            if (model->holes().empty() || !meshModel) {
                parts[static_cast<size_t>(i)] = {model};
                continue;
            }
            std::shared_ptr<Model> part = cutHoles(model, meshModel, i, count, progress, user);
            if (!part)
                return 3;
            parts[static_cast<size_t>(i)] = {part};
        }
        return 0;
    });
}

void EditManagerImpl::replaceSplitedHoleModels(const Models& models, const std::vector<Models>& parts)
{
    Models all;
    for (const auto& group : parts)
        all.insert(all.end(), group.begin(), group.end());
    if (all.empty())
        return;
    commands()->callCommand(new ReplaceHoleModelCommand(all, models), true);
}

}  // namespace graph
