/*
 * Closes an open scan mesh with a flat base. The scan is moved into place and turned into a
 * half-edge mesh, its open boundaries are traced as loops, and each loop long enough gets a wall
 * down or up to a common base plane and a cap there. On request, small loose pieces are removed
 * first and notches in the loops are filled with triangles, which shortens the loops in place. A
 * loop is a list of boundary half-edges in walking order, so its corner k is the target vertex of
 * entry k.
 */
#include "graph/DentalBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "bvmesh/GluPoly2Tri.h"
#include "bvmesh/Math.h"
#include "graph/PublicFunc.h"
#include "graph/Types.h"

namespace graph {

namespace {

constexpr unsigned kNull = bvmesh::HalfEdgeMesh::nullIndex;
constexpr unsigned kWindingOdd = 100130;  // GLU_TESS_WINDING_ODD
// Boundaries with a shorter perimeter than this are not given a base.
constexpr float kSmallLoop = 25.0f;       // mm

const bvmesh::Vector3& targetOf(const bvmesh::HalfEdgeMesh& mesh, unsigned h)
{
    return mesh.vertexs()[mesh.hemEdges()[h].to];
}

// Arc cosine in degrees of the angle between two vectors; NaN for a zero one.
float angleDeg(const bvmesh::Vector3& u, const bvmesh::Vector3& v)
{
    // Written as "not greater than zero" so that a NaN length is turned away as well.
    const float lu = u.length(), lv = v.length();
    if (!(lu > 0.0f) || !(lv > 0.0f))
        return NAN;
    return bvmesh::Math::ACos(u.dotProduct(v) / (lu * lv)) * bvmesh::Math::rad2Deg;
}

// The facets around the corner vertex P of the corner (a, b), from a's facet
// to b's. spokes receives Q, the far vertex of each fan facet and R; facets
// one half-edge of each fan facet. False when the fan is broken.
bool fan(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b, std::vector<bvmesh::Vector3>& spokes,
         std::vector<unsigned>& facets)
{
    const auto& e = mesh.hemEdges();
    spokes.push_back(mesh.vertexs()[mesh.origin(a)]);
    facets.push_back(a);
    // The next half-edge after a leaves P. Each turn adds its far end, then crosses to the
    // neighbouring facet and takes the edge leaving P there, until it comes to b. A fan of three
    // facets gives four spokes: Q, two inner ones and R.
    unsigned cur = e[a].next;
    // The count bounds the walk, which on a mesh with faulty links could circle P without ever
    // meeting b.
    for (size_t guard = 0; guard < e.size(); ++guard) {
        spokes.push_back(targetOf(mesh, cur));
        if (cur == b)
            return true;
        // An open side before b is reached means that P joins separate fans. The two lists are
        // then only partly filled.
        const unsigned pair = e[cur].pair;
        if (pair == kNull)
            return false;
        facets.push_back(pair);
        cur = e[pair].next;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- base

bool DentalMakeBase::makeBase(const std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& model,
                              const DentalBaseParam& param, const std::shared_ptr<bvmesh::Mesh>& output,
                              bvmesh::Vector3& baseCentre, bvmesh::Vector3& baseDirection, bool& defective)
{
    defective = false;
    m_mesh.reset();
    m_brokenLoop = false;
    if (!model.first || !output)
        return false;
    const bvmesh::Matrix4& m = model.second;
    m_vertices.clear();
    m_vertices.reserve(model.first->vertices().size());
    double sx = 0, sy = 0, sz = 0;
    for (const auto& v : model.first->vertices()) {
        m_vertices.push_back(m * v);
        sx += m_vertices.back().x;
        sy += m_vertices.back().y;
        sz += m_vertices.back().z;
    }
    // At least one, so that an empty mesh does not divide by zero.
    const double count = std::max<double>(1.0, double(m_vertices.size()));
    m_apex = bvmesh::Vector3(float(sx / count), float(sy / count), float(sz / count));
    std::vector<uint32_t> indices = model.first->indices();
    // Drops an incomplete last triangle: 10 indices become 9, and the loops that step by three
    // stay within the list.
    indices.resize(indices.size() / 3 * 3);
    // A negative determinant means the matrix mirrors the scan and turns its facets inside out.
    // Swapping two corners of each triangle restores the outward side.
    if (m.determinant() < 0.0f)
        for (size_t t = 0; t < indices.size(); t += 3)
            std::swap(indices[t], indices[t + 1]);

    m_mesh = std::make_unique<bvmesh::HalfEdgeMesh>(m_vertices, indices);
    if (param.optimise)
        DentalOptimize::removeIsolatedFacets(*m_mesh);
    std::vector<DentalLoop> loops = findHoles();
    // The removal stands first on purpose: with the flag in front, a broken loop would
    // short-circuit the expression and the small holes would stay in the list.
    defective = removeSmallHoles(loops, kSmallLoop) || m_brokenLoop;
    // On this return the output mesh is untouched, but defective may already be set.
    if (loops.empty())
        return false;
    if (param.optimise) {
        // The second filling works on the loop left by the first. Both rewrite the loop, since a
        // filled corner replaces two boundary edges by one.
        for (auto& loop : loops) {
            DentalOptimize::smoothConcaveEdges(*m_mesh, loop);
            DentalOptimize::smoothXySharpEdges(*m_mesh, loop);
        }
    }

    m_shrunk.clear();
    // The filling has to be finished by now. The vertex list copied next, the triangle indices and
    // the half-edge targets that addBase looks up in that list must all use the same numbering.
    m_mesh->shrinkVertexs(m_shrunk);
    std::vector<bvmesh::Vector3> outVertices = m_shrunk;
    std::vector<uint32_t> outIndices;
    m_mesh->getTriIndexs(outIndices);

    bool up = false;
    // Direction 0 leaves the choice to the shape of the scan, 1 means up, and other values mean
    // down.
    if (param.direction == 0)
        up = getHoleDirection(loops);
    else
        up = param.direction == 1;
    float lo = 0, hi = 0;
    calcRangeZ(m_vertices, lo, hi);
    // The base lies beyond the scan's extreme height on the chosen side. With a scan from -2 to 12
    // and a base height of 3, it is at 15 going up and at -5 going down.
    const float baseZ = up ? hi + param.baseHeight : lo - param.baseHeight;

    double cx = 0, cy = 0;
    size_t entries = 0;
    for (const auto& loop : loops) {
        for (unsigned h : loop) {
            const bvmesh::Vector3& p = targetOf(*m_mesh, h);
            cx += p.x;
            cy += p.y;
            ++entries;
        }
        // A loop whose cap fails only marks the result as defective; the other loops are still
        // built and the method still succeeds.
        if (!addBase(loop, baseZ, outVertices, outIndices))
            defective = true;
    }
    output->vertices().swap(outVertices);
    output->indices().swap(outIndices);
    // The mean of the corners of all loops, each corner counting once, so a finely divided loop
    // weighs more than a coarse one. The divisor cannot be zero, as there is at least one loop
    // here and each has three entries or more.
    baseCentre = bvmesh::Vector3(float(cx / double(entries)), float(cy / double(entries)), baseZ);
    baseDirection = up ? bvmesh::Vector3(0, 0, 1) : bvmesh::Vector3(0, 0, -1);
    return true;
}

std::vector<DentalLoop> DentalMakeBase::findHoles()
{
    std::vector<DentalLoop> loops;
    if (!m_mesh)
        return loops;
    std::set<unsigned> visited;
    const auto& e = m_mesh->hemEdges();
    for (unsigned h = 0; h < e.size(); ++h) {
        // A boundary half-edge has a facet of its own but no partner on the other side. Those
        // without a target belong to no facet, and those already visited are part of an earlier
        // loop or a broken walk.
        if (e[h].to == kNull || e[h].pair != kNull || visited.count(h))
            continue;
        DentalLoop loop = findHole(h, visited);
        if (loop.size() >= 3)
            loops.push_back(std::move(loop));
    }
    return loops;
}

// Follows boundary edges from target to target until one ends where the first began. If the walk
// gets stuck, it returns an empty loop and sets m_brokenLoop; the edges it used stay visited, so
// they do not start another attempt.
DentalLoop DentalMakeBase::findHole(unsigned start, std::set<unsigned>& visited)
{
    const auto& e = m_mesh->hemEdges();
    const unsigned end = m_mesh->origin(start);
    DentalLoop loop{start};
    unsigned cur = start;
    for (size_t guard = 0; guard <= e.size(); ++guard) {
        visited.insert(cur);
        if (e[cur].to == end)
            return loop;
        const unsigned next = findNextHoleEdge(e[cur].to, visited);
        if (next == kNull)
            break;
        loop.push_back(next);
        cur = next;
    }
    m_brokenLoop = true;
    return {};
}

// Where several boundaries touch in one vertex, more than one edge can qualify. The first unused
// one is taken, and the visited set lets the walk pass through such a vertex again by another
// edge.
unsigned DentalMakeBase::findNextHoleEdge(unsigned vertex, const std::set<unsigned>& visited) const
{
    const auto& e = m_mesh->hemEdges();
    for (unsigned h : m_mesh->hemVertexs()[vertex].edges)
        if (e[h].to != kNull && e[h].pair == kNull && !visited.count(h))
            return h;
    return kNull;
}

// Returns true when a loop was dropped. Since a dropped hole gets neither wall nor cap, makeBase
// reports the result as defective.
bool DentalMakeBase::removeSmallHoles(std::vector<DentalLoop>& loops, float limit) const
{
    const size_t before = loops.size();
    loops.erase(std::remove_if(loops.begin(), loops.end(),
                               [&](const DentalLoop& loop) {
                                   return loop.empty() || DentalOptimize::loopPerimeter(*m_mesh, loop) < limit;
                               }),
                loops.end());
    return loops.size() != before;
}

// Compares the volume-weighted mean height of tetrahedra spanned over the loops with that of
// tetrahedra spanned over the whole mesh. True, meaning up, when the openings lie higher than the
// body.
bool DentalMakeBase::getHoleDirection(const std::vector<DentalLoop>& loops) const
{
    // The tetrahedra's apex is the scan's own centroid, so the answer does not
    // depend on where the scan stands on the platform.
    auto accumulate = [this](const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                             double& s, double& w) {
        const float vol = PublicFunc::calcTetraVolume(m_apex, a, b, c);
        // Tetrahedra with no volume to speak of, or a negative one, add nothing to either mean.
        if (vol > FLT_EPSILON) {
            // The mean height of a tetrahedron would include the apex as fourth corner. Its share
            // is the same in both means, so leaving it out does not change which is larger.
            s += double(vol) * (double(a.z) + b.z + c.z) / 4.0;
            w += vol;
        }
    };
    // The tiny starting weight keeps the final division defined when no tetrahedron counted.
    double sMesh = 0, wMesh = FLT_EPSILON;
    const auto& e = m_mesh->hemEdges();
    for (const auto& f : m_mesh->hemFacets()) {
        if (f.edge == kNull)
            continue;
        const unsigned h0 = f.edge, h1 = e[h0].next, h2 = e[h1].next;
        accumulate(targetOf(*m_mesh, h0), targetOf(*m_mesh, h1), targetOf(*m_mesh, h2), sMesh, wMesh);
    }
    double sLoop = 0, wLoop = FLT_EPSILON;
    for (const auto& loop : loops) {
        const size_t n = loop.size();
        // Takes every second corner as the start of a triangle, so neighbours share an end. Seven
        // entries give 0-1-2, 2-3-4 and 4-5-6; with six, the last entry is not used.
        for (size_t j = 0; j + 2 < n; j += 2)
            accumulate(targetOf(*m_mesh, loop[j]), targetOf(*m_mesh, loop[j + 1]), targetOf(*m_mesh, loop[j + 2]),
                       sLoop, wLoop);
    }
    return sLoop / wLoop > sMesh / wMesh;
}

void DentalMakeBase::calcRangeZ(const std::vector<bvmesh::Vector3>& vertices, float& minimum, float& maximum)
{
    minimum = FLOAT_MAX;
    maximum = FLOAT_MIN;
    for (const auto& v : vertices) {
        minimum = std::min(minimum, v.z);
        maximum = std::max(maximum, v.z);
    }
}

bool DentalMakeBase::addBase(const DentalLoop& loop, float baseZ, std::vector<bvmesh::Vector3>& vertices,
                             std::vector<uint32_t>& indices) const
{
    // The first new vertex: copy k of loop corner k gets index q + k, which the wall and cap
    // indices below rely on.
    const uint32_t q = uint32_t(vertices.size());
    const size_t n = loop.size();
    const auto& e = m_mesh->hemEdges();
    std::vector<double> contour;
    contour.reserve(3 * n);
    vertices.reserve(vertices.size() + n);
    for (size_t k = 0; k < n; ++k) {
        const bvmesh::Vector3 r = vertices[e[loop[k]].to];  // copy: the list grows below
        vertices.emplace_back(r.x, r.y, baseZ);
        contour.insert(contour.end(), {double(r.x), double(r.y), double(baseZ)});
    }
    for (size_t k = 0; k < n; ++k) {
        // The entry before the first is the last, so the wall closes on itself.
        const size_t p = k == 0 ? n - 1 : k - 1;
        const uint32_t tp = e[loop[p]].to, tk = e[loop[k]].to;
        // Two triangles for each boundary edge. For k = 1 they are (q, q+1, t0) and (t0, q+1, t1),
        // where t is the loop corner. The second runs along the boundary from t1 to t0, against
        // the scan's own facet, so both face the same way.
        indices.insert(indices.end(), {q + uint32_t(p), q + uint32_t(k), tp, tp, q + uint32_t(k), tk});
    }
    std::vector<double> created;
    std::vector<int> tris;
    const bool failed = bvmesh::GluPoly2Tri(kWindingOdd).getIndex(contour.data(), int(n), {int(n)}, created, tris);
    // Points that the tessellator had to add, as where the outline crosses itself, go directly
    // behind the n copies. Its indices count on from the outline in the same way, so adding q is
    // enough for both kinds.
    for (size_t i = 0; i + 2 < created.size(); i += 3)
        vertices.emplace_back(float(created[i]), float(created[i + 1]), float(created[i + 2]));
    // The last two corners are exchanged, which reverses the winding given by the tessellator.
    for (size_t t = 0; t + 2 < tris.size(); t += 3)
        indices.insert(indices.end(), {q + uint32_t(tris[t]), q + uint32_t(tris[t + 2]), q + uint32_t(tris[t + 1])});
    // The walls have been appended by now even if this reports failure.
    return !failed && !tris.empty();
}

// ---------------------------------------------------------------- clean-up

std::vector<std::vector<unsigned>> DentalOptimize::getFacetParts(const bvmesh::HalfEdgeMesh& mesh)
{
    const auto& e = mesh.hemEdges();
    std::vector<char> marked(mesh.hemFacets().size(), 0);
    std::vector<std::vector<unsigned>> parts;
    std::vector<unsigned> stack;
    for (unsigned h = 0; h < e.size(); ++h) {
        if (e[h].to == kNull || e[h].pair != kNull || marked[e[h].facet])
            continue;
        parts.emplace_back();
        stack.push_back(h);
        // Marked when pushed, not when taken out, so a facet reached from two neighbours is stored
        // once.
        marked[e[h].facet] = 1;
        while (!stack.empty()) {
            const unsigned cur = stack.back();
            stack.pop_back();
            parts.back().push_back(cur);
            // Only the other two sides need crossing: the side of cur itself is either the open
            // boundary or the one the search came through.
            const unsigned n1 = e[cur].next, n2 = e[n1].next;
            for (unsigned side : {n1, n2}) {
                const unsigned o = e[side].pair;
                if (o != kNull && e[o].to != kNull && !marked[e[o].facet]) {
                    marked[e[o].facet] = 1;
                    stack.push_back(o);
                }
            }
        }
    }
    return parts;
}

void DentalOptimize::removeIsolatedFacets(bvmesh::HalfEdgeMesh& mesh)
{
    const auto parts = getFacetParts(mesh);
    if (parts.size() < 2)
        return;
    std::vector<double> areas;
    double largest = 0;
    for (const auto& part : parts) {
        double a = 0;
        // The raw normal is twice as long as the facet's area, hence the half.
        for (unsigned h : part)
            a += 0.5 * double(mesh.getFacetRawNormal(h).length());
        areas.push_back(a);
        largest = std::max(largest, a);
    }
    // Removes pieces with less than a hundredth of the largest piece's area. If that is 500, a
    // piece of 4 goes and one of 5 stays.
    for (size_t i = 0; i < parts.size(); ++i)
        if (areas[i] * 100.0 < largest)
            for (unsigned h : parts[i])
                mesh.removeFacet(h);
}

float DentalOptimize::loopPerimeter(const bvmesh::HalfEdgeMesh& mesh, const DentalLoop& loop)
{
    float sum = 0.0f;
    // The remainder leads from the last corner back to the first, so the closing edge is counted.
    for (size_t k = 0; k < loop.size(); ++k)
        sum += targetOf(mesh, loop[k]).distance(targetOf(mesh, loop[(k + 1) % loop.size()]));
    return sum;
}

// Gives the largest volume by which a filled notch may stray from its neighbours: the cube of a
// typical edge length. A perimeter of 100 with 20 entries counts as 50 steps of 2 and gives 8;
// with 200 entries the step is 0.5 and the limit 0.125.
float DentalOptimize::notchLimit(const bvmesh::HalfEdgeMesh& mesh, const DentalLoop& loop)
{
    const float c = float(std::clamp<size_t>(loop.size(), 50, 1000));
    const float step = loopPerimeter(mesh, loop) / c;
    return step * step * step;
}

// Measures the triangle Q, P, R that would fill the corner against the existing facet on edge a
// (side true) or on edge b. It gives the bend between the two normals, the triangle's angle at the
// far end of that edge, and the volume between the triangle and the facet's plane.
bool DentalOptimize::estimateFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b, bool side,
                                    float& dihedral, float& apex, float& deviation)
{
    const bvmesh::Vector3& P = targetOf(mesh, a);
    const bvmesh::Vector3& Q = mesh.vertexs()[mesh.origin(a)];
    const bvmesh::Vector3& R = targetOf(mesh, b);
    bvmesh::Vector3 n = (P - Q).crossProduct(P - R);
    bvmesh::Vector3 m = mesh.getFacetRawNormal(side ? a : b);
    // A degenerate ear (collinear corner, zero-length edge) or facet has no
    // normal to measure against: unfillable, and no zero vector is divided.
    if (!(n.normalise() > 0.0f) || !(m.normalise() > 0.0f))
        return false;
    const bvmesh::Vector3& v = side ? Q : R;
    const bvmesh::Vector3& w = side ? R : Q;
    dihedral = angleDeg(n, m);
    apex = angleDeg(w - v, P - v);
    // The third corner dropped onto the facet's plane; m must have unit length here, which the
    // check above has seen to. If the triangle lies in that plane, the point stays where it is and
    // the volume is zero.
    const bvmesh::Vector3 wp = w - m * (w - P).dotProduct(m);
    deviation = PublicFunc::calcTetraVolume(P, R, Q, wp);
    return std::isfinite(dihedral) && std::isfinite(apex) && std::isfinite(deviation);
}

// The opening left at P, in degrees: a full turn less the angles of the fan's facets. Facets
// adding up to 270 leave 90. On a saddle they can exceed a full turn, and 400 then gives 40.
float DentalOptimize::getEdgeAngle(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b)
{
    std::vector<bvmesh::Vector3> spokes;
    std::vector<unsigned> facets;
    if (!fan(mesh, a, b, spokes, facets))
        return 360.0f;
    const bvmesh::Vector3& P = targetOf(mesh, a);
    double sum = 0;
    for (size_t i = 0; i + 1 < spokes.size(); ++i) {
        const bvmesh::Vector3 u = spokes[i] - P, v = spokes[i + 1] - P;
        const float lu = u.length(), lv = v.length();
        if (lu > 0 && lv > 0)
            sum += bvmesh::Math::ACos(u.dotProduct(v) / (lu * lv));
    }
    return std::fabs(360.0f - float(sum) * bvmesh::Math::rad2Deg);
}

float DentalOptimize::getEdgeXyAngle(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b)
{
    const bvmesh::Vector3& P = targetOf(mesh, a);
    const bvmesh::Vector3& Q = mesh.vertexs()[mesh.origin(a)];
    const bvmesh::Vector3& R = targetOf(mesh, b);
    const bvmesh::Vector3 u(R.x - P.x, R.y - P.y, 0), v(Q.x - P.x, Q.y - P.y, 0);
    const float angle = angleDeg(u, v);
    // An edge that stands upright has no length in the XY plane and so no angle; 360 makes the
    // caller refuse the corner.
    return std::isfinite(angle) ? angle : 360.0f;
}

bool DentalOptimize::isInsideOutFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b)
{
    const bvmesh::Vector3& P = targetOf(mesh, a);
    const bvmesh::Vector3& Q = mesh.vertexs()[mesh.origin(a)];
    const bvmesh::Vector3& R = targetOf(mesh, b);
    std::vector<bvmesh::Vector3> spokes;
    std::vector<unsigned> facets;
    fan(mesh, a, b, spokes, facets);
    // Raw normals are summed without being normalised, so larger facets have more say in the
    // direction.
    bvmesh::Vector3 normal = (R - Q).crossProduct(P - Q);
    for (unsigned h : facets)
        normal += mesh.getFacetRawNormal(h);
    bvmesh::Vector3 c;
    for (const auto& s : spokes)
        c += s;
    c = c * (1.0f / float(spokes.size()));
    // If the middle of the surrounding corners lies on the outer side of P, then P is sunk into
    // the surface and the patch counts as inside out.
    return normal.dotProduct(c - P) > 0.0f;
}

// Rating for notches: both neighbours must bend by at most 45 degrees, the end angles be at least
// 2.5 and both volumes below the limit. The score is the opening at P, so the narrowest notch is
// filled first; FLOAT_MAX means do not fill.
float DentalOptimize::estimateFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b, float limit)
{
    float dA = 0, apA = 0, devA = 0, dB = 0, apB = 0, devB = 0;
    if (!estimateFacets(mesh, a, b, true, dA, apA, devA) || dA > 45.0f || apA < 2.5f)
        return FLOAT_MAX;
    if (!estimateFacets(mesh, a, b, false, dB, apB, devB) || dB > 45.0f || apB < 2.5f || devA >= limit ||
        devB >= limit)
        return FLOAT_MAX;
    const float score = getEdgeAngle(mesh, a, b);
    return std::isfinite(score) ? score : FLOAT_MAX;
}

// Rating for corners that are sharp seen from above. It allows a bend of up to 135 degrees but
// demands an opening below 180, less than 90 in the XY plane and a patch that is not inside out.
// Corners with the smallest volumes come first.
float DentalOptimize::estimateFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b)
{
    float dA = 0, apA = 0, devA = 0, dB = 0, apB = 0, devB = 0;
    if (!estimateFacets(mesh, a, b, true, dA, apA, devA) || dA > 135.0f || apA < 1.0f)
        return FLOAT_MAX;
    // A broken fan gives an opening of 360 and is refused here, before isInsideOutFacets would
    // work with incomplete lists.
    if (!estimateFacets(mesh, a, b, false, dB, apB, devB) || dB > 135.0f || apB < 1.0f ||
        getEdgeAngle(mesh, a, b) >= 180.0f)
        return FLOAT_MAX;
    if (getEdgeXyAngle(mesh, a, b) >= 90.0f || isInsideOutFacets(mesh, a, b))
        return FLOAT_MAX;
    const float score = devA + devB;
    return std::isfinite(score) ? score : FLOAT_MAX;
}

template <class Score>
void DentalOptimize::fillEars(bvmesh::HalfEdgeMesh& mesh, DentalLoop& loop, Score score)
{
    const size_t n = loop.size();
    if (n < 4)
        return;
    // One entry of the loop as a ring linked by index. Its score belongs to the corner between the
    // previous entry's edge and its own.
    struct Node {
        unsigned edge;
        size_t prev, next;
        float score;
        uint64_t seq;
        bool alive;
    };
    std::vector<Node> nodes(n);
    // Score order; equal scores keep the order in which they were given.
    std::map<std::pair<float, uint64_t>, size_t> order;
    uint64_t seq = 0;
    auto setScore = [&](size_t i, float s) {
        // The old key has to go before the score changes, since score and sequence number are what
        // finds it in the map.
        if (nodes[i].alive)
            order.erase({nodes[i].score, nodes[i].seq});
        nodes[i].score = s;
        nodes[i].seq = seq++;
        nodes[i].alive = true;
        order.emplace(std::make_pair(s, nodes[i].seq), i);
    };
    for (size_t k = 0; k < n; ++k)
        nodes[k] = Node{loop[k], (k + n - 1) % n, (k + 1) % n, 0.0f, 0, false};
    for (size_t k = 0; k < n; ++k)
        setScore(k, score(nodes[nodes[k].prev].edge, nodes[k].edge));
    size_t remaining = n;
    size_t head = 0;
    while (remaining > 3 && !order.empty()) {
        const auto best = order.begin();
        // The map is sorted, so once the best corner is refused, all the others are too.
        if (best->first.first >= FLOAT_MAX)
            break;
        const size_t e = best->second;
        // With entries 0 to 4 and best corner 2, m is 1, q is 0 and s is 3. The new edge takes the
        // place of edges 1 and 2, and the ring becomes 0, 1, 3, 4.
        const size_t m = nodes[e].prev, q = nodes[m].prev, s = nodes[e].next;
        unsigned newEdge = 0, newFacet = 0;
        mesh.addFacet(nodes[m].edge, nodes[e].edge, newEdge, newFacet);
        order.erase(best);
        nodes[e].alive = false;
        nodes[m].next = s;
        nodes[s].prev = m;
        if (head == e)
            head = m;
        --remaining;
        nodes[m].edge = newEdge;
        // Only these two corners touch the new edge, so only their scores are renewed.
        setScore(m, score(nodes[q].edge, newEdge));
        setScore(s, score(newEdge, nodes[s].edge));
    }
    // The loop starts where it started, or at the entry that replaced it.
    DentalLoop out;
    out.reserve(remaining);
    size_t i = head;
    for (size_t k = 0; k < remaining; ++k) {
        out.push_back(nodes[i].edge);
        i = nodes[i].next;
    }
    loop.swap(out);
}

void DentalOptimize::smoothConcaveEdges(bvmesh::HalfEdgeMesh& mesh, DentalLoop& loop)
{
    if (loop.size() < 4)
        return;
    // Fixed before filling starts, so the limit does not drift while the loop gets shorter.
    const float limit = notchLimit(mesh, loop);
    fillEars(mesh, loop, [&mesh, limit](unsigned a, unsigned b) { return estimateFacets(mesh, a, b, limit); });
}

void DentalOptimize::smoothXySharpEdges(bvmesh::HalfEdgeMesh& mesh, DentalLoop& loop)
{
    fillEars(mesh, loop, [&mesh](unsigned a, unsigned b) { return estimateFacets(mesh, a, b); });
}

}  // namespace graph
