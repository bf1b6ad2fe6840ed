#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "bvmesh/Vector3.h"
#include "graph/ModelManipulation.h"
#include "graph/Types.h"
// Records of the support operations.
#include "graph/DataCache.h"
#include "graph/SupportTypes.h"
// Records of the shaping operations.
#include "bvmesh/Matrix4.h"
#include "bvmesh/MeshUtils.h"
#include "graph/DentalBase.h"
#include "graph/Eraser.h"
#include "graph/ModelLayout.h"
// Records of the drain-hole and label operations.
#include "graph/FontModel.h"
#include "graph/HoleStructure.h"

namespace support {
struct SimpleHollowParam;
}

namespace graph {

// The request of the layout task: the strategy, the spacing between models
// and the margins on either side along x (a, b) and y (c, d), all mm.
struct LayoutParam {
    LayoutType type = defaultLayout;
    float space = 0.0f;
    float aOffset = 0.0f;
    float bOffset = 0.0f;
    float cOffset = 0.0f;
    float dOffset = 0.0f;
};

// A computed layout: each model with its new placement.
using ModelMatrixPairs = std::vector<std::pair<std::shared_ptr<Model>, bvmesh::Matrix4>>;

// Every editing request of the user interface on the scene. Edits that the
// user can undo are recorded on the history of the current render mode.
class EditManager {
public:
    using Models = std::vector<std::shared_ptr<Model>>;

    virtual ~EditManager() = default;

    // Loads / releases the boolean module.
    virtual bool initialize(const QString& path) = 0;
    virtual void uninitialize() = 0;

    virtual bool addModel(const Models& models, bool pick) = 0;
    virtual bool deleteModel(const Models& models) = 0;
    virtual bool replaceModel(const Models& newModels, const Models& oldModels, bool isCut) = 0;
    virtual bool replaceAndPlatformModel(const Models& newModels, const Models& oldModels,
                                         const std::vector<bvmesh::Vector3>& points,
                                         const std::vector<bvmesh::Vector3>& normals) = 0;
    virtual bool centerModel(const Models& models) = 0;
    virtual bool centerAndPlatformModel(const Models& models) = 0;
    // 0 success, 1 nothing editable or an unknown failure, 2 out of memory,
    // 3 another failure while copying.
    virtual int duplicatePickedModel(int count) = 0;
    virtual bool deletePickedModel() = 0;
    virtual bool translatePickedModel(float dx, float dy, float dz, bool record) = 0;
    virtual bool rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool record) = 0;
    virtual bool platformPickedModel() = 0;
    virtual bool platformPickedModelInd() = 0;
    virtual bool platformModel(std::shared_ptr<Model>& model) = 0;
    virtual bool platformModel(std::shared_ptr<Model>& model, bvmesh::Vector3& point, bvmesh::Vector3& normal) = 0;
    virtual bool centerPickedModel() = 0;
    virtual bool maximizePickedModel(bool uniform, float margin) = 0;
    virtual bool scalePickedModel(float sx, float sy, float sz, bool record) = 0;
    virtual bool resetPickedModelPosition() = 0;
    virtual bool resetModelRotation(std::shared_ptr<Model>& model) = 0;
    virtual bool resetPickedModelRotation() = 0;
    virtual bool resetPickedModelScale() = 0;
    virtual void setDraggingMode(const DraggingMode& mode) = 0;
    virtual DraggingMode getDraggingMode() = 0;
    virtual void beginDragPickedModel(int x, int y) = 0;
    virtual void dragPickedModel(int x, int y, bool vertical, bool toPlatform) = 0;
    virtual void getDragTextInfo(TextInfo& first, TextInfo& second, TextInfo& third) = 0;
    virtual void endDragPickedModel(bool commit) = 0;
    virtual bool canUndo() = 0;
    virtual bool canRedo() = 0;
    virtual bool undo() = 0;
    virtual bool redo() = 0;
    virtual int getPickedModelCount() = 0;
    virtual int getPickedModelSize(float& x, float& y, float& z) = 0;
    virtual int getPickedModelPosition(float& x, float& y, float& z) = 0;
    virtual int getPickedModelSupportCount() = 0;

    // Model state, drawing pin and caches.
    virtual bool rotateModelByDrawingPin(bool record) = 0;
    virtual int undoAllCutCommand() = 0;
    virtual void markModelState() = 0;
    virtual void clearModelMarkState() = 0;
    virtual bool pushModelState(bool pickedOnly) = 0;
    virtual bool restoreModelState(bool pickedOnly) = 0;
    virtual bool restoreModelLayout(bool record) = 0;
    virtual void hideUnpickedModels() = 0;
    virtual void getModelSupCtCnt(const Models& models, std::vector<int>& counts) = 0;
    virtual void cachePickedModelSupport() = 0;
    virtual void cachePickedModelSupportRemove(const Models& models) = 0;
    virtual void showAllModels() = 0;
    virtual bool isSelAxis() const = 0;

    // Supports: automatic generation and manual editing.
    // Describes the scene to the support generator, which slices it into
    // its cache; always 0. Runs on the task thread.
    virtual int prepareForSupport(const SupportParam& param, void (*progress)(int, void*), void* user) = 0;
    // Generates supports, contact markers and rafts for the models without
    // attaching them: 0 done, 1 no models or an unknown failure, 2 out of
    // memory, 3 another failure, -1 support type refused by the generator.
    // `supports` is emptied first; `contacts` and `rafts` are appended to.
    virtual int generateSupport(std::vector<std::shared_ptr<Support>>& supports,
                                std::vector<std::shared_ptr<SupportContact>>& contacts,
                                std::vector<std::shared_ptr<SupportRaft>>& rafts, const std::shared_ptr<Model>& model,
                                const SupportParam& param, void (*progress)(int, void*), void* user) = 0;
    virtual int generateSupport(std::vector<std::shared_ptr<Support>>& supports,
                                std::vector<std::shared_ptr<SupportContact>>& contacts,
                                std::vector<std::shared_ptr<SupportRaft>>& rafts, const Models& models,
                                const SupportParam& param, void (*progress)(int, void*), void* user) = 0;
    // Raise height (mm) applied by the last support addition.
    virtual float supportModelRaiseUp() = 0;
    // Contacts the last automatic generation left without a support, because
    // no way down from them stays out of the model.
    virtual int supportLeftContacts() = 0;
    virtual void enableSupportPreview() = 0;
    virtual void disableSupportPreview() = 0;
    virtual void resetPreviewedSupport() = 0;
    // Hover in support mode: preview support and height colouring.
    virtual bool mouseMoveForSupport(int x, int y, const SupportParam& param, bool showHeight, bool preview) = 0;
    // A support dragged between two points: the press, the moves, the release.
    virtual bool beginAddSupport(int x, int y) = 0;
    virtual bool dragPreviewSupport(int x, int y, const SupportParam& param) = 0;
    virtual bool endAddSupport(int x, int y, const SupportParam& param) = 0;
    // A free-standing post dragged up from the platform.
    virtual bool beginAddVerticalSupport(int x, int y) = 0;
    virtual bool dragPreviewVerticalSupport(int x, int y, const SupportParam& param) = 0;
    virtual bool endAddVerticalSupport(int x, int y, const SupportParam& param) = 0;
    // Records generated supports, markers and rafts as one step; always true.
    virtual bool addSupport(const std::vector<std::shared_ptr<Support>>& supports,
                            const std::vector<std::shared_ptr<SupportContact>>& contacts,
                            const std::vector<std::shared_ptr<SupportRaft>>& rafts) = 0;
    // Adds (or previews) one support under the screen point; always true.
    virtual bool addSupport(int x, int y, const SupportParam& param, bool preview) = 0;
    // Removes the support or contact marker under the screen point.
    virtual bool removeSupport(int x, int y) = 0;
    virtual unsigned int getPickedSupportCount() = 0;
    virtual bool updatePickedSupport(const support::SupportStructureParam& shape) = 0;
    // The shape common to the picked supports (-1, or tip kind 0, where they
    // differ) and a mask: 1 picked, 2 a tip, 4 a ball tip, 8 a base.
    virtual bool getPickedSupportParam(unsigned int& mask, support::SupportStructureParam& shape) = 0;
    virtual int getCurrentSupportType() = 0;
    virtual bool hasSupportPicked() = 0;
    virtual bool removePickedSupport() = 0;
    virtual bool removePickedModelSupport(bool undoable) = 0;
    // All supports of the models (every scene model for an empty list).
    virtual bool removeModelSupport(const Models& models, bool undoable) = 0;
    // Records a support edit that leaves the models without supports.
    virtual void emptySupportEditCommand(const Models& models) = 0;

    // Drain holes and text labels.
    // Drain-hole and label operations answer 0 when the scene may have
    // changed and -1 when nothing was done, unless told otherwise. Placing
    // shows a preview at the model surface under the viewport point (origin
    // bottom-left) with preview set, and places for good without it.
    virtual int addHole(int x, int y, const HoleParam& param, bool preview) = 0;
    // Removes the hole under the point unless a model or support is nearer.
    virtual int removeHole(int x, int y) = 0;
    virtual int removePickedHoles() = 0;
    virtual int removeModelHoles(const Models& models, bool undoable) = 0;
    // Sizes below -0.001 (and a shape of -1) keep each hole's own value.
    virtual int updatePickedHole(const HoleParam& param) = 0;
    // The selected holes' record; -1 for what differs among them.
    virtual int getPickedHoleParam(HoleParam& param) = 0;
    virtual bool hasHoldPicked() = 0;
    virtual void resetPreviewHole() = 0;
    virtual int getPickedModelHoleCount() = 0;
    // Cuts the holes of each model into a new model (task thread); touches
    // no scene list. 0 success, 1 unknown failure, 2 out of memory, 3 a
    // failed boolean operation or another error; parts of the models done
    // before a failure stay filled.
    virtual int splitModelHoles(const Models& models, std::vector<Models>& parts, void (*progress)(int, void*),
                                void* user) = 0;
    // Replaces the models by their parts as one undoable step (GUI thread).
    virtual void replaceSplitedHoleModels(const Models& models, const std::vector<Models>& parts) = 0;
    // True when nothing was placed and no preview disappeared.
    virtual bool addFontModel(int x, int y, const FontModelParam& param, bool preview) = 0;
    // Embosses or engraves the labels into their models' meshes (task
    // thread); the recorded step is made on the GUI thread. 0 success, 1
    // unknown failure, 2 out of memory, 3 a failed boolean operation.
    virtual int mergeFontModel(const Models& models, void (*progress)(int, void*), void* user) = 0;
    virtual int removeFontModels(const Models& models) = 0;
    virtual bool validFontModel() = 0;

    // Orientation, cutting, layout, mirroring, erasing, dental bases and shells.
    using MeshInfo = std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>;
    // Lays the clicked face on the platform. False without a hit or for a
    // model with supports (hasSupport then tells why); true over the cut
    // plane, where nothing changes.
    virtual bool orientModel(float x, float y, bool& hasSupport) = 0;
    virtual bool orientModelByHole() = 0;
    // Lays the largest flat face on the platform: 0 done, -1 nothing done.
    virtual int levelModel(const std::shared_ptr<Model>& model, bool undoable) = 0;
    virtual void clearCommandStack() = 0;
    // A plane through a screen line and the viewing direction; always false.
    virtual bool addCutPlane(float x1, float y1, float x2, float y2) = 0;
    // A plane normal to an axis through the centre of the picked models.
    virtual bool addCutPlane(CutPlaneType type) = 0;
    virtual bool removeCutPlane() = 0;
    virtual bool getCutPlaneInfo(float& x, float& y, float& z) = 0;
    virtual bool translateCutPlane(float dx, float dy, float dz) = 0;
    virtual bool rotateCutPlane(float ax, float ay, float az, float degrees) = 0;
    virtual bool beginDragCutPlane(float x, float y) = 0;
    virtual bool dragCutPlane(float x, float y, bool vertical) = 0;
    virtual bool endDragCutPlane() = 0;
    // Cuts the models along the cut plane without touching the scene: the
    // parts and the models they replace. 0 done; 1, 2, 3 failure;
    // kCutNotFinite when a model has a coordinate that is not a finite
    // number (nothing is cut then).
    static constexpr int kCutNotFinite = 4;
    virtual int cutModel(Models& newModels, Models& cutModels, const Models& models, bool keepPartsPos,
                         bool discardZLowerPart, bool moveToBaseAfterCut, bvmesh::ProgressCallback progress,
                         void* user) = 0;
    // Puts newly loaded models beside the others: 0 moved, -1 nothing done.
    virtual int layoutModel(const Models& models) = 0;
    virtual bool layoutModels(float a, LayoutType type, float b) = 0;
    // Computes a layout of all scene models without applying it.
    virtual int makeLayout(ModelMatrixPairs& result, LayoutParam param, bvmesh::ProgressCallback progress,
                           void* user) = 0;
    virtual int makeLayout(ModelMatrixPairs& result, LayoutType type, float a, float b,
                           bvmesh::ProgressCallback progress, void* user) = 0;
    // Applies a computed layout.
    virtual void layoutModels(const ModelMatrixPairs& result, LayoutType type) = 0;
    // 0 mirrored, -1 nothing picked.
    virtual int mirrorPickedModel(AxisType axis) = 0;

    virtual void beginDragEraser(int x, int y) = 0;
    virtual void dragEraser(int x, int y, bool vertical) = 0;
    virtual void endDragEraser() = 0;
    virtual int setEraser(int x, int y, bool vertical) = 0;
    virtual MeshInfo getEraserMeshInfo() = 0;
    virtual EraserParam getEraserParam() = 0;
    virtual void showEraser(const EraserParam& param) = 0;
    virtual void hideEraser() = 0;
    virtual void resetEraserPosition() = 0;
    // Trims the models by the eraser body without touching the scene.
    virtual int eraseModel(const Models& models, Models& newModels, Models& oldModels, const MeshInfo& eraser,
                           const EraserParam& param, bvmesh::ProgressCallback progress, void* user) = 0;
    // Swaps erased models in; successive erases make one undo step.
    virtual bool eraserReplaceModel(const Models& newModels, const Models& oldModels) = 0;
    virtual int generateBase(const Models& models, Models& oldModels, Models& newModels,
                             std::vector<bvmesh::Vector3>& centres, std::vector<bvmesh::Vector3>& directions,
                             std::vector<bool>& flags, const DentalBaseParam& param,
                             bvmesh::ProgressCallback progress, void* user) = 0;
    // Answers kNoCavity when the wall leaves no cavity in one of the mesh
    // models (too thick for it); results then hold what came before it.
    virtual int extractShellModel(const Models& models, Models& results, const ::support::SimpleHollowParam& param,
                                  bvmesh::ProgressCallback progress, void* user) = 0;
    static constexpr int kNoCavity = 4;
    virtual void updateRotateCircle() = 0;
    virtual void resetHoverObject() = 0;
};

}  // namespace graph
