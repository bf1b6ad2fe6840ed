#include "graph/RenderMesh.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "graph/CoarseMesh.h"

namespace graph {

namespace {

// Triangles per display list: keeps single lists small for the driver.
constexpr size_t kTrianglesPerList = 10000;

// From this many triangles a mesh is drawn from one vertex buffer instead of
// display lists: software drivers replay large lists far slower than they
// draw a buffer. The mesh then holds a single empty list as the mark that its
// render data is built, so clearing the lists still asks for a rebuild.
constexpr size_t kTrianglesPerBuffer = 200000;

// Skip the hidden side of closed outward meshes (see hiddenSide). Only
// pixels where a back face leaked through a grazing fold of the silhouette
// change.
constexpr bool kCullHiddenFaces = true;

// The directions a block's faces look to and the ball its corners lie in:
// every outward face normal lies within `spread` radians of `axis`.
struct BlockCone {
    float axis[3] = {0, 0, 0};
    float spread = 4.0f;  // over a right angle: some face may look any way
    float centre[3] = {0, 0, 0};
    float radius = 0;
};

// Vertex buffer of a mesh: per vertex its position then its face's normal,
// three vertices per drawn face. Faces are grouped in blocks that look one
// way and lie close together, so a view can skip a whole block when all its
// faces look away.
struct MeshBuffer {
    uint32_t mark = 0;  // the list the buffer belongs to
    GLuint buffer = 0;
    GLsizei vertices = 0;
    // Shared-corner form: per face the last corner carries the face normal,
    // the other corners reuse a vertex at the same position from the same
    // block of faces. Drawn in blocks so each draw stays in a small range.
    GLuint shared = 0;
    GLuint sharedIndices = 0;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // first vertex, vertex count
    std::vector<uint32_t> blockStarts;                  // first index of each block, plus the end
    std::vector<uint32_t> blockFaces;                   // first face of each block, plus the end
    std::vector<BlockCone> cones;                       // per block
    // Every edge meets exactly one reversed twin and every shell encloses a
    // positive volume: seen from outside, only outward faces can show.
    bool closedOutward = false;
    float box[6] = {0, 0, 0, 0, 0, 0};  // min x y z, max x y z

    float lastNormal[3] = {0, 0, 0};  // the current normal the lists left
    bool setsNormal = false;
};

// The registries are never destroyed: meshes held by other statics or by
// pool threads may still be freed (and look themselves up here) at exit.
std::mutex& g_buffersMutex = *new std::mutex;
std::unordered_map<const bvmesh::Mesh*, MeshBuffer>& g_buffers =
    *new std::unordered_map<const bvmesh::Mesh*, MeshBuffer>;

// While the view moves, meshes drawn from a buffer draw a simplified copy
// with this share of their faces, and no more than kCoarseFaces: a software
// driver spends its time per face (about 0.2 us under llvmpipe), and a
// moving picture shows no fine detail anyway.
constexpr size_t kCoarseShare = 4;
constexpr size_t kCoarseFaces = 125000;
std::atomic<bool> g_viewMoving{false};
std::atomic<int> g_bufferUploads{0};
thread_local int t_fullDetail = 0;
thread_local int t_simplified = 0;

// A simplified copy being made off the drawing thread: the copy and its
// buffer data, ready once `ready` is set; the copy is uploaded on first use.
// A null copy means the mesh is not worth one.
struct CoarseJob {
    std::atomic<bool> ready{false};
    std::shared_ptr<bvmesh::Mesh> mesh;
    std::unique_ptr<struct BufferData> data;
    bool uploaded = false;
};
std::unordered_map<const bvmesh::Mesh*, std::shared_ptr<CoarseJob>>& g_coarse =
    *new std::unordered_map<const bvmesh::Mesh*, std::shared_ptr<CoarseJob>>;

std::shared_ptr<CoarseJob> takeCoarse(const bvmesh::Mesh* mesh)
{
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    std::shared_ptr<CoarseJob> out;
    auto it = g_coarse.find(mesh);
    if (it != g_coarse.end()) {
        out = std::move(it->second);
        g_coarse.erase(it);
    }
    return out;
}

// Forgets the simplified copy of a mesh; outside the lock, since the copy's
// own render data is deleted through the registry.
void dropCoarse(const bvmesh::Mesh* mesh)
{
    auto job = takeCoarse(mesh);
    if (job && job->ready)
        job->mesh.reset();
}

std::shared_ptr<CoarseJob> findCoarse(const bvmesh::Mesh* mesh)
{
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    auto it = g_coarse.find(mesh);
    return it == g_coarse.end() ? nullptr : it->second;
}

// Takes the buffer record of a mesh out of the registry (empty when none).
MeshBuffer takeBuffer(const bvmesh::Mesh* mesh)
{
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    MeshBuffer out;
    auto it = g_buffers.find(mesh);
    if (it != g_buffers.end()) {
        out = it->second;
        g_buffers.erase(it);
    }
    return out;
}

bool findBuffer(const bvmesh::Mesh* mesh, MeshBuffer& out)
{
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    auto it = g_buffers.find(mesh);
    if (it == g_buffers.end())
        return false;
    out = it->second;
    return true;
}

void deleteBuffer(const MeshBuffer& b)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return;
    for (GLuint id : {b.buffer, b.shared, b.sharedIndices})
        if (id != 0)
            context->functions()->glDeleteBuffers(1, &id);
}

int findRoot(std::vector<uint32_t>& parent, uint32_t f)
{
    while (parent[f] != f) {
        parent[f] = parent[parent[f]];
        f = parent[f];
    }
    return static_cast<int>(f);
}

// Whether the valid faces form closed shells, each edge used once in each
// direction, and every shell wound counter-clockwise from outside.
bool isClosedOutward(const bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    std::vector<std::pair<uint64_t, uint32_t>> edges;  // directed edge, face
    edges.reserve(faces * 3);
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t c[3] = {idx[3 * f], idx[3 * f + 1], idx[3 * f + 2]};
        if (c[0] >= v.size() || c[1] >= v.size() || c[2] >= v.size())
            continue;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            return false;
        for (int k = 0; k < 3; ++k)
            edges.emplace_back((uint64_t(c[k]) << 32) | c[(k + 1) % 3], static_cast<uint32_t>(f));
    }
    if (edges.empty())
        return false;
    std::sort(edges.begin(), edges.end());
    std::vector<uint32_t> parent(faces);
    for (size_t f = 0; f < faces; ++f)
        parent[f] = static_cast<uint32_t>(f);
    for (size_t i = 0; i < edges.size(); ++i) {
        if (i + 1 < edges.size() && edges[i + 1].first == edges[i].first)
            return false;  // an edge used twice in one direction
        const uint64_t key = edges[i].first;
        const uint64_t twin = (key << 32) | (key >> 32);
        auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(twin, uint32_t(0)));
        if (it == edges.end() || it->first != twin)
            return false;  // an open edge
        const int a = findRoot(parent, edges[i].second), b = findRoot(parent, it->second);
        if (a != b)
            parent[static_cast<size_t>(a)] = static_cast<uint32_t>(b);
    }
    std::unordered_map<int, double> volume;
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
        if (a >= v.size() || b >= v.size() || c >= v.size())
            continue;
        const double ax = v[a].x, ay = v[a].y, az = v[a].z;
        const double bx = v[b].x - ax, by = v[b].y - ay, bz = v[b].z - az;
        const double cx = v[c].x - ax, cy = v[c].y - ay, cz = v[c].z - az;
        // Volume relative to the shell's own first point would be exact; the
        // origin does as well for closed shells.
        const double crossX = by * cz - bz * cy, crossY = bz * cx - bx * cz, crossZ = bx * cy - by * cx;
        volume[findRoot(parent, static_cast<uint32_t>(f))] += ax * crossX + ay * crossY + az * crossZ;
    }
    for (const auto& shell : volume)
        if (!(shell.second > 0.0))
            return false;
    return true;
}

// Faces per block of the shared-corner form.
constexpr size_t kFacesPerBlock = 1000;

// Direction cells per side of each of the six cube faces that sort faces by
// where they look.
constexpr int kDirectionCells = 4;

// The unit normal of a face from its winding (zero for a face without area).
void windingNormal(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c, double n[3])
{
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k)
        n[k] = length > 0.0 ? n[k] / length : 0.0;
}

// The cell of the direction cube a unit normal points into.
uint32_t directionCell(const double n[3])
{
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) > std::fabs(n[axis]))
            axis = k;
    const double major = std::fabs(n[axis]);
    if (major == 0.0)
        return 0;
    auto cell = [&](double minor) {
        return std::min(kDirectionCells - 1, static_cast<int>((minor / major + 1.0) * 0.5 * kDirectionCells));
    };
    const int side = axis * 2 + (n[axis] < 0.0 ? 1 : 0);
    return static_cast<uint32_t>((side * kDirectionCells + cell(n[(axis + 1) % 3])) * kDirectionCells +
                                 cell(n[(axis + 2) % 3]));
}

// The valid faces in drawing order: grouped by the way they look, in the
// mesh's order within a group (neighbouring faces mostly follow each other
// in a mesh, so a block of one group stays close together). cells receives
// the direction cell of each face in that order.
std::vector<uint32_t> drawingOrder(const bvmesh::Mesh& mesh, std::vector<uint32_t>& cells)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    constexpr uint32_t kCells = 6 * kDirectionCells * kDirectionCells;
    std::vector<uint32_t> cellOf(faces, kCells);  // kCells: not drawn
    std::vector<size_t> start(kCells + 1, 0);
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
        if (a >= v.size() || b >= v.size() || c >= v.size())
            continue;
        double n[3];
        windingNormal(v[a], v[b], v[c], n);
        cellOf[f] = directionCell(n);
        ++start[cellOf[f] + 1];
    }
    for (uint32_t cell = 0; cell < kCells; ++cell)
        start[cell + 1] += start[cell];
    std::vector<uint32_t> order(start[kCells]);
    cells.assign(order.size(), 0);
    for (size_t f = 0; f < faces; ++f)
        if (cellOf[f] < kCells) {
            cells[start[cellOf[f]]] = cellOf[f];
            order[start[cellOf[f]]++] = static_cast<uint32_t>(f);
        }
    return order;
}

// The cone of the faces order[first, last).
BlockCone blockCone(const bvmesh::Mesh& mesh, const std::vector<uint32_t>& order, size_t first, size_t last)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    BlockCone cone;
    double sum[3] = {0, 0, 0}, low[3], high[3];
    bool any = false;
    std::vector<std::array<double, 3>> normals(last - first);
    for (size_t i = first; i < last; ++i) {
        const uint32_t f = order[i];
        double* n = normals[i - first].data();
        windingNormal(v[idx[3 * f]], v[idx[3 * f + 1]], v[idx[3 * f + 2]], n);
        for (int k = 0; k < 3; ++k)
            sum[k] += n[k];
        for (int c = 0; c < 3; ++c) {
            const bvmesh::Vector3& p = v[idx[3 * f + c]];
            const double q[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                low[k] = any ? std::min(low[k], q[k]) : q[k];
                high[k] = any ? std::max(high[k], q[k]) : q[k];
            }
            any = true;
        }
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (!any || length < 1e-9)
        return cone;
    double spread = 0.0;
    for (const auto& normal : normals) {
        const double* n = normal.data();
        if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0)
            continue;  // no area: draws nothing either way
        const double cosine = (n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2]) / length;
        spread = std::max(spread, std::acos(std::min(1.0, std::max(-1.0, cosine))));
    }
    double radius = 0.0;
    for (size_t i = first; i < last; ++i)
        for (int c = 0; c < 3; ++c) {
            const bvmesh::Vector3& p = v[idx[3 * order[i] + c]];
            const double d[3] = {p.x - (low[0] + high[0]) / 2, p.y - (low[1] + high[1]) / 2,
                                 p.z - (low[2] + high[2]) / 2};
            radius = std::max(radius, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    for (int k = 0; k < 3; ++k) {
        cone.axis[k] = static_cast<float>(sum[k] / length);
        cone.centre[k] = static_cast<float>((low[k] + high[k]) / 2);
    }
    cone.spread = static_cast<float>(spread);
    cone.radius = static_cast<float>(radius * 1.0001 + 1e-6);
    return cone;
}

// Where the viewer stands in the mesh's own coordinates, from the current
// matrices: a point (w = 1) for a perspective view, the direction towards
// the viewer (w = 0) for a parallel one. False for other projections.
bool viewerInMeshSpace(double viewer[4])
{
    GLfloat mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    double eye[4];
    if (pr[12] == 0.0f && pr[13] == 0.0f && pr[15] == 0.0f && pr[11] != 0.0f) {
        eye[0] = eye[1] = eye[2] = 0.0;  // the centre of projection
        eye[3] = 1.0;
    } else if (pr[8] == 0.0f && pr[9] == 0.0f && pr[11] == 0.0f && pr[15] != 0.0f && pr[10] != 0.0f) {
        eye[0] = eye[1] = 0.0;  // depth grows away from the viewer
        eye[2] = (pr[10] < 0.0f) == (pr[15] > 0.0f) ? 1.0 : -1.0;
        eye[3] = 0.0;
    } else {
        return false;
    }
    if (mv[3] != 0.0f || mv[7] != 0.0f || mv[11] != 0.0f || mv[15] != 1.0f)
        return false;
    // Inverse of the linear part by cofactors; the translation undone first.
    const double m[3][3] = {{mv[0], mv[4], mv[8]}, {mv[1], mv[5], mv[9]}, {mv[2], mv[6], mv[10]}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0.0)
        return false;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    const double q[3] = {eye[0] - eye[3] * mv[12], eye[1] - eye[3] * mv[13], eye[2] - eye[3] * mv[14]};
    for (int r = 0; r < 3; ++r)
        viewer[r] = inv[r][0] * q[0] + inv[r][1] * q[1] + inv[r][2] * q[2];
    viewer[3] = eye[3];
    if (eye[3] == 0.0) {
        const double length = std::sqrt(viewer[0] * viewer[0] + viewer[1] * viewer[1] + viewer[2] * viewer[2]);
        if (!(length > 0.0))
            return false;
        for (int k = 0; k < 3; ++k)
            viewer[k] /= length;
    }
    return true;
}

// True when every face of the block turns its outward side away from the
// viewer, so culling would drop it whole: the angle between any face normal
// and the line of sight to any point of the block stays below a right angle.
bool looksAway(const BlockCone& cone, const double viewer[4])
{
    // Slack for the single-precision cone and matrices.
    constexpr double kMargin = 1e-3;
    double sight[3];  // from the viewer towards the block
    double offBall = 0.0;
    if (viewer[3] == 0.0) {
        for (int k = 0; k < 3; ++k)
            sight[k] = -viewer[k];
    } else {
        for (int k = 0; k < 3; ++k)
            sight[k] = cone.centre[k] - viewer[k];
        const double distance = std::sqrt(sight[0] * sight[0] + sight[1] * sight[1] + sight[2] * sight[2]);
        if (!(distance > cone.radius))
            return false;
        for (int k = 0; k < 3; ++k)
            sight[k] /= distance;
        offBall = std::asin(cone.radius / distance);
    }
    const double reach = double(cone.spread) + offBall;
    if (reach >= 1.5707963267948966)
        return false;
    const double cosine = sight[0] * cone.axis[0] + sight[1] * cone.axis[1] + sight[2] * cone.axis[2];
    return cosine > std::sin(reach) + kMargin;
}

// True when only the last corner of a face decides how the face looks: flat
// shading takes the colour from the last corner, and no program reads the
// normal per fragment. The model programs read it only for the current-height
// line (off while CurrHeight is negative); any other program may read it.
bool onlyLastCornerNormalCounts()
{
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    if (shade != GL_FLAT)
        return false;
    // Contexts that cannot change the provoking corner always use the last.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    const auto version = context->format().version();
    if (version >= qMakePair(3, 2) || context->hasExtension("GL_EXT_provoking_vertex") ||
        context->hasExtension("GL_ARB_provoking_vertex")) {
        GLint provoking = GL_LAST_VERTEX_CONVENTION;
        glGetIntegerv(GL_PROVOKING_VERTEX, &provoking);
        if (provoking != GL_LAST_VERTEX_CONVENTION)
            return false;
    }
    if (glIsEnabled(GL_TEXTURE_GEN_S) || glIsEnabled(GL_TEXTURE_GEN_T) || glIsEnabled(GL_TEXTURE_GEN_R) ||
        glIsEnabled(GL_TEXTURE_GEN_Q))
        return false;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program == 0)
        return true;
    QOpenGLExtraFunctions* f = context->extraFunctions();
    const GLint height = f->glGetUniformLocation(static_cast<GLuint>(program), "CurrHeight");
    if (height < 0 || f->glGetUniformLocation(static_cast<GLuint>(program), "MinHeight") >= 0 ||
        f->glGetUniformLocation(static_cast<GLuint>(program), "ClipUpperValue") < 0)
        return false;
    GLfloat value = 0.0f;
    f->glGetUniformfv(static_cast<GLuint>(program), height, &value);
    return value < 0.0f;
}

void deleteMeshLists(bvmesh::Mesh* mesh)
{
    // The record goes even without a context (the objects then leak, as
    // lists do), so a later mesh at the same address cannot meet it. The
    // simplified copy goes with it (outside the lock: its own data is
    // deleted through here).
    dropCoarse(mesh);
    const MeshBuffer old = takeBuffer(mesh);
    if (!QOpenGLContext::currentContext())
        return;
    deleteBuffer(old);
    const auto& lists = mesh->displayLists();
    if (old.mark != 0 && std::find(lists.begin(), lists.end(), old.mark) == lists.end())
        glDeleteLists(old.mark, 1);  // the lists were cleared while no context was current
    for (uint32_t list : mesh->displayLists())
        glDeleteLists(list, 1);
    mesh->displayLists().clear();
}

// The face side that cannot show in the picture about to be drawn, or 0.
// Back faces of closed outward shells are hidden behind front faces while
// nothing opens the shells (no clipping, no discarding program, the whole
// box in front of the near plane) and the depth test keeps the nearest
// opaque surface.
GLenum hiddenSide(const MeshBuffer& b)
{
    if (!b.closedOutward || glIsEnabled(GL_CULL_FACE) || glIsEnabled(GL_BLEND) || !glIsEnabled(GL_DEPTH_TEST) ||
        glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_ALPHA_TEST))
        return 0;
    GLboolean depthWrite = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    GLint depthFunc = 0, polygonMode[2] = {0, 0}, frontFace = GL_CCW;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    if (!depthWrite || (depthFunc != GL_LESS && depthFunc != GL_LEQUAL) || polygonMode[0] != GL_FILL ||
        polygonMode[1] != GL_FILL)
        return 0;
    GLint planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint i = 0; i < planes; ++i)
        if (glIsEnabled(static_cast<GLenum>(GL_CLIP_PLANE0 + i)))
            return 0;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program != 0) {
        // Only the model programs, and only while their clip heights leave
        // the whole mesh.
        QOpenGLExtraFunctions* f = QOpenGLContext::currentContext()->extraFunctions();
        const GLuint id = static_cast<GLuint>(program);
        const GLint upper = f->glGetUniformLocation(id, "ClipUpperValue");
        const GLint lower = f->glGetUniformLocation(id, "ClipLowerValue");
        const GLint transform = f->glGetUniformLocation(id, "ModelTransform");
        if (upper < 0 || lower < 0 || transform < 0 || f->glGetUniformLocation(id, "CurrHeight") < 0 ||
            f->glGetUniformLocation(id, "MinHeight") >= 0)
            return 0;
        GLfloat top = 0, bottom = 0, m[16];
        f->glGetUniformfv(id, upper, &top);
        f->glGetUniformfv(id, lower, &bottom);
        f->glGetUniformfv(id, transform, m);
        for (int corner = 0; corner < 8; ++corner) {
            const float x = b.box[(corner & 1) ? 3 : 0], y = b.box[(corner & 2) ? 4 : 1],
                        z = b.box[(corner & 4) ? 5 : 2];
            const float worldZ = m[2] * x + m[6] * y + m[10] * z + m[14];
            if (!(worldZ >= bottom - 0.005f && worldZ <= top + 0.005f))
                return 0;
        }
    }
    GLfloat mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    for (int corner = 0; corner < 8; ++corner) {
        const float x = b.box[(corner & 1) ? 3 : 0], y = b.box[(corner & 2) ? 4 : 1], z = b.box[(corner & 4) ? 5 : 2];
        float e[4];
        for (int r = 0; r < 4; ++r)
            e[r] = mv[r] * x + mv[4 + r] * y + mv[8 + r] * z + mv[12 + r];
        const float clipZ = pr[2] * e[0] + pr[6] * e[1] + pr[10] * e[2] + pr[14] * e[3];
        const float clipW = pr[3] * e[0] + pr[7] * e[1] + pr[11] * e[2] + pr[15] * e[3];
        if (!(clipW > 0.0f) || !(clipZ > -clipW))
            return 0;  // the near plane may cut the shells open
    }
    const double det = double(mv[0]) * (double(mv[5]) * mv[10] - double(mv[9]) * mv[6]) -
                       double(mv[4]) * (double(mv[1]) * mv[10] - double(mv[9]) * mv[2]) +
                       double(mv[8]) * (double(mv[1]) * mv[6] - double(mv[5]) * mv[2]);
    if (det == 0.0 || pr[0] == 0.0f || pr[5] == 0.0f)
        return 0;
    // Mirroring placements or projections turn the outward faces clockwise.
    bool outwardIsFront = (det > 0.0) == ((pr[0] > 0.0f) == (pr[5] > 0.0f));
    if (frontFace == GL_CW)
        outwardIsFront = !outwardIsFront;
    return outwardIsFront ? GL_BACK : GL_FRONT;
}

void drawBuffer(const MeshBuffer& b)
{
    const GLenum hidden = kCullHiddenFaces ? hiddenSide(b) : 0;
    if (hidden != 0) {
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
        glEnable(GL_CULL_FACE);
        glCullFace(hidden);
    }
    // Blocks whose faces culling would drop whole are not drawn at all: a
    // software driver shades every corner before it culls.
    double viewer[4];
    const bool skipping = hidden != 0 && b.cones.size() > 1 && viewerInMeshSpace(viewer);
    auto drawn = [&](size_t block) { return !skipping || !looksAway(b.cones[block], viewer); };
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    const GLsizei stride = 6 * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    if (b.shared != 0 && onlyLastCornerNormalCounts()) {
        GLint boundIndices = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &boundIndices);
        f->glBindBuffer(GL_ARRAY_BUFFER, b.shared);
        glVertexPointer(3, GL_FLOAT, stride, nullptr);
        glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.sharedIndices);
        for (size_t i = 0; i < b.blocks.size(); ++i) {
            if (!drawn(i))
                continue;
            const uint32_t first = b.blockStarts[i];
            glDrawRangeElements(GL_TRIANGLES, b.blocks[i].first, b.blocks[i].first + b.blocks[i].second - 1,
                                static_cast<GLsizei>(b.blockStarts[i + 1] - first), GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(size_t(first) * sizeof(uint32_t)));
        }
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(boundIndices));
    } else if (!skipping) {
        glDrawArrays(GL_TRIANGLES, 0, b.vertices);
    } else {
        for (size_t i = 0; i + 1 < b.blockFaces.size(); ++i)
            if (drawn(i))
                glDrawArrays(GL_TRIANGLES, static_cast<GLint>(3 * b.blockFaces[i]),
                             static_cast<GLsizei>(3 * (b.blockFaces[i + 1] - b.blockFaces[i])));
    }
    glPopClientAttrib();
    f->glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
    if (hidden != 0)
        glPopAttrib();
    // Leave the current normal as replaying the lists would have.
    if (b.setsNormal)
        glNormal3fv(b.lastNormal);
}

// The CPU side of a mesh's vertex buffer: the record without its OpenGL
// objects and the data to upload. Reads only the mesh, so it may run on any
// thread that has the mesh to itself.
struct BufferData {
    MeshBuffer b;
    std::vector<float> data;
    std::vector<float> shared;
    std::vector<uint32_t> sharedIndex;
};

BufferData prepareBuffer(const bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& n = mesh.normals();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    BufferData out;
    MeshBuffer& b = out.b;
    b.closedOutward = isClosedOutward(mesh);
    {
        bool first = true;
        for (const auto& p : v) {
            const float q[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                b.box[k] = first ? q[k] : std::min(b.box[k], q[k]);
                b.box[3 + k] = first ? q[k] : std::max(b.box[3 + k], q[k]);
            }
            first = false;
        }
    }
    // Only closed outward meshes ever skip faces; the others keep their
    // own order.
    std::vector<uint32_t> order, cells;
    const bool sorted = b.closedOutward && faces > 2 * kFacesPerBlock;
    if (sorted) {
        order = drawingOrder(mesh, cells);
    } else {
        order.reserve(faces);
        for (size_t f = 0; f < faces; ++f)
            if (idx[3 * f] < v.size() && idx[3 * f + 1] < v.size() && idx[3 * f + 2] < v.size())
                order.push_back(static_cast<uint32_t>(f));
    }
    // Blocks of at most kFacesPerBlock faces; sorted faces also start a
    // block with each direction cell.
    {
        uint32_t cell = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            const uint32_t here = sorted ? cells[i] : 0;
            if (i == 0 || i - b.blockFaces.back() >= kFacesPerBlock || here != cell)
                b.blockFaces.push_back(static_cast<uint32_t>(i));
            cell = here;
        }
        b.blockFaces.push_back(static_cast<uint32_t>(order.size()));
        for (size_t i = 0; i + 1 < b.blockFaces.size(); ++i)
            b.cones.push_back(blockCone(mesh, order, b.blockFaces[i], b.blockFaces[i + 1]));
    }
    std::vector<float>& data = out.data;
    data.reserve(order.size() * 18);
    for (uint32_t f : order)
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = idx[3 * f + k];
            data.insert(data.end(), {v[c].x, v[c].y, v[c].z, n[f].x, n[f].y, n[f].z});
        }
    if (!order.empty()) {
        // The lists leave the normal of the last face in the mesh's order.
        const uint32_t last = *std::max_element(order.begin(), order.end());
        for (int k = 0; k < 3; ++k)
            b.lastNormal[k] = (&n[last].x)[k];
        b.setsNormal = true;
    }
    b.vertices = static_cast<GLsizei>(data.size() / 6);
    // The shared-corner form, block by block: the last corner of each face
    // gets its own vertex (it carries the face's colour); the other corners
    // take the vertex of a face in the block whose last corner is the same
    // point, or a new one.
    std::vector<float>& shared = out.shared;
    std::vector<uint32_t>& sharedIndex = out.sharedIndex;
    shared.reserve(order.size() * 7);
    sharedIndex.reserve(order.size() * 3);
    {
        std::unordered_map<uint32_t, uint32_t> atPoint;
        auto addVertex = [&](uint32_t c, size_t f) {
            shared.insert(shared.end(), {v[c].x, v[c].y, v[c].z, n[f].x, n[f].y, n[f].z});
            return static_cast<uint32_t>(shared.size() / 6 - 1);
        };
        for (size_t block = 0; block + 1 < b.blockFaces.size(); ++block) {
            const size_t start = b.blockFaces[block], end = b.blockFaces[block + 1];
            atPoint.clear();
            const uint32_t firstVertex = static_cast<uint32_t>(shared.size() / 6);
            for (size_t i = start; i < end; ++i)
                atPoint.emplace(idx[3 * order[i] + 2], addVertex(idx[3 * order[i] + 2], order[i]));
            b.blockStarts.push_back(static_cast<uint32_t>(sharedIndex.size()));
            uint32_t last = firstVertex;
            for (size_t i = start; i < end; ++i) {
                const uint32_t f = order[i];
                for (int k = 0; k < 2; ++k) {
                    const uint32_t corner = idx[3 * f + k];
                    auto it = atPoint.find(corner);
                    if (it == atPoint.end())
                        it = atPoint.emplace(corner, addVertex(corner, f)).first;
                    sharedIndex.push_back(it->second);
                }
                sharedIndex.push_back(last++);
            }
            b.blocks.emplace_back(firstVertex, static_cast<uint32_t>(shared.size() / 6) - firstVertex);
        }
        b.blockStarts.push_back(static_cast<uint32_t>(sharedIndex.size()));
    }
    return out;
}

// Reads away errors other drawing left unread, so that an error read after
// an upload is the upload's own.
void clearGlErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Uploads prepared buffer data for a mesh and registers it; the mesh then
// holds the empty mark list. Returns the OpenGL error (GL_OUT_OF_MEMORY
// included) or 0.
int uploadBuffer(BufferData& d, bvmesh::Mesh& mesh)
{
    ++g_bufferUploads;
    clearGlErrors();
    MeshBuffer& b = d.b;
    const auto& data = d.data;
    const auto& shared = d.shared;
    const auto& sharedIndex = d.sharedIndex;
    auto fail = [&](int line, GLenum error) -> int {
        std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", "src/RenderMesh", line,
                    static_cast<int>(error), reinterpret_cast<const char*>(gluErrorString(error)));
        deleteBuffer(b);
        if (b.mark != 0)
            glDeleteLists(b.mark, 1);
        return static_cast<int>(error);
    };
    b.mark = glGenLists(1);
    if (b.mark == 0) {
        std::printf("[%s %d]: Unable To Generate Display List!\n", "src/RenderMesh", 65);
        return 1;
    }
    glNewList(b.mark, GL_COMPILE);
    glEndList();
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    f->glGenBuffers(1, &b.buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
    f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                    GL_STATIC_DRAW);
    f->glGenBuffers(1, &b.shared);
    f->glBindBuffer(GL_ARRAY_BUFFER, b.shared);
    f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(shared.size() * sizeof(float)), shared.data(),
                    GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
    GLint boundIndices = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &boundIndices);
    f->glGenBuffers(1, &b.sharedIndices);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.sharedIndices);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sharedIndex.size() * sizeof(uint32_t)),
                    sharedIndex.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(boundIndices));
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR || b.buffer == 0)
        return fail(__LINE__, error != GL_NO_ERROR ? error : GL_INVALID_OPERATION);
    {
        std::lock_guard<std::mutex> lock(g_buffersMutex);
        g_buffers[&mesh] = b;
    }
    mesh.displayLists() = {b.mark};
    mesh.setDestoryCB(RenderMesh::destoryDisplayList);
    return 0;
}


// Starts making the simplified copy of a mesh on a pool thread, from a copy
// of its corners and faces taken here (the mesh may change meanwhile; a
// change rebuilds its render data, which drops this job).
void startCoarseCopy(const bvmesh::Mesh& mesh)
{
    auto job = std::make_shared<CoarseJob>();
    {
        std::lock_guard<std::mutex> lock(g_buffersMutex);
        g_coarse[&mesh] = job;
    }
    auto source = std::make_shared<bvmesh::Mesh>();
    source->vertices() = mesh.vertices();
    source->indices() = mesh.indices();
    QThreadPool::globalInstance()->start([job, source] {
        auto coarse = coarseCopy(*source, std::min(source->faceCount() / kCoarseShare, kCoarseFaces));
        if (coarse && coarse->faceCount() * 2 <= source->faceCount()) {
            job->data.reset(new BufferData(prepareBuffer(*coarse)));
            job->mesh = coarse;
        }
        job->ready = true;
    });
}

// The uploaded simplified copy of a mesh, or null while there is none (yet).
std::shared_ptr<bvmesh::Mesh> readyCoarse(const bvmesh::Mesh& mesh)
{
    auto job = findCoarse(&mesh);
    if (!job || !job->ready || !job->mesh)
        return nullptr;
    if (!job->uploaded) {
        job->uploaded = true;
        if (uploadBuffer(*job->data, *job->mesh) != 0)
            job->mesh.reset();
        job->data.reset();
    }
    return job->mesh;
}

}  // namespace

void RenderMesh::setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    if (mesh.get() == m_mesh.get() && mesh)
        return;
    m_mesh = mesh;
    if (!m_mesh)
        return;
    m_mesh->initFacesFlags();
    m_mesh->clearVertexAdjVertexs();
    m_unrenderable = false;
    if (m_mesh->displayLists().empty() && QOpenGLContext::currentContext())
        generateDisplayList();
}

int RenderMesh::generateDisplayList() const { return generateRenderData(kTrianglesPerBuffer); }

int RenderMesh::generateRenderData(size_t bufferFrom) const
{
    if (!m_mesh)
        return 1;
    clearGlErrors();
    deleteMeshLists(m_mesh.get());
    const auto& v = m_mesh->vertices();
    const auto& n = m_mesh->normals();
    const auto& idx = m_mesh->indices();
    const size_t faces = idx.size() / 3;
    // Faces without a normal take the current one, which only lists keep.
    if (faces >= bufferFrom && n.size() >= faces)
        return generateBuffer();
    std::vector<uint32_t> made;
    auto fail = [&](int line, GLenum error) -> int {
        std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", "src/RenderMesh", line,
                    static_cast<int>(error), reinterpret_cast<const char*>(gluErrorString(error)));
        destoryDisplayList(made);
        if (error == GL_OUT_OF_MEMORY) {
            m_unrenderable = true;
            throw std::bad_alloc();
        }
        return static_cast<int>(error);
    };
    GLuint list = glGenLists(1);
    if (list == 0) {
        std::printf("[%s %d]: Unable To Generate Display List!\n", "src/RenderMesh", 65);
        return 1;
    }
    made.push_back(list);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (size_t f = 0; f < faces; ++f) {
        if (f > 0 && f % kTrianglesPerList == 0) {
            glEnd();
            glEndList();
            list = glGenLists(1);
            const GLenum error = glGetError();
            if (error != GL_NO_ERROR || list == 0)
                return fail(98, error != GL_NO_ERROR ? error : GL_INVALID_OPERATION);
            made.push_back(list);
            glNewList(list, GL_COMPILE);
            glBegin(GL_TRIANGLES);
        }
        const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
        if (a >= v.size() || b >= v.size() || c >= v.size())
            continue;
        if (f < n.size())
            glNormal3fv(&n[f].x);
        glVertex3fv(&v[a].x);
        glVertex3fv(&v[b].x);
        glVertex3fv(&v[c].x);
    }
    glEnd();
    glEndList();
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        return fail(119, error);
    m_mesh->displayLists() = made;
    m_mesh->setDestoryCB(destoryDisplayList);
    return 0;
}

int RenderMesh::generateBuffer() const
{
    BufferData d = prepareBuffer(*m_mesh);
    const int error = uploadBuffer(d, *m_mesh);
    if (error == GL_OUT_OF_MEMORY) {
        m_unrenderable = true;
        throw std::bad_alloc();
    }
    if (error == 0 && m_mesh->faceCount() >= kTrianglesPerBuffer)
        startCoarseCopy(*m_mesh);
    return error;
}

void RenderMesh::destoryDisplayList(bvmesh::Mesh* mesh)
{
    if (mesh)
        deleteMeshLists(mesh);
}

void RenderMesh::destoryDisplayList(std::vector<uint32_t>& lists) const
{
    if (QOpenGLContext::currentContext())
        for (uint32_t list : lists)
            if (list != 0 && glIsList(list))
                glDeleteLists(list, 1);
    lists.clear();
}

void RenderMesh::uploadShared(const std::shared_ptr<bvmesh::Mesh>& mesh, const std::shared_ptr<void>& prepared)
{
    if (!mesh || !mesh->displayLists().empty())
        return;
    // A shared mesh is drawn many times a frame (a part of every support):
    // from a buffer each draw shares corners and skips hidden faces, where
    // replaying a list repeats every corner of every face.
    int error = 1;
    if (prepared) {
        deleteMeshLists(mesh.get());
        error = uploadBuffer(*static_cast<BufferData*>(prepared.get()), *mesh);
        if (error == GL_OUT_OF_MEMORY)
            throw std::bad_alloc();
    }
    if (error != 0) {
        RenderMesh shared;
        shared.m_mesh = mesh;  // no preparation: only the render data is needed
        shared.generateRenderData(1);
    }
}

void RenderMesh::drawShared(const std::shared_ptr<bvmesh::Mesh>& mesh, const std::shared_ptr<void>& prepared)
{
    if (!mesh)
        return;
    uploadShared(mesh, prepared);
    RenderMesh shared;
    shared.m_mesh = mesh;
    shared.render();
}

std::shared_ptr<void> RenderMesh::prepareShared(const bvmesh::Mesh& mesh)
{
    const size_t faces = mesh.indices().size() / 3;
    if (faces == 0 || mesh.normals().size() < faces)
        return nullptr;
    return std::make_shared<BufferData>(prepareBuffer(mesh));
}

void RenderMesh::setViewMoving(bool moving) { g_viewMoving = moving; }

int RenderMesh::bufferUploads() { return g_bufferUploads; }

bool RenderMesh::isViewMoving() { return (g_viewMoving || t_simplified > 0) && t_fullDetail == 0; }

RenderMesh::FullDetail::FullDetail(bool full) : m_full(full) { ++(m_full ? t_fullDetail : t_simplified); }

RenderMesh::FullDetail::~FullDetail() { --(m_full ? t_fullDetail : t_simplified); }

void RenderMesh::render() const
{
    if (!m_mesh)
        return;
    if (m_mesh->displayLists().empty())
        generateDisplayList();
    MeshBuffer b;
    if (m_mesh->displayLists().size() == 1 && findBuffer(m_mesh.get(), b) && b.mark == m_mesh->displayLists()[0]) {
        // Only meshes this large have a simplified copy; the many small
        // support parts drawn each frame skip the look-up.
        if (m_mesh->faceCount() >= kTrianglesPerBuffer) {
            MeshBuffer coarse;
            // A standing view uploads the simplified copy once it is made,
            // so that the first moving frame only draws it.
            if (!isViewMoving())
                readyCoarse(*m_mesh);
            else if (auto copy = readyCoarse(*m_mesh))
                if (findBuffer(copy.get(), coarse)) {
                    drawBuffer(coarse);
                    return;
                }
        }
        drawBuffer(b);
        return;
    }
    for (uint32_t list : m_mesh->displayLists())
        glCallList(list);
}

}  // namespace graph
