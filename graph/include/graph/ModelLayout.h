#pragma once

#include <map>
#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/MeshUtils.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"

namespace packing3D {
class Packing;
class PackItem;
struct packResult_t;
struct packProgress_t;
}  // namespace packing3D

namespace bvmesh {
class Mesh;
}

namespace graph {

class Model;

// Parameters of pack-item building.
struct DatPackingPara {
    bool keepInPlaceA = false;
    bool keepInPlaceB = false;
    bool unused1 = false;
    float voxelSize = 1.0f;  // mm
    float unused2 = 1.0f;
    float unused3 = 1.0f;
    float unused4 = 100.0f;
    bool unused5 = false;
    int passCount = 10;
    bvmesh::AABB refBox;
};

// Axis-aligned rectangle in platform millimetres.
struct Rectangle {
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;

    float width() const { return maxX - minX; }
    float height() const { return maxY - minY; }
    // The parts of this rectangle outside r, as up to four overlapping strips
    // in the order left, right, bottom, top.
    std::vector<Rectangle> minus(const Rectangle& r) const;
};

enum LayoutType : int {
    defaultLayout = 0,
    highCenter = 1,
    projectionLayout = 2,
    layout3D = 3,
    contourY = 4,
    contourX = 5,
    contourCenter = 6,
    boxY = 7,
    boxX = 8,
    boxCenter = 9,
};

// Larger footprint diagonal first.
bool ModelSortSizeFunc(const std::shared_ptr<Model>& a, const std::shared_ptr<Model>& b);
// Taller first, then larger footprint diagonal.
bool ModelSortHighFunc(const std::shared_ptr<Model>& a, const std::shared_ptr<Model>& b);

using ModelList = std::vector<std::shared_ptr<Model>>;

// Automatic arrangement of models on the build platform, for one request.
// Lengths in mm, platform centre at the origin, z = 0 on the platform.
class ModelLayout {
public:
    ModelLayout(float x, float y, float z);
    ~ModelLayout();
    ModelLayout(const ModelLayout&) = delete;
    ModelLayout& operator=(const ModelLayout&) = delete;

    // One matrix per model in the caller's order. Planar strategies set only
    // the translation column of out's entries.
    void makeLayout(std::vector<bvmesh::Matrix4>& out, const ModelList& models, LayoutType type, float space,
                    float marginX, float marginY, bvmesh::ProgressCallback callback, void* user);

    // Offset that moves the group `added` as a whole beside the models `placed`.
    void getOptimalPos(bvmesh::Vector3& offset, const ModelList& placed, const ModelList& added, float space);

    // Planar strategies: one offset per model in the caller's order.
    void makeDefaultLayout(std::vector<bvmesh::Vector3>& offsets, const ModelList& models, float space);
    void makeHighCenterLayout(std::vector<bvmesh::Vector3>& offsets, const ModelList& models, float space,
                              float marginX, float marginY);
    void makeMinAreaLayoutBox(std::vector<bvmesh::Vector3>& offsets, const ModelList& models, float space,
                              float marginX, float marginY, bool sortByHeight, LayoutType type);

    // Free-rectangle operations.
    static void splitRemainingRectangle(std::vector<Rectangle>& free, std::vector<Rectangle>& pieces,
                                        const Rectangle& r);
    static void updateRemainingRectangle(std::vector<Rectangle>& free, const std::vector<Rectangle>& pieces);
    static int insertRemainingRectangle(const Rectangle& r, const std::vector<Rectangle>& free, bool byX);
    static void removeSmallRectangle(std::vector<Rectangle>& free, const Rectangle& small, const Rectangle& bounds,
                                     float space);
    static std::vector<Rectangle> getOptimalRectangle(const std::vector<Rectangle>& free, const Rectangle& r,
                                                      float space);
    static void getValidRectangle(std::vector<Rectangle>& fit, std::vector<Rectangle>& touching,
                                  const std::vector<Rectangle>& free, const Rectangle& r, const Rectangle& bounds,
                                  float space);
    static bvmesh::Vector2 getOptimalPosition(const std::vector<Rectangle>& list, const Rectangle& r,
                                              const Rectangle& bounds, float space);
    static Rectangle expendRectangle(const Rectangle& r, const bvmesh::Vector2& halfSize,
                                     const bvmesh::Vector2& centre);
    Rectangle makeMaxRectangle() const;
    static Rectangle calcSmallestRectangle(const std::vector<bvmesh::AABB>& boxes, float space);
    void initRemainRectangle(std::vector<Rectangle>& free, Rectangle& r, float marginX, float marginY) const;
    bool isOutOfFrame(const bvmesh::Vector2& position, const Rectangle& r, float marginX, float marginY) const;

    // Voxel strategies: complete placement matrices, one per model in the
    // caller's order; out stays untouched when the layout fails.
    void make3DLayoutProjection(std::vector<bvmesh::Matrix4>& out, const ModelList& models, float space,
                                float marginX, float marginY, LayoutType type, bool allowRotate);
    void make3DLayout(std::vector<bvmesh::Matrix4>& out, const ModelList& models, float space, float margin);
    void getPackItems(std::vector<std::shared_ptr<packing3D::PackItem>>& items, ModelList& models,
                      const DatPackingPara& para, bvmesh::Vector3 offset, bool allowRotate, bool fillBelow,
                      LayoutType type);
    bool getPackItemFromModel(std::shared_ptr<Model>& model, int index, std::shared_ptr<packing3D::PackItem>& item,
                              const DatPackingPara& para, const bvmesh::Vector3& offset, bool allowRotate,
                              bool fillBelow, LayoutType type);
    bvmesh::Matrix4 rotModel2MinBox(std::shared_ptr<Model>& model, std::shared_ptr<bvmesh::Mesh>& supportMesh,
                                    bvmesh::AABB& box, float minSide, LayoutType type);
    void setModelResultMatrix(ModelList& models, std::map<std::shared_ptr<Model>, bvmesh::Matrix4>& result,
                              const std::vector<packing3D::packResult_t>& results, const DatPackingPara& para,
                              const bvmesh::Vector3& frame, const bvmesh::Vector3& shift);

    // Reproducible voxel layouts (tests): handed to every solver.
    void setRandomSeed(unsigned seed)
    {
        m_seed = seed;
        m_seeded = true;
    }

    // Set by makeLayout; the voxel strategies report through it.
    void progress(int percent) const;
    friend void percentCB(packing3D::packProgress_t progress, void* user);

private:
    bvmesh::AABB placedBox(const std::shared_ptr<Model>& model, const bvmesh::Matrix4& turn,
                           const std::shared_ptr<bvmesh::Mesh>& support) const;

    float m_x;
    float m_y;
    float m_z;
    std::unique_ptr<packing3D::Packing> m_packing;
    std::shared_ptr<packing3D::PackItem> m_lastItem;
    std::vector<bvmesh::Matrix4> m_rotations;
    // The box each item was voxelized from, per sorted model (grid anchor).
    std::vector<bvmesh::AABB> m_itemBoxes;
    std::vector<std::shared_ptr<packing3D::PackItem>> m_itemOf;
    std::vector<std::pair<int, int>> m_gridCounts;  // x, y cells as voxelized
    bvmesh::ProgressCallback m_callback = nullptr;
    void* m_user = nullptr;
    unsigned m_seed = 0;
    bool m_seeded = false;
};

// Progress of the packing solver, forwarded to the layout's callback.
void percentCB(packing3D::packProgress_t progress, void* user);

}  // namespace graph
