#pragma once

// The slice cache of the support generator: the build plate's models sliced
// at the support layer height (re-sliced only when models, placements or the
// layer height change), their parts per layer as sliced and dilated by the
// support shape, and the point-in-model queries of pillar routing, Y-merging
// and cross-braces. It also slices a model for hollowing and builds its
// interior shell. One instance per process: Singleton<ModelSliceData>.

#include <clipper.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "support/Polygon.h"
#include "support/SliceData.h"
#include "support/SupportData.h"

namespace support {

// One ring with its box.
struct PathLoop {
    AABB2i aabb;
    Path points;
};

// One part: the outer ring first, then its holes.
struct PathPolygon {
    std::vector<PathLoop> loops;
};

// One model in one layer.
struct ModelPolygon {
    int32_t modelIndex = 0;
    AABB2i aabb; // union of the outer rings' boxes
    std::vector<PathPolygon> polygons;
};

class ModelSliceData {
public:
    ModelSliceData() = default;

    void sliceModel(const ModelInfo& info, const SupportParam& param, ProgressCallback callback, void* user,
                    int start, int end);
    bool needReslice(const ModelInfo& info, const SupportParam& param) const;
    void clearup();
    bool needOptimize(const SupportParam& param);
    void optimizeData(const SupportParam& param, ProgressCallback callback, void* user, int start, int end);

    static void updatePathPolygons(const Paths& paths, std::vector<PathPolygon>& out);
    static void updateAABB(const std::vector<PathPolygon>& polygons, AABB2i& box);

    // Inside a model (plain or dilated table) at the layer; modelIndex names
    // the first model containing the point.
    bool isPointInPolygon(const ClipperLib::IntPoint& point, int layer, bool dilated, int& modelIndex) const;
    static bool isPointInPolygon(const ClipperLib::IntPoint& point, const PathPolygon& polygon);
    // Inside a model's raw slice dilated by offset mm.
    bool isPointInPolygon(const ClipperLib::IntPoint& point, int layer, float offset, int& modelIndex) const;
    // How many layer point tests (the two above) the calling thread has
    // made: the unit of work of routing's and linking's walks, by which a
    // progress report can be judged without a clock.
    static uint64_t pointTestsOnThisThread();

    // The interior shell of the model's meshes, in placed coordinates with an
    // identity matrix. False (shell unchanged) when the step or thickness is
    // not a positive finite number or the model has no interior.
    bool makeInteriorShell(const ModelInfo& info, std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& shell,
                           const SimpleHollowParam& param, ProgressCallback callback, void* user, int start, int end);

    const SliceData& sliceData() const { return m_sliceData; }

    bool m_sliceChanged = false;
    float m_layerHeight = 0.0f;
    int64_t m_modelOffset = 0;
    int64_t m_baseOffset = 0;
    int32_t m_baseLayers = 1;
    SliceData m_sliceData;
    ModelInfo m_modelInfo;
    std::vector<std::vector<ModelPolygon>> m_modelPolygons;
    std::vector<std::vector<ModelPolygon>> m_offsetPolygons;

private:
    struct OptimizeKey {
        int64_t modelOffset;
        int64_t baseOffset;
        int32_t baseLayers;
    };
    static OptimizeKey keyOf(const SupportParam& param);
    using DilatedModels = std::vector<std::pair<int32_t, std::vector<PathPolygon>>>;
    // The raw slices of a layer grown by a distance, per (layer, distance):
    // routing asks the same layers again and again, from several threads at
    // once: the lock guards the table only, the growing runs outside it.
    const DilatedModels& dilatedLayer(int layer, int distance) const;
    mutable std::map<std::pair<int, int>, DilatedModels> m_dilatedLayers;
    // A copy of the cache gets a lock of its own.
    struct TableLock {
        TableLock() = default;
        TableLock(const TableLock&) {}
        TableLock& operator=(const TableLock&) { return *this; }
        std::mutex mutex;
    };
    mutable TableLock m_dilatedLock;
    // Renumbers the cached entries after the models were listed in another
    // order, so model indices name the models of the current list.
    void followModelOrder(const ModelInfo& info);
};

} // namespace support
