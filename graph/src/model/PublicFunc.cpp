/*
 * Helpers shared by the scene code, for text and file names, model casts, matrix and projection
 * work, polygon measures, picking and joining meshes. They keep no state between calls. Matrices
 * are turned from row and column indexing into the column-major arrays of GL before GLU sees them,
 * and projected results are in window coordinates. Box-building helpers start from an invalid box
 * and merge into it, so empty input gives back that invalid value. Picking first tests a mesh's
 * bounding box and walks the triangles only when that test passes.
 */
#include "graph/PublicFunc.h"

#include "bvmesh/MeshUtils.h"

#include <GL/glu.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cfloat>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bvmesh/Math.h"
#include "graph/MeshModel.h"
#include "graph/SlcModel.h"
#include "graph/SvgModel.h"

namespace graph {

// ---- text and files ----------------------------------------------------------

char* PublicFunc::leftTrim(char* text)
{
    char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // The text is moved to the front instead of returning p, so the caller gets back the pointer
    // it passed in. The ranges overlap, which memmove allows, and the extra byte is the
    // terminator.
    if (p != text)
        std::memmove(text, p, std::strlen(p) + 1);
    return text;
}

char* PublicFunc::rightTrim(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    text[n] = '\0';
    return text;
}

// Trimming the right end first leaves fewer bytes for leftTrim to move.
char* PublicFunc::trim(char* text) { return leftTrim(rightTrim(text)); }

std::string PublicFunc::toUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string PublicFunc::toLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PublicFunc::getFileExt(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // Without a dot the extension is empty; otherwise it comes back in lower case and without the
    // dot, so "Part.STL" gives "stl".
    if (dot == std::string::npos)
        return std::string();
    return toLower(path.substr(dot + 1));
}

// The folder keeps its case: on a case-sensitive file system a lower-cased
// folder is another folder.
std::string PublicFunc::getFilePath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A path without a '/' comes back whole.
    if (slash == std::string::npos)
        return path;
    return path.substr(0, slash);
}

std::string PublicFunc::getFileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t backslash = path.rfind('\\');
    size_t sep = std::string::npos;
    // Paths may mix both separators, and the later one counts. The missing case is handled apart
    // because npos is the largest size_t, so max would choose it over a real position.
    if (slash != std::string::npos && backslash != std::string::npos)
        sep = std::max(slash, backslash);
    else if (slash != std::string::npos)
        sep = slash;
    else
        sep = backslash;
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// A name is split only when its last bracket pair holds a decimal number;
// any other bracket text ("photo(copy)") is part of the name, never an error.
void PublicFunc::splitFileName(const std::string& name, std::string& base, int& number)
{
    // "part(3)" gives the base "part" and the number 3. A name without '(' comes back whole with
    // 0, while a '(' with no ')' after it gives the text before the bracket and -1.
    const size_t open = name.rfind('(');
    if (open == std::string::npos) {
        base = name;
        number = 0;
        return;
    }
    const size_t close = name.rfind(')');
    if (close == std::string::npos || close < open) {
        base = name.substr(0, open);
        number = -1;
        return;
    }
    const std::string inner = name.substr(open + 1, close - open - 1);
    const char* begin = inner.c_str();
    char* end = nullptr;
    // strtol sets errno only on overflow and does not reset it, so an old ERANGE would otherwise
    // look like a failure of this call.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    const bool digits = end != begin && std::isdigit(static_cast<unsigned char>(*(end - 1)));
    // Where long is wider than int, a value can pass strtol and still not fit the output, hence
    // the explicit bounds next to ERANGE.
    if (!digits || errno == ERANGE || value > 2147483647L || value < -2147483647L - 1) {
        base = name;
        number = 0;
        return;
    }
    base = name.substr(0, open);
    number = static_cast<int>(value);
}

// The mesh core already owns these two text helpers; the scene library's
// names stay for its callers.
std::string PublicFunc::getTimeString()
{
    return bvmesh::MeshUtils::getTimeString();
}

std::wstring PublicFunc::utf8ToWStr(const std::string& text)
{
    return bvmesh::MeshUtils::utf8ToWStr(text);
}

bool PublicFunc::openFileStream(std::fstream& stream, const std::string& path, bool binary, bool write)
{
    // Opening a stream that is already open fails, so a reused one is closed and its old error
    // bits cleared first. In write mode an existing file is emptied.
    if (stream.is_open())
        stream.close();
    stream.clear();
    std::ios_base::openmode mode = write ? std::ios_base::out : std::ios_base::in;
    if (binary)
        mode |= std::ios_base::binary;
    stream.open(path, mode);
    return stream.is_open();
}

// Adds no line break, so the format has to bring its own.
void PublicFunc::printLog(const char* file, int line, const char* format, ...)
{
    std::printf("[%s, %d]: ", file, line);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// ---- model kinds -------------------------------------------------------------

bool PublicFunc::isMeshModel(const std::shared_ptr<Model>& model)
{
    // Compares the exact type: a class derived from MeshModel is refused here, although
    // modelToMeshModel would accept it. The null test must come first, as typeid on a dereferenced
    // null pointer throws.
    return model && typeid(*model) == typeid(MeshModel);
}

bool PublicFunc::isSlcModel(const std::shared_ptr<Model>& model)
{
    return model && typeid(*model) == typeid(SlcModel);
}

std::shared_ptr<MeshModel> PublicFunc::modelToMeshModel(const std::shared_ptr<Model>& model)
{
    return std::dynamic_pointer_cast<MeshModel>(model);
}

std::shared_ptr<SlcModel> PublicFunc::modelToSlcModel(const std::shared_ptr<Model>& model)
{
    return std::dynamic_pointer_cast<SlcModel>(model);
}

// Keeps positions, so entry i of the result belongs to entry i of the input. Each entry is
// expected to be a mesh model; where asserts are disabled, another kind leaves a null pointer in
// its place.
std::vector<std::shared_ptr<MeshModel>> PublicFunc::modelToMeshModel(const std::vector<std::shared_ptr<Model>>& models)
{
    std::vector<std::shared_ptr<MeshModel>> out;
    out.reserve(models.size());
    for (const auto& m : models) {
        std::shared_ptr<MeshModel> ptr = std::dynamic_pointer_cast<MeshModel>(m);
        assert(ptr);
        out.push_back(ptr);
    }
    return out;
}

SvgModel* PublicFunc::getSvgFromGcodeId(const GcodeId& id) { return id.model; }
SvgModel* PublicFunc::getGcodeFromGcodeId(const GcodeId& id) { return id.model; }

// ---- matrices, rays, planes and projections -------------------------------------

void PublicFunc::toGLMatrix(const bvmesh::Matrix4& matrix, double* glmat)
{
    assert(glmat);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            glmat[4 * c + r] = matrix[r][c];
}

bvmesh::Matrix3 PublicFunc::getNormalMatrix(const bvmesh::Matrix4& matrix)
{
    bvmesh::Matrix3 block;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            block[r][c] = matrix[r][c];
    // Normals follow the inverse transpose of the 3x3 block; translation has no effect on
    // directions and is left out. Orthonormalizing then takes the scale away.
    bvmesh::Matrix3 n = block.inverse(0.001f).transpose();
    n.orthonormalize();
    return n;
}

bvmesh::Vector3 PublicFunc::transformPoint(const bvmesh::Matrix4& m, const bvmesh::Vector3& p)
{
    return m * p;
}

// The bits of k choose the corner: k = 5 means max x, min y, max z. After a rotation the result
// can be larger than the content needs, because it encloses the turned box and not the points
// inside; calcAABB is tighter but visits every point.
bvmesh::AABB PublicFunc::transformBox(const bvmesh::Matrix4& matrix, const bvmesh::AABB& box)
{
    bvmesh::AABB out = bvmesh::AABB::invalid;
    for (int k = 0; k < 8; ++k) {
        const bvmesh::Vector3 corner((k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                                     (k & 4) ? box.max.z : box.min.z);
        out.merge(matrix * corner);
    }
    return out;
}

bvmesh::AABB PublicFunc::calcAABB(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& matrix)
{
    bvmesh::AABB out = bvmesh::AABB::invalid;
    for (const auto& p : points)
        out.merge(matrix * p);
    return out;
}

bvmesh::Ray PublicFunc::transformRay(const bvmesh::Ray& ray, const bvmesh::Matrix4& matrix)
{
    bvmesh::Ray out;
    out.origin = matrix * ray.origin;
    // Transforming a second point and subtracting lets the translation cancel out. The step of 100
    // units makes the difference large against rounding in the two positions.
    const bvmesh::Vector3 second = matrix * (ray.origin + ray.direction * 100.0f);
    out.direction = second - out.origin;
    // Unit length again, so distances along the new ray are measured in the target space and
    // differ from the old ones when the matrix scales.
    out.direction.normalise();
    return out;
}

// Applies the inverse of the given matrix, where transformRay applies the matrix itself. Passing a
// model's placement therefore brings a world plane into the model's own frame. The plane is
// rebuilt from a moved normal and a moved point on it.
bvmesh::Plane PublicFunc::transformPlane(const bvmesh::Plane& plane, const bvmesh::Matrix4& matrix)
{
    const bvmesh::Matrix4 n = matrix.inverse();
    const bvmesh::Matrix3 c = getNormalMatrix(n);
    bvmesh::Vector3 normal = c * plane.normal;
    normal.normalise();
    const bvmesh::Vector3 point = n * plane.getPointOnPlane();
    return bvmesh::Plane(normal, point);
}

// Unprojects the same pixel at depth 0 and depth 1, so the ray starts on the near plane and points
// towards the far one. The position is cut to whole pixels. There is no flip of y here: GLU counts
// window y from the bottom, and the point has to do the same.
bvmesh::Ray PublicFunc::getRay(const bvmesh::Vector2& point, const int* viewport, const double* projection,
                               const double* modelView)
{
    bvmesh::Ray ray(bvmesh::Vector3(0.0f, 0.0f, 0.0f), bvmesh::Vector3(1.0f, 0.0f, 0.0f));
    const double x = static_cast<int>(point.x) - viewport[0];
    const double y = static_cast<int>(point.y) - viewport[1];
    double ox, oy, oz, fx, fy, fz;
    gluUnProject(x, y, 0.0, modelView, projection, viewport, &ox, &oy, &oz);
    gluUnProject(x, y, 1.0, modelView, projection, viewport, &fx, &fy, &fz);
    ray.origin = bvmesh::Vector3(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
    bvmesh::Vector3 dir(static_cast<float>(fx - ox), static_cast<float>(fy - oy), static_cast<float>(fz - oz));
    dir.normalise();
    ray.direction = dir;
    return ray;
}

bvmesh::Ray PublicFunc::getRay(const bvmesh::Vector2& point, const bvmesh::Matrix4& modelView, const int* viewport,
                               const double* projection)
{
    double mv[16];
    toGLMatrix(modelView, mv);
    return getRay(point, viewport, projection, mv);
}

// The z of the result is the window depth that gluProject reports, not a distance.
bvmesh::Vector3 PublicFunc::sceneToViewport(const bvmesh::Vector3& point, const bvmesh::Matrix4& modelView,
                                            const double* projection, const int* viewport)
{
    double mv[16];
    toGLMatrix(modelView, mv);
    double x, y, z;
    gluProject(point.x, point.y, point.z, mv, projection, viewport, &x, &y, &z);
    return bvmesh::Vector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Widens a running rectangle that the caller has to seed; z is left alone. The tests are
// independent rather than chained because the first point usually has to set both the minimum and
// the maximum.
void PublicFunc::calcProjectionAABB(const bvmesh::Vector3& point, const double* modelView, const double* projection,
                                    const int* viewport, bvmesh::Vector3& min, bvmesh::Vector3& max)
{
    double x, y, z;
    gluProject(point.x, point.y, point.z, modelView, projection, viewport, &x, &y, &z);
    if (x < min.x)
        min.x = static_cast<float>(x);
    if (y < min.y)
        min.y = static_cast<float>(y);
    if (x > max.x)
        max.x = static_cast<float>(x);
    if (y > max.y)
        max.y = static_cast<float>(y);
}

void PublicFunc::projectRect(const bvmesh::AABB& box, const bvmesh::Matrix4& modelView, const double* projection,
                             const int* viewport, bvmesh::Vector2& min, bvmesh::Vector2& max)
{
    double mv[16];
    toGLMatrix(modelView, mv);
    bvmesh::Vector3 lo(FLOAT_MAX, FLOAT_MAX, 0.0f), hi(FLOAT_MIN, FLOAT_MIN, 0.0f);
    // Eight projected corners stand for everything in the box, which makes this a cheap outer
    // bound that rectanglePick uses before looking at triangles.
    for (int k = 0; k < 8; ++k) {
        const bvmesh::Vector3 corner((k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                                     (k & 4) ? box.max.z : box.min.z);
        calcProjectionAABB(corner, mv, projection, viewport, lo, hi);
    }
    min = bvmesh::Vector2(lo.x, lo.y);
    max = bvmesh::Vector2(hi.x, hi.y);
}

bvmesh::Rect PublicFunc::calcProjectRect(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& modelView,
                                         const double* projection, const int* viewport)
{
    // What gluProject gives for each point, with the two matrices joined
    // once: thumbnails frame a million corners at a time. The window
    // transform keeps the order along each axis, so it is applied to the
    // extremes alone.
    double mv[16];
    toGLMatrix(modelView, mv);
    double m[16];  // projection * modelView, column-major
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += projection[k * 4 + r] * mv[c * 4 + k];
            m[c * 4 + r] = sum;
        }
    double loX = DBL_MAX, loY = DBL_MAX, hiX = -DBL_MAX, hiY = -DBL_MAX;
    for (const auto& p : points) {
        // This is the fourth row of the joined matrix; dividing by it below gives normalized
        // device coordinates, which run from -1 to 1 across the view.
        const double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        if (w == 0.0)
            continue;  // no projection (gluProject refuses it too)
        const double x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
        const double y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
        loX = std::min(loX, x);
        hiX = std::max(hiX, x);
        loY = std::min(loY, y);
        hiY = std::max(hiY, y);
    }
    // The seeds are still crossed, so no point could be projected, either because the list was
    // empty or because w was 0 for each one.
    if (loX > hiX)
        return bvmesh::Rect(FLOAT_MAX, FLOAT_MAX, FLOAT_MIN, FLOAT_MIN);
    // Maps -1 to 1 onto the viewport: with origin 0 and extent 800, a value of 0 becomes 400 and 1
    // becomes 800.
    const auto window = [](double ndc, int origin, int extent) {
        return static_cast<float>(origin + extent * (ndc + 1.0) / 2.0);
    };
    return bvmesh::Rect(window(loX, viewport[0], viewport[2]), window(loY, viewport[1], viewport[3]),
                        window(hiX, viewport[0], viewport[2]), window(hiY, viewport[1], viewport[3]));
}

bvmesh::Rect PublicFunc::calcProjectRect(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& modelView,
                                         const double* projection, const int* viewport)
{
    return calcProjectRect(mesh->vertices(), modelView, projection, viewport);
}

// The list must not hold null pointers, since each entry is dereferenced.
bvmesh::AABB PublicFunc::getModelAABB(const std::vector<std::shared_ptr<Model>>& models, bool withAttachments)
{
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (const auto& m : models)
        box.merge(withAttachments ? m->allAABB() : m->aabb());
    return box;
}

bvmesh::Rect PublicFunc::getModelProjectRect(const std::vector<std::shared_ptr<Model>>& models,
                                             const bvmesh::Matrix4& view, const double* projection,
                                             const int* viewport)
{
    bvmesh::Rect r = bvmesh::Rect::invalid;
    for (const auto& m : models)
        r.merge(m->projectionRect(view, projection, viewport, true));
    return r;
}

// ---- polygons, triangles and volumes -------------------------------------------

void PublicFunc::sortVertexByZ(bvmesh::Vector3& a, bvmesh::Vector3& b, bvmesh::Vector3& c)
{
    if (a.z > b.z)
        std::swap(a, b);
    if (b.z > c.z) {
        std::swap(b, c);
        if (a.z > b.z)
            std::swap(a, b);
    }
}

// Counts how often the outline winds around p, so either direction works. Edges run only between
// consecutive points, which means a closed outline has to repeat its first point at the end.
bool PublicFunc::isPointInPolygon(const bvmesh::Vector2& p, const std::vector<bvmesh::Vector2>& polygon)
{
    if (polygon.size() < 2)
        return false;
    int winding = 0;
    for (size_t i = 1; i < polygon.size(); ++i) {
        const bvmesh::Vector2& a = polygon[i - 1];
        const bvmesh::Vector2& b = polygon[i];
        const float cross = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
        // An upward edge includes its lower end but not its upper one, and a downward edge follows
        // the same rule, so a vertex level with p is not counted twice. The sign of cross tells on
        // which side of the edge p lies.
        if (a.y <= p.y) {
            if (p.y < b.y && cross > 0.0f)
                ++winding;
        } else if (b.y <= p.y && cross < 0.0f) {
            --winding;
        }
    }
    return winding != 0;
}

// Reads the sign of twice the shoelace area, with the modulo closing the ring. This assumes y
// grows upwards; with y downwards the answer is reversed. Degenerate outlines with zero area count
// as not clockwise.
bool PublicFunc::isPolygonClockwise(const std::vector<bvmesh::Vector2>& polygon)
{
    if (polygon.size() < 3)
        return false;
    float sum = 0.0f;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const bvmesh::Vector2& a = polygon[i];
        const bvmesh::Vector2& b = polygon[(i + 1) % polygon.size()];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum < 0.0f;
}

// The area is signed: positive for counterclockwise outlines, negative for clockwise ones. For the
// unit square (0,0), (1,0), (1,1), (0,1) only the right edge contributes, (0 - 1) * (1 + 1) = -2,
// and the factor -0.5 makes it 1.
float PublicFunc::calPolygonArea(const std::vector<bvmesh::Vector2>& polygon)
{
    if (polygon.size() < 3)
        return 0.0f;
    float sum = 0.0f;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const bvmesh::Vector2& prev = polygon[i == 0 ? polygon.size() - 1 : i - 1];
        const bvmesh::Vector2& cur = polygon[i];
        sum += (prev.y - cur.y) * (prev.x + cur.x);
    }
    return -0.5f * sum;
}

// A sixth of the triple product of three edges chained from a to d. The absolute value makes the
// order of the corners irrelevant, and four points in one plane give 0.
float PublicFunc::calcTetraVolume(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                                  const bvmesh::Vector3& d)
{
    const bvmesh::Vector3 r0 = a - b, r1 = b - c, r2 = c - d;
    const float det = r0.x * (r1.y * r2.z - r1.z * r2.y) - r0.y * (r1.x * r2.z - r1.z * r2.x) +
                      r0.z * (r1.x * r2.y - r1.y * r2.x);
    return std::fabs(det) / 6.0f;
}

// Height of the cone between the two diameters: half their difference is the sideways run, and
// dividing by the tangent turns it into length. Diameters 2 and 1 at 45 degrees give 0.5. An angle
// whose tangent is nearly zero would give a huge length, so it yields 0 instead.
float PublicFunc::calcTipLength(const support::SupportStructureParam& param)
{
    const float t = std::tan(param.tipAngle * bvmesh::Math::deg2Rad);
    if (std::fabs(t) <= 0.001f)
        return 0.0f;
    return (param.postDiameter - param.tipDiameter) * 0.5f / t;
}

// ---- picking -------------------------------------------------------------------

bool PublicFunc::pointPick(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Ray& ray,
                           std::vector<PickResult>& results)
{
    // Cleared before any test, so a miss never leaves hits from an earlier call behind.
    results.clear();
    if (!mesh || !bvmesh::Math::intersects(ray, mesh->getAABB()).first)
        return false;
    const auto& v = mesh->vertices();
    const auto& idx = mesh->indices();
    const auto& normals = mesh->normals();
    const size_t faces = idx.size() / 3;
    for (size_t i = 0; i < faces; ++i) {
        const uint32_t i0 = idx[3 * i], i1 = idx[3 * i + 1], i2 = idx[3 * i + 2];
        // Triangles with indices outside the vertex array are passed over, but i still counts
        // them, so faceIndex always refers to the mesh's own triangle order.
        if (i0 >= v.size() || i1 >= v.size() || i2 >= v.size())
            continue;
        const auto hit = bvmesh::Math::intersects(ray, v[i0], v[i1], v[i2]);
        // Hits at or behind the ray origin are dropped; written as a negation, the test drops NaN
        // as well.
        if (!hit.first || !(hit.second > 0.0f))
            continue;
        PickResult r;
        r.distance = hit.second;
        r.faceIndex = static_cast<int>(i);
        r.point = ray.origin + ray.direction * hit.second;
        // Normals are stored per face, not per vertex, so the triangle number is the index.
        r.normal = i < normals.size() ? normals[i] : bvmesh::Vector3();
        results.push_back(r);
    }
    std::sort(results.begin(), results.end(), pickResultComp);
    return !results.empty();
}

namespace {

// The members are doubles so that gluProject can write straight into them.
struct P2 {
    double x, y;
};

// Positive when b lies to the left of the line from o to a, negative to the right, zero when the
// three are in line.
double cross(const P2& o, const P2& a, const P2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Only a bounding box test, so it is valid just for a p already known to lie on the line through a
// and b; segmentsTouch checks that with a zero cross product first.
bool onSegment(const P2& a, const P2& b, const P2& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Closed segments share a point.
bool segmentsTouch(const P2& a, const P2& b, const P2& c, const P2& d)
{
    // A true crossing needs each segment's ends on opposite sides of the other. From (0,0)-(2,2)
    // against (0,2)-(2,0) come -4 and 4, then 4 and -4, so they cross. The zero cases below catch
    // shared ends and overlap along one line.
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return (d1 == 0 && onSegment(c, d, a)) || (d2 == 0 && onSegment(c, d, b)) || (d3 == 0 && onSegment(a, b, c)) ||
           (d4 == 0 && onSegment(a, b, d));
}

// Point inside the closed triangle (either winding).
bool inTriangle(const P2& p, const P2& a, const P2& b, const P2& c)
{
    const double c1 = cross(a, b, p), c2 = cross(b, c, p), c3 = cross(c, a, p);
    const bool neg = c1 < 0 || c2 < 0 || c3 < 0;
    const bool pos = c1 > 0 || c2 > 0 || c3 > 0;
    // Mixed signs mean that p is left of one edge and right of another, hence outside. Zeros are
    // allowed, which makes the border part of the triangle.
    return !(neg && pos);
}

}  // namespace

// True as soon as one projected triangle shares a point with the rectangle. The corners may come
// in any order. Facing and depth play no part, so a triangle hidden behind others counts too.
bool PublicFunc::rectanglePick(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& modelView,
                               const double* projection, const int* viewport, const bvmesh::Vector2& corner1,
                               const bvmesh::Vector2& corner2)
{
    const double rx0 = std::min(corner1.x, corner2.x), rx1 = std::max(corner1.x, corner2.x);
    const double ry0 = std::min(corner1.y, corner2.y), ry1 = std::max(corner1.y, corner2.y);
    bvmesh::Vector2 bmin, bmax;
    projectRect(mesh->getAABB(), modelView, projection, viewport, bmin, bmax);
    if (rx0 > bmax.x || bmin.x > rx1 || ry0 > bmax.y || bmin.y > ry1)
        return false;
    double mv[16];
    toGLMatrix(modelView, mv);
    const P2 r[4] = {{rx0, ry0}, {rx1, ry0}, {rx1, ry1}, {rx0, ry1}};
    const auto& v = mesh->vertices();
    const auto& idx = mesh->indices();
    const size_t faces = idx.size() / 3;
    P2 t[3];
    for (size_t i = 0; i < faces; ++i) {
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            const uint32_t id = idx[3 * i + k];
            if (id >= v.size()) {
                valid = false;
                break;
            }
            double wz;
            gluProject(v[id].x, v[id].y, v[id].z, mv, projection, viewport, &t[k].x, &t[k].y, &wz);
        }
        if (!valid)
            continue;
        for (int e = 0; e < 3; ++e)
            for (int f = 0; f < 4; ++f)
                if (segmentsTouch(t[e], t[(e + 1) % 3], r[f], r[(f + 1) % 4]))
                    return true;
        // With no edges touching, either one shape contains the other or they are apart. One
        // rectangle corner therefore settles whether the triangle surrounds the rectangle, and one
        // triangle vertex below settles the opposite case.
        if (inTriangle(r[0], t[0], t[1], t[2]))
            return true;
        if (t[0].x >= rx0 && t[0].x <= rx1 && t[0].y >= ry0 && t[0].y <= ry1)
            return true;
    }
    return false;
}

// Builds a new model and leaves the given one unchanged; the result is null when the model is not
// a mesh model or there is no mesh. The added mesh is expected in placed coordinates.
std::shared_ptr<MeshModel> PublicFunc::addMeshIntoMeshModel(const std::shared_ptr<Model>& model,
                                                            const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    std::shared_ptr<MeshModel> meshModel = modelToMeshModel(model);
    if (!meshModel || !mesh)
        return nullptr;
    const auto& own = meshModel->getModelMesh();
    auto joined = std::make_shared<bvmesh::Mesh>();
    auto& v = joined->vertices();
    auto& idx = joined->indices();
    v.reserve(own->vertices().size() + mesh->vertices().size());
    idx.reserve(own->indices().size() + mesh->indices().size());
    v = own->vertices();
    idx = own->indices();
    // The added points go through the inverse placement because the new model receives that same
    // placement below, which brings them back to where they were.
    const bvmesh::Matrix4 toModel = meshModel->fullTransformedMatrix().inverse();
    const uint32_t base = static_cast<uint32_t>(own->vertices().size());
    for (const auto& p : mesh->vertices())
        v.push_back(toModel * p);
    // Brought into a mirroring placement's frame the faces would turn inside
    // out once placed again (a shell's cavity would count as solid): each
    // one's corners go in the other order then.
    const bool mirrored = toModel.extract3x3Matrix().determinant() < 0.0f;
    const auto& add = mesh->indices();
    // Added indices are shifted past the model's own vertices: with 8 of those, triangle (0, 1, 2)
    // becomes (8, 9, 10), or (8, 10, 9) under a mirroring placement.
    for (size_t t = 0; t + 2 < add.size(); t += 3) {
        idx.push_back(add[t] + base);
        idx.push_back(add[t + (mirrored ? 2 : 1)] + base);
        idx.push_back(add[t + (mirrored ? 1 : 2)] + base);
    }
    joined->setName(meshModel->name());
    joined->generateNormal();
    joined->updateBoundingBox();
    auto result = std::make_shared<MeshModel>(joined);
    result->setSequence(meshModel->sequence());
    result->setInitMatrix(meshModel->fullTransformedMatrix());
    result->clearDirtyFlag();
    result->setError(meshModel->isError());
    return result;
}

}  // namespace graph
