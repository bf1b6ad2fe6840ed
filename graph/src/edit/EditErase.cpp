// The eraser brush of the edit manager, the erase itself, dental bases and
// interior shells.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "GuardedCall.h"
#include "bvmesh/HalfEdgeMesh.h"
#include "bvmesh/MeshBoolean.h"
#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/DentalBase.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/Eraser.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "support/SupportData.h"
#include "support/SupportGenerator.h"

namespace graph {

namespace {

// Moves an eraser brush through the scene, subtracts it from triangle meshes, and also builds
// dental bases and interior shells. The brush is held by the scene: showEraser creates it, and the
// other brush methods have nothing to work on before that. A drag keeps its last reference point,
// its direction and a running flag in members, so beginDragEraser has to come before dragEraser.
// eraseModel, generateBase and extractShellModel fill result lists; after an erase,
// eraserReplaceModel exchanges the models in the scene and folds a run of erases into one command.
Scene* scene() { return EditSceneLink::scene(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }

bool inScene(const std::shared_ptr<Model>& m)
{
    const auto& models = scene()->getModel();
    return std::find(models.begin(), models.end(), m) != models.end();
}

void addOnce(EditManager::Models& list, const std::shared_ptr<Model>& m)
{
    if (std::find(list.begin(), list.end(), m) == list.end())
        list.push_back(m);
}

// The brush's extent along z: its height for the cylinder, its size else.
float extentOf(const EraserParam& p) { return p.shape == 2 ? p.height : p.size; }

}  // namespace

// ---- dragging the brush ----------------------------------------------------

void EditManagerImpl::beginDragEraser(int x, int y)
{
    const std::shared_ptr<Eraser>& eraser = scene()->eraser();
    if (!eraser)
        return;
    // The cursor is projected onto the horizontal plane through the brush. This point is the
    // reference for the first difference, so the brush does not jump to the cursor.
    const bvmesh::Vector3 q = scene()->getPointOnXYPlane(
        bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)), eraser->position().z, true);
    m_eraserLastPos[0] = q.x;
    m_eraserLastPos[1] = q.y;
    m_eraserLastPos[2] = q.z;
    m_eraserLastVertical = false;
    m_dragging = true;
}

void EditManagerImpl::dragEraser(int x, int y, bool vertical)
{
    const std::shared_ptr<Eraser>& eraser = scene()->eraser();
    if (!m_dragging || !eraser)
        return;
    bvmesh::Vector3 p = eraser->position();
    // The brush follows the cursor by differences; the first event after a
    // switch between the two ways of moving only takes the new reference.
    if (vertical) {
        // The cursor is taken back into the scene at the brush's own screen depth, so the z
        // difference fits the distance at which the brush is seen.
        const float depth = scene()->sceneToViewport(p).z;
        const bvmesh::Vector3 q = scene()->viewportToScene(x, y, depth);
        if (m_eraserLastVertical)
            p.z += q.z - m_eraserLastPos[2];
        m_eraserLastPos[2] = q.z;
    } else {
        const bvmesh::Vector3 q =
            scene()->getPointOnXYPlane(bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)), p.z, true);
        if (!m_eraserLastVertical) {
            // With the last point at x = 10 and the new one at 12.5, a brush at 40 goes to 42.5:
            // its distance from the cursor is kept.
            p.x += q.x - m_eraserLastPos[0];
            p.y += q.y - m_eraserLastPos[1];
        }
        m_eraserLastPos[0] = q.x;
        m_eraserLastPos[1] = q.y;
    }
    eraser->setPosition(p);
    // Written last, since the tests above need the mode of the previous event.
    m_eraserLastVertical = vertical;
}

void EditManagerImpl::endDragEraser()
{
    m_eraserLastVertical = false;
    m_dragging = false;
}

// ---- placing and showing the brush -----------------------------------------

int EditManagerImpl::setEraser(int x, int y, bool vertical)
{
    // This copy keeps the brush alive while the scene's slot is empty below.
    std::shared_ptr<Eraser> eraser = scene()->eraser();
    if (scene()->getModel().empty())
        return eraser ? 0 : -1;
    if (!eraser)
        return -1;
    scene()->setEraser(nullptr);
    bvmesh::Vector3 p = eraser->position();
    if (vertical) {
        // Placing is absolute: the brush goes to the cursor, where dragEraser only adds
        // differences.
        p.z = scene()->viewportToScene(x, y, scene()->sceneToViewport(p).z).z;
    } else {
        const bvmesh::Vector3 q =
            scene()->getPointOnXYPlane(bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)), p.z, false);
        p.x = q.x;
        p.y = q.y;
    }
    const bvmesh::Vector3 frame = EditSceneLink::frameSize();
    // These limits apply here and not in dragEraser. With a frame of 200 in each direction, x and
    // y stay within -200 to 200 and z within -100 to 300.
    p.x = std::max(-frame.x, std::min(frame.x, p.x));
    p.y = std::max(-frame.y, std::min(frame.y, p.y));
    p.z = std::max(-frame.z / 2.0f, std::min(frame.z * 1.5f, p.z));
    eraser->setPosition(p);
    scene()->setEraser(eraser);
    return 0;
}

// Without a brush the mesh is null, and eraseModel then skips each model.
EditManager::MeshInfo EditManagerImpl::getEraserMeshInfo()
{
    const std::shared_ptr<Eraser>& eraser = scene()->eraser();
    if (!eraser)
        return MeshInfo(nullptr, bvmesh::Matrix4::identity);
    return eraser->getMeshInfo();
}

EraserParam EditManagerImpl::getEraserParam()
{
    const std::shared_ptr<Eraser>& eraser = scene()->eraser();
    return eraser ? eraser->param() : EraserParam();
}

void EditManagerImpl::showEraser(const EraserParam& param)
{
    std::shared_ptr<Eraser> eraser = scene()->eraser();
    if (eraser) {
        // A new size keeps the brush's lowest point where it was.
        const float before = extentOf(eraser->param());
        const float after = extentOf(param);
        eraser->setParam(param);
        bvmesh::Vector3 p = eraser->position();
        // The position is the brush's middle. Size 10 at z = 5 changed to size 6 moves down by 2
        // to z = 3, so the lowest point stays at 0.
        p.z -= (before - after) / 2.0f;
        eraser->setPosition(p);
    } else {
        eraser = std::make_shared<Eraser>(scene());
        // The order matters: resetEraserPosition takes the brush from the scene and its size from
        // the parameters, so both must be set first.
        eraser->setParam(param);
        scene()->setEraser(eraser);
        resetEraserPosition();
    }
    eraser->setVisible(true);
}

// The brush stays in the scene with its size and position, so showEraser can go on from there.
void EditManagerImpl::hideEraser()
{
    if (const std::shared_ptr<Eraser>& eraser = scene()->eraser())
        eraser->setVisible(false);
}

void EditManagerImpl::resetEraserPosition()
{
    const std::shared_ptr<Eraser>& eraser = scene()->eraser();
    if (!eraser)
        return;
    const EraserParam p = eraser->param();
    const float r = p.size / 2.0f;
    const float z = p.shape == 2 ? p.height / 2.0f : r;
    const Models& models = scene()->getModel();
    if (models.empty()) {
        eraser->setPosition(bvmesh::Vector3(r, r, z));
        return;
    }
    // Just beyond the far corner of the models, standing on the platform.
    const bvmesh::AABB box = PublicFunc::getModelAABB(models, true);
    // A box reaching to x = 50 and y = 40 puts the middle of a brush of size 10 at x = 55 and y =
    // 45.
    eraser->setPosition(bvmesh::Vector3(box.max.x + r, box.max.y + r, z));
}

// ---- erasing ---------------------------------------------------------------

int EditManagerImpl::eraseModel(const Models& models, Models& newModels, Models& oldModels, const MeshInfo& eraser,
                                const EraserParam& param, bvmesh::ProgressCallback progress, void* user)
{
    if (!bvmesh::MeshBoolean::isValid())
        return 3;
    if (models.empty())
        return 0;
    return guardedCall([&]() -> int {
        const int n = static_cast<int>(models.size());
        for (int i = 0; i < n; ++i) {
            const std::shared_ptr<Model>& model = models[static_cast<size_t>(i)];
            // Only a triangle mesh can be trimmed; anything else stays.
            std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
            if (!meshModel || !meshModel->getModelMesh() || !eraser.first)
                continue;
            bvmesh::MeshBoolean boolean;
            // Both bodies go in with their matrices, so the operation and its result are in scene
            // coordinates.
            boolean.addMesh({meshModel->getModelMesh(), model->fullTransformedMatrix()},
                            bvmesh::BooleanChannelModel);
            boolean.addMesh(eraser, bvmesh::BooleanChannelTool);
            // The brush must reach the model, or there is nothing to erase.
            auto overlap = std::make_shared<bvmesh::Mesh>();
            // The intersection runs first, on the same two bodies the subtraction uses afterwards.
            // If it fails or is empty, the model is skipped and appears in neither list.
            if (!boolean.doBoolean(bvmesh::BooleanIntersection) || !boolean.getMesh(overlap) ||
                overlap->faceCount() == 0)
                continue;
            const bvmesh::BooleanMode mode =
                param.method != 0 ? bvmesh::BooleanSubtraction : bvmesh::BooleanSubtractionOpen;
            auto result = std::make_shared<bvmesh::Mesh>(model->name());
            // A result without faces counts as a failure too, for example when the brush covers
            // the whole model. Returning 3 ends the run but leaves the pairs already pushed in the
            // lists, so the caller must look at the code before using them.
            if (!boolean.doBoolean(mode) || !boolean.getMesh(result) || result->faceCount() == 0) {
                std::printf("Exception: %s\n", boolean.lastError().c_str());
                return 3;
            }
            result->generateNormal();
            result->updateBoundingBox();
            // A surface that is not closed and oriented does not stop the erase: the model is kept
            // and marked with an error.
            const bool sound = bvmesh::HalfEdgeMesh(result->vertices(), result->indices()).isClosedAndOriented();
            auto erased = std::make_shared<MeshModel>(result);
            // The vertices already carry the model's placement; setting its matrix here would
            // apply it twice.
            erased->setInitMatrix(bvmesh::Matrix4::identity);
            erased->clearDirtyFlag();
            erased->setError(!sound);
            erased->calcVolume();
            scene()->setModelFileInfo(erased, model->name(), model->sequence());
            // Both lists grow together, so equal indexes belong together if the caller passes them
            // in empty.
            newModels.push_back(erased);
            oldModels.push_back(model);
            if (progress)
                progress(i * 100 / n, user);
        }
        return 0;
    });
}

bool EditManagerImpl::eraserReplaceModel(const Models& newModels, const Models& oldModels)
{
    if (newModels.empty())
        return false;
    // A run of erases is one undo step only while its step is still the
    // last thing on the history (done or undone); anything in between starts
    // a new run.
    const Command* last = commands()->frontUndoCommand();
    const Command* next = commands()->frontRedoCommand();
    // m_eraseCommand serves only as an identity to compare with the two ends of the history; it is
    // not read through. Null means that no erase step has been recorded, which also starts a new
    // run.
    if (!m_eraseCommand || (last != m_eraseCommand && next != m_eraseCommand)) {
        m_eraseAdded.clear();
        m_eraseRemoved.clear();
    }
    // The scene is changed first, because the net lists below are found by asking what it holds
    // now.
    for (const auto& m : oldModels)
        scene()->removeModel(m);
    for (const auto& m : newModels)
        scene()->addModel(m);
    cache()->addSrcModels(newModels);
    cache()->addDstModels(oldModels);
    for (const auto& m : newModels)
        addOnce(m_eraseAdded, m);
    for (const auto& m : oldModels)
        addOnce(m_eraseRemoved, m);
    // The net change against the scene as it is now: a result that an undo
    // took out again, or an original that an undo brought back, is not part
    // of the step.
    Models added;
    Models removed;
    for (const auto& m : m_eraseAdded)
        if (inScene(m))
            added.push_back(m);
    for (const auto& m : m_eraseRemoved)
        if (!inScene(m))
            removed.push_back(m);
    // The filtered lists are kept, so the next erase of the run builds on them.
    m_eraseAdded = added;
    m_eraseRemoved = removed;
    // The clearing has to come before the new step goes in, or it would take that step away too.
    commands()->clearCommand();
    auto* cmd = new ReplaceModelCommand(added, removed, true);
    // The models were already exchanged by hand above, so the command is passed with false;
    // addHole leaves the work to its command and passes true.
    commands()->callCommand(cmd, false);
    m_eraseCommand = cmd;
    m_manipulation.update();
    return true;
}

// ---- dental bases ----------------------------------------------------------

int EditManagerImpl::generateBase(const Models& models, Models& oldModels, Models& newModels,
                                  std::vector<bvmesh::Vector3>& centres, std::vector<bvmesh::Vector3>& directions,
                                  std::vector<bool>& flags, const DentalBaseParam& param,
                                  bvmesh::ProgressCallback, void*)
{
    if (models.empty())
        return 0;
    return guardedCall("Unknown Error", [&]() -> int {
        for (const auto& model : models) {
            std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
            if (!meshModel || !meshModel->getModelMesh())
                break;
            const std::shared_ptr<bvmesh::Mesh>& mesh = meshModel->getModelMesh();
            // A repaired model is a closed solid already: it has no rim for a base.
            if (mesh->userFlag())
                continue;
            mesh->setName(model->name());
            auto out = std::make_shared<bvmesh::Mesh>(model->name());
            bvmesh::Vector3 centre(0.0f, 0.0f, 0.0f);
            bvmesh::Vector3 direction(0.0f, 0.0f, 0.0f);
            bool flag = false;
            DentalMakeBase maker;
            // The matrix goes in with the mesh and the new model gets identity matrices below, so
            // the base is built in scene coordinates.
            if (!maker.makeBase({mesh, model->fullTransformedMatrix()}, param, out, centre, direction, flag))
                continue;
            out->generateNormal();
            out->updateBoundingBox();
            // This mark makes a second call skip the new model at the userFlag test above.
            out->setUserFlag(true);
            auto based = std::make_shared<MeshModel>(out);
            based->setName(model->name());
            based->setSequence(model->sequence());
            based->setInitMatrix(bvmesh::Matrix4::identity);
            based->setTransformedMatrix(bvmesh::Matrix4::identity);
            based->clearDirtyFlag();
            based->setError(flag);
            based->calcVolume();
            // The five lists grow together, one entry for each base made. A model without a base
            // leaves no gap, so their indexes need not match those of models.
            oldModels.push_back(model);
            newModels.push_back(based);
            centres.push_back(centre);
            directions.push_back(direction);
            flags.push_back(flag);
        }
        return 0;
    });
}

// ---- interior shells -------------------------------------------------------

int EditManagerImpl::extractShellModel(const Models& models, Models& results,
                                       const ::support::SimpleHollowParam& param, bvmesh::ProgressCallback progress,
                                       void* user)
{
    if (models.empty())
        return 0;
    return guardedCall([&]() -> int {
        const int n = static_cast<int>(models.size());
        for (int i = 0; i < n; ++i) {
            const std::shared_ptr<Model>& model = models[static_cast<size_t>(i)];
            std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
            if (!meshModel || !meshModel->getModelMesh()) {
                // The model goes in unchanged, so results still gets one entry per model in the
                // same order.
                results.push_back(model);
                continue;
            }
            // This model alone, where it stands, not raised.
            ::support::ModelInfo info;
            ::support::MeshInfoAABB entry;
            entry.mesh = meshModel->getModelMesh();
            entry.matrix = model->fullTransformedMatrix();
            entry.aabb = model->aabb();
            info.meshes.push_back(entry);
            info.aabb = entry.aabb;
            // Bounds for the generator's own progress: lo is rounded and hi is cut off, so three
            // models give 0 to 33, 33 to 66 and 67 to 99.
            const int lo = static_cast<int>(std::lround(100.0 * i / n));
            const int hi = (100 * i + 99) / n;
            std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> shell(nullptr, bvmesh::Matrix4::identity);
            ::support::SupportGenerator generator;
            generator.clearup();
            generator.makeInteriorShell(info, shell, param, progress, user, lo, hi);
            generator.clearup();
            // The generator hands back no shell when it made no cavity.
            const bool made = shell.first && !shell.first->indices().empty();
            // A null from the merge is treated like a missing cavity.
            std::shared_ptr<MeshModel> shelled = made ? PublicFunc::addMeshIntoMeshModel(model, shell.first) : nullptr;
            if (!shelled) {
                // The wall is too thick for the model (or the model too thin):
                // an unchanged model is no hollowing.
                std::printf("[%s, %d]: no cavity in %s with a wall of %g mm\n", __FILE__, __LINE__,
                            model->name().c_str(), double(param.wallThickness));
                // The first model without a cavity ends the run. Entries for earlier models are
                // already in results, so the caller has to check the code first.
                return kNoCavity;
            }
            shelled->setName(model->name());
            shelled->calcVolume();
            results.push_back(shelled);
            if (progress)
                progress(static_cast<int>(std::lround(100.0 * (i + 1) / n)), user);
        }
        return 0;
    });
}

}  // namespace graph
