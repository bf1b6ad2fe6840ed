/*
 * Turns user actions on the plate, such as mode switches, camera moves, picks and queries, into
 * calls on one shared Scene, PickContainer and DataCache, which hold nearly all the state.
 * initialize() has to run before the guarded operations, which otherwise return early. A pick
 * tries the view cube first, then goes to the picker of the current render mode; that picker
 * weighs hit distances and passes the object on as hovered or selected. Many calls then report
 * through an UpdateType or a bool whether something must be redrawn. Switching modes closes the
 * old mode before the new one is set up.
 */
#include "graph/SceneManagerImpl.h"

#include <QImage>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "bvmesh/MeshLoader.h"
#include "graph/ColorManager.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/ModelManipulation.h"
#include "graph/OpenGLFunctions.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportCommand.h"
#include "graph/SvgModel.h"
#include "graph/ViewBox.h"
#include "support/SupportGenerator.h"

namespace graph {

namespace {

Scene* scene() { return Singleton<Scene>::instance(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }

void printLine(const char* text)
{
    // Flushing puts the line out at once, even when stdout is a pipe or a file and would be
    // buffered.
    std::printf("%s\n", text);
    std::fflush(stdout);
}

bvmesh::Vector2 screen(int x, int y) { return bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)); }

}  // namespace

// Operations that need the set-up report a call made before it; in builds
// with assertions on they stop there.
#define BV_REQUIRE_INITIALIZE(result)                                                        \
    do {                                                                                    \
        assert(m_initialize && "m_initialize");                                             \
        if (!m_initialize) {                                                                \
            std::fprintf(stderr, "ASSERT: \"m_initialize\" in file src/SceneManagerImpl\n"); \
            return result;                                                                  \
        }                                                                                   \
    } while (false)

// Height is ignored and the limits belong to the centre: x = 0.5 still counts, 0.51 does not.
bool SceneManagerImpl::isPointAtCenter(const bvmesh::Vector3& p)
{
    return !(p.x > 0.5f || p.x < -0.5f || p.y < -0.5f || p.y > 0.5f);
}

void SceneManagerImpl::initialize(float width, float depth, float height, float recommendWidth,
                                  float recommendDepth, const std::vector<PlatHole>& holes,
                                  const QString& pinMeshPath)
{
    printLine("Begin Initialize Scene!");
    // The OpenGL entry points come first because the scene and the shaders set up below may use
    // them. The caller's OpenGL context has to be current by now.
    initOpenGLFunctions();
    if (!isSupportOpenGL_2_1())
        printLine("Not support opengl 3.3");
    std::shared_ptr<bvmesh::Mesh> pin;
    if (!pinMeshPath.isEmpty())
        pin = bvmesh::MeshLoader::loadMesh(pinMeshPath.toUtf8().toStdString(), nullptr, nullptr);
    // A missing pin mesh is only logged; the scene is then set up with a null pin.
    if (!pin)
        printLine("load drawing pin mesh error");
    scene()->initialize(bvmesh::Vector3(width, depth, height), bvmesh::Vector2(recommendWidth, recommendDepth), holes,
                        pin);
    ShaderManager::instance()->initialize();
    printLine("Success Initialize Scene!");
    // Set only after the scene and the shaders are ready, as this flag opens the guarded
    // operations.
    m_initialize = true;
    scene()->setView(HomeView);
}

void SceneManagerImpl::destroy()
{
    scene()->destroy();
    // From here the guarded operations refuse again until the next initialize().
    m_initialize = false;
}

bool SceneManagerImpl::setFrameSize(float width, float depth, float height, float recommendWidth,
                                    float recommendDepth)
{
    scene()->setFrameSize(bvmesh::Vector3(width, depth, height), bvmesh::Vector2(recommendWidth, recommendDepth));
    return true;
}

// An empty path passes a null mesh to the base frame and succeeds. A file that cannot be loaded
// returns before the scene is touched, so the mesh and the view stay as they were.
bool SceneManagerImpl::setPlatformModel(const QString& path)
{
    std::shared_ptr<RenderMesh> render;
    if (!path.isEmpty()) {
        auto mesh = bvmesh::MeshLoader::loadMesh(path.toUtf8().toStdString(), nullptr, nullptr);
        if (!mesh) {
            printLine("load platform model fail");
            return false;
        }
        render = std::make_shared<RenderMesh>(mesh);
    }
    scene()->baseFrame().setPlatformMesh(render);
    scene()->setView(HomeView);
    return true;
}

void SceneManagerImpl::setPlatHoles(const std::vector<PlatHole>& holes) { scene()->setPlatHoles(holes); }

// Works in three steps whose order matters: close the old mode, switch the scene, prepare the new
// mode. Returns false when the mode is already current, although the picked facet is hidden even
// then.
bool SceneManagerImpl::setRenderMode(RenderMode mode, bool perModeUndo)
{
    Scene* s = scene();
    s->showPickedFacet(false);
    const RenderMode old = s->renderMode();
    if (mode == old)
        return false;
    CommandManager* commands = Singleton<CommandManager>::instance();
    switch (old) {
    case SupportMode: {
        s->setPreviewSupport(nullptr);
        // The history is cleared before the switch. The single command that sums up the support
        // edits is issued after it, at the end of this function, and so is not wiped by this call.
        commands->clearCommand();
        // The slice cache and the unit part meshes serve support editing
        // only; on a large plate they hold hundreds of megabytes.
        ::support::SupportGenerator().clearup();
        // The generation record (the cache's first) becomes current again.
        const SupportParam first = cache()->workSupportParam();
        cache()->setSupportParam(first);
        break;
    }
    case FontModelMode:
        commands->clearCommand();
        break;
    case HoleMode:
        s->setPreviewHole(nullptr);
        commands->clearCommand();
        break;
    default:
        break;
    }
    // Everything above still runs under the old mode, everything below under the new one.
    s->setRenderMode(mode, perModeUndo);
    switch (mode) {
    case HoleMode:
        s->enableHighlight(false);
        cache()->initCachedHole();
        break;
    case SupportMode:
        // Support display depends on the mode, so what each model has prepared for drawing is
        // marked for renewal on entry, and again on the way back to model mode.
        for (auto& m : s->getModel())
            m->needRepaintSupport();
        s->enableHighlight(false);
        cache()->initCachedSupport();
        // The current parameters are saved as the working record here and put back when support
        // mode is left, so changes made to them during the stay do not outlast it.
        cache()->workSupportParam() = cache()->supportParam();
        break;
    case ModelMode:
        // Only a return from support mode with the contact display off has edits to gather; coming
        // from hole or font mode does nothing here.
        if (old == SupportMode && !s->supportContactFlag()) {
            // The edits of the stay in support mode become one undoable
            // command on the model history; the caches are reset in every
            // case.
            std::vector<std::shared_ptr<Support>> added, removed;
            std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>> rafts;
            cache()->getCachedSupport(added, removed, rafts);
            // Supports attached during the stay are kept in a list of their own, and for the
            // command they count as added.
            for (const auto& a : cache()->getAttachedSupport())
                added.push_back(a);
            const auto& models = s->getModel();
            // Compares only the first model's bottom with the first cached height. With 5.0
            // cached, 5.0005 is the same height, while 5.01 is a move that needs a command even if
            // no support changed. An empty cache beside existing models also counts as a move.
            const auto& zs = cache()->getSupportModelZCached();
            const bool sameHeight =
                models.empty() || (!zs.empty() && std::fabs(models.front()->aabb().min.z - zs.front()) <= 0.001f);
            // The command gets the three collections before the caches are emptied below. It is
            // passed as a raw pointer, and nothing here deletes it.
            if (!(added.empty() && removed.empty() && rafts.empty() && sameHeight))
                commands->callCommand(new SupportReplaceCommand(added, removed, rafts), false);
            cache()->clearCachedSupport();
            cache()->clearUnattachedSupport();
            s->enableHighlight(true);
            for (auto& m : s->getModel())
                m->needRepaintSupport();
        }
        break;
    default:
        break;
    }
    return true;
}

RenderMode SceneManagerImpl::getRenderMode() { return scene()->renderMode(); }

void SceneManagerImpl::render()
{
    BV_REQUIRE_INITIALIZE();
    scene()->render();
}

bool SceneManagerImpl::awaitsSupportForms() const { return scene()->awaitsSupportForms(); }

void SceneManagerImpl::setViewport(int x, int y, int width, int height)
{
    BV_REQUIRE_INITIALIZE();
    scene()->setViewPort(x, y, width, height);
}

// Zoom and shift are reset first, so a chosen view does not inherit them from earlier camera
// moves.
void SceneManagerImpl::setViewMode(ViewMode mode)
{
    BV_REQUIRE_INITIALIZE();
    scene()->setScale(1.0f, bvmesh::Vector3(0.0f, 0.0f, 0.0f));
    scene()->setTranslate(bvmesh::Vector3(0.0f, 0.0f, 0.0f));
    scene()->setView(mode);
}

bool SceneManagerImpl::setViewMode(int x, int y)
{
    Scene* s = scene();
    const bvmesh::Vector2 p = screen(x, y);
    if (ModelManipulation* handles = s->modelManipulation())
        if (handles->pickRotateAxis(p) != 0)
            return false;
    PickInfo scratch;
    if (!s->pointPickModel(scratch, p) && !s->pointPickSupport(scratch, p) && !s->pointPickHole(scratch, p))
        s->pointPickEraser(scratch, p);
    return false;
}

namespace {

// The camera turns about the centre of the selected models, or about the origin when nothing is
// selected.
bvmesh::Vector3 pivotOfSelection()
{
    if (picks()->getModel().empty())
        return bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    return picks()->getModelAABB().getCenter();
}

}  // namespace

void SceneManagerImpl::yaw(float angle)
{
    BV_REQUIRE_INITIALIZE();
    scene()->rotate(bvmesh::Vector3(0.0f, 0.0f, angle), pivotOfSelection(), ModelSpace);
}

// Unlike yaw and roll, the tilt is about the view's own x axis, so it feels the same from whatever
// side the plate is seen. The pivot therefore has to be carried into view space, and the scene's
// shift is taken off it.
void SceneManagerImpl::pitch(float angle)
{
    BV_REQUIRE_INITIALIZE();
    Scene* s = scene();
    const bvmesh::Vector3 pivot = s->getViewMatrix() * pivotOfSelection() - s->translation();
    s->rotate(bvmesh::Vector3(angle, 0.0f, 0.0f), pivot, ViewSpace);
}

void SceneManagerImpl::roll(float angle)
{
    BV_REQUIRE_INITIALIZE();
    scene()->rotate(bvmesh::Vector3(0.0f, angle, 0.0f), pivotOfSelection(), ModelSpace);
}

// The angle follows the share of the view that the mouse crossed, not the pixel count, so a drag
// feels alike in small and large windows. In a view 800 wide and 600 high, dx = 100 gives a yaw of
// 60 and dy = 50 a pitch of 30. The check for initialisation happens in yaw() and pitch().
void SceneManagerImpl::mouseRotate(int dx, int dy)
{
    int vp[4];
    scene()->getViewport(vp);
    // A zero-sized view gives no rotation instead of an infinite one.
    const float w = static_cast<float>(vp[2] - vp[0]);
    const float h = static_cast<float>(vp[3] - vp[1]);
    if (w > 0.0f)
        yaw(static_cast<float>(dx) * 480.0f / w);
    if (h > 0.0f)
        pitch(static_cast<float>(dy) * 360.0f / h);
}

// Takes the depth of the plate point under the starting cursor and turns both cursor positions
// into world points at that one depth. Their difference is the shift, so the distance moved suits
// the current zoom. Fractions of a pixel are cut off: 10.9 becomes 10.
void SceneManagerImpl::translate(float x0, float y0, float x1, float y1)
{
    BV_REQUIRE_INITIALIZE();
    Scene* s = scene();
    const bvmesh::Vector3 p = s->getPointOnXYPlane(bvmesh::Vector2(x0, y0), 0.0f, false);
    const float d = s->sceneToViewport(p).z;
    const bvmesh::Vector3 a = s->viewportToWorld(static_cast<int>(x0), static_cast<int>(y0), d);
    const bvmesh::Vector3 b = s->viewportToWorld(static_cast<int>(x1), static_cast<int>(y1), d);
    s->translate(bvmesh::Vector3(a.x - b.x, 0.0f, a.z - b.z));
}

void SceneManagerImpl::scale(float factor)
{
    BV_REQUIRE_INITIALIZE();
    scene()->scale(factor, bvmesh::Vector3(0.0f, 0.0f, 0.0f));
}

void SceneManagerImpl::mouseScale(float x, float y, float factor)
{
    BV_REQUIRE_INITIALIZE();
    scene()->mouseScale(factor, x, y);
}

bool SceneManagerImpl::showOutline(bool show)
{
    BV_REQUIRE_INITIALIZE(false);
    scene()->showOutline(show);
    // Read after the change, so the answer tells whether this call, or one still pending, left
    // something to redraw.
    return scene()->updateType() != UpdateNone;
}

bool SceneManagerImpl::showOverhang(bool show)
{
    BV_REQUIRE_INITIALIZE(false);
    scene()->showSteep(show);
    return scene()->updateType() != UpdateNone;
}

bool SceneManagerImpl::setPickMode(const PickMode& mode)
{
    BV_REQUIRE_INITIALIZE(false);
    picks()->setPickMode(mode);
    return true;
}

// ---- pick modes --------------------------------------------------------------------

int SceneManagerImpl::pointPickViewBox(int x, int y, bool hover)
{
    const int region = scene()->pointPickViewBox(screen(x, y));
    // Region 0 means the cursor is off the cube. A click turns the camera to the region; hovering
    // only reports it.
    if (region != 0 && !hover)
        scene()->setView(region);
    return region;
}

// The cube comes first and takes the event, so a click on it never reaches a model behind it. Only
// off the cube does the render mode choose the picker.
bool SceneManagerImpl::pointPick(UpdateType& update, int x, int y, bool hover)
{
    update = UpdateNone;
    // Has to be read before the cube is tested, because that test can itself raise the count.
    // Moving within one region leaves the count equal, so update stays UpdateNone although the
    // function returns true.
    const auto requests = scene()->rerenderRequests();
    if (pointPickViewBox(x, y, hover) != 0) {
        // A cursor resting on one region of the cube changes nothing to draw.
        if (!hover || scene()->rerenderRequests() != requests)
            update = UpdateViewBox;
        return true;
    }
    switch (scene()->renderMode()) {
    case HoleMode:
        return pointPickHoleMode(update, x, y, hover);
    case SupportMode:
        return scene()->supportContactFlag() ? pointPickSupportContactMode(update, x, y, hover)
                                             : pointPickSupportMode(update, x, y, hover);
    case ModelMode:
        return pointPickModelMode(update, x, y, hover);
    // A mode without a picker of its own, such as the font mode, reports a hit with nothing to
    // redraw.
    default:
        return true;
    }
}

// Picks by the model rules whatever the render mode is, and leaves the view cube out.
bool SceneManagerImpl::pointPickModel(UpdateType& update, int x, int y, bool hover)
{
    update = UpdateNone;
    return pointPickModelMode(update, x, y, hover);
}

// Looks for a model, then a support, then a hole, and treats a support as its parent model, so
// clicking a support selects the model it carries. The rotation handles are tested on each call,
// hit or not.
bool SceneManagerImpl::pointPickModelMode(UpdateType& update, int x, int y, bool hover)
{
    Scene* s = scene();
    const bvmesh::Vector2 p = screen(x, y);
    update = UpdateNone;
    if (ModelManipulation* handles = s->modelManipulation()) {
        handles->pickRotateAxis(p);
        update = handles->needRerenderRotateCircle() ? UpdateType(UpdateRotateCircle) : UpdateType(UpdateNone);
    }
    PickInfo info;
    bool hit = s->pointPickModel(info, p);
    // The fallback runs only when no model was found. A support must be nearer than the distance
    // already in info, and a hole is tried only if the support was refused.
    if (!hit || !info.model) {
        PickInfo other;
        if (s->pointPickSupport(other, p) && other.distance < info.distance) {
            info = other;
            hit = true;
        } else {
            PickInfo hole;
            if (s->pointPickHole(hole, p) && hole.distance < info.distance) {
                info = hole;
                hit = true;
            }
        }
    }
    bool result = false;
    if (!hit) {
        s->resetDrawingPin();
        if (hover)
            picks()->setHoverObject(nullptr);
    } else if (!info.model && !info.support && !info.hole) {
        s->resetDrawingPin();
        if (hover)
            picks()->setHoverObject(nullptr);
        result = true;
    } else {
        std::shared_ptr<Model> model = info.model;
        if (!model && info.support)
            model = info.support->parentModel();
        if (hover) {
            picks()->setHoverObject(model);
            auto mesh = PublicFunc::modelToMeshModel(model);
            // The pin is shown only while facet picking is on, over a mesh model that has no
            // supports. The mesh test comes before the model is dereferenced, so keep this order.
            if (s->isFacetPickEnabled() && mesh && model->supports().empty()) {
                s->updateDrawingPin(info.point, info.normal, model);
                update = UpdateDrawingPin;
            }
        } else {
            picks()->addModel(model);
        }
        result = true;
    }
    // The handles follow the new selection first, and then the scene's own pending update, if
    // there is one, replaces the value chosen above.
    updateManipulation();
    if (s->updateType() != UpdateNone)
        update = s->updateType();
    return result;
}

// Picks the support under the cursor unless a model or a hole lies in front. With the support at
// distance 12 and a model at 10 the support is hidden and this is a miss. Called in another mode,
// it only tells whether supports are selected.
bool SceneManagerImpl::pointPickSupportMode(UpdateType& update, int x, int y, bool hover)
{
    Scene* s = scene();
    update = UpdateNone;
    if (s->renderMode() != SupportMode)
        return !picks()->getSupport().empty();
    const bvmesh::Vector2 p = screen(x, y);
    PickInfo support;
    bool hit = s->pointPickSupport(support, p);
    if (hit) {
        PickInfo other;
        if ((s->pointPickModel(other, p) && other.distance < support.distance) ||
            (s->pointPickHole(other, p) && other.distance < support.distance))
            hit = false;
    }
    // Reported on a miss too, since a miss while hovering takes the highlight off the support
    // hovered before.
    update = UpdateSupport;
    if (!hit || !support.support) {
        if (hover)
            picks()->setHoverObject(nullptr);
        return false;
    }
    if (hover)
        picks()->setHoverObject(support.support);
    else
        picks()->addSupport(support.support);
    return true;
}

// Follows the same rules as pointPickSupportMode, applied to the contacts of supports: a nearer
// model or hole hides the contact, and a miss still asks for a redraw.
bool SceneManagerImpl::pointPickSupportContactMode(UpdateType& update, int x, int y, bool hover)
{
    Scene* s = scene();
    update = UpdateNone;
    if (s->renderMode() != SupportMode)
        return !picks()->getSupport().empty();
    const bvmesh::Vector2 p = screen(x, y);
    PickInfo contact;
    bool hit = s->pointPickSupportContact(contact, p);
    if (hit) {
        PickInfo other;
        if ((s->pointPickModel(other, p) && other.distance < contact.distance) ||
            (s->pointPickHole(other, p) && other.distance < contact.distance))
            hit = false;
    }
    update = UpdateSupportContact;
    if (!hit || !contact.supportContact) {
        if (hover)
            picks()->setHoverObject(nullptr);
        return false;
    }
    if (hover)
        picks()->setHoverObject(contact.supportContact);
    else
        picks()->addSupportContact(contact.supportContact);
    return true;
}

// Here models and supports are what can hide the hole. An equal distance does not hide it, because
// the comparison is strict.
bool SceneManagerImpl::pointPickHoleMode(UpdateType& update, int x, int y, bool hover)
{
    Scene* s = scene();
    const bvmesh::Vector2 p = screen(x, y);
    PickInfo hole;
    bool hit = s->pointPickHole(hole, p);
    if (hit) {
        PickInfo other;
        if ((s->pointPickModel(other, p) && other.distance < hole.distance) ||
            (s->pointPickSupport(other, p) && other.distance < hole.distance))
            hit = false;
    }
    update = UpdateHole;
    if (!hit || !hole.hole) {
        if (hover)
            picks()->setHoverObject(nullptr);
        return false;
    }
    if (hover)
        picks()->setHoverObject(hole.hole);
    else
        picks()->addHole(hole.hole);
    return true;
}

bool SceneManagerImpl::pointPickSelectedModel(int x, int y)
{
    return scene()->pointPickSelectedModel(screen(x, y), picks()->getModel());
}

// Shows the rotation circle exactly while a model is selected. It reads the selection as it is
// now, so it has to be called after the selection has changed, not before.
void SceneManagerImpl::updateManipulation()
{
    ModelManipulation* handles = scene()->modelManipulation();
    if (!handles)
        return;
    if (!picks()->getModel().empty())
        handles->showRotateCircle();
    else
        handles->hideRotateCircle();
}

// A miss clears the hovered object; a hit leaves it as the eraser pick set it.
bool SceneManagerImpl::pointPickEraser(UpdateType& update, int x, int y, bool)
{
    PickInfo info;
    const bool hit = scene()->pointPickEraser(info, screen(x, y));
    if (!hit)
        picks()->setHoverObject(nullptr);
    update = scene()->updateType();
    return hit;
}

bool SceneManagerImpl::pickAll(UpdateType& update)
{
    update = UpdateNone;
    switch (scene()->renderMode()) {
    case ModelMode:
        return pickAllModelMode(update);
    case SupportMode:
        return pickAllSupportMode(update);
    default:
        return false;
    }
}

// Returns true when the plate holds models, even if all of them were selected already.
bool SceneManagerImpl::pickAllModelMode(UpdateType& update)
{
    Scene* s = scene();
    update = UpdateNone;
    if (s->renderMode() != ModelMode)
        return false;
    const PickMode mode = picks()->getPickMode();
    // Add mode is forced for the loop, because under the caller's own mode adding a model could
    // mean something else, such as toggling it. The old mode is put back afterwards.
    picks()->setPickMode(PickMode::Add);
    for (const auto& m : s->getModel())
        if (!m->isPicked())
            picks()->addModel(m);
    picks()->setPickMode(mode);
    updateManipulation();
    update = s->updateType();
    return !s->getModel().empty();
}

// The result tells whether there are models, not supports: one bare model gives true with nothing
// selected.
bool SceneManagerImpl::pickAllSupportMode(UpdateType& update)
{
    Scene* s = scene();
    update = UpdateNone;
    if (s->renderMode() != SupportMode)
        return false;
    const PickMode mode = picks()->getPickMode();
    picks()->setPickMode(PickMode::Add);
    for (const auto& m : s->getModel())
        for (const auto& support : m->supports())
            picks()->addSupport(support);
    picks()->setPickMode(mode);
    update = s->updateType();
    return !s->getModel().empty();
}

// Replaces the selection with the given models. An empty list or another render mode returns false
// before the old selection is cleared.
bool SceneManagerImpl::pickModels(UpdateType& update, std::vector<std::shared_ptr<Model>> models)
{
    update = UpdateNone;
    if (models.empty() || scene()->renderMode() != ModelMode)
        return false;
    clearPickedModels();
    picks()->setPickMode(PickMode::Add);
    for (const auto& m : models)
        picks()->addModel(m);
    update = UpdateModel;
    return true;
}

bool SceneManagerImpl::rectanglePick(UpdateType& update, int x1, int y1, int x2, int y2)
{
    Scene* s = scene();
    update = UpdateNone;
    const bvmesh::Vector2 a = screen(x1, y1), b = screen(x2, y2);
    const PickMode mode = picks()->getPickMode();
    picks()->setPickMode(PickMode::Add);
    bool result = false;
    std::vector<PickInfo> found;
    if (s->renderMode() == ModelMode) {
        // Supports are searched only when the rectangle catches no model directly; their hits then
        // select the models named in them.
        if (s->rectanglePick(found, a, b) || s->rectanglePickSupport(found, a, b)) {
            // Several hits can name the same model, for instance through several of its supports,
            // so each model is added once.
            std::vector<Model*> seen;
            for (const auto& info : found) {
                if (!info.model || std::find(seen.begin(), seen.end(), info.model.get()) != seen.end())
                    continue;
                seen.push_back(info.model.get());
                picks()->addModel(info.model);
            }
            update = UpdateModel;
            result = true;
        }
        // Runs even when nothing was found, so the handles always match the selection.
        updateManipulation();
    } else if (s->renderMode() == SupportMode) {
        if (s->rectanglePickSupport(found, a, b)) {
            for (const auto& info : found)
                picks()->addSupport(info.support);
            update = UpdateSupport;
            result = true;
        }
    }
    picks()->setPickMode(mode);
    return result;
}

bool SceneManagerImpl::clearPickedModels()
{
    // Hover goes first, so no highlight remains on an object that is about to be deselected.
    picks()->setHoverObject(nullptr);
    return picks()->clearModel();
}

bool SceneManagerImpl::clearPickedSupports()
{
    picks()->setHoverObject(nullptr);
    return picks()->clearSupport();
}

bool SceneManagerImpl::clearFramePickedStatus()
{
    return scene()->frame() ? scene()->frame()->resetPickedFrame() : false;
}

// Clears one thing per call: the hovered object if there is one, otherwise the picked facet. True
// means a hover was cleared.
bool SceneManagerImpl::clearHighlightStatus()
{
    if (picks()->hoverObject()) {
        picks()->setHoverObject(nullptr);
        return true;
    }
    scene()->showPickedFacet(false);
    return false;
}

std::vector<std::shared_ptr<Model>> SceneManagerImpl::getPickedModel() { return picks()->getModel(); }

// ---- preview and queries ------------------------------------------------------------

void SceneManagerImpl::addGcodeModel(const GcodeId& id)
{
    BV_REQUIRE_INITIALIZE();
    if (id.type != 1)
        return;
    scene()->addGcodeModel(PublicFunc::getSvgFromGcodeId(id));
}

bool SceneManagerImpl::clearGcodeModel()
{
    BV_REQUIRE_INITIALIZE(true);
    return scene()->clearGcodeModel();
}

bool SceneManagerImpl::hasSlcModel()
{
    for (const auto& m : scene()->getModel())
        if (PublicFunc::isSlcModel(m))
            return true;
    return false;
}

int SceneManagerImpl::getModelCount() { return static_cast<int>(scene()->getModel().size()); }

// Returns the number of models. Check it for 0 before using the limits, which then describe no
// real extent.
int SceneManagerImpl::getAllModelAABB(float& minX, float& minY, float& minZ, float& maxX, float& maxY, float& maxZ,
                                      bool withChildren)
{
    const auto& models = scene()->getModel();
    const bvmesh::AABB box = PublicFunc::getModelAABB(models, withChildren);
    minX = box.min.x;
    minY = box.min.y;
    minZ = box.min.z;
    maxX = box.max.x;
    maxY = box.max.y;
    maxZ = box.max.z;
    return static_cast<int>(models.size());
}

bool SceneManagerImpl::getModelImage(QImage& image, int width, int height, bool withSupports, float margin,
                                     bool transparent, bool withHoles)
{
    // The margin is the part left free: 0.1 makes the contents fill 0.9 of the picture. A picture
    // is produced for an empty plate too, and only the return value tells the difference.
    image = scene()->getModelImage(width, height, withSupports, withHoles, 1.0f - margin, transparent);
    return !scene()->getModel().empty();
}

namespace {

// Written as a negated <= so that a box with NaN limits counts as empty, like one whose minimum
// exceeds its maximum. A single point is not empty.
bool boxIsEmpty(const bvmesh::AABB& b) { return !(b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z); }

}  // namespace

bool SceneManagerImpl::isModelInFrame(bool& atCenter)
{
    const bvmesh::AABB box = PublicFunc::getModelAABB(scene()->getModel(), true);
    if (boxIsEmpty(box))
        return true;
    atCenter = isPointAtCenter(box.getCenter());
    return scene()->isAABBInFrame(box);
}

// A list without extent counts as centred and inside the frame, so an empty plate raises no
// warning.
bool SceneManagerImpl::isModelInFrame(bool& atCenter, const std::vector<std::shared_ptr<Model>>& models)
{
    atCenter = true;
    const bvmesh::AABB box = PublicFunc::getModelAABB(models, true);
    if (boxIsEmpty(box))
        return true;
    atCenter = isPointAtCenter(box.getCenter());
    return scene()->isAABBInFrame(box);
}

bool SceneManagerImpl::isGcodeInFrame(bool& atCenter, const GcodeId& id)
{
    atCenter = true;
    SvgModel* preview = PublicFunc::getSvgFromGcodeId(id);
    // Without a preview there is nothing to place, so the answer is false, whereas an existing but
    // empty preview counts as inside.
    if (!preview)
        return false;
    const bvmesh::AABB box = preview->aabb();
    if (boxIsEmpty(box))
        return true;
    atCenter = isPointAtCenter(box.getCenter());
    return scene()->isAABBInFrame(box);
}

bool SceneManagerImpl::isGcodeInFrame(bool&) { return scene()->isGcodeInFrame(scene()->gcodeModel()); }

bool SceneManagerImpl::isModelOnPlatform() { return scene()->isModelOnPlatform(scene()->getModel()); }

bool SceneManagerImpl::isModelOnPlatform(const std::vector<std::shared_ptr<Model>>& models)
{
    return scene()->isModelOnPlatform(models);
}

void SceneManagerImpl::enableFacetPick(bool enable) { scene()->enableFacetPick(enable); }

bool SceneManagerImpl::isFacetPickEnabled() { return scene()->isFacetPickEnabled(); }

// Works in model mode only. A miss hides the facet shown before, so the highlight follows the
// cursor off the model.
bool SceneManagerImpl::highlightPickedFacet(float x, float y)
{
    Scene* s = scene();
    if (s->renderMode() != ModelMode)
        return false;
    PickInfo info;
    if (s->pointPickModel(info, bvmesh::Vector2(x, y)) && info.model) {
        s->showPickedFacet(true);
        s->setPickedFacet(info.triangle, PublicFunc::modelToMeshModel(info.model));
        return true;
    }
    s->showPickedFacet(false);
    return false;
}

// A raft counts as one support, and supports not yet attached to a model are added from the cache.
// One model with 12 supports and a raft, plus 3 unattached ones, gives 16.
int SceneManagerImpl::getSupportCount()
{
    int count = 0;
    for (const auto& m : scene()->getModel())
        count += static_cast<int>(m->supports().size()) + (m->supportRaft() ? 1 : 0);
    return count + static_cast<int>(cache()->unattachedSupports().size());
}

float SceneManagerImpl::steepAngle() { return scene()->steepAngle(); }
void SceneManagerImpl::setSteepAngle(float angle) { scene()->setSteepAngle(angle); }
ProjectionMode SceneManagerImpl::projectionMode() { return scene()->projectionMode(); }

bool SceneManagerImpl::setProjectionMode(ProjectionMode mode)
{
    scene()->setProjectionMode(mode);
    return scene()->updateType() != UpdateNone;
}

void SceneManagerImpl::setHighlightType(HighlightType type) { scene()->setHighlightType(type); }
void SceneManagerImpl::showVisualSlice(bool show) { scene()->showVisualSlice(show); }
bool SceneManagerImpl::isVisualSliceShown() { return scene()->isVisualSliceShown(); }

void SceneManagerImpl::clearVisualSlice()
{
    ColorManager* colors = ColorManager::instance();
    // Only the height is replaced; the colour is read from the manager and passed back to it.
    colors->setModelCurrentHeightColor(FLOAT_MIN, colors->modelCurrentColorForSupport());
}

bool SceneManagerImpl::isSupportContact() { return scene()->supportContactFlag(); }
void SceneManagerImpl::showSupportContact(bool show) { scene()->setSupportContact(show); }

int SceneManagerImpl::getHoleCount()
{
    int count = 0;
    for (const auto& m : scene()->getModel())
        count += static_cast<int>(m->holes().size());
    return count;
}

int SceneManagerImpl::getFontModelCount()
{
    int count = 0;
    for (const auto& m : scene()->getModel())
        count += static_cast<int>(m->fontModels().size());
    return count;
}

// Gives 0 when there are no supports, since the search for the maximum starts there.
float SceneManagerImpl::getSupportMaxTipSize()
{
    float size = 0.0f;
    // Each support answers for its own tip, ball or not.
    for (const auto& m : scene()->getModel())
        for (const auto& s : m->supports())
            size = std::max(size, s->getMaxTipSize());
    return size;
}

bool SceneManagerImpl::isModelPicked(const std::shared_ptr<Model>& model) { return model ? model->isPicked() : false; }

bool SceneManagerImpl::setModelPicked(const std::shared_ptr<Model>& model, bool picked)
{
    if (!model || model->isPicked() == picked)
        return false;
    // The check above guarantees that the present state is the opposite of the one asked for, so a
    // single toggle reaches it. Without that check the toggle could undo the request.
    picks()->setPickMode(PickMode::Toggle);
    picks()->addModel(model);
    updateManipulation();
    return true;
}

void SceneManagerImpl::showPickedFacet(bool show) { scene()->showPickedFacet(show); }
void SceneManagerImpl::enableMouseRotate(bool enable) { scene()->enableMouseRotate(enable); }
float SceneManagerImpl::getUpperClipPlane() { return scene()->getUpperClipPlane(); }
void SceneManagerImpl::setUpperClipPlane(float height) { scene()->setUpperClipPlane(height); }
float SceneManagerImpl::getLowerClipPlane() { return scene()->getLowerClipPlane(); }
void SceneManagerImpl::setLowerClipPlane(float height) { scene()->setLowerClipPlane(height); }
void SceneManagerImpl::setViewBoxVisible(bool visible) { scene()->setViewBoxVisible(visible); }
bool SceneManagerImpl::isViewBoxVisible() { return scene()->isViewBoxVisible(); }
void SceneManagerImpl::setViewBoxPosition(int x, int y) { scene()->setViewBoxPosition(x, y); }
void SceneManagerImpl::setViewBoxSize(float size) { scene()->setViewBoxSize(size); }

void SceneManagerImpl::updateViewBoxTexture(QImage* images, QImage* hoverImages)
{
    scene()->updateViewBoxTexture(images, hoverImages);
}

// Projects the centre of the model's box. The projected y counts up from the bottom and screen y
// down from the top, hence the flip: with vp[3] = 600, a y of 450 becomes 150. A null model leaves
// x and y unchanged.
void SceneManagerImpl::getModelScreenPos(const std::shared_ptr<Model>& model, int& x, int& y)
{
    if (!model)
        return;
    Scene* s = scene();
    const bvmesh::Vector3 p = s->sceneToViewport(model->allAABB().getCenter());
    int vp[4];
    s->getViewport(vp);
    x = static_cast<int>(p.x);
    y = static_cast<int>(static_cast<float>(vp[3]) - p.y);
}

// False means nothing is selected, and x and y then keep their former values.
bool SceneManagerImpl::getPickedModelScreenPos(int& x, int& y)
{
    if (picks()->getModel().empty())
        return false;
    Scene* s = scene();
    const bvmesh::Vector3 p = s->sceneToViewport(picks()->getModelAABB().getCenter());
    int vp[4];
    s->getViewport(vp);
    x = static_cast<int>(p.x);
    y = static_cast<int>(static_cast<float>(vp[3]) - p.y);
    return true;
}

// Reports the first problem found, in model order, with all positions checked before any mesh
// error. If the first model floats and the second is outside the frame, the result is Floating.
PrintableType SceneManagerImpl::checkPrintable()
{
    Scene* s = scene();
    const auto& models = s->getModel();
    for (const auto& m : models) {
        const bvmesh::AABB& box = m->allAABB();
        if (!s->isAABBInFrame(box))
            return OutOfFrame;
        // The small tolerance keeps rounding from making a resting model float: a bottom at
        // 0.00005 is on the plate, one at 0.001 is not.
        if (box.min.z > 0.0001f)
            return Floating;
    }
    for (const auto& m : models)
        if (m->isError())
            return ModelError;
    return Printable;
}

bool SceneManagerImpl::hasSupportRaft()
{
    for (const auto& m : scene()->getModel())
        if (m->supportRaft())
            return true;
    return false;
}

// Prepares the list that collisionCheck() takes: one entry per model in plate order, with any
// earlier collision mark reset.
void SceneManagerImpl::collisionModelInfos(std::vector<CollisionInfo>& infos)
{
    const auto& models = scene()->getModel();
    infos.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        infos[i].model = models[i];
        infos[i].aabb = models[i]->allAABB();
        infos[i].matrix = models[i]->fullTransformedMatrix();
        infos[i].isCollide = false;
    }
}

// The return value is fixed; the outcome of the check has to be read from the entries.
bool SceneManagerImpl::collisionCheck(std::vector<CollisionInfo>& infos)
{
    PublicFunc::collisionCheck(infos);
    return true;
}

bool SceneManagerImpl::setModelCollision(const std::map<std::shared_ptr<Model>, bool>& collisions)
{
    // Models absent from the map keep their collision state, and null keys are skipped.
    for (const auto& entry : collisions)
        if (entry.first)
            entry.first->setCollide(entry.second);
    return scene()->updateType() != UpdateNone;
}

void SceneManagerImpl::setRegenerateSupportFlag(std::vector<std::shared_ptr<Model>>& models, bool regenerate)
{
    for (auto& m : models)
        if (m)
            m->setRegenerateSupport(regenerate);
}

void SceneManagerImpl::setPlatformMeshTransparent(bool transparent) { scene()->setPlatformMeshTransparent(transparent); }

void SceneManagerImpl::setManualSupportChanged(std::vector<std::shared_ptr<Model>>& models, bool changed)
{
    for (auto& m : models)
        if (m)
            m->manualSupportChanged() = changed;
}

// Moves the models whose supports were not changed by hand out of the list and returns them. The
// entries must not be null. New positions are appended to indices, which is not cleared first.
std::vector<std::shared_ptr<Model>> SceneManagerImpl::removeModelsWithManualSupportUnchanged(
    std::vector<std::shared_ptr<Model>>& models, std::vector<int>& indices)
{
    std::vector<std::shared_ptr<Model>> result;
    // Walks backwards so that an erase does not shift the positions still to be visited, and each
    // index stays valid for the original list. If 1 and 3 of four models are unchanged, indices
    // gets 3, then 1. To put the models back, insert them in the reverse order, 1 before 3.
    for (int i = static_cast<int>(models.size()) - 1; i >= 0; --i) {
        if (models[i]->manualSupportChanged())
            continue;
        indices.push_back(i);
        result.push_back(models[i]);
        models.erase(models.begin() + i);
    }
    return result;
}

bool SceneManagerImpl::isSlcModel(const std::shared_ptr<Model>& model) { return PublicFunc::isSlcModel(model); }

}  // namespace graph
