#pragma once

#include <memory>
#include <string>
#include <utility>

#include "bvmesh/Matrix4.h"

namespace ivbool3d {
class ProcessorImp;
}

namespace bvmesh {

class Mesh;

// Operand slot of a boolean operation.
enum BooleanChannel {
    BooleanChannelModel = 0,
    BooleanChannelTool = 1,
};

// Operation code, handed to the boolean module unchanged.
enum BooleanMode {
    BooleanUnion = 1,
    BooleanIntersection = 2,
    // Model minus tool, closed with the tool's surface.
    BooleanSubtraction = 3,
    // The model's surface outside the tool, left open where the tool cut it.
    BooleanSubtractionOpen = 5,
};

// Union, intersection and subtraction of two meshes through the boolean
// module, a shared library loaded by path at run time. Without the module
// every operation returns false and the rest of the program is unaffected.
//
// Use: construct; addMesh for the model, addMesh for the tool; doBoolean
// (again with another mode if needed, each run replacing the last result);
// getMesh.
//
// The module handle is process-wide: init and uninit run while no operation
// runs. One instance is one operation on one thread.
class MeshBoolean {
public:
    // Loads and initialises the module; true when it is (or already was)
    // loaded. Only an absolute, normalised path to a regular file is
    // accepted (the module file in the program folder): a bare name or a
    // relative path would let the loader search other folders.
    static bool init(const std::string& path);
    // Shuts the module down and unloads it.
    static void uninit();
    static bool isValid();
    // Why the last init failed (empty after a successful one).
    static std::string initError();

    MeshBoolean();
    ~MeshBoolean();
    MeshBoolean(const MeshBoolean&) = delete;
    MeshBoolean& operator=(const MeshBoolean&) = delete;

    // Adds the mesh, with its matrix baked into the points, as the operand of
    // `channel`. The winding is passed as it is, also under a mirroring
    // matrix: the module orients closed operands itself.
    bool addMesh(const std::pair<std::shared_ptr<Mesh>, Matrix4>& mesh, BooleanChannel channel);
    // Runs the operation; true when the module produced a result.
    bool doBoolean(BooleanMode mode);
    // Replaces the vertices and triangles of `out` with the result. A result
    // the mesh cannot hold (faces with more than three corners, indices out
    // of range) is refused and `out` stays as it was.
    bool getMesh(std::shared_ptr<Mesh>& out);
    // Drops all operands and the result, so the instance can be reused.
    void reset();

    // Why the last failed call of this instance failed.
    const std::string& lastError() const { return m_lastError; }

private:
    bool fail(const std::string& message);

    // Process-wide module state: the loader's handle (null when the module
    // is not loaded) and the three entry points.
    static void* s_hModule;
    static void (*s_iv3dInit)();
    static ivbool3d::ProcessorImp* (*s_iv3dCreate)();
    static void (*s_iv3dDone)();

    ivbool3d::ProcessorImp* m_proc = nullptr;
    std::string m_lastError;
};

}  // namespace bvmesh
