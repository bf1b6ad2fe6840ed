// A stand-in boolean module whose results are malformed on purpose, so the
// host's checks of what a module hands back can be exercised:
//   mode 1: one quadrilateral face over four points;
//   mode 2: one triangle naming point 7 of 3;
//   mode 3: the first source exactly as the host handed it over;
//   other modes: no result.

#include <cstdint>
#include <vector>

#include "bvmesh/BooleanModuleApi.h"

namespace {

// Implements the boolean module's object and processor interfaces over plain vectors, computing no
// geometry. The host obtains a processor from ivCreateBoolean, fills the objects that AddSource
// returns through SetPoints and NewFace, then calls Process and reads GetResult. Process chooses a
// canned mesh by mode or copies the first source. The processor owns every object, so AddRef and
// Release count nothing: sources live until Reset or Destroy, the result as long as its processor.
class FakeObject final : public ivbool3d::Object {
public:
    std::vector<ivbool3d::Point3f> points;
    std::vector<std::vector<uint32_t>> faces;

    int Release() override { return 1; }
    int AddRef() override { return 1; }
    bool SetTM(const float*) override { return true; }
    bool SetPoints(const ivbool3d::Point3f* p, uint32_t n) override
    {
        points.assign(p, p + n);
        return true;
    }
    bool SetNormals(const ivbool3d::Point3f*, uint32_t) override { return true; }
    bool SetColors(const uint32_t*, uint32_t) override { return true; }
    bool SetUV(const float*, uint32_t) override { return true; }
    // The announced count is ignored. Faces already added are dropped, so this must come before
    // the NewFace calls, which append.
    bool SetNumFaces(uint32_t) override
    {
        faces.clear();
        return true;
    }
    bool NewFace(uint32_t n, const uint32_t* idx) override
    {
        faces.emplace_back(idx, idx + n);
        return true;
    }
    // Holes, materials and the per-face attributes below are accepted but not stored, so a mode 3
    // result carries points and face indices alone.
    bool SetHole(uint32_t, bool) override { return true; }
    bool SetMtlID(uint32_t, uint32_t) override { return true; }
    bool SetNormalFace(uint32_t, const uint32_t*) override { return true; }
    bool SetUVFace0(uint32_t, const uint32_t*) override { return true; }
    bool SetUVFace1(uint32_t, const uint32_t*) override { return true; }
    bool SetUVFace2(uint32_t, const uint32_t*) override { return true; }
    bool SetUVFace3(uint32_t, const uint32_t*) override { return true; }
    bool SetColorFace(uint32_t, const uint32_t*) override { return true; }
    const ivbool3d::Point3f* GetPoints(uint32_t* n) override
    {
        *n = static_cast<uint32_t>(points.size());
        return points.data();
    }
    const ivbool3d::Point3f* GetNormals(uint32_t* n) override { return empty<ivbool3d::Point3f>(n); }
    const uint32_t* GetColors(uint32_t* n) override { return empty<uint32_t>(n); }
    const float* GetUV(uint32_t* n) override { return empty<float>(n); }
    // The indices point into the stored face, so they hold only until the faces change. An index
    // past the end returns false and leaves the output record untouched.
    bool GetFace(uint32_t i, ivbool3d::Face* face) override
    {
        if (i >= faces.size()) {
            return false;
        }
        face->indices = faces[i].data();
        face->numIndices = static_cast<uint32_t>(faces[i].size());
        return true;
    }
    uint32_t GetNumFaces() override { return static_cast<uint32_t>(faces.size()); }
    // Double precision points are refused, which leaves SetPoints as the one way to store
    // coordinates.
    bool SetPointsD(const ivbool3d::Point3d*, uint32_t) override { return false; }
    const ivbool3d::Point3d* GetPointsD(uint32_t* n) override { return empty<ivbool3d::Point3d>(n); }

    ~FakeObject() = default;

private:
    template <typename T>
    static const T* empty(uint32_t* n)
    {
        *n = 0;
        return nullptr;
    }
};

class FakeProcessor final : public ivbool3d::ProcessorImp {
public:
    double GetPrecision() override { return 0.0; }
    // Both arguments are ignored. Sources are held by pointer, so earlier ones stay at their
    // address when the list grows.
    ivbool3d::Object* AddSource(int, ivbool3d::Object*) override
    {
        m_sources.emplace_back(new FakeObject());
        return m_sources.back();
    }
    bool Process(ivbool3d::boolean_mode mode, uint32_t) override
    {
        m_result.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        m_result.faces.clear();
        switch (mode) {
        case 1:
            m_result.faces.push_back({0, 1, 2, 3});
            break;
        case 2:
            // Four points are set above, so valid indices are 0 to 3 and 7 lies outside them.
            m_result.faces.push_back({0, 1, 7});
            break;
        case 3:
            if (m_sources.empty()) {
                return false;
            }
            // A deep copy without any index check, so the result stays independent of the source.
            m_result.points = m_sources.front()->points;
            m_result.faces = m_sources.front()->faces;
            break;
        default:
            m_hasResult = false;
            return false;
        }
        m_hasResult = true;
        return true;
    }
    void Interrupt() override {}
    // Null until a Process call has succeeded, and again after Reset.
    ivbool3d::Object* GetResult() override { return m_hasResult ? &m_result : nullptr; }
    void SetCallback(ivbool3d::ProgressCallback, void*) override {}
    bool SetValue(int, double) override { return false; }
    void dbgSetSaveFileName(const char*) override {}
    void Reset() override
    {
        for (FakeObject* s : m_sources) {
            delete s;
        }
        m_sources.clear();
        m_hasResult = false;
    }
    void Destroy() override
    {
        // The list holds raw pointers, so the sources must be deleted before the processor goes.
        Reset();
        delete this;
    }

private:
    // Private, so code outside the class has to end a processor through Destroy.
    ~FakeProcessor() = default;

    std::vector<FakeObject*> m_sources;
    FakeObject m_result;
    bool m_hasResult = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void iv3dInit() {}
// The caller owns the new processor and ends it with Destroy.
extern "C" __attribute__((visibility("default"))) ivbool3d::ProcessorImp* ivCreateBoolean()
{
    return new FakeProcessor();
}
extern "C" __attribute__((visibility("default"))) void iv3dDone() {}
