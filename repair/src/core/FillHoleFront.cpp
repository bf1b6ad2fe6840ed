// Advancing-front filling: the front point with the smallest angle goes
// first; a sharp one is closed by one triangle, a wide one grows a new vertex
// and two triangles. Then the created vertices are smoothed.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FillHole.h"
#include "bvmesh/Math.h"
#include "bvmesh/Plane.h"

namespace bvrepair {

namespace {

constexpr float kOneFaceAngle = 1.658063f;   // 95 degrees
// Upper limit for each of the two angles a new vertex makes with the front edges at its corner. A
// reflex corner of 300 degrees with equal edges is split into 150 and 150, so it grows nothing and
// the front moves on to the next point.
constexpr float kHalfWeightAngle = 2.356194f;  // 135 degrees
// Used only through its distance from pi, about 0.092, so the band is symmetric: interior angles
// between 3.05 and about 3.233 rad count as straight in genNewPnt1.
constexpr float kStraightAngle = 3.05f;

// The result lies between 0 and pi, so it cannot tell a reflex corner from a convex one;
// refreshRecord makes that distinction with the convex mark.
float angleBetween(const bvmesh::Vector3& a, const bvmesh::Vector3& b)
{
    return bvmesh::Math::ACos(a.normalisedCopy().dotProduct(b.normalisedCopy()));
}

// Segments s1-s2 and t1-t2 of one plane cross or touch.
bool segmentsCross(const bvmesh::Vector3& s1, const bvmesh::Vector3& s2, const bvmesh::Vector3& t1,
                   const bvmesh::Vector3& t2)
{
    // Each product is zero or negative when the two ends of one segment lie on opposite sides of
    // the other's line, and both must hold. Zero counts, so a segment that merely touches the
    // other is reported too. The sign is meaningful only because the inputs lie in one plane,
    // which makes the cross products parallel.
    const bvmesh::Vector3 t = t2 - t1;
    const bvmesh::Vector3 s = s2 - s1;
    return (s1 - t1).crossProduct(t).dotProduct((s2 - t1).crossProduct(t)) <= 0.0f &&
           (t1 - s1).crossProduct(s).dotProduct((t2 - s1).crossProduct(s)) <= 0.0f;
}

// The loop is cyclic. The end cases are tested explicitly because i is unsigned and 0 - 1 would
// wrap to a huge index.
std::size_t prevOf(std::size_t i, std::size_t n) { return i == 0 ? n - 1 : i - 1; }
std::size_t nextOf(std::size_t i, std::size_t n) { return i + 1 == n ? 0 : i + 1; }

}  // namespace

float FillHole::calAdjAngle(const HoleLoop& loop, std::size_t i) const
{
    const std::size_t n = loop.size();
    const bvmesh::Vector3 p = pos(loop[i].vertex);
    return angleBetween(pos(loop[prevOf(i, n)].vertex) - p, pos(loop[nextOf(i, n)].vertex) - p);
}

bvmesh::Vector3 FillHole::getLapacianCoord(int vertex) const
{
    const Vertex& record = m_mesh.vertex(static_cast<unsigned>(vertex));
    // A vertex without edges has no centroid, and the division below would be by zero.
    if (record.m_adjEdges.empty()) {
        return bvmesh::Vector3();
    }
    bvmesh::Vector3 sum;
    // This takes in every mesh edge at the vertex, those outside the hole as well as the loop's
    // own, so the result depends on faces already added. That is why records are refreshed after a
    // face is made and not before.
    for (unsigned e : record.m_adjEdges) {
        sum += pos(m_mesh.edge(e).otherVertex(vertex));
    }
    return (sum / static_cast<float>(record.m_adjEdges.size()) - pos(vertex)).normalisedCopy();
}

bool FillHole::calHolePntConvex(const HoleLoop& loop, std::size_t i) const
{
    // A corner where the loop turns left about its own normal points into
    // the hole. The faces around the hole cannot tell this: at the end of a
    // tube they stand at right angles to the hole.
    const std::size_t n = loop.size();
    const bvmesh::Vector3 p = pos(loop[i].vertex);
    // With the normal along +z, the path (0,0) to (1,0) to (1,1) turns left: (1,0,0) x (0,1,0) is
    // +z, so the corner is convex. A straight corner gives zero and also counts as convex, which
    // leaves its angle at pi.
    const bvmesh::Vector3 turn =
        (p - pos(loop[prevOf(i, n)].vertex)).crossProduct(pos(loop[nextOf(i, n)].vertex) - p);
    return turn.dotProduct(m_frontNormal) >= 0.0f;
}

bvmesh::Vector3 FillHole::calVertexNormalAngleAverage(const HoleLoop& loop, std::size_t i) const
{
    // The front grows in the surface that closes the hole, so every front
    // point takes the loop's normal. Extrapolating the surrounding faces
    // instead would extend a tube rather than cap it.
    (void)loop;
    (void)i;
    return m_frontNormal;
}

// The convex mark has to be set before the angle, which depends on it. Two edges at 90 degrees
// give 1.571 when convex but 4.712 when reflex; without the second case a reflex corner would sort
// first and be closed by a triangle on the wrong side of the boundary. The skip mark is left
// alone.
void FillHole::refreshRecord(HoleLoop& loop, std::size_t i)
{
    _s_holeEdge& record = loop[i];
    record.convex = calHolePntConvex(loop, i);
    const float angle = calAdjAngle(loop, i);
    // Interior angle of the hole at this corner, 0 to 2 pi.
    record.angle = record.convex ? angle : 2.0f * bvmesh::Math::pi - angle;
    record.laplacian = getLapacianCoord(record.vertex);
    record.normal = calVertexNormalAngleAverage(loop, i);
}

void FillHole::initHolePntAngleNormal(HoleLoop& loop, std::size_t i)
{
    loop[i].skip = false;
    refreshRecord(loop, i);
}

int FillHole::getAdvanceFrontPnt(HoleLoop& loop)
{
    // The queue is built once per state of the loop and then only read on. updateHoleList empties
    // it whenever the loop changes, since the positions held in it would otherwise refer to the
    // wrong records.
    if (m_frontQueue.empty()) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            if (!loop[i].skip) {
                m_frontQueue.push_back(i);
            }
        }
        std::stable_sort(m_frontQueue.begin(), m_frontQueue.end(), [&loop](std::size_t a, std::size_t b) {
            if (loop[a].angle != loop[b].angle) {
                return loop[a].angle < loop[b].angle;
            }
            // Among equal angles the lower wave goes first, so the front tends to advance evenly
            // from the original boundary; the stable sort keeps loop order for what is still tied.
            return loop[a].wave < loop[b].wave;
        });
        m_frontRead = 0;
    }
    // Every queued point has been offered since the loop last changed. The -1 sends fillHoleAFM to
    // its fallback pass.
    if (m_frontRead >= m_frontQueue.size()) {
        return -1;
    }
    return static_cast<int>(m_frontQueue[m_frontRead++]);
}

// Tells whether the triangle p, c, s would run into the rest of the loop. Everything is projected
// along N into a plane through P, the position of c, so c itself becomes the origin and the three
// sides tested are a-o, o-b and a-b.
bool FillHole::isProjectInvalid(const HoleLoop& loop, int c, int p, int s, const bvmesh::Vector3& P,
                                const bvmesh::Vector3& N) const
{
    const bvmesh::Plane plane(N, P);
    const bvmesh::Vector3 a = plane.projectVector(pos(p) - P);
    const bvmesh::Vector3 b = plane.projectVector(pos(s) - P);
    const bvmesh::Vector3 o;
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int d = loop[i].vertex;
        const int w = loop[nextOf(i, n)].vertex;
        // Loop edges that share a corner with the triangle touch it by nature and would always be
        // reported. In a loop of four that excludes every edge, so the answer is false; in a loop
        // of five just the edge between the two other vertices is tested.
        if (d == c || d == p || d == s || w == c || w == p || w == s) {
            continue;
        }
        const bvmesh::Vector3 x = plane.projectVector(pos(d) - P);
        const bvmesh::Vector3 y = plane.projectVector(pos(w) - P);
        if (segmentsCross(x, y, a, o) || segmentsCross(x, y, o, b) || segmentsCross(x, y, a, b)) {
            return true;
        }
    }
    return false;
}

bvmesh::Vector3 FillHole::genNewPnt1(const HoleLoop& loop, std::size_t c) const
{
    const std::size_t n = loop.size();
    const _s_holeEdge& record = loop[c];
    const int vp = loop[prevOf(c, n)].vertex;
    const int vs = loop[nextOf(c, n)].vertex;
    const bvmesh::Vector3 P = pos(record.vertex);
    const bvmesh::Vector3 Pp = pos(vp);
    const bvmesh::Vector3 Ps = pos(vs);
    const bvmesh::Vector3 d = (Pp - P) * 0.5f + (Ps - P) * 0.5f;
    // The new vertex is placed at the mean length of the two front edges, so created triangles
    // keep the local edge size: edges of 2 and 4 give a step of 3.
    const float step = 0.5f * ((Pp - P).length() + (Ps - P).length());

    if (std::abs(record.angle - bvmesh::Math::pi) >= bvmesh::Math::pi - kStraightAngle) {
        // d points between the two neighbours, which at a reflex corner is away from the hole. dn
        // is reversed there to point into it, and the final step subtracts v for the same reason.
        bvmesh::Vector3 dn = d.normalisedCopy();
        if (!record.convex) {
            dn = -dn;
        }
        // The plane is tilted only as far as the bisector leaves the plane of the normal. When dn
        // is at right angles to the normal the added term is zero and the vertex is placed in the
        // loop's own plane.
        const bvmesh::Vector3 tilted =
            (record.normal + dn * (0.4f * std::abs(dn.dotProduct(record.normal)))).normalisedCopy();
        const bvmesh::Vector3 v = bvmesh::Plane(tilted, P).projectVector(d).normalisedCopy();
        return record.convex ? P + v * step : P - v * step;
    }
    // An almost straight boundary: the bisector is too short to trust; step
    // at right angles to the chord, into the hole.
    const bvmesh::Vector3 v = record.normal.crossProduct(Ps - Pp).normalisedCopy();
    return P + v * step;
}

void FillHole::insert2face(HoleLoop& loop, std::size_t c, const bvmesh::Vector3& q, int shellId)
{
    const std::size_t n = loop.size();
    const std::size_t ip = prevOf(c, n);
    const std::size_t is = nextOf(c, n);
    const int vc = loop[c].vertex;
    const int vp = loop[ip].vertex;
    const int vs = loop[is].vertex;

    // Vertex ids equal position indices, so both lists grow together.
    const int vq = static_cast<int>(m_mesh.m_positions.size());
    // The position and the vertex must both exist before addNewFace is handed the id vq.
    m_mesh.m_positions.push_back(q);
    m_mesh.m_vertices.emplace_back(&m_mesh.m_positions, static_cast<unsigned>(vq), vq);

    const int f1 = addNewFace(vp, vc, vq, shellId);
    const int f2 = addNewFace(vc, vs, vq, shellId);
    // Fetched after both faces are added, because a new vertex has no edges until then and the
    // lookups below search this list for vp-vq and vq-vs.
    const Vertex::IdList& qEdges = m_mesh.vertex(static_cast<unsigned>(vq)).m_adjEdges;
    loop[ip].linkedVertex = vq;
    loop[is].linkedVertex = vq;
    // The previous record's boundary edge used to lead to vc. The front now runs vp, vq, vs, so
    // that edge becomes vp-vq with the first new face on it.
    loop[ip].edge = static_cast<int>(m_mesh.getEdgeId(qEdges, vp, vq));
    loop[ip].face = f1;

    _s_holeEdge record;
    record.wave = loop[c].wave + 1;
    record.vertex = vq;
    record.edge = static_cast<int>(m_mesh.getEdgeId(qEdges, vq, vs));
    record.face = f2;
    updateHoleList(loop, c, &record);
}

// Applies one front step to the loop: the record at c is replaced by the new vertex, or erased
// when a triangle closed its corner. The mesh faces must already be in place, as the refresh reads
// mesh edges. All skip marks are cleared because a point rejected before may fit the changed loop.
void FillHole::updateHoleList(HoleLoop& loop, std::size_t c, const _s_holeEdge* replacement)
{
    for (_s_holeEdge& record : loop) {
        record.skip = false;
    }
    m_frontQueue.clear();
    m_frontRead = 0;
    // The vertex id is remembered rather than the index, since erasing shifts positions: with c =
    // 0 in a loop of five the previous record moves from index 4 to 3.
    const int prevVertex = loop[prevOf(c, loop.size())].vertex;
    if (replacement) {
        loop[c] = *replacement;
    } else {
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(c));
    }
    const std::size_t n = loop.size();
    if (n < 3) {
        return;
    }
    std::size_t i = 0;
    while (loop[i].vertex != prevVertex) {
        ++i;
    }
    // Only corners whose neighbours changed are recomputed: previous, new and next after a
    // replacement, previous and next after an erasure.
    const int refresh = replacement ? 3 : 2;
    for (int r = 0; r < refresh; ++r, i = nextOf(i, n)) {
        refreshRecord(loop, i);
    }
}

bool FillHole::fillHoleAFM(HoleLoop& loop, int shellId)
{
    if (loop.size() <= 2) {
        return true;
    }
    m_frontQueue.clear();
    m_frontRead = 0;
    // Vector area of the loop: new faces are wound in record order, so it
    // points the way their normals will.
    bvmesh::Vector3 area;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        // The sum is twice the vector area, but only its direction is used. For a unit square in
        // the xy plane it is (0,0,2). Opposite lobes of a twisted loop can cancel to zero, which
        // leaves no normal to fill by.
        area += pos(loop[i].vertex).crossProduct(pos(loop[nextOf(i, loop.size())].vertex));
    }
    if (area.length() <= 0.0f) {
        std::printf("fillHoleAFM---- loop of %d vertices encloses no area; left open\n",
                    static_cast<int>(loop.size()));
        return false;
    }
    m_frontNormal = area.normalisedCopy();
    for (std::size_t i = 0; i < loop.size(); ++i) {
        initHolePntAngleNormal(loop, i);
    }
    const std::size_t startSize = loop.size();
    const std::size_t firstFace = m_mesh.m_faces.size();
    // A front that keeps growing new vertices without closing (it can on
    // surfaces the normals misjudge) is stopped long after any sensible fill
    // of this loop would have ended.
    const std::size_t maxNewVertices =
        m_newVertexLimit > 0 ? m_newVertexLimit : 2 * startSize * startSize + 100;
    std::size_t newVertices = 0;
    int cont = 0;

    // A triangle on a corner shortens the loop by one, while a new vertex replaces a record and
    // leaves the length unchanged. Progress is therefore not guaranteed by the loop size, and the
    // count of new vertices is what bounds the run.
    while (loop.size() > 2) {
        if (loop.size() == 3) {
            const bvmesh::Vector3 p0 = pos(loop[0].vertex);
            const bvmesh::Vector3 n =
                (pos(loop[1].vertex) - p0).crossProduct(pos(loop[2].vertex) - p0).normalisedCopy();
            // The last triangle has no choice of shape, only of winding, so it is reversed when
            // its normal opposes the loop's.
            if (loop[1].normal.dotProduct(n) < 0.0f) {
                addNewFace(loop[2].vertex, loop[1].vertex, loop[0].vertex, shellId);
            } else {
                addNewFace(loop[0].vertex, loop[1].vertex, loop[2].vertex, shellId);
            }
            loop.clear();
            return true;
        }
        ++cont;
        const int front = getAdvanceFrontPnt(loop);
        std::printf("cont = %d ********** hole size =%d addfaceSize=%d \n", cont, static_cast<int>(loop.size()),
                    static_cast<int>(m_addFaces.size()));
        const std::size_t n = loop.size();
        // No point could be advanced by its angle, so any corner whose triangle agrees with the
        // loop's normal and clears the other edges is closed, however wide it is. A corner of 120
        // degrees, which would normally grow a vertex, gets a single triangle here. The first fit
        // in loop order wins, and the changed loop then goes back to the normal selection.
        if (front < 0) {
            bool closed = false;
            for (std::size_t r = 0; r < n && !closed; ++r) {
                const int vp = loop[prevOf(r, n)].vertex;
                const int vs = loop[nextOf(r, n)].vertex;
                const bvmesh::Vector3 P = pos(loop[r].vertex);
                const bvmesh::Vector3 Pp = pos(vp);
                const bvmesh::Vector3 N = (P - Pp).crossProduct(pos(vs) - Pp).normalisedCopy();
                if (loop[r].normal.dotProduct(N) >= 0.0f && !isProjectInvalid(loop, loop[r].vertex, vp, vs, P, N)) {
                    addNewFace(vp, loop[r].vertex, vs, shellId);
                    updateHoleList(loop, r, nullptr);
                    closed = true;
                }
            }
            if (!closed) {
                std::printf("fillHoleAFM---- front stopped, %d vertices left open\n", static_cast<int>(n));
                return false;
            }
            continue;
        }

        const std::size_t c = static_cast<std::size_t>(front);
        _s_holeEdge& record = loop[c];
        const int vc = record.vertex;
        const int vp = loop[prevOf(c, n)].vertex;
        const int vs = loop[nextOf(c, n)].vertex;
        const bvmesh::Vector3 P = pos(vc);
        const bvmesh::Vector3 Pp = pos(vp);
        const bvmesh::Vector3 Ps = pos(vs);
        // Has to be called before the loop is updated: it reads the records by reference, and
        // afterwards index c holds a different one.
        auto printStep = [&]() {
            // The literal is split after the byte escapes because a hex escape takes in every hex
            // digit that follows, and the c of curWaveId is one.
            std::printf("cont = %d ********** vid=%d, pre=%d, next=%d ***** PrewavePntId=%d "
                        "\xa3\xac"
                        "curWaveId = %d, nextWaveId = %d\n",
                        cont, vc, vp, vs, loop[prevOf(c, n)].wave, record.wave, loop[nextOf(c, n)].wave);
        };

        if (record.angle <= kOneFaceAngle) {
            // The corners are taken in the order vp, vc, vs, the same as in addNewFace below, so
            // the sign test judges the normal the face will have.
            const bvmesh::Vector3 N = (P - Pp).crossProduct(Ps - Pp).normalisedCopy();
            if (record.normal.dotProduct(N) >= 0.0f && !isProjectInvalid(loop, vc, vp, vs, P, N)) {
                printStep();
                addNewFace(vp, vc, vs, shellId);
                updateHoleList(loop, c, nullptr);
            } else {
                record.skip = true;
            }
            continue;
        }

        const bvmesh::Vector3 Q = genNewPnt1(loop, c);
        // N1 and N2 follow the winding of the two faces insert2face makes, (vp, vc, Q) and (vc,
        // vs, Q). Both must pass before anything is added, so a rejected point leaves the mesh
        // untouched.
        const bvmesh::Vector3 N1 = (P - Pp).crossProduct(Q - Pp).normalisedCopy();
        if (record.normal.dotProduct(N1) < 0.0f || isProjectInvalid(loop, vc, vp, vs, P, N1)) {
            record.skip = true;
            continue;
        }
        const bvmesh::Vector3 N2 = (Ps - P).crossProduct(Q - P).normalisedCopy();
        if (record.normal.dotProduct(N2) < 0.0f || isProjectInvalid(loop, vc, vp, vs, P, N2)) {
            record.skip = true;
            continue;
        }
        const float a1 = angleBetween(Pp - P, Q - P);
        const float a2 = angleBetween(Q - P, Ps - P);
        if (a1 <= kHalfWeightAngle && a2 <= kHalfWeightAngle) {
            // Counted before inserting, so the limit itself is still allowed: a loop of 10 with no
            // limit set may create 300 vertices, and the attempt at the 301st gives up.
            if (++newVertices > maxNewVertices) {
                // Leave the hole as it was rather than keep a runaway front.
                std::printf("fillHoleAFM---- front of a %d-vertex hole did not close; hole left open\n",
                            static_cast<int>(startSize));
                // Runs down from the newest face to the first one added for this loop. The index
                // is f - 1 so that the unsigned counter does not wrap when firstFace is 0.
                for (std::size_t f = m_mesh.m_faces.size(); f > firstFace; --f) {
                    m_mesh.deleteFace(static_cast<unsigned>(f - 1));
                }
                return false;
            }
            printStep();
            insert2face(loop, c, Q, shellId);
        }
    }
    return true;
}

void FillHole::adjustVertPos(int vertex, float keep)
{
    const bvmesh::Vector3 P = pos(vertex);
    bvmesh::Vector3 sum;
    float total = 0.0f;
    for (unsigned e : m_mesh.vertex(static_cast<unsigned>(vertex)).m_adjEdges) {
        const int other = m_mesh.edge(e).otherVertex(vertex);
        const bvmesh::Vector3 X = pos(other);
        const float len = (X - P).length();
        // Vertices of the mesh around the hole hold the fill in place.
        const float weight =
            m_mesh.vertex(static_cast<unsigned>(other)).m_index < m_positionCount ? 1.5f * len : len;
        sum += X * weight;
        total += weight;
    }
    // A vertex with no edges, or with all its neighbours at its own position, has no total weight
    // and stays where it is.
    if (total > 0.0f) {
        const bvmesh::Vector3 centroid = sum / total;
        // keep is the share of the old position retained; with 0.001 the vertex moves 99.9 percent
        // of the way to the centroid.
        m_mesh.m_positions.at(m_mesh.vertex(static_cast<unsigned>(vertex)).m_index) =
            centroid * (1.0f - keep) + P * keep;
    }
    // The stored normals of the faces around the vertex depend on the position just changed.
    for (unsigned f : m_mesh.vertex(static_cast<unsigned>(vertex)).m_adjFaces) {
        m_mesh.face(f).calNormal();
    }
}

void FillHole::refineNewAddFace()
{
    for (int pass = 0; pass < 5; ++pass) {
        // Starts at the first created vertex, which works because vertex ids equal position
        // indices, so the surrounding mesh is never moved. Positions are updated in place: later
        // vertices in a pass already see the moved ones, and the further passes even this out.
        for (std::size_t v = m_positionCount; v < m_mesh.m_vertices.size(); ++v) {
            adjustVertPos(static_cast<int>(v), 0.001f);
        }
    }
}

}  // namespace bvrepair
