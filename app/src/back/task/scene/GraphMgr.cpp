/*
 * Front of the scene library for the GUI. Long operations run on the task thread, compute their
 * results there and usually hand them over by signal; slots on the façade's own thread then change
 * the scene and announce it. Short edits call a manager directly, usually stop when it reports no
 * change, and otherwise ask for a collision check and send the fitting signals. Collisions are
 * checked at once by collisionCheck or later, through needCheck, by the collision thread, whose
 * answer comes back through setModelCollision. Each projEdited also refreshes the printable state.
 */
#include "GraphMgr.h"

#include "graph/RenderMesh.h"

#include "GraphModelIo.h"
#include "GraphEditPort.h"
#include "GraphProjectPort.h"
#include "SceneSettings.h"
#include "SlicePrefDLP.h"
#include "Style.h"

#include "graph/EditManager.h"
#include "graph/MaterialManager.h"
#include "graph/Model.h"
#include "graph/ModelManager.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/SceneManager.h"
#include "graph/SvgModel.h"
#include "graph/_3mfParser.h"

#include <QColor>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

// The façade set by setInstance, not owned; while it is null, instance falls back to the one it
// makes itself.
std::atomic<GraphMgr*> g_installed{nullptr};
// The façade the collision thread works on: the last one made.
std::atomic<GraphMgr*> g_collisionOwner{nullptr};
// Not owned: whoever installs a state must take it out with install(nullptr) before destroying it.
SceneUiState* g_uiState = nullptr;

void setColor(graph::MaterialManager* m, void (graph::MaterialManager::*set)(float, float, float, float),
              const QString& name)
{
    // The channels come out between 0 and 1: "#ff0000" is passed on as 1, 0, 0, 1.
    QColor c(name);
    (m->*set)(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

std::vector<graph::PlatHole> platHoles(const sceneSettings::Machine& machine)
{
    std::vector<graph::PlatHole> holes;
    // A machine's hole is stored as x, y and radius, in that order.
    for (const auto& h : machine.holes) {
        graph::PlatHole p;
        p.x = h[0];
        p.y = h[1];
        p.radius = h[2];
        holes.push_back(p);
    }
    return holes;
}

}  // namespace

int SceneUiState::machineId()
{
    return sceneSettings::rememberedMachineId();
}

QString SceneUiState::materialType()
{
    return sceneSettings::rememberedMaterialType();
}

SceneUiState* SceneUiState::instance()
{
    static SceneUiState fallback;
    // Callers can use the result without a null check; the fallback is made on first use and lives
    // until the process ends.
    return g_uiState ? g_uiState : &fallback;
}

void SceneUiState::install(SceneUiState* state)
{
    g_uiState = state;
}

// Sets up the scene from the current machine, then the platform model, the colours and the edit
// manager. The signals are wired next, and the collision checker learns of the façade last, so its
// thread finds managers that are ready. The scene, material and edit managers must not be null, as
// they are used here at once.
GraphMgr::GraphMgr(const Parts& parts)
    : m_scene(parts.scene), m_material(parts.material), m_model(parts.model), m_edit(parts.edit)
{
    // Plain port base objects fill in for missing ports, so the rest of the class can call
    // m_project and m_editPort without null checks. One pair serves every façade built without
    // ports.
    static SceneProjectPort nullProject;
    static SceneEditPort nullEdit;
    m_project = parts.project ? parts.project : &nullProject;
    m_editPort = parts.editPort ? parts.editPort : &nullEdit;

    // Queued signals copy their arguments and look the type up by the name written in the
    // signature, so these strings must match the spelling used there. Vector3s and BoolList are
    // each registered under two spellings. For an unregistered type Qt drops the queued call at
    // run time with a warning; the build does not notice.
    qRegisterMetaType<ModelPtr>("ModelPtr");
    qRegisterMetaType<graph::GcodeId>("GcodeId");
    qRegisterMetaType<ProjectPtr>("ProjectPtr");
    qRegisterMetaType<ModelPtrs>("ModelPtrs");
    qRegisterMetaType<ModelPtrsList>("ModelPtrsList");
    qRegisterMetaType<Vector3s>("vector3s_t");
    qRegisterMetaType<BoolList>("vector<bool>");
    qRegisterMetaType<Vector3s>("Vector3s");
    qRegisterMetaType<BoolList>("BoolList");
    qRegisterMetaType<ModelMatrixPairs>("ModelMatrixPairs");
    qRegisterMetaType<graph::LayoutType>("graph::LayoutType");
    qRegisterMetaType<graph::PrintableType>("graph::PrintableType");
    qRegisterMetaType<CollisionResult>("CollisionResult");

    const sceneSettings::Machine m = sceneSettings::machine(SceneUiState::instance()->machineId());
    m_scene->initialize(m.width, m.depth, m.height, m.recommendX, m.recommendY, platHoles(m),
                        sceneSettings::pinMeshPath());
    updatePlatformModel();

    m_material->setModelColor(0.533333f, 0.533333f, 0.533333f, 1.0f);
    m_material->setModelHoverColor(0.772549f, 0.772549f, 0.772549f, 1.0f);
    m_material->setPickedModelColor(0.27451f, 0.447059f, 0.729412f, 1.0f);
    m_material->setPickedModelHoverColor(0.0f, 0.47451f, 0.843137f, 1.0f);
    m_material->setModelErrorColor(0.968627f, 0.396078f, 0.376471f, 1.0f);
    m_material->setModelErrorHoverColor(1.0f, 0.509804f, 0.494118f, 1.0f);
    m_material->setGcodeModelColor(0.5f, 0.5f, 0.6f, 1.0f);
    m_material->setGcodeSupportColor(0.4f, 0.4f, 0.63f, 1.0f);
    m_material->setModelOutlineColor(1.0f, 1.0f, 0.0f, 1.0f);
    m_material->setSteepSurfaceColor(0.9f, 0.29f, 0.35f, 1.0f);
    setColor(m_material, &graph::MaterialManager::setBackgroudColor, Style::sceneBGColor());
    setColor(m_material, &graph::MaterialManager::setFrameFloorColor, Style::sceneFrameColor());
    setColor(m_material, &graph::MaterialManager::setFrameLineColor, Style::sceneFrameLineColor());

    m_edit->initialize(sceneSettings::booleanModulePath());
    // 3MF packages are read by the reader program beside the engine. Where
    // the program folder lacks it (a test program's folder) the library
    // looks for it beside the running program.
    const QString reader = sceneSettings::threeMfReaderPath();
    if (QFileInfo(reader).isExecutable())
        graph::_3mfParser::setReaderPath(reader.toUtf8().toStdString());

    m_viewSettle.setSingleShot(true);
    // drawMoving restarts this single-shot timer, so it fires once the view has been still for
    // kViewSettleMs. It then ends the moving state and asks for one more redraw.
    m_viewSettle.setInterval(kViewSettleMs);
    connect(&m_viewSettle, &QTimer::timeout, this, [this] {
        graph::RenderMesh::setViewMoving(false);
        emit sceneUpdated();
    });
    // Polls without being periodic: render starts the timer while the scene awaits support forms,
    // and when the view redraws on its sceneUpdated, render starts it again if forms are still
    // awaited.
    m_formsPoll.setSingleShot(true);
    m_formsPoll.setInterval(kFormsPollMs);
    connect(&m_formsPoll, &QTimer::timeout, this, &GraphMgr::sceneUpdated);

    // When emitted on the task thread, these signals are queued to the façade's thread, where the
    // slots may change the scene. Emitted on the façade's own thread, they run their slots
    // directly.
    connect(this, &GraphMgr::_projectLoaded, this, &GraphMgr::onLoadProject);
    connect(this, &GraphMgr::_gcodeLoaded, this, &GraphMgr::onLoadGcode);
    connect(this, &GraphMgr::_modelHoleSplited, this, &GraphMgr::onModelHoleSplited);
    connect(this, &GraphMgr::_modelCuted, this, &GraphMgr::onCutModel);
    connect(this, &GraphMgr::_modelErased, this, &GraphMgr::onModelErased);
    connect(this, &GraphMgr::_modelLayouted, this, &GraphMgr::onModelLayouted);
    connect(this, &GraphMgr::_modelExtractShelled, this, &GraphMgr::onExtractShellModel);
    connect(this, &GraphMgr::_baseGenerated, this, &GraphMgr::onBaseGenerated);
    connect(this, &GraphMgr::projEdited, this, &GraphMgr::onProjectEdited);

    // The newest façade takes over the collision checker, even from one that is still alive.
    g_collisionOwner = this;
    CollisionCheck::setScene(this);
}

GraphMgr::~GraphMgr()
{
    // compare_exchange_strong overwrites its expected value on failure, so it gets a local copy of
    // this. The checker is detached only if this façade still owns it; a newer one keeps its
    // place.
    GraphMgr* self = this;
    if (g_collisionOwner.compare_exchange_strong(self, nullptr))
        CollisionCheck::setScene(nullptr);
    if (g_installed.load() == this)
        g_installed = nullptr;
}

GraphMgr* GraphMgr::instance()
{
    // An installed façade wins, also over one made earlier; setInstance(nullptr) brings the made
    // one back.
    if (GraphMgr* mgr = g_installed.load())
        return mgr;
    // Made once with the scene library's managers and kept for the process.
    static GraphMgr* made = [] {
        // The language guards this initialiser, so threads that arrive together wait for the same
        // façade.
        auto* factory = new graph::GraphFactory();
        Parts parts;
        parts.scene = factory->createSceneManager();
        parts.material = factory->createMaterialManager();
        parts.model = factory->createModelManager();
        parts.project = new GraphProjectPort(factory->createProjectManager());
        parts.edit = factory->createEditManager();
        // The port wraps the same manager as parts.edit, so calls through m_edit and m_editPort
        // act on one edit state.
        parts.editPort = new GraphEditPort(parts.edit);
        // Slicing engines get their model writer here. While another façade is installed, instance
        // returns before this line, and the factory has to be set by other means.
        engine::installGraphModelIo();
        return new GraphMgr(parts);
    }();
    return made;
}

void GraphMgr::setInstance(GraphMgr* mgr)
{
    g_installed = mgr;
}

void GraphMgr::updatePlatformModel()
{
    const QString path = sceneSettings::platformMeshPath(SceneUiState::instance()->machineId());
    if (m_scene->setPlatformModel(path))
        emit sceneUpdated();
}

void GraphMgr::uninitialize()
{
    m_edit->uninitialize();
    CollisionCheck::instance()->exit(1000);
}

void GraphMgr::needCheck()
{
    // Leaves the work to the collision checker, whose result arrives later through
    // setModelCollision; use collisionCheck where the flags must be right on return.
    CollisionCheck::instance()->needCheck();
}

// ---- long operations (task thread) ----

int GraphMgr::loadModel(const QString& path, ProcessCB callback, void* data)
{
    return loadModel(path, callback, data, std::function<bool()>());
}

// Reads the file on the calling thread and leaves the scene change to the façade's thread. There
// wanted is asked just before the models are added, so a load given up in the meantime is dropped,
// although the code returned here is still 0. An empty wanted counts as yes.
int GraphMgr::loadModel(const QString& path, ProcessCB callback, void* data, std::function<bool()> wanted)
{
    graph::ModelList models;
    bool flag = false;
    const int code = m_model->loadModel(models, flag, path, callback, data);
    if (code == 0) {
        // models is captured by value, so the loaded models stay alive until the queued call runs.
        QMetaObject::invokeMethod(this, [this, models, wanted] {
            if (!wanted || wanted())
                onLoadModel(models);
        });
    }
    return code;
}

graph::LoadNote GraphMgr::lastLoadNote() const
{
    return m_model->lastLoadNote();
}

int GraphMgr::loadProj(const QString& path, ProcessCB callback, void* data)
{
    ProjectPtr project;
    const int code = m_project->openProject(project, path, callback, data);
    // The project is applied in onLoadProject, not here, so after a failed read the façade keeps
    // the open one.
    if (code == 0)
        emit _projectLoaded(project);
    return code;
}

int GraphMgr::loadGcode(const QString& path, const QString& name, ProcessCB callback, void* data)
{
    graph::GcodeId id;
    const int code = m_model->loadGcode(id, path, name, callback, data);
    if (code == 0)
        emit _gcodeLoaded(id);
    return code;
}

bool GraphMgr::saveModel(const QString& path, ProcessCB callback, void* data)
{
    const graph::ModelList models = m_model->getModels();
    const int supportType = m_editPort->getCurrentSupportType();
    // Supports go into the mesh file for types 0 and 2; type 1, for example, saves with
    // withSupports false.
    const bool withSupports = supportType == 0 || supportType == 2;
    return m_model->saveMesh(path, models, withSupports, true, callback, data) == 0;
}

bool GraphMgr::saveProj(const QString& path, const QImage& thumb, ProcessCB callback, void* data)
{
    // The copy holds a reference to each model, so one deleted from the scene during the save
    // stays valid until saveProject returns.
    const graph::ModelList keep = m_model->getModels();
    if (m_project->saveProject(path, thumb, QImage(), callback, data) != 0)
        return false;
    emit projStateUpdated();
    return true;
}

bool GraphMgr::saveProj(const QImage& thumb, ProcessCB callback, void* data)
{
    const graph::ModelList keep = m_model->getModels();
    if (m_project->saveProject(thumb, QImage(), callback, data) != 0)
        return false;
    emit projStateUpdated();
    return true;
}

int GraphMgr::splitModelHole(const ModelPtrs& models, ProcessCB callback, void* data)
{
    ModelPtrsList groups;
    const int code = m_editPort->splitModelHoles(models, groups, callback, data);
    if (code != 0)
        return code;
    // The answers are dropped here; the mesh check itself thus runs on the task thread, before the
    // pieces are handed over.
    for (const ModelPtrs& group : groups)
        for (const ModelPtr& m : group)
            m_model->isMeshError(m);
    emit _modelHoleSplited(models, groups);
    return 0;
}

int GraphMgr::cutModel(const ModelPtrs& models, bool keepPos, bool discardLower, bool moveToBase,
                       ProcessCB callback, void* data)
{
    ModelPtrs pieces, replaced;
    const int code =
        m_editPort->cutModel(pieces, replaced, models, keepPos, discardLower, moveToBase, callback, data);
    if (code != 0)
        return code;
    for (const ModelPtr& m : pieces)
        m_model->isMeshError(m);
    // The hand-off puts the replaced models first and the new ones second, the reverse of the
    // port's output order above. Both lists have the same type, so a swap would compile and make
    // the slot put the originals in place of the pieces.
    emit _modelCuted(replaced, pieces);
    return 0;
}

int GraphMgr::eraseModel(const ModelPtrs& models, const EraserBody& body, const EraserParam& param,
                         ProcessCB callback, void* data)
{
    ModelPtrs results, replaced;
    // Here the input list comes first and the two output lists follow, whereas the port's cutModel
    // starts with its outputs.
    const int code = m_editPort->eraseModel(models, results, replaced, body, param, callback, data);
    if (code != 0)
        return code;
    for (const ModelPtr& m : results)
        m_model->isMeshError(m);
    emit _modelErased(replaced, results);
    return 0;
}

int GraphMgr::mergeFontModel(const ModelPtrs& models, ProcessCB callback, void* data)
{
    const int code = m_editPort->mergeFontModel(models, callback, data);
    if (code != 0)
        return code;
    // This operation has no hand-off slot: the check is requested and the signal sent on the
    // calling thread, so a receiver that touches widgets must not be connected directly.
    needCheck();
    emit fontModelApplied();
    return 0;
}

int GraphMgr::layoutModel(LayoutParam param, ProcessCB callback, void* data)
{
    ModelMatrixPairs pairs;
    // Computes the placements into pairs; they are applied to the models in onModelLayouted, on
    // the façade's thread.
    const int code = m_editPort->makeLayout(pairs, param, callback, data);
    if (code == 0)
        emit _modelLayouted(pairs, param.type);
    return code;
}

int GraphMgr::extractShellModel(const ModelPtrs& models, const HollowParam& param, ProcessCB callback, void* data)
{
    ModelPtrs shells;
    // A code other than 0 goes to the caller unchanged, and neither signal is sent.
    const int code = m_editPort->extractShellModel(models, shells, param, callback, data);
    if (code != 0)
        return code;
    for (const ModelPtr& m : shells)
        m_model->isMeshError(m);
    // Sent before extractShellFinished, so receivers queued to the same thread hear of the end
    // after onExtractShellModel has run. The input models serve as the replaced list, since the
    // port returns just the shells.
    emit _modelExtractShelled(models, shells);
    emit extractShellFinished();
    return 0;
}

int GraphMgr::generateBase(const ModelPtrs& models, const DentalBaseParam& param, ProcessCB callback, void* data)
{
    ModelPtrs idList, retList;
    Vector3s centers, normals;
    BoolList smallHoles;
    // idList receives the models to replace and retList the new ones. With code 0 even an empty
    // idList is handed over, and onBaseGenerated deals with it.
    const int code =
        m_editPort->generateBase(models, idList, retList, centers, normals, smallHoles, param, callback, data);
    if (code == 0)
        emit _baseGenerated(idList, retList, centers, normals, smallHoles);
    return code;
}

void GraphMgr::removeModelHoles(bool record)
{
    if (m_editPort->removeModelHoles(m_model->getModels(), record) == 0) {
        emit projStateUpdated();
        emit projEdited();
        emit sceneUpdated();
    }
}

// ---- hand-off slots (GUI thread) ----

void GraphMgr::onLoadModel(ModelPtrs idList)
{
    m_edit->addModel(idList, false);
    emit modelCntChanged();
    emit projStateUpdated();
    emit loadModelLayouted();
    emit sceneUpdated();
    emit modelLoaded(idList);
    emit projEdited();
    emit sceneModelChanged();
    // Checked at once rather than through needCheck, so the new models have their collision flags
    // when this slot returns.
    collisionCheck();
}

void GraphMgr::onLoadProject(ProjectPtr ptr)
{
    // Clearing first keeps the old content from mixing with the new project's; collisions are
    // checked when everything is in place.
    m_project->clearProject();
    m_project->applyProject(ptr);
    emit modelCntChanged();
    emit pickedModelChanged();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
    collisionCheck();
}

void GraphMgr::onLoadGcode(graph::GcodeId id)
{
    // The G-code model shown before goes first, so the new one replaces it instead of joining it.
    m_scene->clearGcodeModel();
    m_scene->addGcodeModel(id);
    emit projStateUpdated();
    emit sceneUpdated();
}

// After a long operation replaced models: nothing stays picked and the
// scene and project announce the change.
void GraphMgr::endReplacement()
{
    m_scene->clearPickedModels();
    emit pickedModelChanged();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::onModelHoleSplited(ModelPtrs idList, ModelPtrsList newIdList)
{
    // Without groups there is nothing to replace, but the pick is still cleared and the change
    // announced below.
    if (!newIdList.empty()) {
        m_editPort->replaceSplitedHoleModels(idList, newIdList);
        emit modelCntChanged();
        emit projStateUpdated();
        emit sceneModelChanged();
    }
    needCheck();
    endReplacement();
}

void GraphMgr::onCutModel(ModelPtrs idList, ModelPtrs retList)
{
    if (!retList.empty()) {
        // replaceModel takes the new models first and the old ones second, against the order of
        // this slot's parameters.
        m_edit->replaceModel(retList, idList, true);
        emit modelCntChanged();
        emit projStateUpdated();
        emit sceneModelChanged();
    }
    collisionCheck();
    endReplacement();
}

void GraphMgr::onExtractShellModel(ModelPtrs idList, ModelPtrs retList)
{
    if (!retList.empty()) {
        m_edit->replaceModel(retList, idList, false);
        emit modelExtractShelled();
        emit projStateUpdated();
        emit sceneModelChanged();
    }
    needCheck();
    endReplacement();
}

void GraphMgr::onBaseGenerated(ModelPtrs idList, ModelPtrs retList, Vector3s baseCenters, Vector3s baseNormals,
                               BoolList smallHoleFlags)
{
    // With nothing to replace, scene and pick are left alone, yet dentalBaseGenerated still goes
    // out, so a listener waiting for the operation hears of its end.
    if (!idList.empty()) {
        // The pick is cleared before the swap, so no replaced model stays picked.
        m_scene->clearPickedModels();
        m_edit->replaceAndPlatformModel(retList, idList, baseCenters, baseNormals);
        emit pickedModelChanged();
        emit projStateUpdated();
        emit sceneUpdated();
        emit projEdited();
        emit sceneModelChanged();
    }
    emit dentalBaseGenerated(retList, smallHoleFlags);
    collisionCheck();
}

void GraphMgr::onModelErased(ModelPtrs idList, ModelPtrs newIdList)
{
    if (newIdList.empty())
        return;
    m_edit->replaceModel(newIdList, idList, false);
    emit projStateUpdated();
    graph::UpdateType kind = 0;
    // Other replacements end with nothing picked; here the results become the pick, so that a
    // further erase, which works on the picked models, takes them as its input.
    m_scene->pickModels(kind, newIdList);
    m_editPort->updateRotateCircle();
    emit pickedModelChanged();
    emit sceneUpdated();
    emit projEdited();
    collisionCheck();
}

void GraphMgr::onModelLayouted(ModelMatrixPairs modelTransform, graph::LayoutType type)
{
    m_editPort->layoutModels(modelTransform, type);
    m_scene->showPickedFacet(false);
    if (m_edit->getPickedModelCount() != 0)
        emit pickedModelMoved();
    collisionCheck();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::onProjectEdited()
{
    // Connected in the constructor, before outside listeners can be, so with direct connections
    // the printable type is already up to date when they hear projEdited.
    SceneUiState::instance()->setPrintableType(m_scene->checkPrintable());
}

// ---- collision ----

void GraphMgr::collisionCheck()
{
    std::vector<graph::CollisionInfo> infos;
    m_scene->collisionModelInfos(infos);
    // Marks isCollide in infos, which is then turned into the map setModelCollision takes. Models
    // that do not collide are entered as false, so a flag from an earlier check can be taken back.
    m_scene->collisionCheck(infos);
    CollisionResult result;
    for (const graph::CollisionInfo& info : infos)
        result[info.model] = info.isCollide;
    setModelCollision(result);
}

// The gathering half of collisionCheck; with the marking half below, it lets the two steps be run
// apart and the result be reported through setModelCollision.
void GraphMgr::collisionModelInfos(std::vector<graph::CollisionInfo>& infos)
{
    m_scene->collisionModelInfos(infos);
}

void GraphMgr::collisionCheck(std::vector<graph::CollisionInfo>& infos)
{
    m_scene->collisionCheck(infos);
}

void GraphMgr::setModelCollision(const CollisionResult& result)
{
    // On another thread the result is posted to onCollisionResult, which calls this method again
    // on the façade's thread; there the test is false and the flags are stored, so the call does
    // not go round in circles. The slot is named by a string, so renaming it breaks the call at
    // run time, not in the build.
    if (QThread::currentThread() != thread()) {
        // The scene takes no locks: the flags are stored on the GUI thread.
        QMetaObject::invokeMethod(this, "onCollisionResult", Qt::QueuedConnection,
                                  Q_ARG(CollisionResult, result));
        return;
    }
    if (m_scene->setModelCollision(result))
        emit sceneUpdated();
}

void GraphMgr::onCollisionResult(CollisionResult result)
{
    setModelCollision(result);
}

// ---- composite operations ----

int GraphMgr::getPrintTime(const SlicePrefDLP& pref)
{
    if (m_scene->getModelCount() == 0)
        return 0;
    graph::TimeParam param;
    // The raft is counted in whole layers, with the fraction cut off: a thickness of 1.0 with
    // layers of 0.3 gives 3.33, so 3.
    param.attachLayer = int(pref.raftThickness / pref.layerHeight);
    param.buildinLayer = int(pref.gradualTimeLayer);
    param.layerHeight = pref.layerHeight;
    param.attachTime = pref.attachTime;
    param.baseTime = pref.baseTime;
    param.printMode = 0;
    const auto type = graph::PrinterType(sceneSettings::graphPrinterType(SceneUiState::instance()->machineId()));
    return int(m_model->getModelPrintTime(type, param));
}

float GraphMgr::getPrintVolume()
{
    return m_model->getModelVolume();
}

bool GraphMgr::pointPick(int x, int y, bool hover)
{
    graph::UpdateType kind = 0;
    const bool result = m_scene->pointPick(kind, x, y, hover);
    // Kind 0 means the pick state did not change, so no signal is due, whatever result says.
    if (kind == 0)
        return result;
    drawMoving();
    // Hovering changes the highlight but not the pick, so it is announced by sceneUpdated alone.
    if (kind == graph::UpdateModel && !hover)
        emit pickedModelChanged();
    if (kind == graph::UpdateSupport && !hover)
        emit pickedSupportChanged();
    emit sceneUpdated();
    return result;
}

bool GraphMgr::rectanglePick(int x1, int y1, int x2, int y2)
{
    graph::UpdateType kind = 0;
    const bool result = m_scene->rectanglePick(kind, x1, y1, x2, y2);
    if (kind == 0)
        return result;
    if (kind == graph::UpdateSupport)
        emit pickedSupportChanged();
    if (kind == graph::UpdateModel)
        emit pickedModelChanged();
    emit sceneUpdated();
    return result;
}

bool GraphMgr::pointPickEraser(int x, int y, bool hover)
{
    graph::UpdateType kind = 0;
    const bool result = m_scene->pointPickEraser(kind, x, y, hover);
    if (kind != 0)
        emit sceneUpdated();
    return result;
}

void GraphMgr::setModelPicked(const ModelPtr& model, bool picked)
{
    if (!m_scene->setModelPicked(model, picked))
        return;
    m_scene->showPickedFacet(false);
    emit pickedModelChanged();
    emit sceneUpdated();
}

void GraphMgr::setRenderMode(graph::RenderMode mode)
{
    const graph::RenderMode previous = m_scene->getRenderMode();
    // The mode is passed on even when it is unchanged, but the signals are for a real change.
    // previous is read beforehand because leaving a mode has steps of its own: leaving G-code mode
    // drops the G-code model, and leaving font mode announces the models anew.
    m_scene->setRenderMode(mode, true);
    if (previous == mode)
        return;
    if (previous == graph::FontModelMode) {
        emit modelCntChanged();
        emit sceneModelChanged();
    }
    if (previous == graph::GcodeMode)
        m_scene->clearGcodeModel();
    emit projStateUpdated();
    emit sceneUpdated();
}

graph::RenderMode GraphMgr::renderMode()
{
    return m_scene->getRenderMode();
}

void GraphMgr::setFrameSize(float x, float y, float z, float recommendX, float recommendY)
{
    m_scene->setFrameSize(x, y, z, recommendX, recommendY);
    // No projEdited is sent here, so the printable type is refreshed directly: a new frame size
    // can change it without an edit of the project.
    SceneUiState::instance()->setPrintableType(m_scene->checkPrintable());
    emit sceneUpdated();
}

void GraphMgr::setPlatHoles(const std::vector<graph::PlatHole>& holes)
{
    m_scene->setPlatHoles(holes);
    emit sceneUpdated();
}

QString GraphMgr::getSceneName()
{
    // A new project is shown under the last model file's name, others under the project's own.
    return m_project->isNewProject() ? m_model->getLastModelFile() : m_project->getProjectName();
}

bool GraphMgr::isModelInPlatform()
{
    bool centred = false;
    // The call demands centred, but its value is not used: the returned frame test decides.
    if (!m_scene->isModelInFrame(centred))
        return false;
    return m_scene->isModelOnPlatform();
}

ModelPtrs GraphMgr::modelsOffPlatform()
{
    ModelPtrs all, off;
    getModelList(all);
    for (const ModelPtr& m : all) {
        bool centred = false;
        // Tests each model by itself, so one misplaced model does not condemn the others. Failing
        // either test is enough, and a model that fails both is listed once.
        if (!m_scene->isModelInFrame(centred, {m}) || !m_scene->isModelOnPlatform({m}))
            off.push_back(m);
    }
    return off;
}

QStringList GraphMgr::modelNames(const ModelPtrs& models)
{
    QStringList names;
    for (const ModelPtr& m : models)
        names << QString::fromStdString(m->name());
    return names;
}

void GraphMgr::pickOnly(const ModelPtrs& models)
{
    ModelPtrs all;
    getModelList(all);
    bool changed = false;
    // The |= has no short circuit, so setModelPicked runs for the whole list; written as changed
    // || call, the loop would stop updating picks after the first change. Models missing from the
    // argument are unpicked, so an empty argument clears the pick.
    for (const ModelPtr& m : all)
        changed |= m_scene->setModelPicked(m, std::find(models.begin(), models.end(), m) != models.end());
    if (!changed)
        return;
    m_scene->showPickedFacet(false);
    emit pickedModelChanged();
    emit sceneUpdated();
}

bool GraphMgr::isModelListInPlatformOrCenter(const ModelPtrs& models)
{
    bool centred = true;
    // Refuses here only when the models are outside the frame and also not centred. Centred models
    // outside the frame pass this test, but they must still stand on the platform.
    if (!m_scene->isModelInFrame(centred, models) && !centred)
        return false;
    return m_scene->isModelOnPlatform(models);
}

int GraphMgr::getPickedSlcCnt()
{
    int count = 0;
    for (const ModelPtr& m : m_scene->getPickedModel())
        if (m_model->getModelType(m) == 1)
            ++count;
    return count;
}

void GraphMgr::getDragText(QVector<graph::TextInfo>& list)
{
    graph::TextInfo a, b, c;
    m_edit->getDragTextInfo(a, b, c);
    // A null text marks an unused entry, while an empty but non-null one is still added. Entries
    // are appended, so a caller that reuses its list must clear it first.
    for (const graph::TextInfo* t : {&a, &b, &c})
        if (!t->text.isNull())
            list.append(*t);
}

void GraphMgr::getModelThumb(QImage& image, int width, int height, bool withSupports, bool transparent,
                             float margin)
{
    // The library takes margin before transparent, the other way round from this method. Float and
    // bool convert silently, so a mix-up would still compile.
    m_scene->getModelImage(image, width, height, withSupports, margin, transparent, false);
}

void GraphMgr::getModelAabb(QVector3D& min, QVector3D& max, bool withChildren)
{
    float x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    m_scene->getAllModelAABB(x0, y0, z0, x1, y1, z1, withChildren);
    min = QVector3D(x0, y0, z0);
    max = QVector3D(x1, y1, z1);
}

// These four replace the contents of list, unlike getDragText, which appends. The copies hold
// references, so the models stay valid even if the scene drops them.
void GraphMgr::getModelList(ModelPtrs& list) { list = m_model->getModels(); }
void GraphMgr::getPickedModelList(ModelPtrs& list) { list = m_scene->getPickedModel(); }
void GraphMgr::getHoleModelList(ModelPtrs& list) { list = m_model->getHoleModels(); }
void GraphMgr::getFontModelList(ModelPtrs& list) { list = m_model->getFontModels(); }

// ---- pure forwarders ----

int GraphMgr::getModelCnt() { return m_scene->getModelCount(); }
bool GraphMgr::hasSlc() { return m_scene->hasSlcModel(); }
void GraphMgr::render()
{
    m_scene->render();
    // Starting a running timer would restart it, so with frequent redraws it might not get to
    // fire; the isActive test leaves a running one alone.
    if (m_scene->awaitsSupportForms() && !m_formsPoll.isActive())
        m_formsPoll.start();
}
int GraphMgr::getModelSupportCnt() { return m_scene->getSupportCount(); }
float GraphMgr::getSupportMaxTipSize() { return m_scene->getSupportMaxTipSize(); }
int GraphMgr::getHoleCnt() { return m_scene->getHoleCount(); }
int GraphMgr::getFontModelCnt() { return m_scene->getFontModelCount(); }
QStringList GraphMgr::getModelExtList() { return m_model->getSupprotedMeshExt(); }
QStringList GraphMgr::getSlcExtList() { return m_model->getSupportedSlcExt(); }
QStringList GraphMgr::getXSvgExtList() { return m_model->getSupprotedDlpExt(); }
QString GraphMgr::getProjectName() { return m_project->getProjectName(); }
bool GraphMgr::isProjNew() { return m_project->isNewProject(); }
bool GraphMgr::isDirty() { return m_project->isDirty(); }
QStringList GraphMgr::getProjExtList() { return m_project->getSupportedProjectExt(); }
QStringList GraphMgr::getProjExtListR() { return m_project->getSupportedProjectExtR(); }
int GraphMgr::getCurrentSupportType() { return m_editPort->getCurrentSupportType(); }
bool GraphMgr::canUndoEdit() { return m_edit->canUndo(); }
bool GraphMgr::canRedoEdit() { return m_edit->canRedo(); }
int GraphMgr::getPickedModelCnt() { return m_edit->getPickedModelCount(); }
EraserBody GraphMgr::getEraserMeshInfo() { return m_editPort->getEraserMeshInfo(); }
EraserParam GraphMgr::getEraserParam() { return m_editPort->getEraserParam(); }
void GraphMgr::setPickMode(graph::PickMode mode) { m_scene->setPickMode(mode); }
void GraphMgr::setManualSupportChanged(ModelPtrs models, bool changed) { m_scene->setManualSupportChanged(models, changed); }
ModelPtrs GraphMgr::removeModelsWithManualSupportUnchanged(ModelPtrs& models, std::vector<int>& removed)
{
    return m_scene->removeModelsWithManualSupportUnchanged(models, removed);
}
bool GraphMgr::isViewBoxVisible() { return m_scene->isViewBoxVisible(); }
void GraphMgr::setRegenerateSupportFlag(ModelPtrs models, bool regenerate)
{
    m_scene->setRegenerateSupportFlag(models, regenerate);
}
bool GraphMgr::isSlcModel(const ModelPtr& model) { return m_scene->isSlcModel(model); }
int GraphMgr::getGcodeLayerCnt() { return m_model->getGcodeLayerCount(); }
float GraphMgr::getGcodeLayerHeight() { return m_model->getGcodeLayerHeight(); }
QString GraphMgr::getGcodeFileName() { return m_model->getGcodeFilePath(); }
void GraphMgr::getModelInfo(const ModelPtr& model, QString& name, bool& flag) { m_model->getModelInfo(model, name, flag); }
void GraphMgr::getPickedModelPos(float& x, float& y, float& z) { m_edit->getPickedModelPosition(x, y, z); }
void GraphMgr::getPickedModelSize(float& x, float& y, float& z) { m_edit->getPickedModelSize(x, y, z); }
void GraphMgr::getModelSupCtCnt(const ModelPtrs& models, std::vector<int>& counts) { m_edit->getModelSupCtCnt(models, counts); }
void GraphMgr::cachePickedModelSupport() { m_edit->cachePickedModelSupport(); }
void GraphMgr::cachePickedModelSupportRemove(const ModelPtrs& models) { m_edit->cachePickedModelSupportRemove(models); }
void GraphMgr::markModelState() { m_edit->markModelState(); }
int GraphMgr::getPickedModelSupportCnt() { return m_edit->getPickedModelSupportCount(); }
bool GraphMgr::isSelAxis() { return m_edit->isSelAxis(); }

// ---- display settings: each changes what the view shows ----

void GraphMgr::showPickedFacet(bool show)
{
    m_scene->showPickedFacet(show);
    emit sceneUpdated();
}

void GraphMgr::enableFacetPick(bool enable)
{
    m_scene->enableFacetPick(enable);
    emit sceneUpdated();
}

void GraphMgr::removeUnrenderableModel()
{
    m_model->removeUnrenderableModel();
    emit sceneUpdated();
}

void GraphMgr::setHighlightType(graph::HighlightType type)
{
    m_scene->setHighlightType(type);
    emit sceneUpdated();
}

void GraphMgr::setPlatformMeshTransparent(bool transparent)
{
    m_scene->setPlatformMeshTransparent(transparent);
    emit sceneUpdated();
}

void GraphMgr::setViewBoxVisible(bool visible)
{
    m_scene->setViewBoxVisible(visible);
    emit sceneUpdated();
}

void GraphMgr::updateViewBoxTexture(QImage* images, QImage* hoverImages)
{
    m_scene->updateViewBoxTexture(images, hoverImages);
    emit sceneUpdated();
}

void GraphMgr::hideUnpickedModels()
{
    m_edit->hideUnpickedModels();
    emit sceneUpdated();
}

void GraphMgr::showAllModels()
{
    m_edit->showAllModels();
    emit sceneUpdated();
}

void GraphMgr::setDraggingMode(graph::DraggingMode mode)
{
    m_edit->setDraggingMode(mode);
    emit sceneUpdated();
}

// ---- forwarders with signals ----

void GraphMgr::clearHighlightStatus()
{
    if (m_scene->clearHighlightStatus())
        emit sceneUpdated();
}

void GraphMgr::clearPickedModel()
{
    if (!m_scene->clearPickedModels())
        return;
    emit modelCntChanged();
    emit pickedModelChanged();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
}

void GraphMgr::clearPickedSupports()
{
    if (!m_scene->clearPickedSupports())
        return;
    emit pickedSupportChanged();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
}

void GraphMgr::drawMoving()
{
    graph::RenderMesh::setViewMoving(true);
    // start also restarts a running timer, so the moving state lasts until kViewSettleMs after the
    // latest call.
    m_viewSettle.start();
}

void GraphMgr::viewMoved()
{
    drawMoving();
    emit sceneUpdated();
}

void GraphMgr::mouseScale(int x, int y, float factor)
{
    m_scene->mouseScale(float(x), float(y), factor);
    viewMoved();
}

void GraphMgr::mouseRotate(int dx, int dy)
{
    m_scene->mouseRotate(dx, dy);
    viewMoved();
}

void GraphMgr::translate(int x0, int y0, int x1, int y1)
{
    m_scene->translate(float(x0), float(y0), float(x1), float(y1));
    viewMoved();
}

void GraphMgr::setViewport(int x, int y, int width, int height)
{
    m_scene->setViewport(x, y, width, height);
    emit sceneUpdated();
}

void GraphMgr::setViewMode(int x, int y)
{
    if (m_scene->setViewMode(x, y))
        emit sceneUpdated();
}

void GraphMgr::setHomeView()
{
    // Asks for a redraw without testing whether the view changed, unlike setViewMode above.
    m_scene->setViewMode(graph::ViewMode(graph::HomeView));
    emit sceneUpdated();
}

void GraphMgr::setProjectionMode(graph::ProjectionMode mode)
{
    if (m_scene->setProjectionMode(mode))
        emit sceneUpdated();
}

void GraphMgr::setShowSupportContact(bool show)
{
    m_scene->showSupportContact(show);
    emit sceneUpdated();
}

void GraphMgr::setUpperClipValue(float value)
{
    m_scene->setUpperClipPlane(value);
    emit sceneUpdated();
}

void GraphMgr::setViewBoxPosition(int x, int y)
{
    m_scene->setViewBoxPosition(x, y);
    emit sceneUpdated();
}

void GraphMgr::setViewBoxSize(float size)
{
    m_scene->setViewBoxSize(size);
    emit sceneUpdated();
}

void GraphMgr::beginDragPickedModel(int x, int y)
{
    m_edit->beginDragPickedModel(x, y);
    needCheck();
}

void GraphMgr::dragPickedModel(int x, int y, bool vertical, bool toPlatform)
{
    m_edit->dragPickedModel(x, y, vertical, toPlatform);
    drawMoving();
    // The check is left to the collision checker instead of being run here, as this method is
    // called for each step of a drag.
    needCheck();
    emit pickedModelChanged();
    emit projEdited();
    emit projStateUpdated();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::endDragPickedModel(bool commit)
{
    m_edit->endDragPickedModel(commit);
    drawMoving();
    needCheck();
    // Announced for commit true and false alike, so listeners can read the final position in both
    // cases.
    emit pickedModelChanged();
    emit projEdited();
    emit projStateUpdated();
    emit sceneUpdated();
}

void GraphMgr::movePickedModel(float x, float y, float z, bool record)
{
    // On false nothing is announced, so the project is not reported as edited. The edits below
    // that return a bool follow the same pattern.
    if (!m_edit->translatePickedModel(x, y, z, record))
        return;
    needCheck();
    m_scene->showPickedFacet(false);
    emit pickedModelMoved();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool record)
{
    if (!m_edit->rotatePickedModel(ax, ay, az, degrees, toPlatform, record))
        return;
    needCheck();
    m_scene->showPickedFacet(false);
    emit pickedModelMoved();
    emit pickedModelRotated();
    // Turning a 10 by 20 box by 90 degrees about z makes its extents 20 by 10, so the size signal
    // goes out with the one for the rotation.
    emit pickedModelScaled();
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::scalePickedModel(float x, float y, float z, bool record)
{
    if (!m_edit->scalePickedModel(x, y, z, record))
        return;
    needCheck();
    emit pickedModelScaled();
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::mirrorPickedModel(graph::AxisType axis)
{
    // The port answers with a code where 0 is success, the opposite sense to the edit manager's
    // bool results; a test copied from one kind to the other would be inverted.
    if (m_editPort->mirrorPickedModel(axis) != 0)
        return;
    needCheck();
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
}

void GraphMgr::centerAndPlatformModelList(const ModelPtrs& models)
{
    if (!m_edit->centerAndPlatformModel(models))
        return;
    needCheck();
    emit projStateUpdated();
    // The same signal as after a load, so listeners treat the centred models like freshly placed
    // ones.
    emit loadModelLayouted();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::layoutModelList(const ModelPtrs& models)
{
    if (m_editPort->layoutModel(models) != 0)
        return;
    m_scene->showPickedFacet(false);
    needCheck();
    emit projStateUpdated();
    emit loadModelLayouted();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::levelModel(const ModelPtr& model, bool record)
{
    if (m_editPort->levelModel(model, record) != 0)
        return;
    needCheck();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::snapModel()
{
    if (!m_edit->rotateModelByDrawingPin(false))
        return;
    needCheck();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
}

void GraphMgr::pushModelState(bool pickedOnly)
{
    if (m_edit->pushModelState(pickedOnly)) {
        needCheck();
        emit pickedModelRotated();
        emit projStateUpdated();
        emit projEdited();
        emit sceneUpdated();
        emit sceneModelChanged();
    }
    // The mark is cleared even when the push reported false, so markModelState has to be called
    // again before the next round. restoreModelState below does not clear it.
    m_edit->clearModelMarkState();
}

void GraphMgr::restoreModelState(bool pickedOnly)
{
    if (!m_edit->restoreModelState(pickedOnly))
        return;
    needCheck();
    emit pickedModelRotated();
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::restoreModelLayout(bool record)
{
    if (!m_edit->restoreModelLayout(record))
        return;
    needCheck();
    emit pickedModelRotated();
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::deletePickedModel()
{
    if (!m_edit->deletePickedModel())
        return;
    // Needed because removing a model can end the collision of one that stays.
    needCheck();
    emit modelCntChanged();
    emit pickedModelChanged();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
}

void GraphMgr::duplicatePickedModel(int count)
{
    m_edit->duplicatePickedModel(count);
    needCheck();
    emit modelCntChanged();
    emit projEdited();
    emit projStateUpdated();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::undoEdit()
{
    // With no step undone, nothing is announced. An undone step may concern models or supports, so
    // both pick signals follow, and undoRedoEdit lets listeners tell this from an ordinary edit.
    if (!m_edit->undo())
        return;
    needCheck();
    m_scene->showPickedFacet(false);
    emit pickedModelChanged();
    emit pickedSupportChanged();
    emit projStateUpdated();
    emit undoRedoEdit();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
}

void GraphMgr::redoEdit()
{
    // Sends the same set of signals as undoEdit, in a slightly different order; keep the two lists
    // in step when adding one.
    if (!m_edit->redo())
        return;
    m_scene->showPickedFacet(false);
    needCheck();
    emit pickedModelChanged();
    emit pickedSupportChanged();
    emit projStateUpdated();
    emit undoRedoEdit();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::removeCutPlane()
{
    // CutDlgMgr keeps its own plane-ready flag, which this does not touch; code that wants both
    // cleared calls CutDlgMgr::resetCutPlane, which comes through here.
    m_editPort->removeCutPlane();
    emit sceneUpdated();
}

void GraphMgr::newProj()
{
    // The old content is cleared before the new project is started. Unlike onLoadProject, no
    // collision check follows.
    m_project->clearProject();
    m_project->newProject();
    emit modelCntChanged();
    emit pickedModelChanged();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
}
