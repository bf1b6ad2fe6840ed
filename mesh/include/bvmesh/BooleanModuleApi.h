#pragma once

// Binary interface of the boolean module `zurovavazid`, a shared library
// loaded at run time. The host and the module meet only through the C entry
// points below and the virtual tables of the two interface classes, so the
// order of the virtual functions is part of the interface and must never
// change; new operations may only be appended through new entry points.
//
// The interface classes have no virtual destructor (it would take vtable
// slots): objects are released through `Release` and processors through
// `Destroy`, never deleted by the host.

#include <cstdint>

namespace ivbool3d {

struct Point3f {
    float x, y, z;
};

struct Point3d {
    double x, y, z;
};

// One face of a mesh object as `Object::GetFace` hands it out. `indices`
// points into storage owned by the object and stays valid while the object
// lives and is not changed.
struct Face {
    const uint32_t* indices;
    uint32_t numIndices;
};

// Operation codes of `ProcessorImp::Process`; channel 0 is the first operand
// (the model), channel 1 the second (the tool).
enum boolean_mode : int {
    BOOLEAN_UNION = 1,
    BOOLEAN_INTERSECTION = 2,
    BOOLEAN_SUBTRACTION = 3,
    // The part of operand 0's surface outside operand 1, left open where
    // operand 1 cut it.
    BOOLEAN_SUBTRACTION_OPEN = 5,
};

// Flag of `ProcessorImp::Process`: reduce the result mesh (weld coincident
// points, drop faces that collapsed).
constexpr uint32_t PROCESS_REDUCE = 4;

// Progress of `Process`, percent 0..100.
typedef void (*ProgressCallback)(int percent, void* user);

// A polygon mesh: points, faces as lists of point indices, optional
// per-point and per-face attributes.
class Object {
public:
    virtual int Release() = 0;
    virtual int AddRef() = 0;
    // Placement applied to the points when the processor reads them:
    // 16 floats, row-major, translation in the last column; null clears it.
    virtual bool SetTM(const float* matrix16) = 0;
    // The object copies the points.
    virtual bool SetPoints(const Point3f* points, uint32_t count) = 0;
    virtual bool SetNormals(const Point3f* normals, uint32_t count) = 0;
    virtual bool SetColors(const uint32_t* rgba, uint32_t count) = 0;
    virtual bool SetUV(const float* uv, uint32_t count) = 0;
    // Drops the faces held so far and prepares room for `count` faces.
    virtual bool SetNumFaces(uint32_t count) = 0;
    // Appends a face; the object copies the indices.
    virtual bool NewFace(uint32_t numIndices, const uint32_t* indices) = 0;
    virtual bool SetHole(uint32_t face, bool hole) = 0;
    virtual bool SetMtlID(uint32_t face, uint32_t materialId) = 0;
    virtual bool SetNormalFace(uint32_t face, const uint32_t* normalIndices) = 0;
    virtual bool SetUVFace0(uint32_t face, const uint32_t* uvIndices) = 0;
    virtual bool SetUVFace1(uint32_t face, const uint32_t* uvIndices) = 0;
    virtual bool SetUVFace2(uint32_t face, const uint32_t* uvIndices) = 0;
    virtual bool SetUVFace3(uint32_t face, const uint32_t* uvIndices) = 0;
    virtual bool SetColorFace(uint32_t face, const uint32_t* colorIndices) = 0;
    // The returned arrays belong to the object.
    virtual const Point3f* GetPoints(uint32_t* count) = 0;
    virtual const Point3f* GetNormals(uint32_t* count) = 0;
    virtual const uint32_t* GetColors(uint32_t* count) = 0;
    virtual const float* GetUV(uint32_t* count) = 0;
    virtual bool GetFace(uint32_t index, Face* face) = 0;
    virtual uint32_t GetNumFaces() = 0;
    virtual bool SetPointsD(const Point3d* points, uint32_t count) = 0;
    virtual const Point3d* GetPointsD(uint32_t* count) = 0;

protected:
    ~Object() = default;
};

// One boolean operation: sources per channel, one result.
class ProcessorImp {
public:
    // Distance in mm below which the processor may merge result points;
    // 0 when it merges only points that round to the same floats.
    virtual double GetPrecision() = 0;
    // A new source object for `channel` when `source` is null; the object
    // belongs to the processor. A non-null `source` is not supported by every
    // module and may give null.
    virtual Object* AddSource(int channel, Object* source) = 0;
    // Runs the operation over the sources; true when a result exists (it may
    // be empty, for instance an intersection of disjoint operands).
    virtual bool Process(boolean_mode mode, uint32_t flags) = 0;
    // Asks a running `Process` (from another thread) to stop early.
    virtual void Interrupt() = 0;
    // The result of the last successful `Process`, owned by the processor;
    // null when there is none.
    virtual Object* GetResult() = 0;
    virtual void SetCallback(ProgressCallback callback, void* user) = 0;
    // Tuning values by key; false for a key the module does not know.
    virtual bool SetValue(int key, double value) = 0;
    virtual void dbgSetSaveFileName(const char* name) = 0;
    // Drops all sources and the result.
    virtual void Reset() = 0;
    // Releases the processor with everything it holds.
    virtual void Destroy() = 0;

protected:
    ~ProcessorImp() = default;
};

}  // namespace ivbool3d

// Entry points, looked up by these names.
extern "C" {
typedef void (*iv3dInitFn)();
typedef ivbool3d::ProcessorImp* (*ivCreateBooleanFn)();
typedef void (*iv3dDoneFn)();
// Optional: the text of the last failure of a processor (empty when none).
// A module without it still works; the host then reports a generic failure.
typedef const char* (*ivGetLastErrorFn)(ivbool3d::ProcessorImp* processor);
}

namespace ivbool3d {
inline constexpr char kInitName[] = "iv3dInit";
inline constexpr char kCreateName[] = "ivCreateBoolean";
inline constexpr char kDoneName[] = "iv3dDone";
inline constexpr char kLastErrorName[] = "ivGetLastError";
}  // namespace ivbool3d
