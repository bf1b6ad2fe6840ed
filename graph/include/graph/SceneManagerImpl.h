/*
 * Declares the concrete scene manager, which can be created because it implements every pure
 * virtual call of the interface. Calls arrive through SceneManager with plain numbers and Qt types
 * and are carried out on shared objects, so the instance itself stores just an initialised flag.
 * Beyond the interface it offers the separate steps of picking and a static centre test, which are
 * reachable only through the concrete type.
 */
#pragma once

#include "graph/SceneManager.h"

namespace bvmesh {
class Vector2;
}

namespace graph {

// The scene manager: keeps no scene state of its own, every operation works
// on the process-wide scene, selection, cache and colour table.
class SceneManagerImpl : public SceneManager {
public:
    // Leaves m_initialize at false and does nothing else; the set-up is left to initialize().
    SceneManagerImpl() = default;

    // The override keyword makes the compiler reject this line if the signature in SceneManager
    // changes, instead of quietly declaring a new, unrelated method. Keep it on each method added
    // here.
    void initialize(float width, float depth, float height, float recommendWidth, float recommendDepth,
                    const std::vector<PlatHole>& holes, const QString& pinMeshPath) override;
    void destroy() override;
    bool setFrameSize(float width, float depth, float height, float recommendWidth, float recommendDepth) override;
    bool setPlatformModel(const QString& path) override;
    void setPlatHoles(const std::vector<PlatHole>& holes) override;
    // Neither this declaration nor the interface gives perModeUndo a default, so callers state it
    // each time, unlike with Scene::setRenderMode.
    bool setRenderMode(RenderMode mode, bool perModeUndo) override;
    RenderMode getRenderMode() override;
    void render() override;
    // The base class answers false, so removing this override would still compile, but callers
    // would no longer learn that supports were left out of the last frame and would not know to
    // draw again.
    bool awaitsSupportForms() const override;
    void setViewport(int x, int y, int width, int height) override;
    void setViewMode(ViewMode mode) override;
    // Both overloads have to be declared here. With one missing, the class would stay abstract,
    // and the name declared here would hide the other for callers that hold a SceneManagerImpl.
    bool setViewMode(int x, int y) override;
    void yaw(float angle) override;
    void pitch(float angle) override;
    void roll(float angle) override;
    void mouseRotate(int dx, int dy) override;
    void translate(float x0, float y0, float x1, float y1) override;
    void scale(float factor) override;
    void mouseScale(float x, float y, float factor) override;
    bool showOutline(bool show) override;
    bool showOverhang(bool show) override;
    bool setPickMode(const PickMode& mode) override;
    bool pointPick(UpdateType& update, int x, int y, bool hover) override;
    bool pointPickModel(UpdateType& update, int x, int y, bool hover) override;
    bool pointPickSelectedModel(int x, int y) override;
    bool pointPickEraser(UpdateType& update, int x, int y, bool hover) override;
    bool pickAll(UpdateType& update) override;
    // The list is a copy, so the caller's vector is not touched; each call pays for copying the
    // shared pointers.
    bool pickModels(UpdateType& update, std::vector<std::shared_ptr<Model>> models) override;
    bool rectanglePick(UpdateType& update, int x1, int y1, int x2, int y2) override;
    bool clearPickedModels() override;
    bool clearPickedSupports() override;
    bool clearFramePickedStatus() override;
    bool clearHighlightStatus() override;
    std::vector<std::shared_ptr<Model>> getPickedModel() override;
    void addGcodeModel(const GcodeId& id) override;
    // A constant, whether or not a G-code model is loaded, so it cannot be used to find out if one
    // is present.
    int getGcodeModelType() override { return 1; }
    bool clearGcodeModel() override;
    bool hasSlcModel() override;
    int getModelCount() override;
    int getAllModelAABB(float& minX, float& minY, float& minZ, float& maxX, float& maxY, float& maxZ,
                        bool withChildren) override;
    // Keeps the interface's argument order, with withHoles last. Forwarding to
    // Scene::getModelImage means reordering the flags, not passing them straight through.
    bool getModelImage(QImage& image, int width, int height, bool withSupports, float margin, bool transparent,
                       bool withHoles) override;
    bool isModelInFrame(bool& atCenter) override;
    bool isModelInFrame(bool& atCenter, const std::vector<std::shared_ptr<Model>>& models) override;
    bool isGcodeInFrame(bool& atCenter, const GcodeId& id) override;
    bool isGcodeInFrame(bool& atCenter) override;
    bool isModelOnPlatform() override;
    bool isModelOnPlatform(const std::vector<std::shared_ptr<Model>>& models) override;
    void enableFacetPick(bool enable) override;
    bool isFacetPickEnabled() override;
    bool highlightPickedFacet(float x, float y) override;
    int getSupportCount() override;
    float steepAngle() override;
    void setSteepAngle(float angle) override;
    ProjectionMode projectionMode() override;
    bool setProjectionMode(ProjectionMode mode) override;
    void setHighlightType(HighlightType type) override;
    void showVisualSlice(bool show) override;
    bool isVisualSliceShown() override;
    void clearVisualSlice() override;
    bool isSupportContact() override;
    void showSupportContact(bool show) override;
    int getHoleCount() override;
    int getFontModelCount() override;
    float getSupportMaxTipSize() override;
    bool isModelPicked(const std::shared_ptr<Model>& model) override;
    bool setModelPicked(const std::shared_ptr<Model>& model, bool picked) override;
    void showPickedFacet(bool show) override;
    // Does nothing, and neither does cleanSupportCache(); both exist because the interface makes
    // them pure virtual. Calling them in any order, repeatedly or not at all makes no difference
    // with this class.
    void initSupportCache() override {}
    void cleanSupportCache() override {}
    void enableMouseRotate(bool enable) override;
    float getUpperClipPlane() override;
    void setUpperClipPlane(float height) override;
    float getLowerClipPlane() override;
    void setLowerClipPlane(float height) override;
    void setViewBoxVisible(bool visible) override;
    bool isViewBoxVisible() override;
    void setViewBoxPosition(int x, int y) override;
    void setViewBoxSize(float size) override;
    void updateViewBoxTexture(QImage* images, QImage* hoverImages) override;
    // Returns nothing, so a caller cannot tell from the call whether a position was found. The
    // variant for picked models below has a bool result beside the two coordinates.
    void getModelScreenPos(const std::shared_ptr<Model>& model, int& x, int& y) override;
    bool getPickedModelScreenPos(int& x, int& y) override;
    PrintableType checkPrintable() override;
    bool hasSupportRaft() override;
    void collisionModelInfos(std::vector<CollisionInfo>& infos) override;
    bool collisionCheck(std::vector<CollisionInfo>& infos) override;
    bool setModelCollision(const std::map<std::shared_ptr<Model>, bool>& collisions) override;
    void setRegenerateSupportFlag(std::vector<std::shared_ptr<Model>>& models, bool regenerate) override;
    void setPlatformMeshTransparent(bool transparent) override;
    void setManualSupportChanged(std::vector<std::shared_ptr<Model>>& models, bool changed) override;
    std::vector<std::shared_ptr<Model>> removeModelsWithManualSupportUnchanged(
        std::vector<std::shared_ptr<Model>>& models, std::vector<int>& indices) override;
    bool isSlcModel(const std::shared_ptr<Model>& model) override;

    // Static, so it works on the given point alone and can be called without a manager object or
    // any set-up.
    static bool isPointAtCenter(const bvmesh::Vector3& point);
    // Not part of SceneManager, so it cannot be called through a pointer to the interface.
    bool isInitialized() const { return m_initialize; }

    // Pick-mode steps behind pointPick (same arguments and result).
    int pointPickViewBox(int x, int y, bool hover);
    // This step and the three after it share the signature of pointPick, so its arguments can be
    // handed on unchanged. They are public but not virtual: a further pick mode can get a step of
    // its own without a change to the interface.
    bool pointPickModelMode(UpdateType& update, int x, int y, bool hover);
    bool pointPickSupportMode(UpdateType& update, int x, int y, bool hover);
    bool pointPickSupportContactMode(UpdateType& update, int x, int y, bool hover);
    bool pointPickHoleMode(UpdateType& update, int x, int y, bool hover);
    void updateManipulation();
    // Takes the same update argument as pickAll, as does the support variant; there are separate
    // steps for these two modes only.
    bool pickAllModelMode(UpdateType& update);
    bool pickAllSupportMode(UpdateType& update);

private:
    // Belongs to this object, not to the process-wide scene: a second SceneManagerImpl starts with
    // false even when the first has already set up the scene they share.
    bool m_initialize = false;
};

}  // namespace graph
