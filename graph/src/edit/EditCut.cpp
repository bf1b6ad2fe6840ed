// The cut plane of the edit manager and the cut of models along it.
#include <cassert>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "bvmesh/Math.h"
#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/CutPlane.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PlaneCut.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

#include "GuardedCall.h"

namespace graph {

namespace {

// Places, moves and drags one cut plane, and splits triangle meshes along it into two parts. A
// plane drawn as a screen line and one set on an axis both record their type and then go through
// the same addCutPlane(plane), which shows the plane and hands it to the manipulation and the
// scene. cutModel reads that type again to decide how the parts are dropped or pushed apart. It
// returns the parts and their sources in lists and leaves the exchange in the scene to its caller.
Scene* scene() { return EditSceneLink::scene(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }

constexpr float kPartGap = 2.0f;       // mm each part moves off the plane
constexpr float kClearance = 4.0f;     // mm between parts pushed apart on the platform
constexpr float kGrazeLimit = 0.001f;  // mm: a part thinner than this means no real cut

// Records for the collision check of the given models.
void collisionModelsInfo(std::vector<CollisionInfo>& records, const EditManager::Models& models)
{
    // Records keep the order of the models: cutModel reads records[0] as the upper part and
    // records[1] as the lower one.
    records.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        records[i].model = models[i];
        records[i].aabb = models[i]->allAABB();
        records[i].matrix = models[i]->fullTransformedMatrix();
        records[i].isCollide = false;
    }
}

// One thin axis is enough: a part of 30 x 30 x 0.0005 is a sliver, as when the plane only grazes
// the model. The box is in the mesh's own coordinates.
bool isSliver(const bvmesh::Mesh& mesh)
{
    const bvmesh::Vector3 size = mesh.getAABB().getSize();
    return size.x <= kGrazeLimit || size.y <= kGrazeLimit || size.z <= kGrazeLimit;
}

}  // namespace

// ---- placing the plane -----------------------------------------------------

bvmesh::Plane EditManagerImpl::getCutPlane(float x1, float y1, float x2, float y2) const
{
    const int ix1 = static_cast<int>(x1), iy1 = static_cast<int>(y1);
    const int ix2 = static_cast<int>(x2), iy2 = static_cast<int>(y2);
    const bvmesh::Vector3 p1 = scene()->viewportToScene(ix1, iy1, 0.0f);
    const bvmesh::Vector3 p2 = scene()->viewportToScene(ix2, iy2, 0.0f);
    // The third point lies under the first pixel at a greater depth, so the plane holds both the
    // drawn line and the line of sight, and the user sees it edge-on.
    const bvmesh::Vector3 p3 = scene()->viewportToScene(ix1, iy1, 0.5f);
    bvmesh::Vector3 n = bvmesh::Math::calculateFaceNormal(p1, p2, p3);
    if (n.length() > 0.0f)
        n.normalise();
    // The normal is turned towards positive x, so a line drawn in either direction gives the same
    // positive side, unless x is zero.
    if (n.x < 0.0f)
        n = -n;
    return bvmesh::Plane(n, -n.dotProduct(p1));
}

bool EditManagerImpl::addCutPlane(float x1, float y1, float x2, float y2)
{
    if (EditSceneLink::renderMode() != kModelMode)
        return false;
    // A drawn plane has no axis, so cutModel neither treats its parts as stacked in z nor pushes
    // them apart. The type is set first because the call below passes it on.
    m_cutPlaneType = CPT_NONE;
    addCutPlane(getCutPlane(x1, y1, x2, y2));
    return false;
}

bool EditManagerImpl::addCutPlane(CutPlaneType type)
{
    assert(CPT_AXIS_X == type || CPT_AXIS_Y == type || CPT_AXIS_Z == type);
    // Release builds drop the assertion: an unknown kind changes nothing.
    if (type != CPT_AXIS_X && type != CPT_AXIS_Y && type != CPT_AXIS_Z)
        return false;
    bvmesh::Vector3 n(0.0f, 0.0f, 1.0f);
    if (type == CPT_AXIS_X)
        n = bvmesh::Vector3(1.0f, 0.0f, 0.0f);
    else if (type == CPT_AXIS_Y)
        n = bvmesh::Vector3(0.0f, 1.0f, 0.0f);
    m_cutPlaneType = type;
    // The plane goes through the middle of the box around the picked models: a centre at z = 20
    // with the z normal gives a distance term of -20.
    const bvmesh::Vector3 c = picks()->getModelAABB().getCenter();
    addCutPlane(bvmesh::Plane(n, -n.dotProduct(c)));
    return true;
}

// The same m_cutPlane object is reused, so an earlier plane is overwritten and not kept beside the
// new one.
void EditManagerImpl::addCutPlane(const bvmesh::Plane& plane)
{
    m_cutPlane->update(plane);
    m_cutPlane->setCutAABB(picks()->getModelAABB());
    m_cutPlane->show();
    m_manipulation.setCutPlane(m_cutPlane, m_cutPlaneType);
    m_manipulation.update();
    scene()->setCutPlane(m_cutPlane.get());
}

bool EditManagerImpl::removeCutPlane()
{
    m_cutPlane->hide();
    scene()->setCutPlane(nullptr);
    return true;
}

bool EditManagerImpl::getCutPlaneInfo(float& x, float& y, float& z)
{
    if (!m_cutPlane->isVisible())
        return false;
    const bvmesh::Vector3 c = m_cutPlane->aabb().getCenter();
    x = c.x;
    y = c.y;
    z = c.z;
    return true;
}

bool EditManagerImpl::translateCutPlane(float dx, float dy, float dz)
{
    if (!canEdit())
        return false;
    // The cut plane is no part of the project: moving it changes nothing saved.
    MoveCommand(m_cutPlane, bvmesh::Vector3(dx, dy, dz)).start();
    m_manipulation.update();
    return true;
}

bool EditManagerImpl::rotateCutPlane(float ax, float ay, float az, float degrees)
{
    if (!canEdit())
        return false;
    // The command takes radians: 90 degrees becomes about 1.5708.
    RotateCommand(m_cutPlane, bvmesh::Vector3(ax, ay, az), degrees * 0.017453292f).start();
    m_manipulation.update();
    return true;
}

// ---- dragging the plane ----------------------------------------------------

bool EditManagerImpl::beginDragCutPlane(float x, float y)
{
    if (!m_cutPlane->isVisible())
        return false;
    // Only the start pixel is kept here; the manipulation starts with the first movement in
    // dragCutPlane.
    m_dragStartX = static_cast<int>(x);
    m_dragStartY = static_cast<int>(y);
    return m_cutPlane->isPicked();
}

bool EditManagerImpl::dragCutPlane(float x, float y, bool vertical)
{
    if (!m_cutPlane->isVisible())
        return false;
    // Runs once per drag, as m_dragging closes it afterwards. The drag begins at the stored start
    // pixel, so the movement up to this event is not lost. The eraser uses the same flag, so the
    // two drags must not overlap.
    if (!m_dragging && (x != static_cast<float>(m_dragStartX) || y != static_cast<float>(m_dragStartY))) {
        m_manipulation.beginDrag(
            bvmesh::Vector2(static_cast<float>(m_dragStartX), static_cast<float>(m_dragStartY)), false);
        m_dragging = true;
    }
    m_manipulation.drag(bvmesh::Vector2(x, y), vertical);
    return true;
}

bool EditManagerImpl::endDragCutPlane()
{
    if (m_manipulation.getDraggingMode() != 0 && m_dragging) {
        m_manipulation.endDrag(false);
        m_dragging = false;
    }
    return true;
}

// ---- cutting ---------------------------------------------------------------

void EditManagerImpl::createPart(std::shared_ptr<Model>& part, const std::shared_ptr<Model>& source,
                                 std::shared_ptr<bvmesh::Mesh>& mesh, bvmesh::Vector3 offset,
                                 const bvmesh::Matrix4& shift, bool keepPartsPos, bool moveToBaseAfterCut)
{
    PublicFunc::calcMeshLevelPlane(*mesh);
    part = std::make_shared<MeshModel>(mesh);
    const bvmesh::Matrix4 full = source->fullTransformedMatrix();
    if (keepPartsPos) {
        part->setInitMatrix(full);
    } else if (moveToBaseAfterCut && m_cutPlaneType != CPT_AXIS_Z) {
        part->setInitMatrix(full);
        // The box depends on the initial matrix, so the height is measured after that is set. A
        // lowest point at z = 7 gives -7 and puts the part on z = 0.
        part->translate(bvmesh::Vector3(offset.x, offset.y, -part->allAABB().min.z), true);
    } else {
        // shift is the left factor, so it acts after the source's placement, along the scene's
        // axes and not the model's.
        part->setInitMatrix(shift.concatenate(full));
    }
    part->setScaleFactor(source->scaleFactor());
    part->clearDirtyFlag();
    part->calcVolume();
    scene()->setModelFileInfo(part, source->name(), -1);
}

void EditManagerImpl::createPositiveModel(std::shared_ptr<Model>& part, const std::shared_ptr<Model>& source,
                                          std::shared_ptr<bvmesh::Mesh>& mesh, bvmesh::Vector3 offset,
                                          bvmesh::Matrix4 shift, bool keepPartsPos, bool moveToBaseAfterCut)
{
    createPart(part, source, mesh, offset, shift, keepPartsPos, moveToBaseAfterCut);
}

// Only offset is negated here; shift must already point to the negative side, as cutModel passes
// it.
void EditManagerImpl::createNegetiveModel(std::shared_ptr<Model>& part, const std::shared_ptr<Model>& source,
                                          std::shared_ptr<bvmesh::Mesh>& mesh, bvmesh::Vector3 offset,
                                          bvmesh::Matrix4 shift, bool keepPartsPos, bool moveToBaseAfterCut)
{
    createPart(part, source, mesh, -offset, shift, keepPartsPos, moveToBaseAfterCut);
}

int EditManagerImpl::cutModel(Models& newModels, Models& cutModels, const Models& models, bool keepPartsPos,
                              bool discardZLowerPart, bool moveToBaseAfterCut, bvmesh::ProgressCallback progress,
                              void* user)
{
    if (models.empty())
        return 0;
    return guardedCall("Unknown Error", [&]() -> int {
        bvmesh::Vector3 n = m_cutPlane->plane().normal;
        if (n.length() > 0.0f)
            n.normalise();
        const bvmesh::Vector3 o = n * kPartGap;
        // Whole percent per model: three models get 33 each, so their ranges are 0 to 33, 33 to 66
        // and 66 to 99.
        const int step = 100 / static_cast<int>(models.size());
        const bool upperOnly = m_cutPlaneType == CPT_AXIS_Z && discardZLowerPart;
        // A model with a coordinate that is not a finite number would hand
        // it to both parts: refuse the whole cut before anything is made.
        for (const std::shared_ptr<Model>& source : models) {
            std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(source);
            if (!meshModel || !meshModel->getModelMesh())
                continue;
            // The mesh stays in its own coordinates and the plane is brought to it. The model's
            // matrix takes part in this, so the plane is tested as well as the mesh.
            const bvmesh::Plane local = PublicFunc::transformPlane(m_cutPlane->plane(),
                                                                   source->fullTransformedMatrix());
            if (!PlaneCut::finiteMesh(*meshModel->getModelMesh()) || !PlaneCut::finite(local.getPointOnPlane()) ||
                !PlaneCut::finite(local.normal)) {
                std::printf("cut: model %s has a coordinate that is not a finite number; repair it first\n",
                            source->name().c_str());
                return kCutNotFinite;
            }
        }
        PlaneCut cutter;
        Models parts;
        Models sources;
        for (size_t i = 0; i < models.size(); ++i) {
            const std::shared_ptr<Model>& source = models[i];
            cutter.setCallBack(progress, user, static_cast<int>(i) * step, static_cast<int>(i + 1) * step);
            // Only a triangle mesh can be cut; a contour stack stays whole.
            std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(source);
            if (!meshModel || !meshModel->getModelMesh())
                continue;
            const bvmesh::Plane local = PublicFunc::transformPlane(m_cutPlane->plane(),
                                                                   source->fullTransformedMatrix());
            auto positive = std::make_shared<bvmesh::Mesh>(source->name());
            auto negative = std::make_shared<bvmesh::Mesh>(source->name());
            const bool capped = cutter.cutMesh(*meshModel->getModelMesh(), local.getPointOnPlane(), local.normal,
                                               *positive, *negative);
            // Both halves must be real, otherwise the model counts as not cut and appears in
            // neither list.
            if (!positive->isValid() || !negative->isValid() || isSliver(*positive) || isSliver(*negative))
                continue;

            std::shared_ptr<Model> upper;
            std::shared_ptr<Model> lower;
            // upper means the side the normal points to, not the higher one. With n.z = -1 the
            // higher part is the negative one, so upperOnly then makes only lower.
            if (!upperOnly || n.z >= 0.0f)
                createPositiveModel(upper, source, positive, o, bvmesh::Matrix4::makeTranslation(o), keepPartsPos,
                                    moveToBaseAfterCut);
            if (!upperOnly || n.z < 0.0f)
                createNegetiveModel(lower, source, negative, o, bvmesh::Matrix4::makeTranslation(-o), keepPartsPos,
                                    moveToBaseAfterCut);
            Models own;
            for (auto* p : {&upper, &lower}) {
                if (!*p)
                    continue;
                // A section that could not be capped leaves the part open.
                if (!capped)
                    (*p)->setError(true);
                own.push_back(*p);
                parts.push_back(*p);
            }

            const float zp = PublicFunc::getModelAABB(own, false).min.z;
            // The group returns to the source's lowest height. Say a z cut shifts the lower part
            // of a model standing at 0 to -2: both parts rise by 2. If only the top above z = 20
            // is kept, it sits at 22 and comes down by 22.
            if (!moveToBaseAfterCut) {
                const float zs = source->allAABB().min.z;
                for (auto& p : own)
                    p->translate(bvmesh::Vector3(0.0f, 0.0f, zs - zp), true);
            } else if (m_cutPlaneType == CPT_AXIS_Z) {
                // The parts drop by the same amount, so the gap between them stays and only the
                // lowest one reaches the platform.
                for (auto& p : own)
                    p->translate(bvmesh::Vector3(0.0f, 0.0f, -zp), true);
            } else if (upper && lower) {
                const bvmesh::AABB a = upper->allAABB();
                const bvmesh::AABB b = lower->allAABB();
                if (a.intersect(b)) {
                    std::vector<CollisionInfo> records;
                    collisionModelsInfo(records, own);
                    PublicFunc::collisionCheck(records);
                    if (records[0].isCollide || records[1].isCollide) {
                        const bvmesh::Vector3 sa = a.getSize(), sb = b.getSize();
                        const bvmesh::Vector3 ca = a.getCenter(), cb = b.getCenter();
                        // The step is the overlap of the boxes plus the clearance. Sizes 10 and 20
                        // with centres 12 apart give 15 - 12 + 4 = 7; moving lower by -7 puts the
                        // centres 19 apart and leaves 4 mm free.
                        if (m_cutPlaneType == CPT_AXIS_Y)
                            lower->translate(
                                bvmesh::Vector3(0.0f, -((sa.y + sb.y) * 0.5f - (ca.y - cb.y) + kClearance), 0.0f),
                                true);
                        else if (m_cutPlaneType == CPT_AXIS_X)
                            lower->translate(
                                bvmesh::Vector3(-((sa.x + sb.x) * 0.5f - (ca.x - cb.x) + kClearance), 0.0f, 0.0f),
                                true);
                    }
                }
            }
            sources.push_back(source);
        }
        // The lists are swapped in only at the end, so an early return leaves the caller's lists
        // as they were. On success they hold just the models that were cut, which may be none.
        newModels.swap(parts);
        cutModels.swap(sources);
        return 0;
    });
}

}  // namespace graph
