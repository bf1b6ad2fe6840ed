#pragma once

#include <memory>

#include "graph/CutPlane.h"
#include "graph/EditManager.h"
#include "graph/ModelManipulation.h"
#include "graph/PickInfo.h"

namespace graph {

class Command;

class EditManagerImpl : public EditManager {
public:
    EditManagerImpl();
    ~EditManagerImpl() override;

    bool initialize(const QString& path) override;
    void uninitialize() override;

    bool addModel(const Models& models, bool pick) override;
    bool deleteModel(const Models& models) override;
    bool replaceModel(const Models& newModels, const Models& oldModels, bool isCut) override;
    bool replaceAndPlatformModel(const Models& newModels, const Models& oldModels,
                                 const std::vector<bvmesh::Vector3>& points,
                                 const std::vector<bvmesh::Vector3>& normals) override;
    bool centerModel(const Models& models) override;
    bool centerAndPlatformModel(const Models& models) override;
    int duplicatePickedModel(int count) override;
    bool deletePickedModel() override;
    bool translatePickedModel(float dx, float dy, float dz, bool record) override;
    bool rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool record) override;
    bool platformPickedModel() override;
    bool platformPickedModelInd() override;
    bool platformModel(std::shared_ptr<Model>& model) override;
    bool platformModel(std::shared_ptr<Model>& model, bvmesh::Vector3& point, bvmesh::Vector3& normal) override;
    bool centerPickedModel() override;
    bool maximizePickedModel(bool uniform, float margin) override;
    bool scalePickedModel(float sx, float sy, float sz, bool record) override;
    bool resetPickedModelPosition() override;
    bool resetModelRotation(std::shared_ptr<Model>& model) override;
    bool resetPickedModelRotation() override;
    bool resetPickedModelScale() override;
    void setDraggingMode(const DraggingMode& mode) override;
    DraggingMode getDraggingMode() override;
    void beginDragPickedModel(int x, int y) override;
    void dragPickedModel(int x, int y, bool vertical, bool toPlatform) override;
    void getDragTextInfo(TextInfo& first, TextInfo& second, TextInfo& third) override;
    void endDragPickedModel(bool commit) override;
    bool canUndo() override;
    bool canRedo() override;
    bool undo() override;
    bool redo() override;
    int getPickedModelCount() override;
    int getPickedModelSize(float& x, float& y, float& z) override;
    int getPickedModelPosition(float& x, float& y, float& z) override;
    int getPickedModelSupportCount() override;

    bool rotateModelByDrawingPin(bool record) override;
    int undoAllCutCommand() override;
    void markModelState() override;
    void clearModelMarkState() override;
    bool pushModelState(bool pickedOnly) override;
    bool restoreModelState(bool pickedOnly) override;
    bool restoreModelLayout(bool record) override;
    void hideUnpickedModels() override;
    void getModelSupCtCnt(const Models& models, std::vector<int>& counts) override;
    void cachePickedModelSupport() override;
    void cachePickedModelSupportRemove(const Models& models) override;
    void showAllModels() override;
    bool isSelAxis() const override;

    // Supports: automatic generation and manual editing.

    // Drain holes and text labels.

    // Orientation, cutting, layout, mirroring, erasing, dental bases and shells.

    bool isSupportMode() const { return true; }
    ModelManipulation& manipulation() { return m_manipulation; }
    const std::shared_ptr<CutPlane>& cutPlane() const { return m_cutPlane; }

    // The rotation (axis, radians) that turns direction n onto (0, 0, -1).
    static void faceDownRotation(bvmesh::Vector3 n, bvmesh::Vector3& axis, float& angle);

private:
    bool canEdit();
    bool transformModel(bool pickedOnly, bool record, bool statesAreTarget);
    // Runs and records the command, then lets the handles follow.
    bool record(Command* command, bool updateHandles);
    // Runs the command once without recording it.
    static void runOnce(Command* command);

    bool m_dragging = false;
    bool m_supportPreviewEnabled = true;
    ModelManipulation m_manipulation;
    int m_dragStartX = 0;
    int m_dragStartY = 0;
    PickInfo m_addSupportPick;
    CutPlaneType m_cutPlaneType = CPT_NONE;
    std::shared_ptr<CutPlane> m_cutPlane;
    Models m_supportedModels;

    // State of support editing.

    // State of drain holes and text labels.

    // State of orientation, cutting, layout and erasing.
};

}  // namespace graph
