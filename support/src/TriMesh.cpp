#include "support/TriMesh.h"

#include <algorithm>
#include <cmath>

namespace support {

namespace {

int32_t toUnits(float mm)
{
    // Halves away from zero.
    return static_cast<int32_t>(std::round(static_cast<double>(mm) * 10000.0));
}

} // namespace

TriMesh::TriMesh(const Model& model, int modelIndex) : m_modelIndex(modelIndex)
{
    resetBox();
    // The neighbours are found from the facets alone, before the vertices
    // are converted: the pairing's lists then take the room the vertices
    // take after them instead of adding to them.
    convertFacets(model);
    generateAdjacents(model.first ? model.first->vertices().size() : 0);
    convertVertices(model);
    generateAABB();
}

void TriMesh::resetBox()
{
    const int32_t hi = std::numeric_limits<int32_t>::max();
    const int32_t lo = std::numeric_limits<int32_t>::min();
    m_min = {hi, hi, hi};
    m_max = {lo, lo, lo};
}

void TriMesh::convertFacets(const Model& model)
{
    m_facets.clear();
    if (!model.first)
        return;
    const std::vector<uint32_t>& indices = model.first->indices();
    m_facets.resize(indices.size() / 3);
    for (size_t f = 0; f < m_facets.size(); ++f)
        for (int k = 0; k < 3; ++k)
            m_facets[f].vertex[k] = static_cast<int32_t>(indices[f * 3 + static_cast<size_t>(k)]);
}

void TriMesh::convertVertices(const Model& model)
{
    m_vertices.clear();
    if (!model.first)
        return;
    const float* m = model.second.ptr();
    const std::vector<bvmesh::Vector3>& source = model.first->vertices();
    m_vertices.reserve(source.size());
    for (const bvmesh::Vector3& v : source) {
        const float w = m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15];
        const float inv = 1.0f / w;
        const float x = (m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3]) * inv;
        const float y = (m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7]) * inv;
        const float z = (m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]) * inv;
        m_vertices.push_back({toUnits(x), toUnits(y), toUnits(z)});
    }
}

void TriMesh::generateAABB()
{
    resetBox();
    for (const Point3i& p : m_vertices) {
        m_min.x = std::min(m_min.x, p.x);
        m_min.y = std::min(m_min.y, p.y);
        m_min.z = std::min(m_min.z, p.z);
        m_max.x = std::max(m_max.x, p.x);
        m_max.y = std::max(m_max.y, p.y);
        m_max.z = std::max(m_max.z, p.z);
    }
}

void TriMesh::generateAdjacents(size_t vertexCount)
{
    // A facet naming a vertex the mesh does not have would index past the
    // vertex list; such facets take part in no neighbourhood.
    const size_t n = vertexCount;
    bool valid = true;
    for (const TriFacet& f : m_facets)
        for (int32_t v : f.vertex)
            if (v < 0 || static_cast<size_t>(v) >= n)
                valid = false;
    if (valid) {
        bvgeom::linkAdjacentFaces(m_facets, n, 2, [this](size_t f, int k) { return m_facets[f].vertex[k]; });
        return;
    }
    // Rare: map invalid indices to a vertex slot of their own so they meet
    // nothing else.
    std::vector<TriFacet> copy = m_facets;
    size_t extra = n;
    for (TriFacet& f : copy)
        for (int32_t& v : f.vertex)
            if (v < 0 || static_cast<size_t>(v) >= n)
                v = static_cast<int32_t>(extra++);
    bvgeom::linkAdjacentFaces(copy, extra, 2, [&copy](size_t f, int k) { return copy[f].vertex[k]; });
    for (size_t f = 0; f < m_facets.size(); ++f)
        std::copy(std::begin(copy[f].adjacent), std::end(copy[f].adjacent), std::begin(m_facets[f].adjacent));
}

void TriMesh::makeAdjacent(int a, int b)
{
    bvgeom::linkFace(m_facets[static_cast<size_t>(a)].adjacent, b);
    bvgeom::linkFace(m_facets[static_cast<size_t>(b)].adjacent, a);
}

} // namespace support
