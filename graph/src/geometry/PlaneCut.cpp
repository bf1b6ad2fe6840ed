#include "graph/PlaneCut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bvmesh/MeshTopology.h"
#include "graph/PlaneSplit.h"
#include "graph/Seg2Poly.h"
#include "graph/SectionCaps.h"

namespace graph {

namespace {

// Whether the cap faces appended to the lower piece from firstFace on close
// exactly the section rings: their outline, edge for edge, is the rings'
// (faces that the tessellator added or left out break it), and every one of
// them faces the way the section does, so none folds back over another.
bool capFitsRings(const bvmesh::Mesh& lower, size_t firstFace, const cut_poly_data_t& data,
                  const bvmesh::Vector3& normal)
{
    // Net count of each undirected edge: +1 for a→b, −1 for b→a, summed
    // over runs of the sorted edges (a sort walks its list in order, where a
    // table keyed by edge misses the cache at every edge of a large cap).
    std::vector<std::pair<uint64_t, int>> net;
    auto add = [&net](uint32_t a, uint32_t b, int sign) {
        if (a > b) {
            std::swap(a, b);
            sign = -sign;
        }
        net.emplace_back((uint64_t(a) << 32) | b, sign);
    };
    const auto& idx = lower.indices();
    const auto& vs = lower.vertices();
    size_t ringEdges = 0;
    for (const cut_poly_t& ring : data.rings)
        ringEdges += ring.lower.empty() ? 0 : ring.lower.size() - 1;
    net.reserve((idx.size() - std::min(idx.size(), 3 * firstFace)) + ringEdges);
    double total = 0.0;
    std::vector<double> areas;
    for (size_t t = 3 * firstFace; t + 2 < idx.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            add(idx[t + k], idx[t + (k + 1) % 3], 1);
        const bvmesh::Vector3 &a = vs[idx[t]], &b = vs[idx[t + 1]], &c = vs[idx[t + 2]];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double wx = double(c.x) - a.x, wy = double(c.y) - a.y, wz = double(c.z) - a.z;
        areas.push_back((uy * wz - uz * wy) * normal.x + (uz * wx - ux * wz) * normal.y +
                        (ux * wy - uy * wx) * normal.z);
        total += areas.back();
    }
    for (const cut_poly_t& ring : data.rings)
        for (size_t k = 0; k + 1 < ring.lower.size(); ++k)
            add(uint32_t(ring.lower[k]), uint32_t(ring.lower[k + 1]), -1);
    std::sort(net.begin(), net.end(),
              [](const std::pair<uint64_t, int>& x, const std::pair<uint64_t, int>& y) { return x.first < y.first; });
    for (size_t i = 0; i < net.size();) {
        int sum = 0;
        size_t j = i;
        for (; j < net.size() && net[j].first == net[i].first; ++j)
            sum += net[j].second;
        if (sum != 0)
            return false;
        i = j;
    }
    // Rounding leaves a flat sliver a trace of either sign.
    const double slack = 1e-9 * std::fabs(total);
    for (double a : areas)
        if ((total >= 0.0 ? a : -a) < -slack)
            return false;
    return true;
}

// Whether every edge of a piece is used as often one way as the other,
// except open rims of the model's own: a scan's holes off the plane, and
// where the model is open across the section (a seam left unwelded), the
// short rim that joins its two sides in the plane. An open rim in the
// plane that meets no such rim of the model is a gap the cap left. A model
// whose faces point both ways leaves edges used twice the same way, and
// its pieces do not close.
bool pieceCloses(const bvmesh::Mesh& piece, const bvmesh::Vector3& point, const bvmesh::Vector3& normal)
{
    const auto& idx = piece.indices();
    const auto& vs = piece.vertices();
    const size_t faces = idx.size() / 3;
    for (size_t i = 0; i < 3 * faces; ++i)
        if (idx[i] >= vs.size())
            return false;
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(idx, vs.size());

    const double nx = normal.x, ny = normal.y, nz = normal.z;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const bvmesh::Vector3 size = piece.getAABB().getSize();
    const double tolerance = 1e-5 * std::max({double(size.x), double(size.y), double(size.z), 1e-3});
    auto onPlane = [&](uint32_t v) {
        const bvmesh::Vector3& p = vs[v];
        const double d = (double(p.x) - point.x) * nx + (double(p.y) - point.y) * ny + (double(p.z) - point.z) * nz;
        return std::fabs(d) <= tolerance * length;
    };
    std::vector<std::pair<uint32_t, uint32_t>> rimsInPlane;
    std::vector<char> onModelRim(vs.size(), 0);
    for (uint32_t e = 0; e < edges.edgeCount(); ++e) {
        const uint32_t a = edges.ends[2 * e], b = edges.ends[2 * e + 1];
        if (edges.uses(e) == 1) {
            if (onPlane(a) && onPlane(b))
                rimsInPlane.push_back({a, b});
            else
                onModelRim[a] = onModelRim[b] = 1;
            continue;
        }
        long turn = 0;
        for (const uint32_t* h = edges.begin(e); h != edges.end(e); ++h)
            turn += edges.upward[*h] ? 1 : -1;
        if (turn != 0)
            return false;
    }
    for (const auto& [a, b] : rimsInPlane)
        if (!onModelRim[a] && !onModelRim[b])
            return false;
    return true;
}

// Whether the section's rings, all together, wind clockwise about the cut
// normal, as the section of a model whose faces point inwards does.
bool windsBackwards(const cut_poly_data_t& data)
{
    double summed = 0.0;
    for (const cut_poly_t& ring : data.rings)
        summed += PartPolys::signedArea(ring);
    return summed < 0.0;
}

// Six times the mesh's signed volume, measured from `origin` (a point near
// the mesh keeps the products small): negative for a model turned inside out.
double signedVolume6(const bvmesh::Mesh& mesh, const bvmesh::Vector3& origin)
{
    const auto& vs = mesh.vertices();
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        if (idx[t] >= vs.size() || idx[t + 1] >= vs.size() || idx[t + 2] >= vs.size())
            continue;
        const bvmesh::Vector3 &a = vs[idx[t]], &b = vs[idx[t + 1]], &c = vs[idx[t + 2]];
        const double ax = double(a.x) - origin.x, ay = double(a.y) - origin.y, az = double(a.z) - origin.z;
        const double bx = double(b.x) - origin.x, by = double(b.y) - origin.y, bz = double(b.z) - origin.z;
        const double cx = double(c.x) - origin.x, cy = double(c.y) - origin.y, cz = double(c.z) - origin.z;
        sum += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    }
    return sum;
}

// The section with every ring run the other way round.
cut_poly_data_t reversed(const cut_poly_data_t& data)
{
    cut_poly_data_t out = data;
    for (cut_poly_t& ring : out.rings) {
        std::reverse(ring.upper.begin(), ring.upper.end());
        std::reverse(ring.lower.begin(), ring.lower.end());
        std::reverse(ring.points.begin(), ring.points.end());
    }
    return out;
}

// Reverses the turning sense of the faces from firstFace on.
void turnOver(bvmesh::Mesh& mesh, size_t firstFace)
{
    auto& idx = mesh.indices();
    for (size_t t = 3 * firstFace; t + 2 < idx.size(); t += 3)
        std::swap(idx[t + 1], idx[t + 2]);
}

}  // namespace

bool PlaneCut::finite(const bvmesh::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool PlaneCut::finiteMesh(const bvmesh::Mesh& mesh)
{
    for (const bvmesh::Vector3& v : mesh.vertices())
        if (!finite(v))
            return false;
    return true;
}

void PlaneCut::setCallBack(bvmesh::ProgressCallback callback, void* user, int start, int end)
{
    m_callback = callback;
    m_user = user;
    m_start = start;
    m_end = end;
}

void PlaneCut::callBack(float fraction)
{
    if (!m_callback)
        return;
    const float span = float(m_end - m_start) * fraction;
    m_callback(m_start + static_cast<int>(span), m_user);
}

bool PlaneCut::cutMesh(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                       bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    // A coordinate that is not a number lands in both pieces and spreads
    // into every cap triangle it touches: such a mesh is not cut.
    if (!finite(point) || !finite(normal) || !finiteMesh(mesh))
        return false;
    bool complete = true;
    {
        cut_info_t info;
        PlaneSplit split;
        split.splitMesh(mesh, point, normal, upper, lower, info);
        callBack(0.3f);

        cut_poly_data_t data;
        {
            Seg2Poly rings;
            rings.genPolys(upper, normal, info, data);
            clearInfo(info);
            if (rings.unclosedPaths() > 0)
                complete = false;
        }
        callBack(0.6f);

        std::vector<std::vector<int>> parts;
        PartPolys().genParts(data.rings, parts);
        callBack(0.8f);

        const size_t firstCapFace = lower.indices().size() / 3;
        const size_t firstUpperCapFace = upper.indices().size() / 3;
        const size_t upperPoints = upper.vertices().size(), lowerPoints = lower.vertices().size();
        Poly2Tri caps;
        bool capped = false;
        // A model turned inside out has a section that winds the other way
        // round: its rings are capped by the winding's size, and the caps
        // face the way the model's own faces do, into each piece, so both
        // pieces stay closed and consistently turned. Such caps stand only
        // when they close the pieces; a section that winds both ways (an
        // outward lobe through an inside-out body) is capped as it stands.
        if (complete && windsBackwards(data) && signedVolume6(mesh, point) < 0.0) {
            const bool triangulated = caps.genTris(reversed(data), parts, upper, lower);
            turnOver(lower, firstCapFace);
            turnOver(upper, firstUpperCapFace);
            capped = triangulated && capFitsRings(lower, firstCapFace, data, normal);
            if (!capped) {
                upper.indices().resize(3 * firstUpperCapFace);
                lower.indices().resize(3 * firstCapFace);
                upper.vertices().resize(upperPoints);
                lower.vertices().resize(lowerPoints);
            }
        }
        if (!capped) {
            if (!caps.genTris(data, parts, upper, lower))
                complete = false;
            // A self-intersecting input has rings that cross or overlap; no
            // cap closes them, and the cut must not pass for complete.
            if (complete && !capFitsRings(lower, firstCapFace, data, normal))
                complete = false;
        }
        callBack(0.95f);
    }
    genNormels(upper);
    upper.updateBoundingBox();
    genNormels(lower);
    lower.updateBoundingBox();
    // Caps that fit the section still leave the pieces open where the
    // model's own faces point both ways.
    if (complete && !(pieceCloses(upper, point, normal) && pieceCloses(lower, point, normal)))
        complete = false;
    callBack(1.0f);
    return complete;
}

void PlaneCut::clearInfo(cut_info_t& info)
{
    std::vector<cut_seg_t>().swap(info.segs);
    std::vector<char>().swap(info.upperInPlane);
    std::vector<int>().swap(info.upperToLower);
}

void PlaneCut::genNormels(bvmesh::Mesh& mesh)
{
    const auto& vs = mesh.vertices();
    const auto& idx = mesh.indices();
    auto& normals = mesh.normals();
    normals.reserve(normals.size() + idx.size() / 3);
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const bvmesh::Vector3& a = vs[idx[t]];
        bvmesh::Vector3 n = (vs[idx[t + 1]] - a).crossProduct(vs[idx[t + 2]] - a);
        n.normalise();
        normals.push_back(n);
    }
}

}  // namespace graph
