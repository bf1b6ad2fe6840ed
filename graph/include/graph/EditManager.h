#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "bvmesh/Vector3.h"
#include "graph/ModelManipulation.h"
#include "graph/Types.h"

namespace graph {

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

    // Drain holes and text labels.

    // Orientation, cutting, layout, mirroring, erasing, dental bases and shells.
};

}  // namespace graph
