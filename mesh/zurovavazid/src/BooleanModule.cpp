// Entry points and interface objects of the boolean module. Nothing thrown
// here may cross into the host: every operation catches what it can raise
// and reports failure through its result.

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "SolidBoolean.h"
#include "bvmesh/BooleanModuleApi.h"

// C linkage keeps the names unmangled, and default visibility keeps them exported even when the
// build hides symbols, so a host can look them up by plain name.
#define ZUROVAVAZID_EXPORT extern "C" __attribute__((visibility("default")))

namespace zurovavazid {

namespace {

// A triangle mesh: the module splits no polygons, so faces have three corners.
class MeshObject final : public ivbool3d::Object {
public:
    int Release() override
    {
        // The new count is kept in a local because m_refs is gone after the delete. The decrement
        // is atomic, so just one caller sees 0 and destroys the object.
        const int left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    int AddRef() override { return ++m_refs; }

    bool SetTM(const float* matrix16) override
    {
        // Null removes an earlier matrix. The matrix is only stored here and applied in toSoup, so
        // the point getters keep returning untransformed coordinates.
        m_hasMatrix = matrix16 != nullptr;
        if (m_hasMatrix) {
            std::memcpy(m_matrix, matrix16, sizeof(m_matrix));
        }
        return true;
    }

    bool SetPoints(const ivbool3d::Point3f* points, uint32_t count) override
    {
        // A null pointer is accepted together with a count of 0, which empties the mesh.
        if (count > 0 && !points) {
            return false;
        }
        return guarded([&] {
            m_points.resize(count);
            for (uint32_t i = 0; i < count; ++i) {
                m_points[i] = {points[i].x, points[i].y, points[i].z};
            }
            // GetPoints judges its cache by size alone. Without this clear, replacing the points
            // by the same number of others would keep handing out the old coordinates.
            m_floatPoints.clear();
        });
    }
    bool SetPointsD(const ivbool3d::Point3d* points, uint32_t count) override
    {
        if (count > 0 && !points) {
            return false;
        }
        return guarded([&] {
            m_points.assign(points, points + count);
            m_floatPoints.clear();
        });
    }

    // Attributes do not survive a boolean operation; they are accepted and
    // not kept.
    bool SetNormals(const ivbool3d::Point3f*, uint32_t) override { return true; }
    bool SetColors(const uint32_t*, uint32_t) override { return true; }
    bool SetUV(const float*, uint32_t) override { return true; }
    // This and the setters below only check that the face exists. SetNumFaces creates none, so
    // they return false until NewFace has added the face.
    bool SetHole(uint32_t face, bool) override { return face < faceCount(); }
    bool SetMtlID(uint32_t face, uint32_t) override { return face < faceCount(); }
    bool SetNormalFace(uint32_t face, const uint32_t*) override { return face < faceCount(); }
    bool SetUVFace0(uint32_t face, const uint32_t*) override { return face < faceCount(); }
    bool SetUVFace1(uint32_t face, const uint32_t*) override { return face < faceCount(); }
    bool SetUVFace2(uint32_t face, const uint32_t*) override { return face < faceCount(); }
    bool SetUVFace3(uint32_t face, const uint32_t*) override { return face < faceCount(); }
    bool SetColorFace(uint32_t face, const uint32_t*) override { return face < faceCount(); }

    // Drops the existing faces and reserves room. The count is a hint, not a limit: faceCount() is
    // 0 afterwards and grows with each successful NewFace.
    bool SetNumFaces(uint32_t count) override
    {
        return guarded([&] {
            m_corners.clear();
            // Widening before the multiplication matters where size_t has 64 bits: in 32 bits, 3 *
            // count would wrap from 1431655766 faces on.
            m_corners.reserve(3 * static_cast<size_t>(count));
        });
    }
    bool NewFace(uint32_t numIndices, const uint32_t* indices) override
    {
        // Only the number of corners is checked here. The index values are checked in toSoup, so
        // faces may be added before the points they name.
        if (numIndices != 3 || !indices) {
            return false;
        }
        return guarded([&] { m_corners.insert(m_corners.end(), indices, indices + 3); });
    }

    const ivbool3d::Point3f* GetPoints(uint32_t* count) override
    {
        // Equal sizes mean the float copy is current, because both setters empty it. An empty mesh
        // matches at once and reports a count of 0.
        if (m_floatPoints.size() != m_points.size()) {
            if (!guarded([&] {
                    m_floatPoints.resize(m_points.size());
                    for (size_t i = 0; i < m_points.size(); ++i) {
                        m_floatPoints[i] = {static_cast<float>(m_points[i].x), static_cast<float>(m_points[i].y),
                                            static_cast<float>(m_points[i].z)};
                    }
                })) {
                // Leaves the cache empty, so that the next call tries the conversion again.
                m_floatPoints.clear();
                if (count) {
                    *count = 0;
                }
                return nullptr;
            }
        }
        if (count) {
            *count = static_cast<uint32_t>(m_floatPoints.size());
        }
        return m_floatPoints.data();
    }
    const ivbool3d::Point3d* GetPointsD(uint32_t* count) override
    {
        if (count) {
            *count = static_cast<uint32_t>(m_points.size());
        }
        // Points into the object's own storage, so it holds only until the points are replaced or
        // the object is destroyed.
        return m_points.data();
    }
    const ivbool3d::Point3f* GetNormals(uint32_t* count) override { return none<ivbool3d::Point3f>(count); }
    const uint32_t* GetColors(uint32_t* count) override { return none<uint32_t>(count); }
    const float* GetUV(uint32_t* count) override { return none<float>(count); }

    bool GetFace(uint32_t index, ivbool3d::Face* face) override
    {
        if (!face || index >= faceCount()) {
            return false;
        }
        // Face 2, for example, starts at corner 6. The pointer leads into m_corners, so a later
        // NewFace or SetNumFaces can invalidate it.
        face->indices = &m_corners[3 * static_cast<size_t>(index)];
        face->numIndices = 3;
        return true;
    }
    uint32_t GetNumFaces() override { return faceCount(); }

    // The points with the placement applied, and the faces, for the solver.
    // False when a face names a point that does not exist.
    bool toSoup(TriangleSoup& soup, uint32_t& badFace) const
    {
        // The soup may already hold points of an earlier source on the same channel, so this
        // object's indices are shifted: with 8 points there, local index 2 becomes 10.
        const size_t base = soup.points.size();
        soup.points.reserve(base + m_points.size());
        soup.triangles.reserve(soup.triangles.size() + faceCount());
        for (const ivbool3d::Point3d& p : m_points) {
            if (!m_hasMatrix) {
                soup.points.push_back({p.x, p.y, p.z});
                continue;
            }
            const float* m = m_matrix;
            // The matrix is read row by row: elements 3, 7 and 11 are the translation, and the
            // last row gives the divisor w. With a last row of 0, 0, 0, 1, w is 1 and the division
            // changes nothing.
            const double w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
            soup.points.push_back({(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]) / w,
                                   (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]) / w,
                                   (m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]) / w});
        }
        for (uint32_t f = 0; f < faceCount(); ++f) {
            std::array<uint32_t, 3> t{};
            for (int c = 0; c < 3; ++c) {
                const uint32_t idx = m_corners[3 * static_cast<size_t>(f) + c];
                if (idx >= m_points.size()) {
                    // The soup keeps what was appended so far. Process then abandons the whole
                    // run, so the partial soup is never solved.
                    badFace = f;
                    return false;
                }
                t[c] = static_cast<uint32_t>(base + idx);
            }
            soup.triangles.push_back(t);
        }
        return true;
    }

    // A result's points are floats already: they are handed out as they
    // are, not widened and rounded again.
    void assign(const FloatMesh& mesh)
    {
        m_points.resize(mesh.points.size());
        // Both arrays get the same size, so GetPoints takes the float copy as current and returns
        // it without converting.
        m_floatPoints.resize(mesh.points.size());
        for (size_t i = 0; i < mesh.points.size(); ++i) {
            m_points[i] = {mesh.points[i][0], mesh.points[i][1], mesh.points[i][2]};
            m_floatPoints[i] = {mesh.points[i][0], mesh.points[i][1], mesh.points[i][2]};
        }
        m_corners.clear();
        m_corners.reserve(3 * mesh.triangles.size());
        for (const auto& t : mesh.triangles) {
            m_corners.insert(m_corners.end(), t.begin(), t.end());
        }
    }

private:
    // Private, so code outside the class cannot delete an object directly and has to go through
    // Release.
    ~MeshObject() = default;

    template <typename T>
    static const T* none(uint32_t* count)
    {
        if (count) {
            *count = 0;
        }
        return nullptr;
    }

    // Runs fn and turns whatever it throws, such as a failed allocation, into false, so that the
    // interface methods can report it as their result.
    template <typename Fn>
    static bool guarded(Fn fn)
    {
        try {
            fn();
            return true;
        } catch (...) {
            return false;
        }
    }

    // Corners are appended in threes, so the division leaves no remainder.
    uint32_t faceCount() const { return static_cast<uint32_t>(m_corners.size() / 3); }

    // A new object starts with one reference, which its creator has to release.
    std::atomic<int> m_refs{1};
    std::vector<ivbool3d::Point3d> m_points;
    // Float copy of m_points, made on demand by GetPoints or filled directly by assign.
    std::vector<ivbool3d::Point3f> m_floatPoints;
    std::vector<uint32_t> m_corners;
    bool m_hasMatrix = false;
    float m_matrix[16] = {};
};

class BooleanProcessor final : public ivbool3d::ProcessorImp {
public:
    double GetPrecision() override { return 0.0; }

    ivbool3d::Object* AddSource(int channel, ivbool3d::Object* source) override
    {
        // Foreign objects cannot be read: only objects made here are taken.
        if (source || (channel != 0 && channel != 1)) {
            return nullptr;
        }
        // The caller gets an empty mesh to fill through the returned pointer. The only reference
        // stays with the processor, so a caller that wants the mesh beyond Reset must call AddRef.
        MeshObject* object = new (std::nothrow) MeshObject();
        if (!object) {
            return nullptr;
        }
        try {
            m_sources.push_back({channel, object});
        } catch (...) {
            // The object never reached the list, so Reset would not find it; its one reference is
            // given up here.
            object->Release();
            return nullptr;
        }
        return object;
    }

    bool Process(ivbool3d::boolean_mode mode, uint32_t flags) override
    {
        // Clears a request left from an earlier run, so an Interrupt counts only if it comes after
        // this point.
        m_interrupt = false;
        // The previous result goes first, even if this run then fails. A host that still needs it
        // must hold its own reference.
        dropResult();
        m_error.clear();
        try {
            // The soups are built anew for each run and the sources stay in place, so the same
            // operands can be processed again in another mode. AddSource admits only channels 0
            // and 1, which keeps the indexing in range.
            TriangleSoup operands[2];
            bool present[2] = {false, false};
            for (const Source& s : m_sources) {
                uint32_t badFace = 0;
                if (!s.object->toSoup(operands[s.channel], badFace)) {
                    m_error = "operand " + std::to_string(s.channel) + ": face " + std::to_string(badFace) +
                              " names a point that does not exist";
                    return false;
                }
                // Records that a source was added, not that it has faces: an empty mesh passes the
                // check below and goes on to runBoolean.
                present[s.channel] = true;
            }
            for (int c = 0; c < 2; ++c) {
                if (!present[c]) {
                    m_error = "operand " + std::to_string(c) + " is missing";
                    return false;
                }
            }
            BooleanRequest request;
            request.mode = static_cast<int>(mode);
            request.reduce = (flags & ivbool3d::PROCESS_REDUCE) != 0;
            // Passed by address, so that a flag set during the run can be seen by the solver.
            request.interrupt = &m_interrupt;
            if (m_callback) {
                // The callback and its user pointer are read when progress is reported, not copied
                // here.
                request.progress = [this](int percent) { m_callback(percent, m_callbackUser); };
            }
            FloatMesh mesh;
            // m_error is handed over for the reason of a failure. GetResult returns null after
            // one, since the old result is already dropped.
            if (!runBoolean(operands[0], operands[1], request, mesh, m_error)) {
                return false;
            }
            MeshObject* result = new MeshObject();
            result->assign(mesh);
            m_result = result;
            return true;
        } catch (const std::bad_alloc&) {
            m_error = "out of memory in the boolean operation";
        } catch (...) {
            m_error = "boolean operation failed on an internal error";
        }
        dropResult();
        return false;
    }

    void Interrupt() override { m_interrupt = true; }
    // No reference is added for the caller. The pointer holds until the next Process, Reset or
    // Destroy unless the caller calls AddRef.
    ivbool3d::Object* GetResult() override { return m_result; }
    void SetCallback(ivbool3d::ProgressCallback callback, void* user) override
    {
        m_callback = callback;
        m_callbackUser = user;
    }
    bool SetValue(int, double) override { return false; }
    void dbgSetSaveFileName(const char*) override {}

    void Reset() override
    {
        // Gives up the processor's references only; meshes that the host has also referenced live
        // on. The callback stays set for later runs.
        for (Source& s : m_sources) {
            s.object->Release();
        }
        m_sources.clear();
        dropResult();
        m_error.clear();
    }
    void Destroy() override
    {
        // The destructor releases nothing, as m_sources and m_result hold raw pointers, so Reset
        // has to come before the delete.
        Reset();
        delete this;
    }

    // The text lives in m_error, so callers should copy it before the next Process, Reset or
    // Destroy.
    const char* lastError() const { return m_error.c_str(); }

private:
    struct Source {
        int channel;
        MeshObject* object;
    };

    ~BooleanProcessor() = default;

    void dropResult()
    {
        if (m_result) {
            m_result->Release();
            // Cleared so that a second call finds nothing to release and GetResult cannot return a
            // dead pointer.
            m_result = nullptr;
        }
    }

    std::vector<Source> m_sources;
    MeshObject* m_result = nullptr;
    std::string m_error;
    std::atomic<bool> m_interrupt{false};
    ivbool3d::ProgressCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
};

}  // namespace

}  // namespace zurovavazid

ZUROVAVAZID_EXPORT void iv3dInit() {}

ZUROVAVAZID_EXPORT ivbool3d::ProcessorImp* ivCreateBoolean()
{
    // Returns null instead of throwing when memory runs out. The host ends the processor's life
    // with Destroy.
    return new (std::nothrow) zurovavazid::BooleanProcessor();
}

ZUROVAVAZID_EXPORT void iv3dDone() {}

ZUROVAVAZID_EXPORT const char* ivGetLastError(ivbool3d::ProcessorImp* processor)
{
    // Every processor of this module is a BooleanProcessor.
    return processor ? static_cast<zurovavazid::BooleanProcessor*>(processor)->lastError() : "";
}
