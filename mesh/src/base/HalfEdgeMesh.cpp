#include "bvmesh/HalfEdgeMesh.h"

#include <algorithm>
#include <cassert>

#include "bvmesh/MeshTopology.h"

namespace bvmesh {

HalfEdgeMesh::HalfEdgeMesh(const std::vector<Vector3>& vertexs,
                           const std::vector<uint32_t>& indices)
    : m_vertexs(&vertexs)
{
    const size_t vertexCount = vertexs.size();
    const size_t facetCount = indices.size() / 3;

    m_hemVertexs.resize(vertexCount);
    for (HEMVertex& v : m_hemVertexs)
        v.edges.reserve(3);
    m_hemEdges.resize(facetCount * 3);
    m_hemFacets.resize(facetCount);

    for (size_t i = 0; i < facetCount; ++i) {
        const unsigned j = static_cast<unsigned>(3 * i);
        const uint32_t a = indices[j], b = indices[j + 1], c = indices[j + 2];
        // A triangle with a corner outside the vertex array keeps its records
        // (3i..3i+2 belong to triangle i) but stays out of every adjacency.
        const bool valid = a < vertexCount && b < vertexCount && c < vertexCount;
        for (unsigned k = 0; k < 3; ++k) {
            HEMEdge& edge = m_hemEdges[j + k];
            edge.facet = static_cast<uint32_t>(i);
            edge.next = j + (k + 1) % 3;
            if (valid) {
                edge.to = indices[j + (k + 1) % 3];
                m_hemVertexs[indices[j + k]].edges.push_back(j + k);
            }
        }
        if (valid)
            m_hemFacets[i].edge = j;
        else
            ++m_invalidFacets;
    }
    pairEdges(indices);
}

void HalfEdgeMesh::pairEdges(const std::vector<uint32_t>& indices)
{
    // Each half-edge pairs with the earliest made, still unpaired half-edge
    // running the other way, as if the triangles were entered one after the
    // other: the uses of each edge, from the mesh core in making order, are
    // replayed with a queue of unpaired half-edges per direction.
    auto join = [this](uint32_t e, uint32_t opposite) {
        m_hemEdges[e].pair = opposite;
        m_hemEdges[opposite].pair = e;
    };
    std::vector<uint32_t> waiting[2];
    bvmesh::forEachEdge(indices, m_hemVertexs.size(), [&](const uint32_t* begin, const uint32_t* end) {
        if (end - begin < 2)
            return;
        size_t head[2] = {0, 0};
        waiting[0].clear();
        waiting[1].clear();
        const uint32_t lower = std::min(indices[*begin], m_hemEdges[*begin].to);
        for (const uint32_t* h = begin; h != end; ++h) {
            const int own = indices[*h] == lower ? 0 : 1;
            if (head[1 - own] < waiting[1 - own].size())
                join(*h, waiting[1 - own][head[1 - own]++]);
            else
                waiting[own].push_back(*h);
        }
    });
    // A degenerate edge (v to v) runs both ways at once: such half-edges at
    // one vertex pair in making order.
    std::vector<std::pair<uint32_t, uint32_t>> loops;
    for (uint32_t e = 0; e < m_hemEdges.size(); ++e)
        if (m_hemEdges[e].to != nullIndex && m_hemEdges[e].to == indices[e])
            loops.push_back({indices[e], e});
    std::sort(loops.begin(), loops.end());
    for (size_t i = 0; i + 1 < loops.size(); ++i)
        if (loops[i].first == loops[i + 1].first) {
            join(loops[i].second, loops[i + 1].second);
            ++i;
        }
}

unsigned HalfEdgeMesh::getPairEdge(unsigned v, unsigned w) const
{
    assert(v < m_hemVertexs.size());
    for (uint32_t h : m_hemVertexs[v].edges) {
        const HEMEdge& edge = m_hemEdges[h];
        if (edge.to == w && edge.pair == nullIndex)
            return h;
    }
    return nullIndex;
}

uint32_t HalfEdgeMesh::origin(unsigned h) const
{
    assert(h < m_hemEdges.size());
    return m_hemEdges[m_hemEdges[m_hemEdges[h].next].next].to;
}

bool HalfEdgeMesh::isClosedAndOriented() const
{
    if (m_invalidFacets != 0)
        return false;
    for (const HEMEdge& edge : m_hemEdges) {
        if (edge.to != nullIndex && edge.pair == nullIndex)
            return false;
    }

    std::vector<uint32_t> targets;
    for (const HEMVertex& v : m_hemVertexs) {
        const std::vector<uint32_t>& out = v.edges;
        if (out.size() < 2)
            continue;
        if (out.size() <= 16) {
            for (size_t i = 0; i + 1 < out.size(); ++i)
                for (size_t k = i + 1; k < out.size(); ++k)
                    if (m_hemEdges[out[i]].to == m_hemEdges[out[k]].to)
                        return false;
        } else {
            // A vertex of high valence (the centre of a fine fan) would make
            // the pairwise comparison quadratic.
            targets.clear();
            for (uint32_t h : out)
                targets.push_back(m_hemEdges[h].to);
            std::sort(targets.begin(), targets.end());
            if (std::adjacent_find(targets.begin(), targets.end()) != targets.end())
                return false;
        }
    }
    return true;
}

Vector3 HalfEdgeMesh::getFacetRawNormal(unsigned h) const
{
    assert(h < m_hemEdges.size());
    const HEMEdge& e0 = m_hemEdges[h];
    const HEMEdge& e1 = m_hemEdges[e0.next];
    const HEMEdge& e2 = m_hemEdges[e1.next];
    assert(e0.to != nullIndex && "triangle was removed");
    const std::vector<Vector3>& v = *m_vertexs;
    const Vector3& a = v[e0.to];
    const Vector3& b = v[e1.to];
    const Vector3& c = v[e2.to];
    return (a - b).crossProduct(a - c);
}

void HalfEdgeMesh::getTriIndexs(std::vector<uint32_t>& out) const
{
    for (const HEMFacet& f : m_hemFacets) {
        if (f.edge == nullIndex)
            continue;
        const HEMEdge& e0 = m_hemEdges[f.edge];
        const HEMEdge& e1 = m_hemEdges[e0.next];
        const HEMEdge& e2 = m_hemEdges[e1.next];
        out.push_back(e0.to);
        out.push_back(e1.to);
        out.push_back(e2.to);
    }
}

void HalfEdgeMesh::shrinkVertexs(std::vector<Vector3>& out)
{
    // A vertex counts as used when a live half-edge ends at it. Every corner
    // of a live triangle is such a destination, also for triangles added by
    // addFacet, whose half-edges are in no outgoing list.
    const size_t vertexCount = m_vertexs->size();
    std::vector<char> used(vertexCount, 0);
    for (const HEMEdge& edge : m_hemEdges) {
        if (edge.to != nullIndex)
            used[edge.to] = 1;
    }

    std::vector<uint32_t> renumber(vertexCount, 0);
    const std::vector<Vector3>& source = *m_vertexs;
    for (size_t i = 0; i < vertexCount; ++i) {
        if (!used[i])
            continue;
        renumber[i] = static_cast<uint32_t>(out.size());
        out.push_back(source[i]);
    }
    for (HEMEdge& edge : m_hemEdges) {
        if (edge.to != nullIndex)
            edge.to = renumber[edge.to];
    }
    m_vertexs = &out;
}

void HalfEdgeMesh::addFacet(unsigned a, unsigned b, unsigned& newEdge, unsigned& newFacet)
{
    assert(a < m_hemEdges.size() && b < m_hemEdges.size());
    assert(m_hemEdges[a].to != nullIndex && m_hemEdges[b].to != nullIndex);

    const uint32_t n = static_cast<uint32_t>(m_hemEdges.size());
    const uint32_t f = static_cast<uint32_t>(m_hemFacets.size());
    const uint32_t p = origin(a);
    const uint32_t q = m_hemEdges[a].to;
    const uint32_t s = m_hemEdges[b].to;

    newEdge = n;
    newFacet = f;

    HEMEdge e0, e1, e2;
    e0.to = s;
    e0.pair = nullIndex;
    e0.next = n + 1;
    e0.facet = f;

    e1.to = q;
    e1.pair = b;
    e1.next = n + 2;
    e1.facet = f;

    e2.to = p;
    e2.pair = a;
    e2.next = n;
    e2.facet = f;

    m_hemEdges.push_back(e0);
    m_hemEdges.push_back(e1);
    m_hemEdges.push_back(e2);
    m_hemEdges[b].pair = n + 1;
    m_hemEdges[a].pair = n + 2;

    HEMFacet facet;
    facet.edge = n;
    m_hemFacets.push_back(facet);
}

void HalfEdgeMesh::removeFacet(unsigned h)
{
    assert(h < m_hemEdges.size());
    const uint32_t h1 = m_hemEdges[h].next;
    const uint32_t h2 = m_hemEdges[h1].next;
    if (m_hemEdges[h].to == nullIndex)
        return;

    const uint32_t ring[3] = {static_cast<uint32_t>(h), h1, h2};
    for (uint32_t e : ring) {
        const uint32_t opposite = m_hemEdges[e].pair;
        if (opposite != nullIndex)
            m_hemEdges[opposite].pair = nullIndex;
    }

    // Each half-edge leaves the vertex its predecessor ends at.
    const uint32_t origins[3] = {m_hemEdges[h2].to, m_hemEdges[h].to, m_hemEdges[h1].to};
    for (int k = 0; k < 3; ++k) {
        std::vector<uint32_t>& list = m_hemVertexs[origins[k]].edges;
        auto it = std::find(list.begin(), list.end(), ring[k]);
        if (it != list.end())
            list.erase(it);
    }

    for (uint32_t e : ring)
        m_hemEdges[e].to = nullIndex;
    m_hemFacets[m_hemEdges[h].facet].edge = nullIndex;
}

} // namespace bvmesh
