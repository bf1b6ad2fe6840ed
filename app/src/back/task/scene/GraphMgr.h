#pragma once

#include "CollisionCheck.h"
#include "ScenePorts.h"

#include "graph/ModelManipulation.h"
#include "graph/SvgModel.h"
// Support parameters of the support operations.
#include "graph/DataCache.h"

#include <QObject>
#include <QTimer>
#include <QVector3D>
#include <QVector>

#include <functional>
#include <map>

namespace graph {
class SceneManager;
class MaterialManager;
class ModelManager;
class EditManager;
class GraphFactory;
struct HoleParam;
struct FontModelParam;
struct LoadNote;
}  // namespace graph

struct SlicePrefDLP;

// The one door from the user interface to the scene library. Long operations
// run on the task thread: the façade computes the result there and emits a
// private signal carrying the result lists; the signal reaches a slot on the
// GUI thread (the façade lives there), and only that slot changes the scene
// and the undo history. The public signals are the user interface's change
// notifications.
class GraphMgr : public QObject, public CollisionScene {
    Q_OBJECT
public:
    // The managers the façade talks to; not owned, they live as long as the
    // façade. Null ports stand for the null project and edit ports.
    struct Parts {
        graph::SceneManager* scene = nullptr;
        graph::MaterialManager* material = nullptr;
        graph::ModelManager* model = nullptr;
        graph::EditManager* edit = nullptr;
        SceneProjectPort* project = nullptr;
        SceneEditPort* editPort = nullptr;
    };

    // Registers the meta types, sets the scene up for the current printer
    // (the scene manager's initialize needs a current OpenGL context), loads
    // the platform mesh, sets the built-in colours, loads the boolean module
    // and connects the hand-off signals. Installs itself as the collision
    // thread's scene.
    explicit GraphMgr(const Parts& parts);
    ~GraphMgr() override;

    // The process-wide façade: made on first use with the scene library's
    // managers (GUI thread, the 3D view's context current), unless one was
    // installed.
    static GraphMgr* instance();
    // Installs a façade (tests); not owned. Null forgets the installed one.
    static void setInstance(GraphMgr* mgr);

    void updatePlatformModel();
    void uninitialize();

    // Long operations, on the task thread. 0 (true) is success.
    int loadModel(const QString& path, ProcessCB callback, void* data);
    // The same; the models read join the scene on its thread only if `wanted`
    // still says so there, so a cancel the scene's thread took first keeps
    // them out however late in the load it came.
    int loadModel(const QString& path, ProcessCB callback, void* data, std::function<bool()> wanted);
    // Triangles the last loadModel's file announced and held.
    graph::LoadNote lastLoadNote() const;
    int loadProj(const QString& path, ProcessCB callback, void* data);
    int loadGcode(const QString& path, const QString& name, ProcessCB callback, void* data);
    bool saveModel(const QString& path, ProcessCB callback, void* data);
    bool saveProj(const QString& path, const QImage& thumb, ProcessCB callback, void* data);
    bool saveProj(const QImage& thumb, ProcessCB callback, void* data);
    int splitModelHole(const ModelPtrs& models, ProcessCB callback, void* data);
    int cutModel(const ModelPtrs& models, bool keepPos, bool discardLower, bool moveToBase, ProcessCB callback,
                 void* data);
    int eraseModel(const ModelPtrs& models, const EraserBody& body, const EraserParam& param, ProcessCB callback,
                   void* data);
    int mergeFontModel(const ModelPtrs& models, ProcessCB callback, void* data);
    int layoutModel(LayoutParam param, ProcessCB callback, void* data);
    int extractShellModel(const ModelPtrs& models, const HollowParam& param, ProcessCB callback, void* data);
    int generateBase(const ModelPtrs& models, const DentalBaseParam& param, ProcessCB callback, void* data);
    void removeModelHoles(bool record);

    // Collision: the synchronous check on the GUI thread, and what the
    // collision thread needs.
    void collisionCheck();
    void collisionModelInfos(std::vector<graph::CollisionInfo>& infos) override;
    void collisionCheck(std::vector<graph::CollisionInfo>& infos) override;
    // Stores the flags; only on the GUI thread. A call from another thread
    // is handed to the GUI thread.
    void setModelCollision(const CollisionResult& result) override;

    int getPrintTime(const SlicePrefDLP& pref);
    float getPrintVolume();

    bool pointPick(int x, int y, bool hover);
    bool rectanglePick(int x1, int y1, int x2, int y2);
    bool pointPickEraser(int x, int y, bool hover);
    void setModelPicked(const ModelPtr& model, bool picked);

    void setRenderMode(graph::RenderMode mode);
    graph::RenderMode renderMode();
    graph::RenderMode getRenderMode() { return renderMode(); }
    void setFrameSize(float x, float y, float z, float recommendX, float recommendY);
    void setPlatHoles(const std::vector<graph::PlatHole>& holes);

    QString getSceneName();
    bool isModelInPlatform();
    // The models that lie outside the build volume or not on the platform.
    ModelPtrs modelsOffPlatform();
    // The models' names, in their order.
    static QStringList modelNames(const ModelPtrs& models);
    // Selects exactly the given models.
    void pickOnly(const ModelPtrs& models);
    bool isModelListInPlatformOrCenter(const ModelPtrs& models);
    int getPickedSlcCnt();
    void getDragText(QVector<graph::TextInfo>& list);
    void getModelThumb(QImage& image, int width, int height, bool withSupports, bool transparent, float margin);
    void getModelAabb(QVector3D& min, QVector3D& max, bool withChildren);
    void getModelList(ModelPtrs& list);
    void getPickedModelList(ModelPtrs& list);
    void getHoleModelList(ModelPtrs& list);
    void getFontModelList(ModelPtrs& list);

    // Pure forwarders.
    int getModelCnt();
    bool hasSlc();
    void render();
    int getModelSupportCnt();
    float getSupportMaxTipSize();
    int getHoleCnt();
    int getFontModelCnt();
    QStringList getModelExtList();
    QStringList getSlcExtList();
    QStringList getXSvgExtList();
    QString getProjectName();
    bool isProjNew();
    bool isDirty();
    QStringList getProjExtList();
    QStringList getProjExtListR();
    int getCurrentSupportType();
    bool canUndoEdit();
    bool canRedoEdit();
    int getPickedModelCnt();
    EraserBody getEraserMeshInfo();
    void setPickMode(graph::PickMode mode);
    void setManualSupportChanged(ModelPtrs models, bool changed);
    // Removes from models those whose contacts were not changed in the support
    // edit mode and returns them with their positions, highest first.
    ModelPtrs removeModelsWithManualSupportUnchanged(ModelPtrs& models, std::vector<int>& removed);
    bool isViewBoxVisible();
    void setRegenerateSupportFlag(ModelPtrs models, bool regenerate);
    bool isSlcModel(const ModelPtr& model);
    int getGcodeLayerCnt();
    float getGcodeLayerHeight();
    QString getGcodeFileName();
    void getModelInfo(const ModelPtr& model, QString& name, bool& flag);
    void getPickedModelPos(float& x, float& y, float& z);
    void getPickedModelSize(float& x, float& y, float& z);
    void getModelSupCtCnt(const ModelPtrs& models, std::vector<int>& counts);
    void cachePickedModelSupport();
    void cachePickedModelSupportRemove(const ModelPtrs& models);
    void markModelState();
    int getPickedModelSupportCnt();
    bool isSelAxis();
    EraserParam getEraserParam();

    // Forwarders that announce the change.
    void showPickedFacet(bool show);
    void enableFacetPick(bool enable);
    void removeUnrenderableModel();
    void setHighlightType(graph::HighlightType type);
    void setPlatformMeshTransparent(bool transparent);
    void setViewBoxVisible(bool visible);
    void updateViewBoxTexture(QImage* images, QImage* hoverImages);
    void hideUnpickedModels();
    void showAllModels();
    void setDraggingMode(graph::DraggingMode mode);
    void clearHighlightStatus();
    void clearPickedModel();
    void clearPickedSupports();
    // Steps of the view's motion. While they come, large meshes draw a
    // simplified copy; kViewSettleMs after the last one the scene is drawn
    // again in full. The steps of a model's drag (its press, moves and
    // release) and the hover highlight following the cursor draw the same
    // way: each changes only a matrix or a colour, yet a standing picture of
    // a large mesh costs a software renderer several times a moving one.
    void mouseScale(int x, int y, float factor);
    void mouseRotate(int dx, int dy);
    void translate(int x0, int y0, int x1, int y1);
    static constexpr int kViewSettleMs = 300;
    static constexpr int kFormsPollMs = 40;
    void setViewport(int x, int y, int width, int height);
    void setViewMode(int x, int y);
    void setProjectionMode(graph::ProjectionMode mode);
    void setShowSupportContact(bool show);
    void setUpperClipValue(float value);
    void setViewBoxPosition(int x, int y);
    void setViewBoxSize(float size);
    void beginDragPickedModel(int x, int y);
    void dragPickedModel(int x, int y, bool vertical, bool toPlatform);
    void endDragPickedModel(bool commit);
    void movePickedModel(float x, float y, float z, bool record);
    void rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool record);
    void scalePickedModel(float x, float y, float z, bool record);
    void mirrorPickedModel(graph::AxisType axis);
    void centerAndPlatformModelList(const ModelPtrs& models);
    void layoutModelList(const ModelPtrs& models);
    void levelModel(const ModelPtr& model, bool record);
    void snapModel();
    void pushModelState(bool pickedOnly);
    void restoreModelState(bool pickedOnly);
    void restoreModelLayout(bool record);
    void removeCutPlane();

    // Supports: automatic generation and manual editing (GraphMgrSupports.cpp).
    using SupportPtrs = std::vector<std::shared_ptr<graph::Support>>;
    using SupportContactPtrs = std::vector<std::shared_ptr<graph::SupportContact>>;
    using SupportRaftPtrs = std::vector<std::shared_ptr<graph::SupportRaft>>;
    // On the task thread: prepares unless `prepared`, then generates for the
    // models and hands the result to the GUI thread, which records it as one
    // step (onSupportGenerated). 0 success.
    int generateSupport(const ModelPtrs& models, const graph::SupportParam& param, bool prepared,
                        ProcessCB callback, void* data);
    int prepareSupport(ProcessCB callback, void* data, const graph::SupportParam& param);
    // Contacts the last generation left without a support (no way down from
    // them stays out of the model).
    int supportLeftContacts();
    void addSupport(int x, int y, const graph::SupportParam& param, bool preview);
    // The press of a dragged support; the view calls it before the moves.
    bool beginAddSupport(int x, int y);
    void dragPreviewSupport(int x, int y, const graph::SupportParam& param);
    void endAddSupport(int x, int y, const graph::SupportParam& param);
    void mouseMoveForSupport(int x, int y, const graph::SupportParam& param, bool showHeight, bool preview);
    bool deleteSupport(int x, int y);
    void updateSupportParam(const graph::support::SupportStructureParam& shape);
    void resetPreviewedSupport();
    void removeModelSupport(bool undoable);
    void removeSpecifiedModelSupport(const ModelPtrs& models, bool undoable);
    void removePickedModelSupport(bool undoable);
    int getPickedSupportCnt();
    void getPickedSupportParam(graph::support::SupportStructureParam& shape, unsigned int& mask);
    bool hasSupportPicked();
    void emptySupportEditCommand(const ModelPtrs& models);
    // The support preferences a model's supports were made with, kept in the
    // model's packed form.
    void saveSupportPrefToModel(const ModelPtrs& models, const struct SupportPref& pref);
    bool getSupportPrefFromModel(struct SupportPref& pref, const ModelPtr& model);

    // Drain holes and text labels (GraphMgrHoles.cpp).
    // Placing (preview or for good) and removing at a view point; both
    // announce a change only when the edit manager says the scene changed.
    void addHole(int x, int y, const graph::HoleParam& param, bool preview);
    void removeHole(int x, int y);
    void resetPreviewedHole();
    int getPickedModelHoleCnt();
    // An empty text places nothing and announces nothing.
    void addFontModel(int x, int y, const graph::FontModelParam& param, bool preview);
    // Drops the labels of every model without merging them.
    void removeFontModels();

    // Cut plane and eraser (GraphMgrShaping.cpp).
    void addCutPlane(graph::CutPlaneType type);
    bool getCutPlanePos(float& x, float& y, float& z);
    void moveCutPlane(float dx, float dy, float dz);
    void rotateCutPlane(float ax, float ay, float az, float degrees);
    bool beginDragCutPlane(float x, float y);
    void dragCutPlane(float x, float y, bool vertical);
    void endDragCutPlane();
    void beginDragEraser(int x, int y);
    void dragEraser(int x, int y, bool vertical);
    void endDragEraser();

public slots:
    void setHomeView();
    void deletePickedModel();
    void duplicatePickedModel(int count);
    void undoEdit();
    void redoEdit();
    void newProj();

signals:
    void sceneUpdated();
    void projEdited();
    void projStateUpdated();
    void modelCntChanged();
    void sceneModelChanged();
    void pickedModelChanged();
    void pickedSupportChanged();
    void pickedModelMoved();
    void pickedModelRotated();
    void pickedModelScaled();
    void undoRedoEdit();
    void cutPosChanged();
    void holeCntChanged();
    void fontModelCntChanged();
    void fontModelApplied();
    void loadModelLayouted();
    void modelLoaded(ModelPtrs idList);
    void modelExtractShelled();
    void extractShellFinished();
    void dentalBaseGenerated(ModelPtrs idList, BoolList smallHoleFlags);

    void _projectLoaded(ProjectPtr ptr);
    void _gcodeLoaded(graph::GcodeId id);
    void _modelHoleSplited(ModelPtrs idList, ModelPtrsList newList);
    void _modelCuted(ModelPtrs idList, ModelPtrs retList);
    void _modelErased(ModelPtrs idList, ModelPtrs newList);
    void _modelLayouted(ModelMatrixPairs modelTransform, graph::LayoutType type);
    void _modelExtractShelled(ModelPtrs idList, ModelPtrs retList);
    void _baseGenerated(ModelPtrs idList, ModelPtrs retList, Vector3s baseCenters, Vector3s baseNormals,
                        BoolList smallHoleFlags);
    // Support signals.
    void _supportGenerated(SupportPtrs idList, SupportContactPtrs supCts, SupportRaftPtrs rafts, bool cleanCache);

    // Drain hole and label signals.

private slots:
    void onLoadModel(ModelPtrs idList);
    void onLoadProject(ProjectPtr ptr);
    void onLoadGcode(graph::GcodeId id);
    void onModelHoleSplited(ModelPtrs idList, ModelPtrsList newIdList);
    void onCutModel(ModelPtrs idList, ModelPtrs retList);
    void onModelErased(ModelPtrs idList, ModelPtrs newIdList);
    void onModelLayouted(ModelMatrixPairs modelTransform, graph::LayoutType type);
    void onProjectEdited();
    void onExtractShellModel(ModelPtrs idList, ModelPtrs retList);
    void onBaseGenerated(ModelPtrs idList, ModelPtrs retList, Vector3s baseCenters, Vector3s baseNormals,
                         BoolList smallHoleFlags);
    void onCollisionResult(CollisionResult result);
    // Support slots.
    void onSupportGenerated(SupportPtrs idList, SupportContactPtrs supCts, SupportRaftPtrs rafts, bool cleanCache);

    // Drain hole and label slots.

private:
    void needCheck();
    void endReplacement();
    void viewMoved();
    // Draws the next frames as for a moving view until input rests.
    void drawMoving();

    QTimer m_viewSettle;
    // Draws again while a frame left out arriving supports (their forms
    // are being built off the drawing thread).
    QTimer m_formsPoll;
    graph::SceneManager* m_scene;
    graph::MaterialManager* m_material;
    graph::ModelManager* m_model;
    SceneProjectPort* m_project;
    graph::EditManager* m_edit;
    SceneEditPort* m_editPort;
};
