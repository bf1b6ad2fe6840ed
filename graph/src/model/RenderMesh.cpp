#include "graph/RenderMesh.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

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

// Vertex buffer of a large mesh: per vertex its position then its face's
// normal, three vertices per drawn face, in face order.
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
    // Every edge meets exactly one reversed twin and every shell encloses a
    // positive volume: seen from outside, only outward faces can show.
    bool closedOutward = false;
    float box[6] = {0, 0, 0, 0, 0, 0};  // min x y z, max x y z

    float lastNormal[3] = {0, 0, 0};  // the current normal the lists left
    bool setsNormal = false;
};

std::mutex g_buffersMutex;
std::unordered_map<const bvmesh::Mesh*, MeshBuffer> g_buffers;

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
    // lists do), so a later mesh at the same address cannot meet it.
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
            const uint32_t first = b.blockStarts[i];
            glDrawRangeElements(GL_TRIANGLES, b.blocks[i].first, b.blocks[i].first + b.blocks[i].second - 1,
                                static_cast<GLsizei>(b.blockStarts[i + 1] - first), GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(size_t(first) * sizeof(uint32_t)));
        }
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(boundIndices));
    } else {
        glDrawArrays(GL_TRIANGLES, 0, b.vertices);
    }
    glPopClientAttrib();
    f->glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
    if (hidden != 0)
        glPopAttrib();
    // Leave the current normal as replaying the lists would have.
    if (b.setsNormal)
        glNormal3fv(b.lastNormal);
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
    m_mesh->initVertexAdjVertexs();
    m_unrenderable = false;
    if (m_mesh->displayLists().empty() && QOpenGLContext::currentContext())
        generateDisplayList();
}

int RenderMesh::generateDisplayList() const
{
    if (!m_mesh)
        return 1;
    glGetError();
    deleteMeshLists(m_mesh.get());
    const auto& v = m_mesh->vertices();
    const auto& n = m_mesh->normals();
    const auto& idx = m_mesh->indices();
    const size_t faces = idx.size() / 3;
    // Faces without a normal take the current one, which only lists keep.
    if (faces >= kTrianglesPerBuffer && n.size() >= faces)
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
    const auto& v = m_mesh->vertices();
    const auto& n = m_mesh->normals();
    const auto& idx = m_mesh->indices();
    const size_t faces = idx.size() / 3;
    MeshBuffer b;
    std::vector<float> data;
    data.reserve(faces * 18);
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t corner[3] = {idx[3 * f], idx[3 * f + 1], idx[3 * f + 2]};
        if (corner[0] >= v.size() || corner[1] >= v.size() || corner[2] >= v.size())
            continue;
        for (uint32_t c : corner)
            data.insert(data.end(), {v[c].x, v[c].y, v[c].z, n[f].x, n[f].y, n[f].z});
        b.lastNormal[0] = n[f].x;
        b.lastNormal[1] = n[f].y;
        b.lastNormal[2] = n[f].z;
        b.setsNormal = true;
    }
    b.vertices = static_cast<GLsizei>(data.size() / 6);
    // The shared-corner form, block by block: the last corner of each face
    // gets its own vertex (it carries the face's colour); the other corners
    // take the vertex of a face in the block whose last corner is the same
    // point, or a new one.
    b.closedOutward = isClosedOutward(*m_mesh);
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
    std::vector<float> shared;
    std::vector<uint32_t> sharedIndex;
    shared.reserve(faces * 7);
    sharedIndex.reserve(faces * 3);
    {
        std::unordered_map<uint32_t, uint32_t> atPoint;
        std::vector<size_t> blockFaces;
        auto addVertex = [&](uint32_t c, size_t f) {
            shared.insert(shared.end(), {v[c].x, v[c].y, v[c].z, n[f].x, n[f].y, n[f].z});
            return static_cast<uint32_t>(shared.size() / 6 - 1);
        };
        for (size_t start = 0; start < faces; start += kFacesPerBlock) {
            const size_t end = std::min(faces, start + kFacesPerBlock);
            atPoint.clear();
            blockFaces.clear();
            const uint32_t firstVertex = static_cast<uint32_t>(shared.size() / 6);
            for (size_t f = start; f < end; ++f) {
                const uint32_t a = idx[3 * f], bb = idx[3 * f + 1], c = idx[3 * f + 2];
                if (a >= v.size() || bb >= v.size() || c >= v.size())
                    continue;
                blockFaces.push_back(f);
                atPoint.emplace(c, addVertex(c, f));
            }
            b.blockStarts.push_back(static_cast<uint32_t>(sharedIndex.size()));
            uint32_t last = firstVertex;
            for (size_t f : blockFaces) {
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
    auto fail = [&](int line, GLenum error) -> int {
        std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", "src/RenderMesh", line,
                    static_cast<int>(error), reinterpret_cast<const char*>(gluErrorString(error)));
        deleteBuffer(b);
        if (b.mark != 0)
            glDeleteLists(b.mark, 1);
        if (error == GL_OUT_OF_MEMORY) {
            m_unrenderable = true;
            throw std::bad_alloc();
        }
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
        g_buffers[m_mesh.get()] = b;
    }
    m_mesh->displayLists() = {b.mark};
    m_mesh->setDestoryCB(destoryDisplayList);
    return 0;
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

void RenderMesh::drawShared(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    if (!mesh)
        return;
    RenderMesh shared;
    shared.m_mesh = mesh;  // no preparation: only the lists are needed
    shared.render();
}

void RenderMesh::render() const
{
    if (!m_mesh)
        return;
    if (m_mesh->displayLists().empty())
        generateDisplayList();
    MeshBuffer b;
    if (m_mesh->displayLists().size() == 1 && findBuffer(m_mesh.get(), b) && b.mark == m_mesh->displayLists()[0]) {
        drawBuffer(b);
        return;
    }
    for (uint32_t list : m_mesh->displayLists())
        glCallList(list);
}

}  // namespace graph
