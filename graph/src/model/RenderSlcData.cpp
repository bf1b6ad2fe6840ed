/*
 * Turns sliced layer data into per-layer polygon groupings and bounding boxes, and draws the
 * layers as filled triangles through OpenGL display lists. The constructor does the CPU-side
 * indexing at once, while the lists are built on the first render that has data, when a GL context
 * must be current. The two paths are independent: the display lists are tessellated straight from
 * the source contours, not from the polygon grouping. Both place layer i at minZ + i * thickness.
 */
#include "graph/RenderSlcData.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <cstdio>
#include <new>

#include "bvmesh/GluPoly2Tri.h"
#include "graph/PublicFunc.h"

namespace graph {

RenderSlcData::RenderSlcData(const std::shared_ptr<bvmesh::slc_data_t>& data) : m_data(data) { buildIndex(); }

RenderSlcData::~RenderSlcData()
{
    // glDeleteLists acts on the current context, so it is called only when one is current and
    // lists were generated.
    if (m_displayList != 0 && QOpenGLContext::currentContext())
        glDeleteLists(m_displayList, m_listCount);
}

// Outer boundaries run counter-clockwise and start a polygon; a clockwise
// contour is a hole of the first polygon whose outer boundary holds it.
void RenderSlcData::buildIndex()
{
    m_layers.clear();
    m_aabb = bvmesh::AABB::invalid;
    if (!m_data)
        return;
    const auto& layers = m_data->layers;
    m_layers.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        LayerPolygons& lp = m_layers[i];
        // Holes are held back until the whole layer is read, since a hole may come before its
        // outer boundary in the contour order.
        std::vector<LayerLoop> holes;
        for (size_t c = 0; c < layers[i].size(); ++c) {
            const auto& contour = layers[i][c];
            LayerLoop loop;
            loop.contour = static_cast<int>(c);
            for (const auto& p : contour) {
                loop.box.merge(p.x, p.y);
                lp.box.merge(p.x, p.y);
            }
            // Contours of one or two points still widen the boxes above but become neither polygon
            // nor hole.
            if (contour.size() < 3)
                continue;
            if (PublicFunc::isPolygonClockwise(contour)) {
                holes.push_back(loop);
            } else {
                LayerPolygon polygon;
                polygon.box = loop.box;
                polygon.loops.push_back(loop);
                lp.polygons.push_back(polygon);
            }
        }
        for (const auto& hole : holes) {
            const auto& first = layers[i][hole.contour].front();
            for (auto& polygon : lp.polygons) {
                const auto& outer = layers[i][polygon.loops.front().contour];
                // The copy repeats the first point at the end, giving the point test an explicitly
                // closed ring. Only the hole's first point is tested, and a hole that no outer
                // boundary holds is left out of the grouping.
                std::vector<bvmesh::Vector2> closed(outer);
                closed.push_back(outer.front());
                if (PublicFunc::isPointInPolygon(first, closed)) {
                    polygon.loops.push_back(hole);
                    break;
                }
            }
        }
        if (lp.box.minX <= lp.box.maxX) {
            const float z = m_data->minZ + static_cast<float>(i) * m_data->thickness;
            m_aabb.merge(bvmesh::Vector3(lp.box.minX, lp.box.minY, z));
            m_aabb.merge(bvmesh::Vector3(lp.box.maxX, lp.box.maxY, z));
        }
    }
    // The z range covers the full thickness of the top layer: with minZ 0, thickness 0.5 and 4
    // layers, the last one is drawn at 1.5 but the box ends at 2.0.
    if (!layers.empty()) {
        m_aabb.min.z = m_data->minZ;
        m_aabb.max.z = m_data->minZ + static_cast<float>(layers.size()) * m_data->thickness;
    }
}

void RenderSlcData::compile()
{
    const auto& layers = m_data->layers;
    m_listCount = static_cast<unsigned>(layers.size());
    if (m_listCount == 0)
        return;
    // Reads off an earlier error so that it is not blamed on the first list.
    glGetError();
    m_displayList = glGenLists(m_listCount);
    if (m_displayList == 0)
        return;
    bvmesh::GluPoly2Tri tess(100130);
    for (size_t i = 0; i < layers.size(); ++i) {
        std::vector<double> coords;
        std::vector<int> ends;
        for (const auto& contour : layers[i]) {
            for (const auto& p : contour) {
                coords.push_back(p.x);
                coords.push_back(p.y);
                coords.push_back(0.0);
            }
            // Ends are cumulative point counts: contours of 4 and 3 points give 4 and 7.
            ends.push_back(static_cast<int>(coords.size() / 3));
        }
        std::vector<double> extra;
        std::vector<int> tris;
        const int count = static_cast<int>(coords.size() / 3);
        if (count > 0)
            tess.getIndex(coords.data(), count, ends, extra, tris);
        const float z = m_data->minZ + static_cast<float>(i) * m_data->thickness;
        glNewList(m_displayList + static_cast<unsigned>(i), GL_COMPILE);
        glNormal3f(0.0f, 0.0f, 1.0f);
        glBegin(GL_TRIANGLES);
        const int total = count + static_cast<int>(extra.size() / 3);
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            // Drops a triangle if an index falls outside the input and extra points together.
            if (tris[t] < 0 || tris[t + 1] < 0 || tris[t + 2] < 0 || tris[t] >= total || tris[t + 1] >= total ||
                tris[t + 2] >= total)
                continue;
            for (int k = 0; k < 3; ++k) {
                const int id = tris[t + k];
                // Indices from count upwards address the tessellator's extra points: with count 7,
                // id 8 reads extra from offset 3.
                const double* p = id < count ? &coords[3 * id] : &extra[3 * (id - count)];
                glVertex3f(static_cast<float>(p[0]), static_cast<float>(p[1]), z);
            }
        }
        glEnd();
        glEndList();
        const GLenum error = glGetError();
        if (error == GL_OUT_OF_MEMORY) {
            m_unrenderable = true;
            throw std::bad_alloc();
        }
        if (error != GL_NO_ERROR) {
            std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d\n", __FILE__, __LINE__, static_cast<int>(error));
            break;
        }
    }
}

void RenderSlcData::render()
{
    if (!m_data)
        return;
    if (m_displayList == 0)
        compile();
    // The base is still 0 if glGenLists failed, so nothing is drawn and the next render tries to
    // compile again.
    for (unsigned i = 0; i < m_listCount && m_displayList != 0; ++i)
        glCallList(m_displayList + i);
}

}  // namespace graph
