/*
 * Carries out edits on the scene's models, supports, drain holes, labels, cut plane and eraser for
 * callers that go through the EditManager interface. An edit is expressed as a Command, which is
 * either run and kept for undo or run once without a record. Mouse gestures are spread over begin,
 * drag and end calls, so what was pressed and where is kept in members between them. Longer jobs
 * such as layout or erasing hand their results back through reference parameters, and separate
 * calls take those results to change the scene. The cut plane, the eraser's last position and the
 * current run of erases also outlive single calls.
 */
#pragma once

#include <memory>

#include "graph/CutPlane.h"
#include "graph/EditManager.h"
#include "graph/ModelManipulation.h"
#include "graph/PickInfo.h"

namespace graph {

// A forward declaration is enough because this header handles commands through pointers; a source
// that creates or runs one needs the full definition.
class Command;

class EditManagerImpl : public EditManager {
public:
    EditManagerImpl();
    ~EditManagerImpl() override;

    bool initialize(const QString& path) override;
    void uninitialize() override;

    bool addModel(const Models& models, bool pick) override;
    bool deleteModel(const Models& models) override;
    // New models come first and old ones second. Both lists have the same type, so swapped
    // arguments still compile and would ask for the opposite exchange.
    bool replaceModel(const Models& newModels, const Models& oldModels, bool isCut) override;
    bool replaceAndPlatformModel(const Models& newModels, const Models& oldModels,
                                 const std::vector<bvmesh::Vector3>& points,
                                 const std::vector<bvmesh::Vector3>& normals) override;
    bool centerModel(const Models& models) override;
    bool centerAndPlatformModel(const Models& models) override;
    int duplicatePickedModel(int count) override;
    bool deletePickedModel() override;
    // Inside the body the parameter `record` hides the private member function record(), so a call
    // to that function has to be written this->record(...). The same holds for the other methods
    // with a parameter of this name.
    bool translatePickedModel(float dx, float dy, float dz, bool record) override;
    // The turn is given in degrees, while faceDownRotation returns radians. A half turn from there
    // is about 3.14159 and has to be converted to 180 before it is passed here.
    bool rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool record) override;
    bool platformPickedModel() override;
    bool platformPickedModelInd() override;
    // The pointer is taken by non-const reference, so the call needs a named
    // std::shared_ptr<Model>; a temporary doesn't bind, and the caller's own pointer can be
    // reseated.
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
    // Opens the gesture that dragPickedModel continues and endDragPickedModel closes. The later
    // calls carry just the current cursor position, so the start has to be remembered here.
    void beginDragPickedModel(int x, int y) override;
    void dragPickedModel(int x, int y, bool vertical, bool toPlatform) override;
    void getDragTextInfo(TextInfo& first, TextInfo& second, TextInfo& third) override;
    // Ends the gesture in both outcomes: `commit` tells whether the movement is to be kept, so an
    // abandoned drag has to come through here too.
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
    int prepareForSupport(const SupportParam& param, void (*progress)(int, void*), void* user) override;
    // The progress callback is a plain function pointer, so a lambda with captures can't be
    // passed; whatever it needs has to travel through `user`. The three lists are non-const
    // references that carry the results to the caller.
    int generateSupport(std::vector<std::shared_ptr<Support>>& supports,
                        std::vector<std::shared_ptr<SupportContact>>& contacts,
                        std::vector<std::shared_ptr<SupportRaft>>& rafts, const std::shared_ptr<Model>& model,
                        const SupportParam& param, void (*progress)(int, void*), void* user) override;
    int generateSupport(std::vector<std::shared_ptr<Support>>& supports,
                        std::vector<std::shared_ptr<SupportContact>>& contacts,
                        std::vector<std::shared_ptr<SupportRaft>>& rafts, const Models& models,
                        const SupportParam& param, void (*progress)(int, void*), void* user) override;
    float supportModelRaiseUp() override;
    // Reads the stored count without computing anything; it is 0 until some other call has set it.
    int supportLeftContacts() override { return m_supportLeftContacts; }
    void enableSupportPreview() override;
    void disableSupportPreview() override;
    void resetPreviewedSupport() override;
    bool mouseMoveForSupport(int x, int y, const SupportParam& param, bool showHeight, bool preview) override;
    // Has to precede endAddSupport: the press is kept in m_addSupportPick and flagged by
    // m_addSupportStarted, and a drag without a stored press adds nothing.
    bool beginAddSupport(int x, int y) override;
    bool dragPreviewSupport(int x, int y, const SupportParam& param) override;
    bool endAddSupport(int x, int y, const SupportParam& param) override;
    bool beginAddVerticalSupport(int x, int y) override;
    bool dragPreviewVerticalSupport(int x, int y, const SupportParam& param) override;
    bool endAddVerticalSupport(int x, int y, const SupportParam& param) override;
    bool addSupport(const std::vector<std::shared_ptr<Support>>& supports,
                    const std::vector<std::shared_ptr<SupportContact>>& contacts,
                    const std::vector<std::shared_ptr<SupportRaft>>& rafts) override;
    bool addSupport(int x, int y, const SupportParam& param, bool preview) override;
    bool removeSupport(int x, int y) override;
    unsigned int getPickedSupportCount() override;
    bool updatePickedSupport(const support::SupportStructureParam& shape) override;
    bool getPickedSupportParam(unsigned int& mask, support::SupportStructureParam& shape) override;
    int getCurrentSupportType() override;
    bool hasSupportPicked() override;
    bool removePickedSupport() override;
    bool removePickedModelSupport(bool undoable) override;
    bool removeModelSupport(const Models& models, bool undoable) override;
    void emptySupportEditCommand(const Models& models) override;

    // The model or support under the screen point, or the platform floor
    // when nothing is nearer; always true.
    bool pointPickModelSupport(PickInfo& pick, const bvmesh::Vector2& point);
    // The model under the screen point; with the fallback the floor when
    // nothing is hit.
    bool pointPickModel(PickInfo& pick, const bvmesh::Vector2& point, bool floorFallback);
    // The point of the support's path nearest in height to `point`, for
    // dragged supports that start or end on another support.
    static bvmesh::Vector3 convertSupportPoint(const std::shared_ptr<Support>& support, const bvmesh::Vector3& point);
    // Adds (or previews) one support at a picked point; always true.
    bool addSupport(const PickInfo& pick, const SupportParam& param, bool preview);
    // Refers to the member itself, so later changes to the list show through it. Copy the list to
    // keep a snapshot.
    const Models& supportedModels() const { return m_supportedModels; }

    // Drain holes and text labels.
    int addHole(int x, int y, const HoleParam& param, bool preview) override;
    int removeHole(int x, int y) override;
    int removePickedHoles() override;
    int removeModelHoles(const Models& models, bool undoable) override;
    // The shape in `param` applies to the whole selection, while a size below -0.001 leaves that
    // size of a hole as it is. With topDiameter 2, bottomDiameter -1 and length -1, two holes of
    // lengths 3 and 5 both get a top diameter of 2 and keep their lengths of 3 and 5.
    int updatePickedHole(const HoleParam& param) override;
    int getPickedHoleParam(HoleParam& param) override;
    bool hasHoldPicked() override;
    void resetPreviewHole() override;
    int getPickedModelHoleCount() override;
    int splitModelHoles(const Models& models, std::vector<Models>& parts, void (*progress)(int, void*),
                        void* user) override;
    // Takes the same kind of lists that splitModelHoles works with, so the slow split can finish
    // before the scene is changed by this call.
    void replaceSplitedHoleModels(const Models& models, const std::vector<Models>& parts) override;
    bool addFontModel(int x, int y, const FontModelParam& param, bool preview) override;
    int mergeFontModel(const Models& models, void (*progress)(int, void*), void* user) override;
    int removeFontModels(const Models& models) override;
    bool validFontModel() override;

    // Orientation, cutting, layout, mirroring, erasing, dental bases and shells.
    bool orientModel(float x, float y, bool& hasSupport) override;
    bool orientModelByHole() override;
    int levelModel(const std::shared_ptr<Model>& model, bool undoable) override;
    void clearCommandStack() override;
    bool addCutPlane(float x1, float y1, float x2, float y2) override;
    bool addCutPlane(CutPlaneType type) override;
    void addCutPlane(const bvmesh::Plane& plane);
    // Being const, it can't replace m_cutPlane or m_cutPlaneType; it hands the plane back by
    // value, and addCutPlane has an overload that accepts such a plane.
    bvmesh::Plane getCutPlane(float x1, float y1, float x2, float y2) const;
    bool removeCutPlane() override;
    bool getCutPlaneInfo(float& x, float& y, float& z) override;
    bool translateCutPlane(float dx, float dy, float dz) override;
    bool rotateCutPlane(float ax, float ay, float az, float degrees) override;
    bool beginDragCutPlane(float x, float y) override;
    bool dragCutPlane(float x, float y, bool vertical) override;
    bool endDragCutPlane() override;
    int cutModel(Models& newModels, Models& cutModels, const Models& models, bool keepPartsPos,
                 bool discardZLowerPart, bool moveToBaseAfterCut, bvmesh::ProgressCallback progress,
                 void* user) override;
    int layoutModel(const Models& models) override;
    bool layoutModels(float a, LayoutType type, float b) override;
    int makeLayout(ModelMatrixPairs& result, LayoutParam param, bvmesh::ProgressCallback progress,
                   void* user) override;
    int makeLayout(ModelMatrixPairs& result, LayoutType type, float a, float b, bvmesh::ProgressCallback progress,
                   void* user) override;
    // `type` has to be the one the pairs were computed with. It decides how the matrices are read:
    // as complete placements for the types isFullPlacementLayout accepts, as translations for the
    // rest.
    void layoutModels(const ModelMatrixPairs& result, LayoutType type) override;
    int mirrorPickedModel(AxisType axis) override;
    void beginDragEraser(int x, int y) override;
    void dragEraser(int x, int y, bool vertical) override;
    void endDragEraser() override;
    int setEraser(int x, int y, bool vertical) override;
    MeshInfo getEraserMeshInfo() override;
    EraserParam getEraserParam() override;
    void showEraser(const EraserParam& param) override;
    void hideEraser() override;
    void resetEraserPosition() override;
    // Takes the brush as a mesh with its parameters, apart from the live eraser. The lists it
    // fills go to eraserReplaceModel in the same order, new before old.
    int eraseModel(const Models& models, Models& newModels, Models& oldModels, const MeshInfo& eraser,
                   const EraserParam& param, bvmesh::ProgressCallback progress, void* user) override;
    bool eraserReplaceModel(const Models& newModels, const Models& oldModels) override;
    // The old models come before the new ones here, the reverse of replaceModel and eraseModel.
    // The types are equal, so the compiler doesn't catch a mix-up.
    int generateBase(const Models& models, Models& oldModels, Models& newModels,
                     std::vector<bvmesh::Vector3>& centres, std::vector<bvmesh::Vector3>& directions,
                     std::vector<bool>& flags, const DentalBaseParam& param, bvmesh::ProgressCallback progress,
                     void* user) override;
    int extractShellModel(const Models& models, Models& results, const ::support::SimpleHollowParam& param,
                          bvmesh::ProgressCallback progress, void* user) override;
    void updateRotateCircle() override;
    void resetHoverObject() override;
    CutPlaneType cutPlaneType() const { return m_cutPlaneType; }
    // Layout types whose results are complete placements (with turns), not
    // translations.
    static bool isFullPlacementLayout(LayoutType type) { return type >= layout3D && type <= contourCenter; }

private:
    // `offset` and `shift` are copies, so adjusting them leaves the caller's values alone; `part`
    // and `mesh` are references, and assigning to them changes the caller's pointers.
    void createPositiveModel(std::shared_ptr<Model>& part, const std::shared_ptr<Model>& source,
                             std::shared_ptr<bvmesh::Mesh>& mesh, bvmesh::Vector3 offset, bvmesh::Matrix4 shift,
                             bool keepPartsPos, bool moveToBaseAfterCut);
    void createNegetiveModel(std::shared_ptr<Model>& part, const std::shared_ptr<Model>& source,
                             std::shared_ptr<bvmesh::Mesh>& mesh, bvmesh::Vector3 offset, bvmesh::Matrix4 shift,
                             bool keepPartsPos, bool moveToBaseAfterCut);
    void createPart(std::shared_ptr<Model>& part, const std::shared_ptr<Model>& source,
                    std::shared_ptr<bvmesh::Mesh>& mesh, bvmesh::Vector3 offset, const bvmesh::Matrix4& shift,
                    bool keepPartsPos, bool moveToBaseAfterCut);

public:

    bool isSupportMode() const { return true; }
    // Gives write access to the manager's own member, so the reference must not outlive the
    // manager.
    ModelManipulation& manipulation() { return m_manipulation; }
    // Empty until a cut plane has been created, so test it before use. Copy the pointer to keep
    // the plane alive if the manager may drop it meanwhile.
    const std::shared_ptr<CutPlane>& cutPlane() const { return m_cutPlane; }

    // The rotation (axis, radians) that turns direction n onto (0, 0, -1).
    static void faceDownRotation(bvmesh::Vector3 n, bvmesh::Vector3& axis, float& angle);

private:
    bool canEdit();
    // Three adjacent flags of the same type: a wrong order compiles silently, so check the order
    // at every call.
    bool transformModel(bool pickedOnly, bool record, bool statesAreTarget);
    // Runs and records the command, then lets the handles follow.
    bool record(Command* command, bool updateHandles);
    // Runs the command once without recording it; the scene is marked changed.
    static void runOnce(Command* command);

    bool m_dragging = false;
    // True from the start, so previews need no enabling call first.
    bool m_supportPreviewEnabled = true;
    ModelManipulation m_manipulation;
    int m_dragStartX = 0;
    int m_dragStartY = 0;
    // Meaningful while m_addSupportStarted is true; otherwise it may hold a default or an earlier
    // pick.
    PickInfo m_addSupportPick;
    // Describes the plane in m_cutPlane, so the two have to change together; CPT_NONE matches the
    // empty pointer at the start.
    CutPlaneType m_cutPlaneType = CPT_NONE;
    std::shared_ptr<CutPlane> m_cutPlane;
    Models m_supportedModels;
    int m_supportLeftContacts = 0;

    // State of support editing.
    // Whether m_addSupportPick holds the press of a dragged support; a drag
    // without one adds nothing.
    bool m_addSupportStarted = false;

    // State of drain holes and text labels.

    // State of orientation, cutting, layout and erasing.
    float m_eraserLastPos[3] = {0.0f, 0.0f, 0.0f};
    bool m_eraserLastVertical = false;
    // The run of successive erases that one undo step covers: every model
    // the run put into or took out of the scene, and the step recorded last.
    Models m_eraseAdded;
    // A model made and consumed within one run belongs to both lists. If A is erased into B and B
    // into C, the added list holds B and C and this one A and B, and the net change is A to C.
    Models m_eraseRemoved;
    // Null while no erase step has been recorded. It doesn't keep the command alive, so it must
    // not be dereferenced after that command has been destroyed.
    const Command* m_eraseCommand = nullptr;
};

}  // namespace graph
