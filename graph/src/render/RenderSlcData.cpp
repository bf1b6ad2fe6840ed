/*
 * Turns sliced layers into a solid drawn from display lists, and sorts each layer's contours into
 * polygons. Construction computes the bounds and the polygon groups, and compiles the lists if a
 * context is current; otherwise render does so at the first draw. Each layer is drawn as a bottom
 * face, a top face and side walls, the faces being triangulated by the GLU tessellator m_tess. The
 * grouping first sorts loops by size and then looks for the smallest loop around each one.
 */
#include "graph/RenderSlcData.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLContext>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "graph/PublicFunc.h"

namespace graph {

namespace {

#ifndef CALLBACK
#define CALLBACK
#endif

// These callbacks pass the tessellator's output to immediate mode, so it is recorded in whichever
// display list is open.
void CALLBACK tessBegin(GLenum type) { glBegin(type); }
void CALLBACK tessVertex(void* data) { glVertex3dv(static_cast<const GLdouble*>(data)); }
void CALLBACK tessEnd() { glEnd(); }

void printError(int line, GLenum error)
{
    std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", "src/RenderSlcData", line,
                static_cast<int>(error), reinterpret_cast<const char*>(gluErrorString(error)));
}

// Point inside the polygon or on its boundary.
bool coveredPoint(const bvmesh::Vector2& p, const std::vector<bvmesh::Vector2>& polygon)
{
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const bvmesh::Vector2& a = polygon[i];
        const bvmesh::Vector2& b = polygon[(i + 1) % n];
        // The cross product is zero on the whole line through a and b; the range checks limit it
        // to the segment. For the edge (0, 0) to (4, 0), the point (2, 0) counts as covered, while
        // (6, 0) also gives zero but lies past the end.
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (std::fabs(cross) <= 1e-6f && p.x >= std::min(a.x, b.x) - 1e-6f && p.x <= std::max(a.x, b.x) + 1e-6f &&
            p.y >= std::min(a.y, b.y) - 1e-6f && p.y <= std::max(a.y, b.y) + 1e-6f)
            return true;
    }
    return PublicFunc::isPointInPolygon(p, polygon);
}

}  // namespace

RenderSlcData::RenderSlcData(const std::shared_ptr<bvmesh::slc_data_t>& data) : m_data(data)
{
    m_tess = gluNewTess();
    if (!m_tess)
        throw std::runtime_error("gluNewTess");
    gluTessCallback(m_tess, GLU_TESS_BEGIN, reinterpret_cast<void(CALLBACK*)()>(tessBegin));
    gluTessCallback(m_tess, GLU_TESS_VERTEX, reinterpret_cast<void(CALLBACK*)()>(tessVertex));
    gluTessCallback(m_tess, GLU_TESS_END, reinterpret_cast<void(CALLBACK*)()>(tessEnd));
    calcAABB();
    // Stacks are often made on the task thread; without a current context
    // the lists are compiled at the first draw.
    if (QOpenGLContext::currentContext())
        generateDisplayList();
    makePolygons();
}

RenderSlcData::~RenderSlcData()
{
    if (QOpenGLContext::currentContext())
        destoryDisplayList();
    gluDeleteTess(m_tess);
    std::printf("Destory RenderSlcData\n");
}

void RenderSlcData::destoryDisplayList()
{
    for (unsigned list : m_displayLists)
        if (list != 0 && glIsList(list))
            glDeleteLists(list, 1);
    m_displayLists.clear();
}

void RenderSlcData::calcAABB()
{
    // The bounds start inverted so that the first point replaces both ends.
    m_aabb.min = bvmesh::Vector3(3.4028235e38f, 3.4028235e38f, 0.0f);
    m_aabb.max = bvmesh::Vector3(-3.4028235e38f, -3.4028235e38f, 0.0f);
    if (!m_data) {
        m_aabb = bvmesh::AABB::invalid;
        return;
    }
    for (const auto& layer : m_data->layers)
        for (const auto& contour : layer)
            for (const auto& p : contour) {
                m_aabb.min.x = std::min(m_aabb.min.x, p.x);
                m_aabb.min.y = std::min(m_aabb.min.y, p.y);
                m_aabb.max.x = std::max(m_aabb.max.x, p.x);
                m_aabb.max.y = std::max(m_aabb.max.y, p.y);
            }
    m_aabb.min.z = m_data->minZ;
    // The top is one thickness above the last layer's base: 10 layers of 0.1 from z 0 end at 1.
    m_aabb.max.z = m_data->minZ + static_cast<float>(m_data->layers.size()) * m_data->thickness;
}

// Returns 0 on success or without data, otherwise the OpenGL error code; running out of memory
// throws std::bad_alloc. The error read at the start keeps an earlier error from being blamed on
// this work.
int RenderSlcData::generateDisplayList()
{
    ::glGetError();
    destoryDisplayList();
    if (!m_data)
        return 0;
    const float t = m_data->thickness;
    float z = m_data->minZ;
    std::vector<double> scratch;
    auto fail = [this](int line, GLenum error) -> int {
        printError(line, error);
        // Dropping the partial lists leaves m_displayLists empty, so render tries to build them
        // again instead of drawing half a model.
        destoryDisplayList();
        if (error == GL_OUT_OF_MEMORY) {
            m_unrenderable = true;
            throw std::bad_alloc();
        }
        return static_cast<int>(error);
    };
    GLuint list = glGenLists(1);
    GLenum error = ::glGetError();
    if (error != GL_NO_ERROR)
        return fail(73, error);
    m_displayLists.push_back(list);
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    size_t count = 0;
    for (size_t layer = 0; layer < m_data->layers.size(); ++layer) {
        size_t c = 0;
        // Counts the doubles one face needs: renderSurface skips a contour's first point, so 5
        // points take 3 * 4 = 12.
        for (const auto& contour : m_data->layers[layer])
            c += contour.empty() ? 0 : 3 * (contour.size() - 1);
        // Must happen before renderSurface passes out addresses into scratch, because growth would
        // move them. Both faces can use the same space, as clear keeps the capacity.
        scratch.reserve(std::max(scratch.capacity(), c));
        // Tested between layers, so a layer is not split over two lists. With 9000 per layer the
        // count reaches 27000 after the third, and the fourth opens a new list.
        if (count > 20000) {
            glEndList();
            list = glGenLists(1);
            error = ::glGetError();
            if (error != GL_NO_ERROR)
                return fail(91, error);
            m_displayLists.push_back(list);
            glNewList(list, GL_COMPILE_AND_EXECUTE);
            count = 0;
        }
        renderSurface(static_cast<int>(layer), scratch, z, false);
        renderSurface(static_cast<int>(layer), scratch, z + t, true);
        renderSide(static_cast<int>(layer), t, z);
        z += t;
        count += c;
    }
    glEndList();
    error = ::glGetError();
    if (error != GL_NO_ERROR)
        return fail(113, error);
    return 0;
}

void RenderSlcData::renderSurface(int layer, std::vector<double>& scratch, float z, bool top)
{
    glNormal3f(0.0f, 0.0f, top ? 1.0f : -1.0f);
    gluTessBeginPolygon(m_tess, nullptr);
    for (const auto& contour : m_data->layers[static_cast<size_t>(layer)]) {
        gluTessBeginContour(m_tess);
        if (contour.size() >= 2) {
            // The first point is not sent. Nothing is lost when the last point repeats it, as GLU
            // closes contours itself.
            for (size_t i = 1; i < contour.size(); ++i) {
                // The capacity was reserved for the whole layer: these
                // addresses stay valid until the polygon ends.
                scratch.push_back(contour[i].x);
                scratch.push_back(contour[i].y);
                scratch.push_back(z);
                double* v = &scratch[scratch.size() - 3];
                // The first v gives the coordinates, the second is the pointer that tessVertex
                // receives later.
                gluTessVertex(m_tess, v, v);
            }
        }
        gluTessEndContour(m_tess);
    }
    gluTessEndPolygon(m_tess);
    // Only now may the vertices go: GLU can still read them until the polygon ends.
    scratch.clear();
}

void RenderSlcData::renderSide(int layer, float thickness, float z)
{
    for (const auto& c : m_data->layers[static_cast<size_t>(layer)]) {
        const size_t n = c.size();
        if (n == 0)
            continue;
        glBegin(GL_TRIANGLE_STRIP);
        // Runs one step past the end and wraps to point 0 to close the wall: 4 points give 5
        // pairs, or 8 triangles.
        for (size_t i = 0; i <= n; ++i) {
            const size_t k = i % n;
            const size_t prev = k == 0 ? n - 1 : k - 1;
            // The edge from the previous point, turned a quarter clockwise: (0, 0) to (4, 0) gives
            // (0, -4), which points outwards on a counter-clockwise contour.
            glNormal3f(c[k].y - c[prev].y, -(c[k].x - c[prev].x), 0.0f);
            glVertex3f(c[k].x, c[k].y, z);
            glVertex3f(c[k].x, c[k].y, z + thickness);
        }
        glEnd();
    }
}

void RenderSlcData::render()
{
    if (!m_data)
        return;
    // Builds the lists on demand. A failed build skips this draw, and std::bad_alloc passes on to
    // the caller.
    if (m_displayLists.empty() && generateDisplayList() != 0)
        return;
    for (unsigned list : m_displayLists)
        glCallList(list);
}

void RenderSlcData::mergeAABB2f(AABB2f& into, const AABB2f& box)
{
    into.minX = std::min(into.minX, box.minX);
    into.minY = std::min(into.minY, box.minY);
    into.maxX = std::max(into.maxX, box.maxX);
    into.maxY = std::max(into.maxY, box.maxY);
}

void RenderSlcData::makePolygons()
{
    m_layerPolygons.clear();
    if (!m_data)
        return;
    m_layerPolygons.resize(m_data->layers.size());
    for (size_t layer = 0; layer < m_data->layers.size(); ++layer) {
        LayerPolygon sorted;
        makeSortedLayerPolygon(sorted, static_cast<int>(layer));
        makeLayerPolygonTree(sorted, static_cast<int>(layer));
    }
}

void RenderSlcData::makeSortedLayerPolygon(LayerPolygon& polygon, int layer)
{
    const auto& contours = m_data->layers[static_cast<size_t>(layer)];
    polygon = LayerPolygon();
    for (size_t i = 0; i < contours.size(); ++i) {
        LayerLoop loop;
        // Sorting moves the loops, so each one remembers its index in the layer.
        loop.contour = static_cast<int>(i);
        for (const auto& p : contours[i])
            loop.box.merge(p.x, p.y);
        mergeAABB2f(polygon.box, loop.box);
        polygon.loops.push_back(loop);
    }
    auto diagonal = [](const LayerLoop& l) {
        const float dx = l.box.maxX - l.box.minX, dy = l.box.maxY - l.box.minY;
        return dx * dx + dy * dy;
    };
    // Smallest box diagonal first, so makeLayerPolygonTree need only search later positions for a
    // parent. Squared lengths give the same order without a root.
    std::sort(polygon.loops.begin(), polygon.loops.end(),
              [&](const LayerLoop& a, const LayerLoop& b) { return diagonal(a) < diagonal(b); });
}

// Both positions index the sorted loops, not the layer's contours. The box test cheaply rules out
// most pairs before each child point is tested; points on the parent's boundary count as inside.
bool RenderSlcData::isParent(const LayerPolygon& polygon, int layer, int parentPos, int childPos) const
{
    const LayerLoop& parent = polygon.loops[static_cast<size_t>(parentPos)];
    const LayerLoop& child = polygon.loops[static_cast<size_t>(childPos)];
    if (!(child.box.minX >= parent.box.minX && parent.box.maxX >= child.box.maxX && child.box.minY >= parent.box.minY &&
          parent.box.maxY >= child.box.maxY))
        return false;
    const auto& contours = m_data->layers[static_cast<size_t>(layer)];
    const auto& outer = contours[static_cast<size_t>(parent.contour)];
    const auto& inner = contours[static_cast<size_t>(child.contour)];
    if (outer.size() < 3)
        return false;
    for (const auto& p : inner)
        if (!coveredPoint(p, outer))
            return false;
    return true;
}

void RenderSlcData::makeLayerPolygonTree(const LayerPolygon& polygon, int layer)
{
    const size_t n = polygon.loops.size();
    const size_t contours = m_data->layers[static_cast<size_t>(layer)].size();
    std::vector<int> parent(contours, -1);
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (isParent(polygon, layer, static_cast<int>(j), static_cast<int>(i))) {
                parent[static_cast<size_t>(polygon.loops[i].contour)] = polygon.loops[j].contour;
                // The first match is the smallest enclosing loop, thus the direct parent; going on
                // would replace it with an outer one.
                break;
            }
        }
    }
    std::vector<std::vector<int>> members(contours);
    // A loop without a parent joins its own group, any other joins its parent's. With outline 0,
    // hole 1 inside it and island 2 inside the hole, the parents are -1, 0 and 1, so the groups
    // are {0, 1} and {2}.
    for (size_t k = 0; k < contours; ++k)
        members[parent[k] == -1 ? k : static_cast<size_t>(parent[k])].push_back(static_cast<int>(k));
    // Points into polygon.loops, which stays unchanged here; the groups below store copies.
    std::vector<const LayerLoop*> byContour(contours, nullptr);
    for (const LayerLoop& l : polygon.loops)
        byContour[static_cast<size_t>(l.contour)] = &l;
    LayerPolygons& entry = m_layerPolygons[static_cast<size_t>(layer)];
    for (size_t k = 0; k < contours; ++k) {
        if (members[k].empty())
            continue;
        LayerPolygon group;
        for (int m : members[k]) {
            group.loops.push_back(*byContour[static_cast<size_t>(m)]);
            mergeAABB2f(group.box, group.loops.back().box);
        }
        entry.polygons.push_back(group);
    }
    entry.box = AABB2f();
    for (const LayerPolygon& g : entry.polygons)
        mergeAABB2f(entry.box, g.box);
}

}  // namespace graph
