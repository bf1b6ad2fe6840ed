/*
 * Declares the object that holds the state of a 3D view and turns it into frames, picks and
 * off-screen pictures. Setters store display settings, models and tool objects; the render group
 * draws them, and the picking group turns screen points or rectangles into PickInfo results for
 * models, supports and holes. The platform's rotation, scale and translation are kept in separate
 * fields, next to a cached view matrix that needUpdate marks as out of date. Redraws are requested
 * through needRerender, with an UpdateType telling what changed. Camera, frame and light are bare
 * pointers that start out null unless a camera is given to the constructor, so set-up comes before
 * rendering.
 */
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Triangle.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/BaseFrame.h"
#include "graph/Camera.h"
#include "graph/PickInfo.h"
#include "graph/RenderMesh.h"
#include "graph/SceneManager.h"
#include "graph/Types.h"

namespace graph {

// This header uses these types only through pointers, references and smart pointers, so declaring
// them is enough. Code that calls a member on one of them still has to include its header.
class ModelManipulation;
class CutPlane;
class Eraser;
class SupportBatch;
class ViewBox;
class DrawingPin;
class VisualTriangle;

// The one scene of the program: camera, light and platform frame, the models
// on the platform, the objects of the active tool and the display settings;
// draws everything in one pass (fixed-function OpenGL 2.1 plus the scene
// programs). One process-wide instance (Singleton<Scene>), made without a
// camera; initialize() creates what is missing.
class Scene {
public:
    explicit Scene(Camera* camera = nullptr);
    // Has to be defined where VisualTriangle and ViewBox are complete, because the scene owns both
    // through unique_ptr and deleting an incomplete type does not compile. Defaulting it here
    // would break files that include this header without those two.
    ~Scene();
    // Camera, frame, light and the G-code model are held as bare pointers; a copy would leave two
    // scenes acting on the same objects.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static Scene* instance();

    // ---- set-up and ownership
    void initialize(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize,
                    const std::vector<PlatHole>& holes, const std::shared_ptr<bvmesh::Mesh>& pinMesh);
    void destroy();
    void setCamera(Camera* camera);
    Camera* camera() const { return m_camera; }
    void addFrame(BaseFrame* frame);
    // The platform frame; a default 200 mm frame is made when none exists yet
    // so that scene objects can ask for the print volume before set-up.
    BaseFrame& baseFrame();
    // May be null: unlike baseFrame(), it returns the pointer as it stands and makes no default
    // frame. Use it to ask whether a frame exists without creating one.
    BaseFrame* frame() const { return m_baseFrame; }
    void setLight(Light* light);
    Light* light() const { return m_light; }
    void setFrameSize(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize);
    void setPlatHoles(const std::vector<PlatHole>& holes);
    void setPlatformMeshTransparent(bool transparent);

    // ---- models
    void addModel(const std::shared_ptr<Model>& model);
    void removeModel(const std::shared_ptr<Model>& model);
    void clearModel();
    // The live list, not a copy. A loop that adds or removes models while it runs should go over
    // its own copy, since changing a vector can invalidate its iterators. Holding a shared_ptr
    // from the list keeps that model alive after it has left the scene.
    const std::vector<std::shared_ptr<Model>>& getModel() const { return m_models; }
    void initFileNameChecker();
    void clearFileNameChecker();
    void setModelFileInfo(const std::shared_ptr<Model>& model, std::string name, int sequence);

    // ---- display state
    void setDirty(bool dirty);
    bool isDirty() const;
    void needRerender(const UpdateType& type);
    UpdateType updateType() const { return m_updateType; }
    // Returns the same field as updateType(), so both give the same answer, and reading it does
    // not reset it.
    UpdateType pendingUpdate() const { return m_updateType; }
    // Number of redraw requests so far (never reset; for tests and the view).
    int rerenderRequests() const { return m_rerenderRequests; }
    void showOutline(bool show);
    bool isOutlineShown() const { return m_showOutline; }
    void showSteep(bool show);
    bool isSteepShown() const { return m_showSteep; }
    void setSteepAngle(float degrees);
    float steepAngle() const { return m_steepAngle; }
    float steepSinValue() const;
    void enableHighlight(bool enable);
    void setHighlightType(HighlightType type);
    HighlightType highlightType() const { return m_highlightType; }
    void showVisualSlice(bool show);
    bool isVisualSliceShown() const { return m_showVisualSlice; }
    void setSupportContact(bool show);
    bool supportContactFlag() const { return m_supportContact; }
    // Gives the contact mesh, not the on/off state, which supportContactFlag() returns. The
    // reference is writable, so callers can fill the mesh in place.
    RenderMesh& supportContact() { return m_supportContactMesh; }
    void enableFacetPick(bool enable) { m_facetPickEnabled = enable; }
    bool isFacetPickEnabled() const { return m_facetPickEnabled; }
    void setPickedFacet(const bvmesh::Triangle& triangle, const std::shared_ptr<MeshModel>& model);
    void showPickedFacet(bool show);
    // Dereferences the unique_ptr without a check, so m_visualTriangle must have been created
    // before the call. The same goes for viewBox().
    VisualTriangle& visualTriangle() { return *m_visualTriangle; }
    void enableMouseRotate(bool enable) { m_mouseRotate = enable; }
    bool isMouseRotateEnabled() const { return m_mouseRotate; }
    float getUpperClipPlane() const { return m_upperClipPlane; }
    // Only stores the height: no redraw is requested, and the value is not compared with the lower
    // plane. The caller keeps the lower height below the upper one and asks for the new frame
    // itself.
    void setUpperClipPlane(float height) { m_upperClipPlane = height; }
    float getLowerClipPlane() const { return m_lowerClipPlane; }
    void setLowerClipPlane(float height) { m_lowerClipPlane = height; }
    // A call that leaves out the second argument passes true, even when an earlier call passed
    // false; pass it explicitly to keep the current choice.
    void setRenderMode(const RenderMode& mode, bool perModeUndo = true);
    RenderMode renderMode() const { return m_renderMode; }
    bool perModeUndo() const { return m_perModeUndo; }
    void setViewBoxVisible(bool visible);
    bool isViewBoxVisible() const;
    void setViewBoxPosition(int x, int y);
    void setViewBoxSize(float size);
    void updateViewBoxTexture(QImage* images, QImage* hoverImages);
    ViewBox& viewBox() { return *m_viewBox; }

    // ---- tool objects
    void setPreviewSupport(const std::shared_ptr<Support>& support);
    // No field holds the Support itself. The class keeps a SupportBatch for it, which
    // previewSupportBatch() exposes.
    std::shared_ptr<Support> getPreviewSupport() const;
    const std::shared_ptr<SupportBatch>& previewSupportBatch() const { return m_supportBatch; }
    // A plain store, like the font model and eraser setters below: the scene gives up its share of
    // the previous object and takes one of the new. An empty pointer returns the field to its
    // initial state. The redraw has to be requested separately.
    void setPreviewHole(const std::shared_ptr<HoleStructure>& hole) { m_previewHole = hole; }
    const std::shared_ptr<HoleStructure>& previewHole() const { return m_previewHole; }
    void setPreviewFontModel(const std::shared_ptr<FontModel>& label) { m_previewFontModel = label; }
    const std::shared_ptr<FontModel>& previewFontModel() const { return m_previewFontModel; }
    void setEraser(const std::shared_ptr<Eraser>& eraser) { m_eraser = eraser; }
    const std::shared_ptr<Eraser>& eraser() const { return m_eraser; }
    SvgModel* gcodeModel() const { return m_gcodeModel; }
    // There is one pointer for the G-code model, so the scene refers to at most one at a time;
    // gcodeModel() is null until one is set.
    void addGcodeModel(SvgModel* model);
    bool clearGcodeModel();
    void setModelManipulation(ModelManipulation* manipulation);
    ModelManipulation* modelManipulation() const { return m_modelManipulation; }
    void setCutPlane(CutPlane* plane);
    CutPlane* cutPlane() const { return m_cutPlane; }
    void resetDrawingPin();
    bool isDrawingPinShown() const;
    void updateDrawingPin(const bvmesh::Vector3& position, const bvmesh::Vector3& direction,
                          const std::shared_ptr<Model>& model);
    const std::shared_ptr<DrawingPin>& drawingPin() const { return m_drawingPin; }

    // ---- rendering
    void render();
    // The last frame left out supports that just arrived, whose drawing
    // forms are being built: the view should draw again shortly.
    bool awaitsSupportForms() const { return m_awaitsSupportForms; }
    void beginRender();
    void endRender();
    void initLight();
    void renderModel(ModelRenderMode mode, const bvmesh::AABB& sceneBox);
    void renderPreviewSupport();
    void renderEraser();
    void renderPreviewHole();
    void renderPreviewFontModel();
    void renderVisualTriangle();
    void renderGcodeModel();
    void renderFrame();
    bvmesh::AABB getBoundingBox(bool withChildren, bool modelsOnly) const;

    // ---- view transforms (camera never turns; the platform does)
    void setView(const ViewMode& mode);
    void resetScene(const ViewMode& mode, float fill);
    void setFrustum();
    void updateCamera();
    const bvmesh::Matrix4& getViewMatrix() const;
    // Only raises the flag and computes nothing, so it is cheap to call after each of several
    // changes in a row. Code that alters rotation, scale or translation without raising it risks
    // leaving the cached matrix stale.
    void needUpdate() { m_viewMatrixDirty = true; }
    const bvmesh::Matrix4& getCameraViewMatrix() const;
    bvmesh::Matrix4 getFullViewMatrix() const;
    void transformCamera() const;
    void transform() const;
    void rotate(const bvmesh::Vector3& angles, const bvmesh::Vector3& pivot, const RotateSpace& space);
    void scale(float factor, const bvmesh::Vector3& centre);
    void mouseScale(float factor, float x, float y);
    void setScale(float scale, const bvmesh::Vector3& centre);
    bvmesh::Matrix4 makeScaleMatrix(const bvmesh::Vector3& scale, const bvmesh::Vector3& centre) const;
    bool canScale(const bvmesh::Matrix4& scale) const;
    // Reads the x factor alone, which stands for the whole scale only while the three axes are
    // scaled alike. The initial identity matrix gives 1.
    float scaleFactor() const { return m_scaleMatrix[0][0]; }
    void translate(const bvmesh::Vector3& offset);
    void setTranslate(const bvmesh::Vector3& offset);
    void setPosition(const bvmesh::Vector3& offset);
    const bvmesh::Vector3& translation() const { return m_translate; }
    const bvmesh::Matrix4& rotateMatrix() const { return m_rotateMatrix; }
    const bvmesh::Matrix4& scaleMatrix() const { return m_scaleMatrix; }
    void setProjectionMode(ProjectionMode mode);
    ProjectionMode projectionMode() const { return m_projectionMode; }
    float orthoHeight() const { return m_orthoHeight; }
    void setViewPort(int x, int y, int width, int height);
    void getViewport(int* out) const;
    // Points into the scene's own array, so the values change under the caller when the projection
    // changes. Copy the sixteen doubles to keep a snapshot.
    const double* projectionMatrix() const { return m_projectionMatrix; }
    bvmesh::Vector3 worldToViewport(const bvmesh::Vector3& point) const;
    bvmesh::Vector3 viewportToWorld(int x, int y, float depth) const;
    bvmesh::Vector3 viewportToWorld(int x, int y) const;
    bvmesh::Vector3 sceneToViewport(const bvmesh::Vector3& point) const;
    bvmesh::Vector3 viewportToScene(int x, int y, float depth) const;
    bvmesh::Vector3 viewportToScene(int x, int y) const;
    float getViewportDepth(int x, int y) const;
    // Point of the plane z = height under the screen point; w = distance
    // from the near point of the view ray.
    void getPointOnXYPlane(const bvmesh::Vector2& point, float height, bool clamp, float out[4]) const;
    // The same query without the fourth value; use the overload above when the distance along the
    // view ray is needed too. That one takes its array as a bare pointer, so the compiler does not
    // check that it has room for four floats.
    bvmesh::Vector3 getPointOnXYPlane(const bvmesh::Vector2& point, float height, bool clamp) const;
    bvmesh::Vector3 getVertical3DPoint(int x, int y, const bvmesh::Vector3& reference) const;
    bvmesh::Ray getSceneRay(const bvmesh::Vector2& point) const;
    bool isPointInFrame(const bvmesh::Vector2& point) const;
    bool isAABBInFrame(const bvmesh::AABB& box) const;
    bool isModelInFrame(const std::vector<std::shared_ptr<Model>>& models) const;
    bool isGcodeInFrame(SvgModel* model) const;
    bool isModelOnPlatform(const std::vector<std::shared_ptr<Model>>& models) const;

    // ---- picking (screen points in viewport pixels, origin bottom-left)
    bool pointPickModel(PickInfo& info, const bvmesh::Vector2& point);
    // The nearest visible model under a ray in scene coordinates.
    bool pointPickModel(PickInfo& info, const bvmesh::Ray& ray);
    // The list is taken by value, so the caller's vector stays as it was and the models in it stay
    // alive during the test. Qt mouse positions count y downwards from the top, so y has to be
    // flipped before this and the other picks.
    bool pointPickSelectedModel(const bvmesh::Vector2& point, std::vector<std::shared_ptr<Model>> models);
    bool pointPickSupport(PickInfo& info, const bvmesh::Vector2& point);
    bool pointPickSupportContact(PickInfo& info, const bvmesh::Vector2& point);
    bool pointPickHole(PickInfo& info, const bvmesh::Vector2& point);
    bool pointPickEraser(PickInfo& info, const bvmesh::Vector2& point);
    // Takes no PickInfo and answers with a number, so the result must not be read as the hit flag
    // the neighbouring picks return.
    int pointPickViewBox(const bvmesh::Vector2& point);
    // Takes two points, and collects its hits in a vector where the point picks fill a single
    // PickInfo.
    bool rectanglePick(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b);
    bool rectanglePickSupport(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b);
    bool rectanglePickHole(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b);

    // ---- off-screen pictures
    QImage getModelImage(int width, int height, bool withSupports, bool withHoles, float fill, bool transparent);
    bvmesh::Matrix4 getHomeviewMatrixForImage(bool withSupports) const;
    QImage getModelProjectImage(std::shared_ptr<Model> model, int width, int height, float fill);
    void renderModelForImage();
    void renderSupportForImage();
    void renderHoleForImage();

private:
    void assertCamera() const;
    bvmesh::Matrix4 combinedViewMatrix() const;

    bool m_dirty = false;
    bool m_showOutline = false;
    bool m_showSteep = false;
    bool m_showVisualSlice = false;
    bool m_supportContact = false;
    float m_steepAngle = 45.0f;
    float m_orthoHeight = 500.0f;
    float m_perspectiveDistance = 0.0f;
    float m_upperClipPlane = FLOAT_MAX;
    float m_lowerClipPlane = FLOAT_MIN;
    // In the order x, y, width, height, the same as the arguments of setViewPort. The default is
    // 800 by 600 pixels with its corner at the origin, an aspect ratio of 4:3.
    int m_viewport[4] = {0, 0, 800, 600};
    // Sixteen doubles, the form that fixed-function calls such as glLoadMatrixd and glGetDoublev
    // work with. Starts as the identity.
    double m_projectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bvmesh::Vector3 m_translate{0.0f, 0.0f, 0.0f};
    Camera* m_camera = nullptr;
    BaseFrame* m_baseFrame = nullptr;
    bool m_standInFrame = false;
    Light* m_light = nullptr;
    SvgModel* m_gcodeModel = nullptr;
    // The named defaults here, such as Perspective, ModelMode, HighlightAll and UpdateNone, come
    // from SceneManager.h, which is why this header includes it.
    ProjectionMode m_projectionMode = Perspective;
    bvmesh::Matrix4 m_rotateMatrix = bvmesh::Matrix4::identity;
    // Mutable, together with its flag, so that a const getter can bring the cache up to date when
    // the matrix is asked for.
    mutable bvmesh::Matrix4 m_viewMatrix = bvmesh::Matrix4::identity;
    bvmesh::Matrix4 m_scaleMatrix = bvmesh::Matrix4::identity;
    // Can start false: rotation and scale begin as the identity and the translation as zero, and
    // combining those in any order gives the identity already stored in m_viewMatrix.
    mutable bool m_viewMatrixDirty = false;
    ModelManipulation* m_modelManipulation = nullptr;
    RenderMode m_renderMode = ModelMode;
    HighlightType m_highlightType = HighlightAll;
    bool m_perModeUndo = true;
    std::shared_ptr<SupportBatch> m_supportBatch;
    bool m_facetPickEnabled = false;
    std::unique_ptr<VisualTriangle> m_visualTriangle;
    CutPlane* m_cutPlane = nullptr;
    // Holds one value, not a set, so two different kinds of change cannot be recorded side by
    // side; UpdateAll is the value that names everything.
    UpdateType m_updateType = UpdateNone;
    bool m_awaitsSupportForms = false;
    int m_rerenderRequests = 0;
    // Shares ownership of the models. Members are destroyed in reverse order of declaration, so
    // whatever the destructor body leaves in place of the previews, eraser and pin is released
    // before this list.
    std::vector<std::shared_ptr<Model>> m_models;
    RenderMesh m_supportContactMesh;
    std::shared_ptr<HoleStructure> m_previewHole;
    std::shared_ptr<FontModel> m_previewFontModel;
    std::shared_ptr<Eraser> m_eraser;
    // Keyed by a string with one number each. It has its own init and clear calls, separate from
    // clearModel().
    std::unordered_map<std::string, int> m_fileNameChecker;
    bool m_mouseRotate = false;
    std::shared_ptr<DrawingPin> m_drawingPin;
    std::unique_ptr<ViewBox> m_viewBox;
};

}  // namespace graph
