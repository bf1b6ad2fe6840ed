/*
 * Defines the abstract interface through which a view is set up, drawn, turned, picked and
 * queried, and the named values its calls exchange. Calls take plain numbers, Qt types and shared
 * model pointers, so callers need not know the class that does the work. Picking calls pass an
 * UpdateType by reference beside their bool result, while the view calls take pixel or angle
 * values. An implementation has to supply everything except awaitsSupportForms, which has a
 * default.
 */
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QString>

#include "graph/BaseFrame.h"
#include "graph/Types.h"

// Used here only by reference and pointer, so the declaration is enough; code that makes or reads
// the pictures includes the Qt header.
class QImage;

namespace graph {

struct GcodeId;
struct CollisionInfo;

// Named values of the scene enumerations (RenderMode, UpdateType and
// HighlightType are ints, see Types.h).
enum RenderModeValue : int {
    // The enumerators are unscoped and convert to int by themselves, so they can be passed
    // directly as a RenderMode. Being an int, that type also accepts numbers not listed here.
    ModelMode = 0,
    GcodeMode = 1,
    SupportMode = 2,
    HoleMode = 3,
    FontModelMode = 4,
};

// The numbers skip 2 and 6, so they do not serve as a dense array index. Nor are they bit flags:
// UpdateModel | UpdateSupportContact is 1 | 4 = 5, which is UpdateHole.
enum UpdateTypeValue : int {
    UpdateNone = 0,
    UpdateModel = 1,
    UpdateSupport = 3,
    UpdateSupportContact = 4,
    UpdateHole = 5,
    UpdateRotateCircle = 7,
    UpdateCutPlane = 8,
    UpdateFrame = 9,
    UpdateTool = 10,
    UpdateDrawingPin = 11,
    UpdateViewBox = 12,
    UpdateAll = 13,
};

// The numbering differs from RenderModeValue: 3 is HoleMode there but HighlightSupport here. Both
// types are ints, so the compiler does not catch one passed for the other.
enum HighlightTypeValue : int {
    HighlightNone = 0,
    HighlightAll = 1,
    HighlightModel = 2,
    HighlightSupport = 3,
    HighlightHole = 4,
};

// Preset views; 7 to 26 are the edges and corners the view cube selects.
typedef int ViewMode;
// Only the home view and the six faces have names. The unnamed range 7 to 26 has 20 values,
// matching the 12 edges and 8 corners of a cube. A zero-initialised ViewMode is HomeView.
enum ViewModeValue : int {
    HomeView = 0,
    TopView = 1,
    BottomView = 2,
    FrontView = 3,
    BackView = 4,
    LeftView = 5,
    RightView = 6,
};

typedef int ProjectionMode;
enum ProjectionModeValue : int {
    Perspective = 0,
    Orthographic = 1,
};

// A real enumeration, unlike the int typedefs above, so an int needs a cast to become one. Success
// is 0: used as a condition, a result is true when there is a problem.
enum PrintableType : int {
    Printable = 0,
    OutOfFrame = 1,
    Floating = 2,
    ModelError = 3,
};

// Rotation angles (degrees about x and z) of a preset view; any unknown
// value gives the unrotated view.
void viewModeAngles(ViewMode mode, float& x, float& z);

// The rendering interface of the scene library, reached only through the
// scene façade.
class SceneManager {
public:
    // Virtual so that an implementation deleted through a SceneManager pointer runs its own
    // destructor.
    virtual ~SceneManager() = default;

    // The five sizes are all floats in the order width, depth, height, then recommended width and
    // depth. Swapping two of them still compiles. The pin mesh is given as a path here, whereas
    // Scene::initialize takes a mesh object.
    virtual void initialize(float width, float depth, float height, float recommendWidth, float recommendDepth,
                            const std::vector<PlatHole>& holes, const QString& pinMeshPath) = 0;
    virtual void destroy() = 0;
    virtual bool setFrameSize(float width, float depth, float height, float recommendWidth,
                              float recommendDepth) = 0;
    virtual bool setPlatformModel(const QString& path) = 0;
    virtual void setPlatHoles(const std::vector<PlatHole>& holes) = 0;
    virtual bool setRenderMode(RenderMode mode, bool perModeUndo) = 0;
    virtual RenderMode getRenderMode() = 0;
    virtual void render() = 0;
    // The last render left out supports that just arrived, whose drawing
    // forms are being built: draw again shortly.
    virtual bool awaitsSupportForms() const { return false; }
    virtual void setViewport(int x, int y, int width, int height) = 0;
    virtual void setViewMode(ViewMode mode) = 0;
    // ViewMode is an int, so the two overloads differ by argument count alone: one number names a
    // preset view, two numbers are a position.
    virtual bool setViewMode(int x, int y) = 0;
    virtual void yaw(float angle) = 0;
    virtual void pitch(float angle) = 0;
    virtual void roll(float angle) = 0;
    virtual void mouseRotate(int dx, int dy) = 0;
    virtual void translate(float x0, float y0, float x1, float y1) = 0;
    virtual void scale(float factor) = 0;
    virtual void mouseScale(float x, float y, float factor) = 0;
    virtual bool showOutline(bool show) = 0;
    virtual bool showOverhang(bool show) = 0;
    virtual bool setPickMode(const PickMode& mode) = 0;
    // The reference needs a variable of type UpdateType. One declared as UpdateTypeValue does not
    // bind to it, because an enumeration is not an int lvalue.
    virtual bool pointPick(UpdateType& update, int x, int y, bool hover) = 0;
    virtual bool pointPickModel(UpdateType& update, int x, int y, bool hover) = 0;
    virtual bool pointPickSelectedModel(int x, int y) = 0;
    virtual bool pointPickEraser(UpdateType& update, int x, int y, bool hover) = 0;
    virtual bool pickAll(UpdateType& update) = 0;
    virtual bool pickModels(UpdateType& update, std::vector<std::shared_ptr<Model>> models) = 0;
    virtual bool rectanglePick(UpdateType& update, int x1, int y1, int x2, int y2) = 0;
    virtual bool clearPickedModels() = 0;
    virtual bool clearPickedSupports() = 0;
    virtual bool clearFramePickedStatus() = 0;
    virtual bool clearHighlightStatus() = 0;
    // Returned by value: later changes to the selection do not alter the caller's vector, and the
    // shared pointers in it keep the models alive.
    virtual std::vector<std::shared_ptr<Model>> getPickedModel() = 0;
    virtual void addGcodeModel(const GcodeId& id) = 0;
    virtual int getGcodeModelType() = 0;
    virtual bool clearGcodeModel() = 0;
    virtual bool hasSlcModel() = 0;
    virtual int getModelCount() = 0;
    virtual int getAllModelAABB(float& minX, float& minY, float& minZ, float& maxX, float& maxY, float& maxZ,
                                bool withChildren) = 0;
    // The trailing arguments are ordered differently from Scene::getModelImage, which takes
    // withSupports, withHoles, fill, transparent. Bool and float convert to each other silently,
    // so a call copied from one to the other compiles with the wrong meaning.
    virtual bool getModelImage(QImage& image, int width, int height, bool withSupports, float margin,
                               bool transparent, bool withHoles) = 0;
    virtual bool isModelInFrame(bool& atCenter) = 0;
    virtual bool isModelInFrame(bool& atCenter, const std::vector<std::shared_ptr<Model>>& models) = 0;
    virtual bool isGcodeInFrame(bool& atCenter, const GcodeId& id) = 0;
    virtual bool isGcodeInFrame(bool& atCenter) = 0;
    virtual bool isModelOnPlatform() = 0;
    virtual bool isModelOnPlatform(const std::vector<std::shared_ptr<Model>>& models) = 0;
    virtual void enableFacetPick(bool enable) = 0;
    virtual bool isFacetPickEnabled() = 0;
    virtual bool highlightPickedFacet(float x, float y) = 0;
    virtual int getSupportCount() = 0;
    virtual float steepAngle() = 0;
    virtual void setSteepAngle(float angle) = 0;
    virtual ProjectionMode projectionMode() = 0;
    virtual bool setProjectionMode(ProjectionMode mode) = 0;
    virtual void setHighlightType(HighlightType type) = 0;
    virtual void showVisualSlice(bool show) = 0;
    virtual bool isVisualSliceShown() = 0;
    virtual void clearVisualSlice() = 0;
    virtual bool isSupportContact() = 0;
    virtual void showSupportContact(bool show) = 0;
    virtual int getHoleCount() = 0;
    virtual int getFontModelCount() = 0;
    virtual float getSupportMaxTipSize() = 0;
    virtual bool isModelPicked(const std::shared_ptr<Model>& model) = 0;
    virtual bool setModelPicked(const std::shared_ptr<Model>& model, bool picked) = 0;
    virtual void showPickedFacet(bool show) = 0;
    virtual void initSupportCache() = 0;
    virtual void cleanSupportCache() = 0;
    virtual void enableMouseRotate(bool enable) = 0;
    virtual float getUpperClipPlane() = 0;
    virtual void setUpperClipPlane(float height) = 0;
    virtual float getLowerClipPlane() = 0;
    virtual void setLowerClipPlane(float height) = 0;
    virtual void setViewBoxVisible(bool visible) = 0;
    virtual bool isViewBoxVisible() = 0;
    virtual void setViewBoxPosition(int x, int y) = 0;
    virtual void setViewBoxSize(float size) = 0;
    // Bare pointers carry no count, so the caller and the implementation have to agree on how many
    // pictures each one leads to.
    virtual void updateViewBoxTexture(QImage* images, QImage* hoverImages) = 0;
    virtual void getModelScreenPos(const std::shared_ptr<Model>& model, int& x, int& y) = 0;
    virtual bool getPickedModelScreenPos(int& x, int& y) = 0;
    virtual PrintableType checkPrintable() = 0;
    virtual bool hasSupportRaft() = 0;
    virtual void collisionModelInfos(std::vector<CollisionInfo>& infos) = 0;
    virtual bool collisionCheck(std::vector<CollisionInfo>& infos) = 0;
    // The map is ordered by pointer address, so the order in which its models are visited can
    // differ from run to run.
    virtual bool setModelCollision(const std::map<std::shared_ptr<Model>, bool>& collisions) = 0;
    virtual void setRegenerateSupportFlag(std::vector<std::shared_ptr<Model>>& models, bool regenerate) = 0;
    virtual void setPlatformMeshTransparent(bool transparent) = 0;
    virtual void setManualSupportChanged(std::vector<std::shared_ptr<Model>>& models, bool changed) = 0;
    // Both vectors are passed as non-const references and may be changed by the call; pass a copy
    // of the list if the original is still needed.
    virtual std::vector<std::shared_ptr<Model>> removeModelsWithManualSupportUnchanged(
        std::vector<std::shared_ptr<Model>>& models, std::vector<int>& indices) = 0;
    virtual bool isSlcModel(const std::shared_ptr<Model>& model) = 0;
};

}  // namespace graph
