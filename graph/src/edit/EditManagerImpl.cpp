/*
 * Carries out the user's edits of models by wrapping each in a command. An edit first checks that
 * it may run, takes the current selection or the models it was given, and then either records the
 * command through record() or, for unrecorded changes, applies it with runOnce(). Handle drags go
 * to m_manipulation instead, which the scene refers to by raw pointer while a dragging mode is on.
 * Undo, redo and many of the edits refresh the handles afterwards, so that they follow the models.
 */
#include "graph/EditManagerImpl.h"

#include "GuardedCall.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "bvmesh/Math.h"
#include "bvmesh/MeshBoolean.h"
#include "edit/EditChildren.h"
#include "edit/EditLayoutLink.h"
#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/EditCommand.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

Scene* scene() { return EditSceneLink::scene(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// Returned by value: the caller holds a snapshot that later changes of the selection do not touch.
EditManager::Models selection() { return picks()->getModel(); }

}  // namespace

EditManagerImpl::EditManagerImpl() : m_cutPlane(std::make_shared<CutPlane>()) {}

// The scene keeps raw pointers to the handles and the cut plane, which would dangle after this.
// Each is cleared only if it is still ours, so one set by somebody else survives. The scene must
// still exist at this point.
EditManagerImpl::~EditManagerImpl()
{
    if (scene()->modelManipulation() == &m_manipulation)
        scene()->setModelManipulation(nullptr);
    if (scene()->cutPlane() == m_cutPlane.get())
        scene()->setCutPlane(nullptr);
}

// ---- set-up ----------------------------------------------------------------

bool EditManagerImpl::initialize(const QString& path)
{
    return bvmesh::MeshBoolean::init(path.toLocal8Bit().toStdString());
}

void EditManagerImpl::uninitialize() { bvmesh::MeshBoolean::uninit(); }

// ---- helpers ---------------------------------------------------------------

bool EditManagerImpl::canEdit() { return EditSceneLink::renderMode() == kModelMode && !picks()->getModel().empty(); }

// The result is true in every case, so an edit can end with this call; refusals have to be decided
// before it. The handles are refreshed after the command, when the models have their new
// placement.
bool EditManagerImpl::record(Command* command, bool updateHandles)
{
    commands()->callCommand(command, true);
    if (updateHandles)
        m_manipulation.update();
    return true;
}

// Takes ownership: the command is destroyed on return, also when start() throws, so the caller
// must not touch it afterwards. It bypasses the command manager, which means no undo step, and
// therefore marks the scene dirty itself.
void EditManagerImpl::runOnce(Command* command)
{
    std::unique_ptr<Command> owned(command);
    owned->start();
    scene()->setDirty(true);
}

// Finds the turn that brings `n` to (0, 0, -1). The cosine of the angle is the dot product of
// both, -n.z, and the axis is their cross product, (-n.y, n.x, 0). For n = (1, 0, 0) that gives 90
// degrees about +Y. `n` is passed by value, so normalising it leaves the caller's vector alone.
void EditManagerImpl::faceDownRotation(bvmesh::Vector3 n, bvmesh::Vector3& axis, float& angle)
{
    if (n.length() > 0.0f)
        n.normalise();
    // Rounding can leave |n.z| a hair above 1, where acos has no value.
    angle = std::acos(std::max(-1.0f, std::min(1.0f, -n.z)));
    // For a unit normal the axis length is the sine of the angle, so it vanishes when the normal
    // points straight up or down. X then stands in: up needs a half turn about any horizontal
    // axis, down needs no turn at all.
    axis = bvmesh::Vector3(-n.y, n.x, 0.0f);
    if (axis.length() <= 0.001f)
        axis = bvmesh::Vector3(1.0f, 0.0f, 0.0f);
    else
        axis.normalise();
}

// ---- models in and out -----------------------------------------------------

bool EditManagerImpl::addModel(const Models& models, bool pick)
{
    if (models.empty())
        return false;
    // Add mode lets the models join the selection one after another; the mode found before is put
    // back afterwards.
    if (pick) {
        const PickMode mode = picks()->getPickMode();
        picks()->setPickMode(PickMode::Add);
        for (const auto& m : models)
            picks()->addModel(m);
        picks()->setPickMode(mode);
    }
    return record(new AddCommand(models), true);
}

bool EditManagerImpl::deleteModel(const Models& models)
{
    if (models.empty())
        return false;
    return record(new DeleteCommand(models), true);
}

// The `isCut` mark is what undoAllCutCommand() later looks for when it collects the cuts from the
// undo stack.
bool EditManagerImpl::replaceModel(const Models& newModels, const Models& oldModels, bool isCut)
{
    if (newModels.empty())
        return false;
    return record(new ReplaceModelCommand(newModels, oldModels, isCut), true);
}

// Expects one point and one normal per new model, in that model's own coordinates and in the same
// order. The new models are turned and set down before the replacement is recorded, so the command
// takes them already placed.
bool EditManagerImpl::replaceAndPlatformModel(const Models& newModels, const Models& oldModels,
                                              const std::vector<bvmesh::Vector3>& points,
                                              const std::vector<bvmesh::Vector3>& normals)
{
    if (newModels.size() != points.size() || newModels.size() != normals.size())
        return false;
    for (size_t i = 0; i < newModels.size(); ++i) {
        const auto& m = newModels[i];
        const bvmesh::Matrix4 full = m->fullTransformedMatrix();
        const bvmesh::Vector3 p = full * points[i];
        // A normal needs its own matrix: under uneven scaling the full matrix would tilt it away
        // from its face.
        const bvmesh::Vector3 n = PublicFunc::getNormalMatrix(full) * normals[i];
        bvmesh::Vector3 axis;
        float angle = 0.0f;
        faceDownRotation(n, axis, angle);
        // Turning about the transformed point keeps that point where it is while the face swings
        // down.
        m->rotate(axis, angle, RotatePolicy::AroundPoint, p, false);
        followContacts(m);
        // The box is read after the turn, since the lowest point depends on it. With min.z = -4
        // the model is raised by 4 and rests on z = 0.
        m->translate(bvmesh::Vector3(0.0f, 0.0f, -m->aabb().min.z), true);
    }
    return record(new ReplaceModelCommand(newModels, oldModels, false), true);
}

bool EditManagerImpl::centerModel(const Models& models)
{
    if (models.empty())
        return false;
    return record(new PositionCenterCommand(models), true);
}

bool EditManagerImpl::centerAndPlatformModel(const Models& models)
{
    if (models.empty())
        return false;
    return record(new PositionCenterAndPlatformCommand(models), true);
}

// Returns 0 on success, 1 when editing is not possible, else the code of the guarded copying. A
// count below 1 still makes one set of copies.
int EditManagerImpl::duplicatePickedModel(int count)
{
    if (!canEdit())
        return 1;
    const int passes = std::max(1, count);
    const Models picked = selection();
    std::vector<Models> copies(static_cast<size_t>(passes));
    // All copies are made before any is placed or recorded, so running out of memory halfway
    // leaves no partial duplicate on the undo stack. A model that yields no copy is skipped, and
    // its set is then smaller than the selection.
    const int made = guardedCall("Unknown Error", [&]() -> int {
        for (auto& pass : copies) {
            for (const auto& m : picked) {
                std::shared_ptr<Model> copy = m->duplicate();
                if (!copy)
                    continue;
                scene()->setModelFileInfo(copy, m->name(), -1);
                pass.push_back(copy);
            }
        }
        return 0;
    });
    if (made != 0)
        return made;

    const bvmesh::Vector3 frame = EditSceneLink::frameSize();
    // Grows by each finished set, so the next set is laid out beside the earlier copies as well as
    // the scene's models.
    Models occupied = scene()->getModel();
    Models all;
    for (auto& pass : copies) {
        // Measured with the originals, whose placement the fresh copies share. One offset serves
        // the whole set, which keeps the arrangement of the models among themselves.
        bvmesh::Vector3 offset = EditLayoutLink::optimalOffset(frame, occupied, picked, 3.0f);
        // Copies keep the height of their originals; only the sideways part of the offset is used.
        offset.z = 0.0f;
        for (auto& copy : pass) {
            copy->translate(offset, true);
            // The copy's placement reads as neutral from now on.
            const bvmesh::Matrix4 full = copy->fullTransformedMatrix();
            // `full` has to be read before this reset, or the move and all earlier transforms
            // would be lost. They now sit in the initial matrix.
            copy->setTransformedMatrix(bvmesh::Matrix4::identity);
            copy->setInitMatrix(full);
        }
        all.insert(all.end(), pass.begin(), pass.end());
        occupied.insert(occupied.end(), pass.begin(), pass.end());
    }
    // A single command covers all sets, so one undo takes back the whole duplication.
    record(new DuplicateCommand(all), true);
    return 0;
}

bool EditManagerImpl::deletePickedModel()
{
    if (!canEdit())
        return false;
    return record(new DeleteCommand(selection()), true);
}

// ---- transforms of the selection -------------------------------------------

bool EditManagerImpl::translatePickedModel(float dx, float dy, float dz, bool recordIt)
{
    if (!canEdit())
        return false;
    // An unrecorded move goes through runOnce() and leaves no undo step. The handles are then
    // updated here, as record() does it only for recorded ones.
    Command* cmd = new MoveCommand(selection(), bvmesh::Vector3(dx, dy, dz));
    if (recordIt)
        return record(cmd, true);
    runOnce(cmd);
    m_manipulation.update();
    return true;
}

bool EditManagerImpl::rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool recordIt)
{
    if (!canEdit())
        return false;
    auto* cmd = new RotateCommand(selection(), bvmesh::Vector3(ax, ay, az), degrees * bvmesh::Math::deg2Rad);
    // Has to be set before the command is started by either path below.
    cmd->m_toPlatform = toPlatform;
    if (recordIt)
        return record(cmd, true);
    runOnce(cmd);
    m_manipulation.update();
    return true;
}

bool EditManagerImpl::platformPickedModel()
{
    if (!canEdit())
        return false;
    return record(new PositionPlatformCommand(selection()), true);
}

bool EditManagerImpl::platformPickedModelInd()
{
    if (!canEdit())
        return false;
    return record(new PositionPlatformIndCommand(selection()), true);
}

// Works on the given model whatever is selected, so it tests the mode and the pointer itself
// rather than calling canEdit(), which demands a selection.
bool EditManagerImpl::platformModel(std::shared_ptr<Model>& model)
{
    if (EditSceneLink::renderMode() != kModelMode || !model)
        return false;
    return record(new PositionPlatformCommand(model), true);
}

bool EditManagerImpl::platformModel(std::shared_ptr<Model>& model, bvmesh::Vector3& point, bvmesh::Vector3& normal)
{
    // Only a mesh model has the faces this turns by.
    std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
    if (!meshModel)
        return false;
    // The normal comes in model coordinates and is turned into scene coordinates first, because
    // the face-down rotation is worked out against the scene's vertical.
    const bvmesh::Matrix4 full = model->fullTransformedMatrix();
    const bvmesh::Vector3 n = PublicFunc::getNormalMatrix(full) * normal;
    bvmesh::Vector3 axis;
    float angle = 0.0f;
    faceDownRotation(n, axis, angle);
    return record(new ModelOrientationCommand(meshModel, axis, angle), false);
}

bool EditManagerImpl::centerPickedModel()
{
    if (!canEdit())
        return false;
    return record(new PositionCenterCommand(selection()), true);
}

bool EditManagerImpl::maximizePickedModel(bool uniform, float margin)
{
    if (!canEdit())
        return false;
    auto* cmd = new ScaleMaximizeCommand(selection(), EditSceneLink::frameSize(), uniform, margin);
    // The command itself judges whether it can be applied. A refused one has not been handed to
    // anybody, so it must be deleted here.
    if (!cmd->isApplicable()) {
        delete cmd;
        return false;
    }
    return record(cmd, true);
}

// Returns false without any change when the command finds the factors not applicable. Unlike move
// and rotate, neither path refreshes the handles.
bool EditManagerImpl::scalePickedModel(float sx, float sy, float sz, bool recordIt)
{
    if (!canEdit())
        return false;
    auto* cmd = new ScaleCommand(selection(), bvmesh::Vector3(sx, sy, sz));
    if (!cmd->isApplicable()) {
        delete cmd;
        return false;
    }
    if (recordIt)
        return record(cmd, false);
    runOnce(cmd);
    return true;
}

bool EditManagerImpl::resetPickedModelPosition()
{
    if (!canEdit())
        return false;
    return record(new PositionResetCommand(selection()), true);
}

bool EditManagerImpl::resetModelRotation(std::shared_ptr<Model>& model)
{
    if (EditSceneLink::renderMode() != kModelMode || !model)
        return false;
    return record(new RotationResetCommand(model), true);
}

bool EditManagerImpl::resetPickedModelRotation()
{
    if (!canEdit())
        return false;
    return record(new RotationResetCommand(selection()), true);
}

bool EditManagerImpl::resetPickedModelScale()
{
    if (!canEdit())
        return false;
    return record(new ScaleResetCommand(selection()), false);
}

// ---- dragging with the handles ---------------------------------------------

void EditManagerImpl::setDraggingMode(const DraggingMode& mode)
{
    // Modes 1 to 5 switch the handles on; any other value means off and is stored as 0, which the
    // drag methods test for.
    if (mode < 1 || mode > 5) {
        m_manipulation.setDraggingMode(0);
        scene()->setModelManipulation(nullptr);
    } else {
        // Only mode 5 works with the cut plane. For the others it is withdrawn from the handles,
        // so a plane left from an earlier mode 5 is not kept.
        if (mode == 5)
            m_manipulation.setCutPlane(m_cutPlane, m_cutPlaneType);
        else
            m_manipulation.setCutPlane(nullptr, CPT_NONE);
        scene()->setModelManipulation(&m_manipulation);
        m_manipulation.setDraggingMode(mode);
    }
    scene()->setCutPlane(mode == 5 ? m_cutPlane.get() : nullptr);
}

DraggingMode EditManagerImpl::getDraggingMode() { return m_manipulation.getDraggingMode(); }

// Notes only where the button went down. The handles' own drag starts in dragPickedModel() at the
// first real movement, so a click without movement changes nothing when endDragPickedModel() is
// called.
void EditManagerImpl::beginDragPickedModel(int x, int y)
{
    if (m_manipulation.getDraggingMode() == 0)
        return;
    m_dragStartX = x;
    m_dragStartY = y;
    m_dragging = false;
}

void EditManagerImpl::dragPickedModel(int x, int y, bool vertical, bool toPlatform)
{
    if (!canEdit() || m_manipulation.getDraggingMode() == 0)
        return;
    // The drag begins at the noted start, not at the current position, so the first movement
    // counts too. Pressed at (100, 50) and first moved to (103, 50), it begins at x = 100 and is
    // then dragged to 103.
    if (!m_dragging && (x != m_dragStartX || y != m_dragStartY)) {
        m_manipulation.beginDrag(bvmesh::Vector2(static_cast<float>(m_dragStartX), static_cast<float>(m_dragStartY)),
                                 toPlatform);
        m_dragging = true;
    }
    m_manipulation.drag(bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)), vertical);
}

// With dragging off the three arguments keep what the caller put in them.
void EditManagerImpl::getDragTextInfo(TextInfo& first, TextInfo& second, TextInfo& third)
{
    if (m_manipulation.getDraggingMode() == 0)
        return;
    first = m_manipulation.textInfo(0);
    second = m_manipulation.textInfo(1);
    third = m_manipulation.textInfo(2);
}

void EditManagerImpl::endDragPickedModel(bool commit)
{
    if (m_manipulation.getDraggingMode() == 0 || !m_dragging)
        return;
    m_manipulation.endDrag(commit);
    m_dragging = false;
}

// ---- undo and redo ---------------------------------------------------------

bool EditManagerImpl::canUndo() { return commands()->canUndo(); }

bool EditManagerImpl::canRedo() { return commands()->canRedo(); }

// Refused in G-code mode. Otherwise the handles are updated even if there was nothing to undo.
bool EditManagerImpl::undo()
{
    if (EditSceneLink::renderMode() == kGcodeMode)
        return false;
    const bool done = commands()->undo();
    m_manipulation.update();
    return done;
}

bool EditManagerImpl::redo()
{
    if (EditSceneLink::renderMode() == kGcodeMode)
        return false;
    const bool done = commands()->redo();
    m_manipulation.update();
    return done;
}

// ---- selection queries -----------------------------------------------------

int EditManagerImpl::getPickedModelCount() { return static_cast<int>(picks()->getModel().size()); }

// A result of 0 means that nothing can be edited and x, y and z were not written; otherwise it is
// the number of selected models, and the size is that of their common box.
int EditManagerImpl::getPickedModelSize(float& x, float& y, float& z)
{
    if (!canEdit())
        return 0;
    const bvmesh::Vector3 s = picks()->getModelAABB().getSize();
    x = s.x;
    y = s.y;
    z = s.z;
    return getPickedModelCount();
}

// Gives the centre of the common box in x and y but its bottom in z. A box from (0, 0, 5) to (10,
// 20, 30) yields (5, 10, 5).
int EditManagerImpl::getPickedModelPosition(float& x, float& y, float& z)
{
    if (!canEdit())
        return 0;
    const bvmesh::AABB box = picks()->getModelAABB();
    const bvmesh::Vector3 c = box.getCenter();
    x = c.x;
    y = c.y;
    z = box.min.z;
    return getPickedModelCount();
}

// A raft counts as one more support: 12 supports on a raft give 13. The render mode is not
// checked.
int EditManagerImpl::getPickedModelSupportCount()
{
    int count = 0;
    for (const auto& m : picks()->getModel())
        count += static_cast<int>(m->supports().size()) + (m->supportRaft() ? 1 : 0);
    return count;
}

}  // namespace graph
