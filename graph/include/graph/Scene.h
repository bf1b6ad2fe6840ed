#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector2.h"
#include "graph/BaseFrame.h"
#include "graph/PickInfo.h"
#include "graph/Types.h"

namespace graph {

// The scene: the models on the platform, the sliced-layer preview and the
// display state that the scene objects read. One process-wide instance
// (Singleton<Scene>); drawing lives with the renderers, not here.
class Scene {
public:
    Scene() = default;
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static Scene* instance();

    const std::vector<std::shared_ptr<Model>>& getModel() const { return m_models; }
    void addModel(const std::shared_ptr<Model>& model);
    void removeModel(const std::shared_ptr<Model>& model);
    void clearModel();
    void setModelFileInfo(const std::shared_ptr<Model>& model, std::string name, int sequence);

    void needRerender(const UpdateType& type);
    // Last recorded update type and the number of requests so far.
    UpdateType pendingUpdate() const { return m_pendingUpdate; }
    int rerenderRequests() const { return m_rerenderRequests; }
    void setDirty(bool dirty);
    bool isDirty() const { return m_dirty; }

    RenderMode renderMode() const { return m_renderMode; }
    void setRenderMode(RenderMode mode) { m_renderMode = mode; }
    HighlightType highlightType() const { return m_highlightType; }
    void setHighlightType(HighlightType type) { m_highlightType = type; }
    bool showVisualSlice() const { return m_showVisualSlice; }
    void setShowVisualSlice(bool show) { m_showVisualSlice = show; }
    float getUpperClipPlane() const { return m_upperClip; }
    float getLowerClipPlane() const { return m_lowerClip; }
    void setClipPlanes(float upper, float lower)
    {
        m_upperClip = upper;
        m_lowerClip = lower;
    }
    BaseFrame& baseFrame() { return m_frame; }

    void showOutline(bool show);
    bool isOutlineShown() const { return m_showOutline; }
    void showSteep(bool show);
    void setSteepAngle(float degrees);

    // The scene owns the preview once it is handed over.
    SvgModel* gcodeModel() const { return m_gcodeModel; }
    void addGcodeModel(SvgModel* model);
    void clearGcodeModel();

    // The nearest model under a scene ray (the window ray is built by the view).
    bool pointPickModel(PickInfo& info, const bvmesh::Ray& ray);

private:
    std::vector<std::shared_ptr<Model>> m_models;
    std::map<std::string, int> m_nameCounters;
    UpdateType m_pendingUpdate = 0;
    int m_rerenderRequests = 0;
    bool m_dirty = false;
    RenderMode m_renderMode = 0;
    HighlightType m_highlightType = 1;
    bool m_showVisualSlice = false;
    float m_upperClip = FLOAT_MAX;
    float m_lowerClip = FLOAT_MIN;
    BaseFrame m_frame;
    bool m_showOutline = false;
    bool m_showSteep = false;
    float m_steepAngle = 45.0f;
    SvgModel* m_gcodeModel = nullptr;
};

}  // namespace graph
