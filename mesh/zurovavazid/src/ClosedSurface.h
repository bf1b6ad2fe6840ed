#pragma once

// Building the halfedge surface of a triangle list that is already a closed,
// consistently oriented manifold surface, which is what operands are after
// their preparation. Adding faces one by one searches the halfedges round
// each corner for every face; pairing every edge with its twin first and
// linking the halfedges directly costs a fraction of that. The surface comes
// out exactly as face-by-face adding makes it: the same edge numbering, the
// same halfedge of every face and point.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zurovavazid {

// Corner edge 3f+k of a triangle list runs from corner k of face f to the
// next corner. Fills `twin` with the corner edge running the other way for
// every corner edge. False when the triangles are not a closed,
// consistently oriented manifold surface: an edge without a twin (a
// border), two faces on one side of an edge, a face naming a point twice,
// or a point whose faces form more than one fan.
template <typename Faces>
bool pairEdges(size_t pointCount, const Faces& faces, std::vector<uint32_t>& twin)
{
    const size_t corners = 3 * faces.size();
    if (corners >= UINT32_MAX || pointCount >= UINT32_MAX) {
        return false;
    }
    for (const auto& f : faces) {
        if (f[0] >= pointCount || f[1] >= pointCount || f[2] >= pointCount || f[0] == f[1] || f[1] == f[2] ||
            f[0] == f[2]) {
            return false;
        }
    }
    // Start and end point of every corner edge, looked up often below.
    std::vector<uint32_t> from(corners);
    std::vector<uint32_t> to(corners);
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            from[3 * f + k] = static_cast<uint32_t>(faces[f][k]);
            to[3 * f + k] = static_cast<uint32_t>(faces[f][k == 2 ? 0 : k + 1]);
        }
    }

    // The corner edges sorted by (start, end), each point's run placed by
    // counting and sorted on its own: an edge's twin is found by a search
    // for its start among the edges leaving its end, and two faces on one
    // side of an edge sit next to each other. A look at every edge leaving
    // both ends would cost the square of a point's faces, which at the apex
    // of a fine cone is most of the surface; one search over all edges
    // would jump across the whole list for every edge.
    std::vector<uint32_t> start(pointCount + 1, 0);
    for (uint32_t h = 0; h < corners; ++h) {
        ++start[from[h] + 1];
    }
    for (size_t v = 0; v < pointCount; ++v) {
        start[v + 1] += start[v];
    }
    // (end << 32 | edge) in the order of (start, end).
    std::vector<uint64_t> byKey(corners);
    {
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (uint32_t h = 0; h < corners; ++h) {
            byKey[next[from[h]]++] = (static_cast<uint64_t>(to[h]) << 32) | h;
        }
    }
    for (size_t v = 0; v < pointCount; ++v) {
        const auto runBegin = byKey.begin() + start[v];
        const auto runEnd = byKey.begin() + start[v + 1];
        std::sort(runBegin, runEnd);
        for (auto it = runBegin; it != runEnd && it + 1 != runEnd; ++it) {
            if ((*it >> 32) == (*(it + 1) >> 32)) {
                return false;  // two faces on one side of the edge
            }
        }
    }
    twin.assign(corners, UINT32_MAX);
    for (uint32_t h = 0; h < corners; ++h) {
        const auto runBegin = byKey.begin() + start[to[h]];
        const auto runEnd = byKey.begin() + start[to[h] + 1];
        const uint64_t back = static_cast<uint64_t>(from[h]) << 32;
        const auto it = std::lower_bound(runBegin, runEnd, back);
        if (it == runEnd || (*it >> 32) != from[h]) {
            return false;  // a border edge
        }
        twin[h] = static_cast<uint32_t>(*it);
    }
    // Sorted by start point, the corner edges leaving a point are a run.
    const auto leaving = [&byKey](uint32_t i) { return static_cast<uint32_t>(byKey[i]); };

    // One fan per point: walking round it from one face reaches all of its
    // faces.
    for (size_t v = 0; v < pointCount; ++v) {
        const uint32_t faceCount = start[v + 1] - start[v];
        if (faceCount == 0) {
            continue;
        }
        const uint32_t first = leaving(start[v]);
        uint32_t h = first;
        uint32_t walked = 0;
        do {
            const uint32_t arriving = h - h % 3 + (h % 3 == 0 ? 2 : h % 3 - 1);
            h = twin[arriving];
            ++walked;
        } while (h != first && walked <= faceCount);
        if (walked != faceCount) {
            return false;
        }
    }
    return true;
}

// Fills `mesh` (a CGAL::Surface_mesh) with the points and the faces paired
// by pairEdges. Unused points stay as isolated vertices.
template <typename SurfaceMesh, typename Points, typename Faces>
void buildPaired(const Points& points, const Faces& faces, const std::vector<uint32_t>& twin, SurfaceMesh& mesh)
{
    using Size = typename SurfaceMesh::size_type;
    using Halfedge = typename SurfaceMesh::Halfedge_index;
    using Vertex = typename SurfaceMesh::Vertex_index;
    mesh.clear();
    mesh.reserve(static_cast<Size>(points.size()), static_cast<Size>(3 * faces.size() / 2),
                 static_cast<Size>(faces.size()));
    for (const auto& p : points) {
        mesh.add_vertex(typename SurfaceMesh::Point(p[0], p[1], p[2]));
    }
    const uint32_t corners = static_cast<uint32_t>(3 * faces.size());
    // Edges are numbered in the order faces and their corners first name
    // them; a new edge's first halfedge belongs to the face naming it.
    std::vector<Halfedge> halfedgeOf(corners);
    for (uint32_t h = 0; h < corners; ++h) {
        halfedgeOf[h] = twin[h] < h ? mesh.opposite(halfedgeOf[twin[h]]) : mesh.add_edge();
    }
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto face = mesh.add_face();
        const Halfedge* h = &halfedgeOf[3 * f];
        for (int k = 0; k < 3; ++k) {
            const Vertex v(static_cast<Size>(faces[f][k == 2 ? 0 : k + 1]));
            mesh.set_target(h[k], v);
            mesh.set_face(h[k], face);
            mesh.set_next(h[k], h[k == 2 ? 0 : k + 1]);
            // A point keeps the halfedge arriving at it in its last face.
            mesh.set_halfedge(v, h[k]);
        }
        mesh.set_halfedge(face, h[2]);
    }
}

}  // namespace zurovavazid
