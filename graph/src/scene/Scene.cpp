/*
 * Holds what the 3D view shows and draws it frame by frame. Models, tool objects and display
 * switches are set through the methods here; the outline and steep switches are pushed to the
 * current models and applied again when addModel() takes in a new one. Changes are announced
 * through needRerender() or the dirty flag, and render() draws the parts that the render mode
 * calls for between beginRender() and endRender(). The scene owns the camera, frame, light and
 * G-code model and deletes them when they are replaced.
 */
#include "graph/Scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLContext>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "bvmesh/Math.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/CutPlane.h"
#include "graph/ModelManipulation.h"
#include "graph/DataCache.h"
#include "graph/DrawingPin.h"
#include "graph/Eraser.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/OpenGLFunctions.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/ShaderManager.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportBatch.h"
#include "graph/SvgModel.h"
#include "graph/ViewBox.h"
#include "graph/VisualTriangle.h"

namespace graph {

namespace {

bool hasContext() { return QOpenGLContext::currentContext() != nullptr; }

// Ends picking and hovering of a model that is leaving, then gives a mesh model back its plain
// look, since a shared pointer elsewhere may keep it alive.
void leaveScene(const std::shared_ptr<Model>& model)
{
    PickContainer* pick = Singleton<PickContainer>::instance();
    pick->removeModel(model);
    if (pick->hoverObject().get() == model.get())
        pick->setHoverObject(nullptr);
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        mesh->setScene(nullptr);
        mesh->setDisplayMode(DisplayMode::Shaded);
        mesh->showSteep(false);
    }
}

}  // namespace

Scene::Scene(Camera* camera)
    : m_camera(camera),
      m_supportBatch(std::make_shared<SupportBatch>()),
      m_visualTriangle(new VisualTriangle),
      m_drawingPin(std::make_shared<DrawingPin>()),
      m_viewBox(new ViewBox(this))
{
    if (hasContext())
        glViewport(0, 0, 800, 600);
    std::printf("Scene, viewport(%i, %i, %i, %i)\n", 0, 0, 800, 600);
    m_visualTriangle->hide();
    m_supportContactMesh.setMesh(bvmesh::Simple3DObject::makeSphere(0.4f, 16, 16));
}

// destroy() leaves the G-code model alone, so it is freed separately.
Scene::~Scene()
{
    destroy();
    clearGcodeModel();
}

Scene* Scene::instance() { return Singleton<Scene>::instance(); }

// ---- set-up and ownership ----------------------------------------------------

void Scene::initialize(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize,
                       const std::vector<PlatHole>& holes, const std::shared_ptr<bvmesh::Mesh>& pinMesh)
{
    // A stand-in frame made by an early query gives way to the printer's.
    if (!m_baseFrame || m_standInFrame) {
        // Deleting a null frame does nothing, so both cases share this line. A later call with a
        // real frame in place keeps it and ignores the new size, which is what setFrameSize() is
        // for.
        delete m_baseFrame;
        m_baseFrame = new BaseFrame(size, recommendSize, this);
        m_baseFrame->setPlatHoles(holes);
        m_standInFrame = false;
    }
    if (!m_light)
        m_light = new Light(nullptr);
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float diffuse[4] = {0.65f, 0.65f, 0.65f, 1.0f};
    const float specular[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    std::copy(ambient, ambient + 4, m_light->m_ambient);
    std::copy(diffuse, diffuse + 4, m_light->m_diffuse);
    std::copy(specular, specular + 4, m_light->m_specular);
    m_light->m_position = bvmesh::Vector3(1.0f, 1.0f, 1.0f);
    if (!m_camera) {
        // Position and target coincide at first; setPosition() then moves the camera to the front,
        // where it looks along positive y at the origin.
        m_camera = new Camera(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(0, 0, 1));
        m_camera->setPosition(bvmesh::Vector3(0.0f, -1000.0f, 0.0f));
        m_camera->setNear(1.0);
        m_camera->setFar(1000.0);
    }
    m_drawingPin->setMesh(pinMesh);
}

// Resets each pointer after deleting it, so a second call does no harm and initialize() can build
// the parts anew.
void Scene::destroy()
{
    delete m_camera;
    m_camera = nullptr;
    delete m_baseFrame;
    m_baseFrame = nullptr;
    clearModel();
    delete m_light;
    m_light = nullptr;
}

// Takes ownership of the camera. The early return matters: with the same pointer, the delete would
// destroy the camera just being set.
void Scene::setCamera(Camera* camera)
{
    if (camera == m_camera)
        return;
    delete m_camera;
    m_camera = camera;
}

// Takes ownership too. A null frame is accepted and leaves the scene without one until baseFrame()
// or initialize() makes another.
void Scene::addFrame(BaseFrame* frame)
{
    if (frame == m_baseFrame)
        return;
    delete m_baseFrame;
    m_baseFrame = frame;
    m_standInFrame = false;
    if (m_baseFrame)
        m_baseFrame->setScene(this);
}

BaseFrame& Scene::baseFrame()
{
    if (!m_baseFrame) {
        m_baseFrame = new BaseFrame(bvmesh::Vector3(200.0f, 200.0f, 200.0f), bvmesh::Vector2(0.0f, 0.0f), this);
        m_standInFrame = true;
    }
    return *m_baseFrame;
}

// The assert vanishes in builds with NDEBUG, where a null light is stored and initLight() then
// skips the light set-up.
void Scene::setLight(Light* light)
{
    assert(light && "light");
    if (light != m_light)
        delete m_light;
    m_light = light;
    if (m_light)
        m_light->m_scene = this;
}

void Scene::setFrameSize(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize)
{
    if (m_baseFrame)
        m_baseFrame->setFrameSize(size, recommendSize);
    setView(HomeView);
}

void Scene::setPlatHoles(const std::vector<PlatHole>& holes)
{
    if (m_baseFrame)
        m_baseFrame->setPlatHoles(holes);
}

void Scene::setPlatformMeshTransparent(bool transparent) { baseFrame().setPlatformMeshTransparent(transparent); }

// ---- models --------------------------------------------------------------------

void Scene::addModel(const std::shared_ptr<Model>& model)
{
    if (!model)
        return;
    // Brings a new mesh model in line with the current display switches, which are otherwise
    // pushed only when they are set.
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        mesh->setDisplayMode(m_showOutline ? DisplayMode::ShadedWithOutline : DisplayMode::Shaded);
        mesh->showSteep(m_showSteep);
        mesh->setSteepSinValue(steepSinValue());
    }
    model->setScene(this);
    m_models.push_back(model);
    m_dirty = true;
}

void Scene::removeModel(const std::shared_ptr<Model>& model)
{
    if (!model)
        return;
    auto it = std::find_if(m_models.begin(), m_models.end(),
                           [&](const std::shared_ptr<Model>& m) { return m.get() == model.get(); });
    if (it == m_models.end())
        return;
    // Holds the model until the end of the method, because the argument may refer to the very list
    // element that erase() removes.
    const std::shared_ptr<Model> keep = *it;
    leaveScene(keep);
    if (m_visualTriangle->model().get() == keep.get())
        m_visualTriangle->hide();
    m_models.erase(it);
    m_dirty = true;
}

void Scene::clearModel()
{
    if (m_models.empty())
        return;
    for (auto& m : m_models)
        leaveScene(m);
    m_models.clear();
    m_visualTriangle->hide();
    m_dirty = true;
}

// Feeds each model's own name and sequence back into the table of highest numbers. Walks a copy,
// so the loop does not depend on m_models staying unchanged.
void Scene::initFileNameChecker()
{
    const std::vector<std::shared_ptr<Model>> models = m_models;
    for (const auto& m : models)
        setModelFileInfo(m, m->name(), m->sequence());
}

void Scene::clearFileNameChecker()
{
    if (!m_fileNameChecker.empty())
        m_fileNameChecker.clear();
}

// Keeps the highest sequence per name in m_fileNameChecker; a sequence of -1 asks for the next
// one. Two models named cube get 0 and 1, an explicit 5 raises the entry to 5, the next -1 gives
// 6, and an explicit 2 then leaves 6 in place. An empty name becomes unnamed and gets a fresh
// number whatever sequence was passed.
void Scene::setModelFileInfo(const std::shared_ptr<Model>& model, std::string name, int sequence)
{
    if (!model)
        return;
    if (name.empty()) {
        name = "unnamed";
        sequence = -1;
    }
    model->setName(name);
    auto it = m_fileNameChecker.find(name);
    if (sequence != -1) {
        if (it == m_fileNameChecker.end())
            m_fileNameChecker[name] = sequence;
        else
            it->second = std::max(it->second, sequence);
    } else if (it == m_fileNameChecker.end()) {
        m_fileNameChecker[name] = 0;
        sequence = 0;
    } else {
        sequence = ++it->second;
    }
    model->setSequence(sequence);
}

// ---- display state -------------------------------------------------------------

void Scene::setDirty(bool dirty)
{
    m_dirty = dirty;
    // Clearing must reach the models as well, because isDirty() also reports their flags. Setting
    // touches the scene's flag only.
    if (!dirty)
        for (auto& m : m_models)
            m->clearDirtyFlag();
}

bool Scene::isDirty() const
{
    if (m_dirty)
        return true;
    for (const auto& m : m_models)
        if (m->isDirty())
            return true;
    return false;
}

// In ModelMode a support update is recorded as a model update. The latest type replaces an earlier
// one, while m_rerenderRequests counts every call.
void Scene::needRerender(const UpdateType& type)
{
    m_updateType = (type == UpdateSupport && m_renderMode == ModelMode) ? UpdateType(UpdateModel) : type;
    ++m_rerenderRequests;
}

// Converts the angle to the sine of its complement: 45 degrees gives about 0.707, 60 gives 0.5 and
// 90 gives 0.
float Scene::steepSinValue() const { return std::sin((90.0f - m_steepAngle) * 0.017453292f); }

// Reaches current models only; addModel() applies the stored flag to later ones. No redraw is
// requested here.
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
    const float sine = steepSinValue();
    for (auto& m : m_models)
        if (auto mesh = PublicFunc::modelToMeshModel(m))
            mesh->setSteepSinValue(sine);
}

void Scene::enableHighlight(bool enable)
{
    for (auto& m : m_models)
        m->enableHighlight(enable);
}

void Scene::setHighlightType(HighlightType type)
{
    m_highlightType = type;
    needRerender(UpdateAll);
}

void Scene::showVisualSlice(bool show)
{
    m_showVisualSlice = show;
    needRerender(UpdateAll);
}

void Scene::setSupportContact(bool show)
{
    if (show == m_supportContact)
        return;
    m_supportContact = show;
    needRerender(UpdateAll);
}

void Scene::setPickedFacet(const bvmesh::Triangle& triangle, const std::shared_ptr<MeshModel>& model)
{
    m_visualTriangle->setTriangle(triangle);
    m_visualTriangle->setModel(model);
}

void Scene::showPickedFacet(bool show)
{
    if (show)
        m_visualTriangle->show();
    else
        m_visualTriangle->hide();
}

// If the mode is unchanged, perModeUndo is ignored as well.
void Scene::setRenderMode(const RenderMode& mode, bool perModeUndo)
{
    if (mode == m_renderMode)
        return;
    m_renderMode = mode;
    m_perModeUndo = perModeUndo;
    needRerender(UpdateAll);
}

void Scene::setViewBoxVisible(bool visible) { m_viewBox->setVisible(visible); }
bool Scene::isViewBoxVisible() const { return m_viewBox->isVisible(); }
void Scene::setViewBoxPosition(int x, int y) { m_viewBox->setPosition(x, y); }
void Scene::setViewBoxSize(float size) { m_viewBox->setSize(size); }
void Scene::updateViewBoxTexture(QImage* images, QImage* hoverImages) { m_viewBox->updateTexture(images, hoverImages); }

// ---- tool objects --------------------------------------------------------------

void Scene::setPreviewSupport(const std::shared_ptr<Support>& support)
{
    // Clearing first keeps the batch at one support at most; a null support just removes the
    // preview.
    m_supportBatch->clearSupport();
    if (support)
        m_supportBatch->addSupport(support);
}

std::shared_ptr<Support> Scene::getPreviewSupport() const
{
    const auto& supports = m_supportBatch->supports();
    return supports.empty() ? nullptr : supports.front();
}

// Takes ownership. The pointer check keeps clearGcodeModel() from deleting the model that is being
// set.
void Scene::addGcodeModel(SvgModel* model)
{
    if (model == m_gcodeModel)
        return;
    clearGcodeModel();
    m_gcodeModel = model;
}

bool Scene::clearGcodeModel()
{
    delete m_gcodeModel;
    m_gcodeModel = nullptr;
    return true;
}

void Scene::setModelManipulation(ModelManipulation* manipulation)
{
    if (manipulation) {
        manipulation->setScene(this);
    } else if (m_modelManipulation) {
        m_modelManipulation->setScene(nullptr);
    }
    m_modelManipulation = manipulation;
}

// Setting the same plane again must not detach it, or it would lose the scene it was just given.
// Neither this method nor destroy() deletes a plane.
void Scene::setCutPlane(CutPlane* plane)
{
    if (plane)
        plane->setScene(this);
    if (m_cutPlane && m_cutPlane != plane)
        m_cutPlane->setScene(nullptr);
    m_cutPlane = plane;
}

void Scene::resetDrawingPin() { m_drawingPin->setModel(nullptr); }

bool Scene::isDrawingPinShown() const { return m_drawingPin->isVisible(); }

void Scene::updateDrawingPin(const bvmesh::Vector3& position, const bvmesh::Vector3& direction,
                             const std::shared_ptr<Model>& model)
{
    m_drawingPin->update(position, direction, model);
}

// ---- rendering -----------------------------------------------------------------

bvmesh::AABB Scene::getBoundingBox(bool withChildren, bool modelsOnly) const
{
    bvmesh::AABB box = bvmesh::AABB::invalid;
    // In GcodeMode the two flags have no effect. With nothing to measure the result stays
    // AABB::invalid, so callers have to test for it, as BaseFrame::modelsBoxOfScene() does.
    if (m_renderMode == GcodeMode) {
        if (m_gcodeModel)
            box = m_gcodeModel->aabb();
        return box;
    }
    if (!m_models.empty())
        box = PublicFunc::getModelAABB(m_models, withChildren);
    if (m_renderMode == SupportMode && !modelsOnly)
        for (const auto& s : Singleton<DataCache>::instance()->unattachedSupports())
            box.merge(s->getAABB());
    return box;
}

void Scene::beginRender()
{
    glGetError();
    saveDrawState();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glEnable(GL_MULTISAMPLE);
    const Color& bg = ColorManager::instance()->backgroundColor();
    glClearColor(bg.r, bg.g, bg.b, bg.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setFrustum();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Must run while the model-view matrix is still the identity: GL transforms a light position
    // by the current matrix, so placing the light before the camera transform ties it to the
    // viewer.
    initLight();
    transformCamera();
    transform();
}

void Scene::endRender()
{
    restoreDrawState();
    glFlush();
}

void Scene::initLight()
{
    if (!m_light)
        return;
    glLightfv(GL_LIGHT0, GL_AMBIENT, m_light->m_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, m_light->m_diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, m_light->m_specular);
    // A w of 0 makes this a directional light, so the position acts as a direction and the
    // distance has no effect.
    const float position[4] = {m_light->m_position.x, m_light->m_position.y, m_light->m_position.z, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
    const float global[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
}

void Scene::render()
{
    // Collected anew in each frame by renderModel(), so it stays false in GcodeMode.
    m_awaitsSupportForms = false;
    beginRender();
    if (m_renderMode == GcodeMode) {
        renderGcodeModel();
        renderFrame();
    } else {
        renderModel(ModelRenderMode::Normal, getBoundingBox(true, false));
        // Free-standing supports belong to no batch; each draws itself in the
        // colour of its own state, so a picked one shows as picked.
        for (const auto& s : Singleton<DataCache>::instance()->unattachedSupports())
            s->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX);
        renderPreviewSupport();
        renderPreviewHole();
        renderPreviewFontModel();
        renderEraser();
        renderVisualTriangle();
        m_drawingPin->render();
        if (m_renderMode == ModelMode && m_modelManipulation)
            m_modelManipulation->render();
        // After the models: the frame may be drawn transparent.
        renderFrame();
        if (m_renderMode == ModelMode && m_cutPlane)
            m_cutPlane->render();
    }
    endRender();
    // Drawn after endRender() has restored the draw state, so the view box does not inherit the
    // scene's set-up.
    m_viewBox->render();
    m_updateType = UpdateNone;
}

void Scene::renderModel(ModelRenderMode mode, const bvmesh::AABB& sceneBox)
{
    if (m_models.empty())
        return;
    // With contacts shown, supports and rafts are not drawn, and the models are not asked about
    // awaited support forms either.
    const bool contactsOnly = (m_renderMode == SupportMode || m_renderMode == HoleMode) && m_supportContact;
    for (auto& m : m_models) {
        m->render(mode, sceneBox, m_upperClipPlane, m_lowerClipPlane);
        if (contactsOnly) {
            m->renderSupportContacts();
        } else {
            m->renderSupport(mode, sceneBox, m_upperClipPlane, m_lowerClipPlane);
            m_awaitsSupportForms = m_awaitsSupportForms || m->awaitsSupportForms();
            m->renderSupportRaft(mode, sceneBox, m_upperClipPlane, m_lowerClipPlane);
        }
        // Holes get fixed limits instead of the clip planes that are passed for the model and its
        // supports.
        m->renderHole(mode, sceneBox, FLOAT_MAX, FLOAT_MIN);
    }
}

void Scene::renderPreviewSupport()
{
    if (m_renderMode != SupportMode || m_supportBatch->supports().empty())
        return;
    BatchShaderParam param;
    param.showOverhang = false;
    param.showCurrentHeight = false;
    param.overhangSin = 0.0f;
    param.clipUpperValue = FLOAT_MAX;
    param.clipLowerValue = FLOAT_MIN;
    param.shininess = 128.0f;
    param.overhangColor = Color(1, 1, 1, 1);
    param.colorOnFloor = ColorManager::instance()->getTouchFloorSurfaceColor();
    param.modelTransform = bvmesh::Matrix4::identity;
    ShaderManager* shaders = ShaderManager::instance();
    // The batch is drawn only with its shader bound; if binding fails, the preview is left out for
    // this frame.
    if (!shaders->useBatchShader(param))
        return;
    m_supportBatch->render();
    shaders->unuseBatchShader();
}

void Scene::renderPreviewHole()
{
    if (m_renderMode == HoleMode && m_previewHole)
        m_previewHole->render(ModelRenderMode::Preview, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
}

void Scene::renderPreviewFontModel()
{
    if (m_renderMode == FontModelMode && m_previewFontModel)
        m_previewFontModel->render(ModelRenderMode::Preview, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
}

// The eraser shows only while at least one model is picked.
void Scene::renderEraser()
{
    if (m_renderMode == ModelMode && m_eraser && m_eraser->isVisible()
        && !Singleton<PickContainer>::instance()->getModel().empty())
        m_eraser->render(1.0f);
}

// showPickedFacet(true) alone is not enough: facet picking must be enabled and the triangle must
// have a model, which setPickedFacet() supplies.
void Scene::renderVisualTriangle()
{
    if (m_facetPickEnabled && m_visualTriangle->isVisible() && m_visualTriangle->model())
        m_visualTriangle->render();
}

void Scene::renderGcodeModel()
{
    if (m_gcodeModel)
        m_gcodeModel->render();
}

void Scene::renderFrame()
{
    if (m_baseFrame)
        m_baseFrame->render();
}

}  // namespace graph
