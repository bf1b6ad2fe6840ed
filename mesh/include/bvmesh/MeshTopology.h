#pragma once

// How the faces of a triangle mesh hang together: its edges with every face
// that uses them, its shells, the faces around each vertex, the side each
// shell looks out of, and the faces a vertical line passes through. Every
// part of the program that asks one of these questions asks it here, so that
// a crowded vertex, an edge of three faces or a line through a shared edge is
// handled one way everywhere.
//
// A mesh is read as a vertex array and an index array of three corners per
// face. Half-edge h = 3f + k runs from corner k of face f to corner k + 1,
// so the given winding is kept. A face naming a vertex the array lacks takes
// part in nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bvmesh/Vector3.h"

namespace bvmesh {

// The edges of a mesh, each with all the half-edges that run along it, in
// either direction: one use on an opening's rim, two on a sound surface,
// three or more where faces crowd onto one edge.
struct MeshEdges {
    static constexpr uint32_t none = 0xFFFFFFFFu;

    // Per half-edge its edge; none when its face is left out or both its ends
    // are one vertex.
    std::vector<uint32_t> edgeOf;
    // Per half-edge, 1 when it runs from the edge's lower vertex to its
    // higher one.
    std::vector<uint8_t> upward;
    // Per face, 0 when it names a vertex the array lacks.
    std::vector<uint8_t> faceValid;
    // Per edge its lower and its higher vertex (as paired, see pairEdges).
    std::vector<uint32_t> ends;
    // The half-edges of edge e are halves[first[e]] .. halves[first[e + 1]],
    // in increasing order.
    std::vector<uint32_t> first;
    std::vector<uint32_t> halves;

    std::size_t edgeCount() const { return first.empty() ? 0 : first.size() - 1; }
    uint32_t uses(uint32_t e) const { return first[e + 1] - first[e]; }
    const uint32_t* begin(uint32_t e) const { return halves.data() + first[e]; }
    const uint32_t* end(uint32_t e) const { return halves.data() + first[e + 1]; }
    // The other half-edge along h's edge when exactly two faces use it, else none.
    uint32_t partner(uint32_t h) const
    {
        const uint32_t e = edgeOf[h];
        if (e == none || first[e + 1] - first[e] != 2)
            return none;
        const uint32_t* pair = halves.data() + first[e];
        return pair[0] == h ? pair[1] : pair[0];
    }
    // The vertex h leaves and the one it reaches, as paired.
    uint32_t from(uint32_t h) const { return ends[2 * edgeOf[h] + (upward[h] ? 0 : 1)]; }
    uint32_t to(uint32_t h) const { return ends[2 * edgeOf[h] + (upward[h] ? 1 : 0)]; }
    // Edges of one use, and of three or more.
    std::size_t openEdges() const;
    std::size_t crowdedEdges() const;
};

// Pairs the half-edges of the faces by their end vertices, sorted by (lower,
// higher) vertex: O(n log n) in the faces whatever the number of faces on a
// vertex. `vertexId` (optional) names, per vertex, the vertex it is to be
// paired as (see weldVertices); without it every vertex is its own. `done`
// (optional) hears the share of the work done, 0 to 1, as each pass ends.
MeshEdges pairEdges(const std::vector<uint32_t>& indices, std::size_t vertexCount,
                    const std::vector<uint32_t>& vertexId = {}, const std::function<void(double)>& done = {});
// The same into `edges`, whose lists keep their storage: a caller that pairs
// the faces again after every change of them (the repair's checks) fills
// memory it already holds instead of new memory the system must fault in.
// `scratch` is the sort's own list, held by the caller for the same reason.
void pairEdges(const std::vector<uint32_t>& indices, std::size_t vertexCount, MeshEdges& edges,
               std::vector<uint32_t>& scratch, const std::vector<uint32_t>& vertexId = {});

// Brings `edges`, a pairing by pairEdges (without vertexId, or with it as
// the corners given here already name) of faces that were those of
// `indices` except at the faces listed in `changed` (ascending, each once),
// to exactly what pairEdges(indices, vertexCount) gives now, without sorting
// the faces that did not change: the edges a changed face left lose its
// uses, the ones it names gain them, and the rest are copied and
// renumbered, within the lists `edges` holds. For a caller whose faces
// mostly stay as they were paired.
void pairEdgesAgain(const std::vector<uint32_t>& indices, std::size_t vertexCount,
                    const std::vector<uint32_t>& changed, MeshEdges& edges);

// pairEdges, and when that leaves edges open, pairs again with the vertices
// of the open edges welded within `tolerance` (mm, see weldVertices): the
// edges of a part whose exporter left hairline gaps, as closed as the part
// was meant to be. The vertices themselves are not changed.
MeshEdges pairEdgesAcrossGaps(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                              double tolerance, const std::function<void(double)>& done = {});

// Calls use(begin, end) once per edge of the faces with its half-edges in
// increasing order, as pairEdges pairs them, holding no more than a list of
// the half-edges meanwhile: for a pass over the edges of a very large mesh
// that keeps nothing per edge.
void forEachEdge(const std::vector<uint32_t>& indices, std::size_t vertexCount,
                 const std::function<void(const uint32_t* begin, const uint32_t* end)>& use);

// Per vertex the lowest-numbered vertex it is joined to by chains of vertices
// closer than `tolerance` (mm) to each other; only the vertices marked in
// `only` (optional, per vertex) take part, the others stay their own. A grid
// of cells of the tolerance's size finds the neighbours: linear in the
// vertices.
std::vector<uint32_t> weldVertices(const std::vector<Vector3>& vertices, double tolerance,
                                   const std::vector<uint8_t>& only = {});

// The faces joined across edges. `acrossCrowded` false: an edge of three
// faces or more joins none of them (as when sides are to be made consistent).
struct MeshShells {
    std::vector<uint32_t> shellOf; // per face; MeshEdges::none for a face left out
    std::size_t count = 0;
};
MeshShells findShells(const MeshEdges& edges, std::size_t faceCount, bool acrossCrowded = true);
// The same from the caller's own pairing: `across` names, per half-edge
// h = 3f + k, the face across it, MeshEdges::none where h joins nothing (an
// opening's rim, a crowded edge, two faces folded onto each other that the
// caller keeps apart); a join named from one side only holds as well. Faces
// marked in `leftOut` (optional, per face) take part in nothing, as faces
// naming a missing vertex do in the other form. Shells are numbered by
// their lowest face in both forms.
MeshShells findShells(const std::vector<uint32_t>& across, std::size_t faceCount,
                      const std::vector<uint8_t>& leftOut = {});

// Face lists by key, packed: the faces of key i are
// faces[first[i]] .. faces[first[i + 1]].
struct FaceLists {
    std::vector<uint32_t> first;
    std::vector<uint32_t> faces;

    std::size_t size(uint32_t i) const { return first[i + 1] - first[i]; }
    const uint32_t* begin(uint32_t i) const { return faces.data() + first[i]; }
    const uint32_t* end(uint32_t i) const { return faces.data() + first[i + 1]; }
};

// Per shell its faces in the order a depth-first walk over `across` from the
// shell's lowest face meets them: a face is listed as it leaves the walk's
// stack, and the faces across its sides not met before go onto the stack in
// side order, then those that name it across one of their sides without
// being named back, in face order. For a caller whose later steps follow a
// shell outward from its first face. The faces of shell s are faces[first[s]] .. faces[first[s + 1]].
using ShellFaces = FaceLists;
ShellFaces walkShells(const std::vector<uint32_t>& across, const MeshShells& shells);
// The shells of findShells(across, faceCount, leftOut) and their walk in one
// pass, without the union-find: the walk from each lowest face not met yet
// meets exactly that face's shell. A caller whose every join is named from
// both sides says so with `namedBothWays`, and the walk does not look for
// joins named from one side (it gives the same walk).
ShellFaces walkShells(const std::vector<uint32_t>& across, std::size_t faceCount,
                      const std::vector<uint8_t>& leftOut = {}, bool namedBothWays = false);

// Per vertex the faces that name it, each once, in increasing order: the
// faces of vertex v are faces[first[v]] .. faces[first[v + 1]].
using VertexRings = FaceLists;
VertexRings vertexRings(const std::vector<uint32_t>& indices, std::size_t vertexCount);
// The same into `rings`, whose lists keep their storage (see pairEdges);
// `scratch` is a list of the function's own, held by the caller.
void vertexRings(const std::vector<uint32_t>& indices, std::size_t vertexCount, VertexRings& rings,
                 std::vector<uint32_t>& scratch);

// The part of the segment from (a0, a1) to (b0, b1) whose first coordinate
// lies in the slab [lo, hi]: its second coordinate where that part begins
// (`from`, on the side of a) and where it ends (`to`); false when the segment
// misses the slab. A segment running along the slab (a0 == b0) lies in it
// wholly or not at all. For the cells a face or an edge crosses, row by row
// or column by column.
inline bool clipToSlab(double a0, double a1, double b0, double b1, double lo, double hi, double& from, double& to)
{
    double t0 = 0.0, t1 = 1.0;
    if (b0 != a0) {
        t0 = (lo - a0) / (b0 - a0);
        t1 = (hi - a0) / (b0 - a0);
        if (t0 > t1)
            std::swap(t0, t1);
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, 1.0);
        if (t0 > t1)
            return false;
    } else if (a0 < lo || a0 > hi) {
        return false;
    }
    from = a1 + t0 * (b1 - a1);
    to = a1 + t1 * (b1 - a1);
    return true;
}

// The faces of a mesh seen from above through an XY grid, for the faces a
// vertical line passes through. A line exactly through an edge or vertex
// shared by several faces passes through exactly those a line moved by an
// infinitely small step (ε, ε²) in XY would, decided from the same sums for
// every face at that edge: a closed shell is entered and left once, never
// twice or not at all. Faces standing upright (no area from above) are
// never crossed.
class VerticalLines {
public:
    struct Crossing {
        double z;
        uint32_t face;
        bool up; // the face looks upward: the line meets it from above
    };

    VerticalLines() = default;
    // `points`: x, y, z per vertex (mm); `faces`: three vertices per face,
    // a face naming a missing vertex is left out (face numbers stay those
    // given). `cell` (mm): the grid's cell, 0 to choose one from the faces'
    // sizes. Points that are all floats exactly (a model's vertices, placed
    // by an affine matrix in float) are kept as floats, half the memory.
    VerticalLines(std::vector<double> points, std::vector<uint32_t> faces, double cell = 0);
    // The same from points given as floats.
    VerticalLines(std::vector<float> points, std::vector<uint32_t> faces, double cell = 0);

    bool empty() const { return m_start.empty(); }
    std::size_t faceCount() const { return m_faces.size() / 3; }
    // Vertex v's x, y, z into p.
    void point(uint32_t v, double* p) const
    {
        const std::size_t i = 3 * static_cast<std::size_t>(v);
        if (m_wide.empty()) {
            p[0] = m_narrow[i];
            p[1] = m_narrow[i + 1];
            p[2] = m_narrow[i + 2];
        } else {
            p[0] = m_wide[i];
            p[1] = m_wide[i + 1];
            p[2] = m_wide[i + 2];
        }
    }
    // Face f's three corners into p (x, y, z each).
    void corners(uint32_t f, double p[3][3]) const
    {
        const uint32_t* c = face(f);
        point(c[0], p[0]);
        point(c[1], p[1]);
        point(c[2], p[2]);
    }
    const uint32_t* face(uint32_t f) const { return &m_faces[3 * static_cast<std::size_t>(f)]; }
    // The face's box from above (x0, y0, x1, y1), rounded outward to floats.
    const float* box(uint32_t f) const { return &m_box[4 * static_cast<std::size_t>(f)]; }

    // The faces the vertical line through (x, y) passes, highest first;
    // faces met at one height (along a shared edge, at a shared corner, where
    // two surfaces touch) in the order the line moved by (ε, ε²) meets them,
    // then by face number.
    void crossings(double x, double y, std::vector<Crossing>& out) const;
    // The rise of face f's plane along x and along y (mm per mm), which
    // orders faces met at one height; 0 for a face standing upright.
    void slope(uint32_t f, double& dx, double& dy) const;

    // Calls visit(face) for every face whose grid cells meet the rectangle
    // [x0, x1] × [y0, y1] (every face whose triangle, seen from above, meets
    // it, and a few beside); a face crossing several of the cells is visited
    // once per cell. A face is listed only in the cells its triangle meets,
    // so a long sliver costs a search near it a few visits, not one per cell
    // of its box.
    template <typename F> void facesNear(double x0, double y0, double x1, double y1, F visit) const
    {
        if (empty() || x1 < m_x0 || y1 < m_y0 || x0 > m_x0 + m_nx * m_cell || y0 > m_y0 + m_ny * m_cell)
            return;
        const int i0 = cellX(x0), i1 = cellX(x1), j0 = cellY(y0), j1 = cellY(y1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const std::size_t c = static_cast<std::size_t>(j) * static_cast<std::size_t>(m_nx) +
                                      static_cast<std::size_t>(i);
                for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k)
                    visit(m_items[k]);
            }
    }

private:
    int cellX(double x) const;
    int cellY(double y) const;
    void build(std::size_t vertexCount, double cell);
    bool crossed(uint32_t f, double x, double y, Crossing& out) const;

    // The points, as floats when every coordinate is one, else as doubles
    // (the other list empty).
    std::vector<float> m_narrow;
    std::vector<double> m_wide;
    std::vector<uint32_t> m_faces;
    std::vector<float> m_box;
    double m_x0 = 0, m_y0 = 0, m_cell = 1;
    int m_nx = 0, m_ny = 0;
    std::vector<uint32_t> m_start; // per cell, into m_items; one more than cells
    std::vector<uint32_t> m_items;
};

// The side each shell looks out of. Faces joined across edges of two uses
// are made consistent; then each closed shell looks out of the solid by its
// nesting depth, decided shell by shell: held by an even number of other
// closed shells (none: a part; two: a part captive in a cavity) it looks
// out, held by an odd number (a hollowed model's cavity) it looks in,
// whatever sides the file gave any of them. A shell is held by another when
// three points on it (its first face's centre, its lowest and its highest)
// all lie inside, by the parity of the other's crossings on vertical lines
// (VerticalLines) through them; a shell some of whose points are inside and
// some not crosses it and is not held by it, so overlapping parts of one
// model each look out. An open shell has no depth of its own: it looks out
// of the volume its openings close (each rim closed by a fan from its
// centre) when that volume is clear, else the winding most of its area is
// given decides; held by a closed shell, it keeps the side it was given
// towards that one. A closed shell of no clear volume (flat, folded onto
// itself) keeps the winding most of its area is given. `edges` come from
// pairEdges over the same faces. Near-linear in the faces: three lines per
// shell, not a test per pair of shells.
struct ShellOrientation {
    std::vector<uint8_t> turn; // per face, 1 where its winding must be reversed
    std::size_t shells = 0;
    std::size_t turnedShells = 0; // shells whose side was chosen against most of their given winding
    std::size_t turnedFaces = 0;
    // Edges whose two faces cannot agree however the shell is turned (a
    // twisted strip, a badly stitched seam): the faces there keep the side
    // their neighbours reached first.
    std::size_t twistedEdges = 0;
};
// `done` (optional) hears the share of the work done, 0 to 1, as each pass ends.
ShellOrientation orientOutward(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                               const MeshEdges& edges, const std::function<void(double)>& done = {});

// Whether every face names three distinct vertices and every edge is used
// by exactly two faces running it opposite ways; false for no faces.
bool closedAndOriented(const MeshEdges& edges, const std::vector<uint32_t>& indices);
// The same from the faces alone, holding no more than a list of the
// half-edges: for a check on a mesh that may be very large.
bool closedAndOriented(const std::vector<uint32_t>& indices, std::size_t vertexCount);

} // namespace bvmesh
