/*
 * Turns the outlines of a sliced print into solid-looking layers and draws a chosen range of them.
 * initialize takes the layers out of the file record, measures them, then triangulates the parts
 * into index lists that point into each part's own points. The first render compiles one display
 * list per layer from these, and later calls only replay the lists between m_lowerLayer and
 * m_upperLayer. Whatever changes the look of a layer has to go through deleteLists, or the old
 * lists are replayed.
 */
#include "graph/SvgModel.h"

#include <GL/gl.h>

#include <QOpenGLContext>

#include "bvmesh/GluPoly2Tri.h"
#include "graph/ColorManager.h"

namespace graph {

namespace {

// The tessellator may create vertices where outlines of a self-intersecting
// part cross; such indices lie past the part's own points, which are all the
// vertex pointer gives the renderer. Triangles and runs that name them (or
// any other index out of range) are dropped.
void keepValidTriangles(std::vector<int>& tris, int count)
{
    std::vector<int> kept;
    kept.reserve(tris.size());
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        bool ok = true;
        for (int k = 0; k < 3; ++k)
            ok = ok && tris[t + k] >= 0 && tris[t + k] < count;
        if (ok)
            kept.insert(kept.end(), tris.begin() + t, tris.begin() + t + 3);
    }
    tris.swap(kept);
}

void keepValidRuns(std::vector<int>& runs, int count)
{
    std::vector<int> kept;
    size_t i = 0;
    while (i < runs.size()) {
        // A run is a count followed by that many indices. With 5 points, {3, 0, 1, 2, 4, 0, 1, 2,
        // 9} keeps the first run and drops the second, as 9 is out of range; i goes 0, 4, 9.
        const int n = runs[i];
        if (n < 0 || i + 1 + static_cast<size_t>(n) > runs.size())
            break;  // a run that overruns its list ends the list
        bool ok = n >= 3;
        for (int k = 0; k < n && ok; ++k)
            ok = runs[i + 1 + k] >= 0 && runs[i + 1 + k] < count;
        if (ok)
            kept.insert(kept.end(), runs.begin() + i, runs.begin() + i + 1 + n);
        i += 1 + static_cast<size_t>(n);
    }
    runs.swap(kept);
}

}  // namespace

void SvgModel::dropInvalidIndices(int count, std::vector<int>& triangles, std::vector<int>& fans,
                                  std::vector<int>& strips)
{
    keepValidTriangles(triangles, count);
    keepValidRuns(fans, count);
    keepValidRuns(strips, count);
}

SvgModel::~SvgModel()
{
    deleteLists();
    clear();
}

void SvgModel::deleteLists()
{
    // GL calls need a current context; without one the lists are only forgotten. m_layerCount must
    // still be the number they were generated with.
    if (m_displayList != 0 && QOpenGLContext::currentContext())
        glDeleteLists(m_displayList, static_cast<GLsizei>(m_layerCount));
    m_displayList = 0;
}

void SvgModel::clear()
{
    m_layers.clear();
    m_triangles.clear();
    m_fans.clear();
    m_strips.clear();
}

void SvgModel::initialize(const std::string& path, svg_file_t& file, SvgProgress progress, void* user)
{
    m_name = path;
    m_fileName = path;
    m_displayList = 0;
    // The order matters: this call fills m_layers and m_layerCount, which the steps after it read.
    initSvgVals(file);
    initAabb();
    initPolyIndex(progress, user);
}

void SvgModel::initSvgVals(svg_file_t& file)
{
    m_attachLayer = file.attachLayer;
    m_buildinLayer = file.buildinLayer;
    m_attachTime = file.attachTime;
    m_baseTime = file.baseTime;
    m_volume = file.volume;
    m_printMode = file.printMode;
    m_materialName = file.materialName;
    float areas = 0.0f;
    for (const auto& layer : file.layers)
        areas += layer.area;
    m_printMaterial = static_cast<float>(static_cast<double>(file.layerHeight) * (static_cast<double>(areas) * 0.1));
    // m_upperLayer is exclusive, so the range starts out as the whole print. Count and areas are
    // read before the swap below takes the layers out of the file.
    m_layerCount = m_upperLayer = file.layers.size();
    m_lowerLayer = 0;
    m_layerHeight = file.layerHeight;
    m_layers.swap(file.layers);
}

void SvgModel::initAabb()
{
    m_aabb = bvmesh::AABB::invalid;
    for (const auto& layer : m_layers)
        for (const auto& part : layer.parts)
            for (const auto& p : part.points) {
                m_aabb.min.x = std::min(m_aabb.min.x, p.x);
                m_aabb.min.y = std::min(m_aabb.min.y, p.y);
                m_aabb.max.x = std::max(m_aabb.max.x, p.x);
                m_aabb.max.y = std::max(m_aabb.max.y, p.y);
            }
}

void SvgModel::initPolyIndex(SvgProgress progress, void* user)
{
    bvmesh::GluPoly2Tri tess(100130);
    m_triangles.assign(m_layerCount, {});
    m_fans.assign(m_layerCount, {});
    m_strips.assign(m_layerCount, {});
    for (uint64_t i = 0; i < m_layerCount; ++i) {
        const auto& parts = m_layers[i].parts;
        // Sized for empty parts too, so that render can use the same part number in all the lists.
        m_triangles[i].resize(parts.size());
        m_fans[i].resize(parts.size());
        m_strips[i].resize(parts.size());
        for (size_t j = 0; j < parts.size(); ++j) {
            const auto& part = parts[j];
            const int count = static_cast<int>(part.points.size());
            if (count == 0)
                continue;
            // The tessellator takes x, y, z triples of doubles, while the points are flat, so z is
            // 0.
            std::vector<double> coords;
            coords.reserve(part.points.size() * 3);
            for (const auto& p : part.points) {
                coords.push_back(p.x);
                coords.push_back(p.y);
                coords.push_back(0.0);
            }
            tess.getIndex(coords.data(), count, part.contourEnds, m_triangles[i][j], m_fans[i][j], m_strips[i][j]);
            dropInvalidIndices(count, m_triangles[i][j], m_fans[i][j], m_strips[i][j]);
        }
        // This stage covers the share from 60 upward: with 200 layers, layer 100 reports 80 and
        // the last, 199, reports 99.
        if (progress)
            progress(static_cast<int>(60 + (i * 40) / m_layerCount), user);
    }
}

void SvgModel::render()
{
    glPushMatrix();
    glPushAttrib(GL_LIGHTING_BIT);
    const Color& c = ColorManager::instance()->getGcodeModelColor();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, rgba);
    if (m_displayList == 0) {
        // Clears an earlier error so that the check in the loop does not stop on it before the
        // first list.
        glGetError();
        m_displayList = m_layerCount > 0 ? glGenLists(static_cast<GLsizei>(m_layerCount)) : 0;
        if (m_displayList == 0) {
            glPopAttrib();
            glPopMatrix();
            return;
        }
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        for (uint64_t i = 0; i < m_layerCount; ++i) {
            if (glGetError() != GL_NO_ERROR)
                break;
            glNewList(m_displayList + static_cast<GLuint>(i), GL_COMPILE);
            // glDrawElements reads the arrays while the list is compiled, so the list keeps its
            // own copy of the vertices.
            render(i);
            glEndList();
        }
        glPopClientAttrib();
    }
    for (uint64_t i = m_lowerLayer; i < m_upperLayer && i < m_layerCount; ++i) {
        glPushMatrix();
        // The caps lie at the layer's own height and the walls reach one layer height down: at
        // 0.05, layer 10 fills 0.45 to 0.5.
        glTranslatef(0.0f, 0.0f, static_cast<float>(i) * m_layerHeight);
        glCallList(m_displayList + static_cast<GLuint>(i));
        glPopMatrix();
    }
    glPopAttrib();
    glPopMatrix();
}

void SvgModel::render(uint64_t layer)
{
    if (layer >= m_layerCount)
        return;
    const auto& parts = m_layers[layer].parts;
    for (size_t j = 0; j < parts.size(); ++j) {
        const auto& part = parts[j];
        if (part.points.empty())
            continue;
        glNormal3f(0.0f, 0.0f, 1.0f);
        // Stride 0 means tightly packed, so svg_point_t has to be exactly two floats, x then y.
        glVertexPointer(2, GL_FLOAT, 0, part.points.data());
        const auto& tris = m_triangles[layer][j];
        if (!tris.empty())
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(tris.size()), GL_UNSIGNED_INT, tris.data());
        auto drawRuns = [](const std::vector<int>& runs, GLenum mode) {
            size_t i = 0;
            while (i < runs.size()) {
                // This walk relies on dropInvalidIndices having left only whole runs, so that n
                // never overshoots the list.
                const int n = runs[i];
                glDrawElements(mode, n, GL_UNSIGNED_INT, runs.data() + i + 1);
                i += 1 + static_cast<size_t>(n);
            }
        };
        drawRuns(m_fans[layer][j], GL_TRIANGLE_FAN);
        drawRuns(m_strips[layer][j], GL_TRIANGLE_STRIP);
        renderSide(part);
    }
}

void SvgModel::setNormal(const std::vector<svg_point_t>& p, int i, int k) const
{
    // The normal is the edge from i to k turned a quarter clockwise: (0, 0) to (1, 0) gives (0,
    // -1), outward for a counter-clockwise outline.
    if (i >= 0)
        glNormal3f(p[k].y - p[i].y, -(p[k].x - p[i].x), 0.0f);
}

void SvgModel::renderSide(const svg_part_t& part) const
{
    const auto& p = part.points;
    if (p.empty())
        return;
    const float h = m_layerHeight;
    const int count = static_cast<int>(p.size());
    size_t nextEnd = 0;
    int start = 0;
    auto close = [&](int last, int s) {
        setNormal(p, last, s);
        glVertex3f(p[s].x, p[s].y, 0.0f);
        glVertex3f(p[s].x, p[s].y, -h);
        glEnd();
    };
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < count; ++i) {
        // contourEnds holds the index one past each contour. For a square and a triangular hole,
        // {4, 7}, point 4 closes the wall from 3 to 0 and starts a new strip; 7 is never reached,
        // so the call after the loop closes from 6 to 4.
        if (nextEnd < part.contourEnds.size() && i == part.contourEnds[nextEnd] && i > 0) {
            close(i - 1, start);
            start = i;
            ++nextEnd;
            glBegin(GL_TRIANGLE_STRIP);
        }
        setNormal(p, i - 1, i);
        glVertex3f(p[i].x, p[i].y, 0.0f);
        glVertex3f(p[i].x, p[i].y, -h);
    }
    close(count - 1, start);
}

void SvgModel::setVagueLayer(uint64_t layer)
{
    if (layer == m_vagueLayer)
        return;
    // Dropping the lists makes the next render compile them anew.
    deleteLists();
    m_vagueLayer = layer;
}

float SvgModel::getTimeConsume(PrinterType type) const
{
    TimeParam p;
    p.attachLayer = m_attachLayer;
    p.buildinLayer = m_buildinLayer;
    p.layerHeight = m_layerHeight;
    p.attachTime = m_attachTime;
    p.baseTime = m_baseTime;
    p.printMode = m_printMode;
    return TimeConsume::calcTimeConsume(static_cast<int>(m_layerCount), type, p);
}

}  // namespace graph
