// Orientation, levelling, layout and mirroring of the edit manager.
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "edit/EditChildren.h"
#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/ModelLayout.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"

#include "GuardedCall.h"

namespace graph {

namespace {

Scene* scene() { return EditSceneLink::scene(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

bool contains(const EditManager::Models& list, const std::shared_ptr<Model>& m)
{
    for (const auto& x : list)
        if (x == m)
            return true;
    return false;
}

constexpr float kLoadSpacing = 3.0f;  // mm between newly loaded models and the others

}  // namespace

// ---- orientation and levelling ---------------------------------------------

bool EditManagerImpl::orientModel(float x, float y, bool& hasSupport)
{
    // The output is reset first, so a caller that reads it after any return sees this click's
    // answer. A false return with the flag set means that supports block the turn; a false return
    // without it means that the pick failed, that no mesh model could be had or that record
    // returned false.
    hasSupport = false;
    EditSceneLink::showPickedFacet(false);
    PickInfo info;
    if (!scene()->pointPickModel(info, bvmesh::Vector2(x, y)))
        return false;
    // The cut plane lay in front of every model: the click was meant for it.
    if (!info.model)
        return true;
    if (!info.model->supports().empty()) {
        hasSupport = true;
        return false;
    }
    std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(info.model);
    if (!meshModel)
        return false;
    bvmesh::Vector3 axis;
    float angle = 0.0f;
    faceDownRotation(info.normal, axis, angle);
    return record(new ModelOrientationCommand(meshModel, axis, angle), true);
}

bool EditManagerImpl::orientModelByHole()
{
    const Models models = scene()->getModel();
    if (models.empty())
        return false;
    return record(new ModelOrientByHoleCommand(models), true);
}

// Turns the model so that its largest flat face points down. Returns 0 once the command has been
// handed over, and -1 when there is no mesh or no usable normal.
int EditManagerImpl::levelModel(const std::shared_ptr<Model>& model, bool undoable)
{
    std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
    if (!meshModel || !meshModel->getModelMesh())
        return -1;
    // A mesh that came without its lay-flat data gets it now.
    const std::shared_ptr<bvmesh::Mesh>& mesh = meshModel->getModelMesh();
    const bvmesh::Vector3 stored = mesh->maxPlane().normal;
    if (stored.x == 0.0f && stored.y == 0.0f && stored.z == 0.0f)
        PublicFunc::calcMeshLevelPlane(*mesh);
    // A plane normal needs the normal matrix, because under uneven scaling the plain model matrix
    // would tilt it off the plane.
    bvmesh::Vector3 n = PublicFunc::getNormalMatrix(model->fullTransformedMatrix()) * meshModel->maxAreaPlaneNormal();
    if (n.length() > 0.0f)
        n.normalise();
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        return -1;
    bvmesh::Vector3 axis;
    float angle = 0.0f;
    faceDownRotation(n, axis, angle);
    auto* cmd = new LevelModelCommand(model, axis, angle);
    if (undoable)
        record(cmd, true);
    else
        runOnce(cmd);
    return 0;
}

void EditManagerImpl::clearCommandStack() { commands()->clearCommand(); }

// ---- layout ----------------------------------------------------------------

int EditManagerImpl::layoutModel(const Models& models)
{
    if (models.empty())
        return -1;
    // The group's own models are left out of the obstacles, or the group would be kept clear of
    // its own present place.
    Models others;
    for (const auto& m : scene()->getModel())
        if (!contains(models, m))
            others.push_back(m);
    // A group that already lies free still goes where the rule puts it; it
    // stays only when that place is where it stands.
    const bvmesh::Vector3 frame = EditSceneLink::frameSize();
    ModelLayout layout(frame.x, frame.y, frame.z);
    bvmesh::Vector3 offset;
    layout.getOptimalPos(offset, others, models, kLoadSpacing);
    // Moves of at most 0.001 mm on all three axes count as standing still, so no step is recorded:
    // an offset of (0.0005, 0, 0) returns -1, while (0.002, 0, 0) records a MoveCommand.
    if (std::fabs(offset.x) <= 0.001f && std::fabs(offset.y) <= 0.001f && std::fabs(offset.z) <= 0.001f)
        return -1;
    record(new MoveCommand(models, offset), true);
    return 0;
}

bool EditManagerImpl::layoutModels(float a, LayoutType type, float b)
{
    const Models models = scene()->getModel();
    if (models.empty())
        return false;
    const bvmesh::Vector3 frame = EditSceneLink::frameSize();
    return record(new ModelLayoutCommand(models, frame.x, frame.y, frame.z, type, a, b), true);
}

// Works out a placement for each scene model without moving any; layoutModels with the resulting
// pairs applies it. An empty scene gives 0 and a matrix count that differs from the model count
// gives -1, and both leave result as it was.
int EditManagerImpl::makeLayout(ModelMatrixPairs& result, LayoutParam param, bvmesh::ProgressCallback progress,
                                void* user)
{
    return guardedCall("Unknown Error", [&]() -> int {
        const Models models = scene()->getModel();
        if (models.empty())
            return 0;
        const bvmesh::Vector3 frame = EditSceneLink::frameSize();
        ModelLayout layout(frame.x, frame.y, frame.z);
        std::vector<bvmesh::Matrix4> matrices;
        // The layout takes one margin per axis, so each pair of margins goes in as its mean. With
        // aOffset 10 and bOffset 4 the layout gets 7 for both sides, and the shift of (10 - 4) / 2
        // = 3 along x then turns this into 10 on the low side and 4 on the high side.
        layout.makeLayout(matrices, models, param.type, param.space, (param.aOffset + param.bOffset) * 0.5f,
                          (param.cOffset + param.dOffset) * 0.5f, progress, user);
        if (matrices.size() != models.size())
            return -1;
        // Unequal margins move the usable area off the platform centre.
        const bvmesh::Matrix4 shift = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(
            (param.aOffset - param.bOffset) * 0.5f, (param.cOffset - param.dOffset) * 0.5f, 0.0f));
        // Pairs are collected apart and swapped in last, so the caller's list changes only when
        // all of them are built.
        ModelMatrixPairs out;
        out.reserve(models.size());
        for (size_t i = 0; i < models.size(); ++i)
            out.emplace_back(models[i], shift.concatenate(matrices[i]));
        result.swap(out);
        return 0;
    });
}

int EditManagerImpl::makeLayout(ModelMatrixPairs&, LayoutType, float, float, bvmesh::ProgressCallback, void*)
{
    return scene()->getModel().empty() ? 0 : -1;
}

void EditManagerImpl::layoutModels(const ModelMatrixPairs& result, LayoutType type)
{
    for (const auto& entry : result) {
        const std::shared_ptr<Model>& m = entry.first;
        if (!m)
            continue;
        const bvmesh::Matrix4& target = entry.second;
        if (isFullPlacementLayout(type)) {
            // The step from the present placement to the target, taken before the matrices below
            // are overwritten. For pure shifts, a model at x = 10 with a target at x = 30 gives a
            // delta of 20, and the parts that hang on the model move by the same step.
            const bvmesh::Matrix4 delta = target.concatenate(m->fullTransformedMatrix().inverse());
            // The target already holds the complete placement, so it goes into the initial matrix
            // and the other one becomes the identity; leaving the old one in place would apply it
            // on top.
            m->setTransformedMatrix(bvmesh::Matrix4::identity);
            m->setInitMatrix(target);
            for (auto& s : m->supports())
                s->transform(delta);
            followContacts(m);
            for (auto& h : m->holes())
                h->transform(delta);
            for (auto& f : m->fontModels())
                f->transform(delta);
            if (auto raft = m->supportRaft())
                raft->transform(delta);
            m->needUpdateAllAABB();
        } else {
            // Other layouts use only the translation column of the target and ignore any turn or
            // scale in it.
            m->translate(bvmesh::Vector3(target[0][3], target[1][3], target[2][3]), true);
        }
    }
    if (!result.empty())
        scene()->setDirty(true);
    m_manipulation.update();
}

// ---- mirroring and small helpers -------------------------------------------

int EditManagerImpl::mirrorPickedModel(AxisType axis)
{
    const Models picked = picks()->getModel();
    if (picked.empty())
        return -1;
    record(new MirrorCommand(picked, axis), true);
    return 0;
}

void EditManagerImpl::updateRotateCircle() { m_manipulation.update(); }

void EditManagerImpl::resetHoverObject() { picks()->setHoverObject(nullptr); }

}  // namespace graph
