#pragma once

// The records of the support library's interface and of its stages.
// Lengths in the interfaces are millimetres; inside the library plane
// coordinates are ClipperLib::IntPoint in 0.0001 mm and heights are layer
// indices of the support layer height (layer i at i × layerHeight mm).

#include <clipper.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/SlcParser.h"
#include "bvmesh/Vector3.h"

namespace support {

// Progress report: percent and the caller's user pointer.
typedef void (*ProgressCallback)(int percent, void* user);

enum SupportType : int32_t {
    Pillar = 2,
};

enum SupportStructureType : int32_t {
    Main = 0, // a pillar with tip and foot, or a Y-merge brace
    Link = 1, // a cross-brace between two pillars
};

// The shape of one support (mm, degrees).
struct SupportStructureParam {
    int32_t tipType = 2;          // 1 ball tip, 2 plain tip
    float postDiameter = 2.0f;
    float tipDiameter = 0.6f;
    float tipAngle = 20.0f;       // half-angle of the tip cone
    float tipBallDiameter = 0.8f;
    float baseDiameter = 3.6f;
    float baseHeight = 0.4f;      // 0 (within 0.001): no foot cone
};

// The parameters of a run (mm, degrees).
struct SupportParam {
    SupportType type = Pillar;
    float overhangAngle = 45.0f;
    float spacing = 3.6f;
    float layerHeight = 0.2f;
    bool reservedFlag = true;
    bool exteriorSupport = true;
    bool linkPosts = false;
    bool bottomSupport = false;
    bool yConnection = true;
    float bottomThickness = 0.1f;
    float raiseHeight = 0.0f;
    float mergeFactor = 1.5f;
    float raftHeight = 0.2f;
    SupportStructureParam structureParam;
};

// One point of a contact path: plane position (0.0001 mm) and layer.
struct SupportPoint {
    ClipperLib::IntPoint pt;
    int32_t z = 0;
};

// A contact point with the path of its support.
struct SupportPath {
    std::vector<SupportPoint> points; // [0] the contact; routing appends downwards
    bvmesh::Vector3 position;         // contact position, mm
    bvmesh::Matrix4 transform = bvmesh::Matrix4::identity;
    bvmesh::Vector3 normal;           // outward unit normal at the contact
    bool topTip = true;
    bool bottomPart = false;
    bool onModel = false;
    int32_t id = -1;                  // model index (meshes first, then contour stacks)
    int32_t contact = -1;             // its place among the contacts routing was handed
};

// The geometry of one generated support.
struct SupportData {
    bool mark = false;
    bool topTip = true;
    bool bottomPart = false;
    bool onModel = false;
    std::vector<bvmesh::Vector3> path; // mm, contact first
    bvmesh::Vector3 position;
    bvmesh::Matrix4 transform = bvmesh::Matrix4::identity;
};

// The kinds of unit part meshes; the values are stored with every placed part.
enum SupportMeshType : int32_t {
    TopTip = 0,
    Post = 1,
    Base = 2,
    BottomTip = 3,
    Ball = 4,
    TopBall = 5,
    BottomBall = 6,
    Joint = 7,
    Cuboid = 8,
};

// One placed part of a support's render mesh: a shared unit mesh (never
// modified) and the transform that places it.
struct MeshTypeInfo {
    SupportMeshType type = Post;
    std::shared_ptr<bvmesh::Mesh> mesh;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
};

// One generated support. A brace and its pillars hold each other in links,
// so the records of one call stay alive until a holder clears their links.
struct SupportStructure {
    SupportStructureType type = Main;
    SupportData data;
    std::vector<MeshTypeInfo> meshes;
    std::vector<std::shared_ptr<SupportStructure>> links;
    std::vector<int32_t> linkedIndices; // existing supports joined to this one
};

// The contact of an existing support, kept when supports are regenerated.
struct SupportContactInfo {
    bvmesh::Vector3 position;
    bvmesh::Matrix4 transform = bvmesh::Matrix4::identity;
    SupportStructureParam param;
};

// One triangle-mesh model of the build plate.
struct MeshInfoAABB {
    std::shared_ptr<bvmesh::Mesh> mesh; // model coordinates
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
    bvmesh::AABB aabb = bvmesh::AABB::invalid;
    bool regenerate = false;
    std::vector<SupportContactInfo> contacts;
};

// One contour-stack model.
struct SlcInfo {
    std::shared_ptr<bvmesh::slc_data_t> slcData;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
    bvmesh::AABB aabb = bvmesh::AABB::invalid;
};

// The build plate handed to every operation. A model's index counts the
// mesh models first, then the contour-stack models.
struct ModelInfo {
    std::vector<MeshInfoAABB> meshes;
    std::vector<SlcInfo> slcModels;
    bvmesh::AABB aabb = bvmesh::AABB::invalid;
};

struct SupportDataParamPair {
    SupportData data;
    SupportStructureParam param;
};

// Interior-shell extraction (mm).
struct SimpleHollowParam {
    float step = 0.2f;
    float wallThickness = 2.0f;
};

// Process-wide single instance, created on first use and never deleted.
// Creation is guarded: the task thread and the GUI thread may ask first.
template <typename T>
struct Singleton {
    static T* s_instance;
    static T* instance()
    {
        static std::mutex guard;
        std::lock_guard<std::mutex> lock(guard);
        if (!s_instance)
            s_instance = new T;
        return s_instance;
    }
};

template <typename T>
T* Singleton<T>::s_instance = nullptr;

} // namespace support
