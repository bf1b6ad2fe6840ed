#pragma once

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"

namespace graph {

// Distance of a missing hit, clip values that clip nothing and the corners of
// the empty box.
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
constexpr float FLOAT_MIN = -std::numeric_limits<float>::max();

// Status bits of a scene object.
enum RenderStatus : int {
    Hovered = 1,
    Picked = 2,
};

// Kind of drawing pass handed to every render operation.
enum class ModelRenderMode : int {
    Normal = 0,
    Preview = 1,
    Translucent = 2,
};

enum class RotatePolicy : int {
    AroundModelCenter = 0,
    AroundPoint = 1,
};

enum class ScalePolicy : int {
    AroundModelCenter = 1,
    AroundPoint = 2,
};

enum AxisType : int {
    AxisX = 0,
    AxisY = 1,
    AxisZ = 2,
};

enum class DisplayMode : int {
    Shaded = 0,
    Outline = 1,
    ShadedWithOutline = 2,
};

enum class PickMode : int {
    Single = 0,
    Toggle = 1,
    Add = 2,
};

enum SupportRaftType : int {
    RaftNone = 0,
    RaftRectangle = 1,
    RaftProjection = 2,
};

// Render modes of the scene: 0 ordinary, 2 support editing, 3 adding drain
// holes, 4 adding text labels.
typedef int RenderMode;
typedef int HighlightType;
typedef int UpdateType;

// RGBA, components 0..1.
struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

// Meshes with the matrices that place them, as the writers take them.
using MeshList = std::vector<std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>>;

class Object;
class Model;
class MeshModel;
class SlcModel;
class Support;
class SupportContact;
class SupportRaft;
class HoleStructure;
class RenderMesh;
class FontModel;
class Scene;
class SvgModel;

}  // namespace graph
