#pragma once

// Records of support generation that the scene model stores and hands on.
// The scene model keeps them as plain data; the generator that fills them
// lives in the support library.

#include <cstdint>
#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"

// These live inside namespace graph: the support library defines records of
// the same names in ::support, and one program links both.
namespace graph {
namespace support {

typedef int32_t SupportType;
typedef int32_t SupportStructureType;

// Kind of one support part and of its cached unit mesh.
enum SupportMeshType : int32_t {
    TopTip = 0,
    BottomTip = 3,
    TopTipBall = 5,
    BottomTipBall = 6,
};

// Tip kind, then mm or degrees.
struct SupportStructureParam {
    int32_t tipType = 2;
    float postDiameter = 2.0f;
    float tipDiameter = 0.6f;
    float tipAngle = 20.0f;
    float tipBallDiameter = 0.8f;
    float baseDiameter = 3.6f;
    float baseHeight = 0.4f;
};

struct SupportParam {
    SupportType type = 0;
    float angle = 45.0f;
    float density = 3.6f;
    float minLength = 0.2f;
    bool flag0 = true;
    bool flag1 = true;
    bool flag2 = false;
    bool flag3 = false;
    bool flag4 = true;
    float gap = 0.1f;
    float raiseHeight = 0.0f;
    float value0 = 1.5f;
    float value1 = 0.2f;
    SupportStructureParam structure;
};

struct SupportData {
    bool error = false;
    bool topTip = false;
    bool bottomPiece = false;
    bool bottomOnModel = false;
    std::vector<bvmesh::Vector3> path;
    bvmesh::Vector3 contact;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
};

struct MeshTypeInfo {
    SupportMeshType type = TopTip;
    std::shared_ptr<bvmesh::Mesh> mesh;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
};

struct SupportContactInfo {
    bvmesh::Vector3 pos;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
    SupportStructureParam param;
};

}  // namespace support

// Support preferences of a support profile; the model stores and returns the
// record whole and never reads its fields. (The application's own support
// preference record is a different, global type.)
struct SupportPref {
    std::vector<char> data;
};

}  // namespace graph
