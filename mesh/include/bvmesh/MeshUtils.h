#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Plane.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// Progress of a file operation: an integer percent (0..100) and the caller's
// opaque pointer, handed back unchanged. May be null.
typedef void (*ProgressCallback)(int percent, void* user);

// Turns fractional steps into progress calls: the callback gets the integer
// percent only when it grows, and 100 once the operation completes.
class ProgressCounter {
public:
    ProgressCounter(ProgressCallback callback, void* user) : m_callback(callback), m_user(user) {}

    void step(double amount)
    {
        m_total += amount;
        report(static_cast<int>(m_total));
    }
    void report(int percent)
    {
        if (m_callback && percent > m_last) {
            m_last = percent;
            m_callback(percent, m_user);
        }
    }
    void finish()
    {
        if (m_callback) {
            m_callback(100, m_user);
        }
    }

private:
    ProgressCallback m_callback;
    void* m_user;
    double m_total = 0.0;
    int m_last = 0;
};

// Stateless helpers of the mesh readers, writers and primitive factories.
class MeshUtils {
public:
    // In-place trimming of a writable NUL-terminated buffer; null gives null.
    // Only ASCII white space counts: bytes of multi-byte UTF-8 characters are kept.
    static char* leftTrim(char* buffer);
    static char* rightTrim(char* buffer);
    static char* trim(char* buffer);
    static std::string& trim(std::string& text);

    static std::vector<std::string> split(const std::string& text);
    static std::string toUpper(const std::string& text);
    static std::string toLower(const std::string& text);

    // Characters after the last '.' of the whole path, lower-cased; empty without a '.'.
    static std::string getFileExt(const std::string& path);
    // Characters before the last '/', lower-cased; the whole path without a '/'.
    static std::string getFilePath(const std::string& path);

    static std::wstring utf8ToWStr(const std::string& text);

    // Local time as "%Y%m%d %I:%M:%S".
    static std::string getTimeString();
    // "[file, line]: " followed by the formatted text, on standard output.
    static void printLog(const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Closes the stream when open, then opens path for reading or (truncating)
    // writing. Returns whether the stream is open.
    static bool openFileStream(std::fstream& stream, const std::string& path, bool binary,
                               bool write);
    static bool openFileStream(std::ifstream& stream, const std::string& path, bool binary);
    static bool openFileStream(std::ofstream& stream, const std::string& path, bool binary);

    // True when every index of every mesh in the list names one of its
    // vertices; otherwise prints which mesh is broken. Writers check this
    // before they read vertices through the indices.
    static bool checkMeshList(const MeshList& meshes);

    static AABB calcAABB(const std::vector<Vector3>& points, const Matrix4& matrix);
    static Ray transformRay(const Ray& ray, const Matrix4& matrix);
    // A plane given in world coordinates expressed in the local coordinates of
    // the placement matrix (rotation and translation; scale is ignored for the normal).
    static Plane transformPlane(const Plane& plane, const Matrix4& matrix);
    static Matrix3 getNormalMatrix(const Matrix4& matrix);

    // Number parsing that ignores the process locale: the file formats always
    // use a decimal point. Same prefix rules as strtod / strtol.
    static double parseDouble(const char* text, const char** end = nullptr);
    static long parseLong(const char* text);
};

}  // namespace bvmesh
