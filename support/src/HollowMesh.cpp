/*
 * Builds the triangle mesh of a model's inner cavity from a stack of hollow layers. After the
 * interiors are made, the layers are walked upwards in pairs: a horizontal plane is triangulated
 * where two cavities differ enough, and walls are raised from the last kept layer to that plane.
 * Corners of one layer that fall on an edge of the other are recorded first, so that the walls can
 * be split there. Every finished step is welded into the output vertices, and the triangle indices
 * are appended once, at the end, after the plane winding has been settled.
 */
#include "support/HollowMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "support/MakePlaneTri.h"

namespace support {

using ClipperLib::IntPoint;

namespace {

// Converts mm to units of 0.0001 mm, rounded to the nearest: 0.05 mm becomes 500.
int64_t toUnits(float mm)
{
    return std::llround(static_cast<double>(mm) * 10000.0);
}

int32_t floatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The sum is formed in unsigned arithmetic, so negative or large coordinates wrap instead of
// overflowing a signed type.
struct PointHash {
    size_t operator()(const IntPoint& p) const
    {
        return static_cast<size_t>(static_cast<uint64_t>(p.X) * 31 + static_cast<uint64_t>(p.Y));
    }
};

size_t interiorCount(const HollowLayer& layer)
{
    size_t count = 0;
    for (const HollowPart& part : layer.parts)
        count += part.interiors.size();
    return count;
}

} // namespace

size_t HollowMesh::VertexHash::operator()(const bvmesh::Vector3& v) const
{
    const uint32_t h = static_cast<uint32_t>(floatBits(v.x)) * 5u + static_cast<uint32_t>(floatBits(v.y)) * 3u +
                       static_cast<uint32_t>(floatBits(v.z));
    return static_cast<size_t>(static_cast<int32_t>(h));
}

HollowMesh::HollowMesh()
{
    m_vertexMap.max_load_factor(1.0f);
}

void HollowMesh::setCallback(ProgressCallback callback, void* user, float start, float end)
{
    m_callback = callback;
    m_userData = user;
    m_progressStart = start;
    m_progressSpan = end - start;
    // The interior stage gets the first 85% of the span and makeShellMesh reports the rest: for 0
    // to 100, that is 0–85 and 85–100.
    m_interior.setCallback(callback, user, start, start + 0.85f * m_progressSpan);
}

void HollowMesh::initVals(const HollowParam& param)
{
    m_step = toUnits(param.step);
    const int64_t tolerance = toUnits(param.tolerance);
    // The area of a square with sides of twice the tolerance: 0.01 mm is 100 units, which gives
    // 40000 square units.
    m_minPlaneArea = 4 * tolerance * tolerance;
    // How much width the cavity may lose before a passed-over layer counts as a step: 5% of the
    // thickness, so 2 mm gives 1000 units, and never less than one unit.
    m_lagLimit = std::max<int64_t>(1, toUnits(0.05f * param.thickness));
    m_interior.initVals(param);
}

// Tells whether some of the lower cavity lies further than limit outside the upper one. An empty
// lower cavity cannot narrow; an empty upper one leaves the whole lower cavity sticking out.
bool HollowMesh::narrowsBeyond(const HollowLayer& lower, const HollowLayer& upper, int64_t limit)
{
    auto cavity = [](const HollowLayer& layer) {
        Paths out;
        for (const HollowPart& part : layer.parts)
            for (const HollowPoly& poly : part.interiors)
                out.insert(out.end(), poly.polys.begin(), poly.polys.end());
        return out;
    };
    const Paths below = cavity(lower);
    if (below.empty())
        return false;
    const Paths above = cavity(upper);
    Paths grown, sticking;
    if (!above.empty())
        Polygon::offset(above, static_cast<int>(limit), grown);
    // With a limit of 1000, a wall that moves in from x = 10000 to 8500 is grown back to 9500 and
    // leaves a strip 500 wide, while one that moves in to 9200 is covered entirely.
    Polygon::difference(below, grown, sticking);
    // Only rounding noise is smaller than this.
    const int64_t least = std::min<int64_t>(limit * limit / 16, std::numeric_limits<int32_t>::max());
    // For a limit of 1000 the threshold is 62500 square units, a spot of 250 by 250. The cap above
    // keeps it within the int parameter.
    Polygon::removeTinyPolygon(sticking, static_cast<int>(least));
    return !sticking.empty();
}

void HollowMesh::makeInteriorShell(HollowData& data, bvmesh::Mesh& mesh, const HollowParam& param)
{
    initVals(param);
    // The order matters: the interiors need the values set by initVals, the shell reads the
    // interiors, and the indices are written only when all triangles exist.
    m_interior.makeInterior(data);
    makeShellMesh(data, mesh);
    processIndexs(mesh);
}

// Here a is the last layer that got a plane and j the one compared with it. A layer without a
// plane is passed over and a stays, so the walls of a run on: with planes at layers 1 and 4, the
// walls of layer 1 reach from its own height to that of layer 4.
void HollowMesh::makeShellMesh(HollowData& data, bvmesh::Mesh& mesh)
{
    const size_t n = data.layers.size();
    size_t a = 0;
    for (size_t j = 1; j < n; ++j) {
        if (m_callback)
            m_callback(static_cast<int>(m_progressStart + 0.85f * m_progressSpan +
                                        0.15f * m_progressSpan * static_cast<float>(j - 1) / static_cast<float>(n - 1)),
                       m_userData);
        // The same formula as for za below, so that a plane, the walls under it and the walls
        // above it get the identical float; dumpMesh joins vertices by exact position.
        const float zj = static_cast<float>(static_cast<double>(j) * static_cast<double>(m_step) / 10000.0);
        if (!makePlaneMesh(data.layers[a], data.layers[j], zj))
            continue;
        const float za = static_cast<float>(static_cast<double>(a) * static_cast<double>(m_step) / 10000.0);
        makeSideMesh(data.layers[a], zj, za);
        dumpMesh(mesh);
        // Swapping with an empty vector gives the memory back, which clear() would not do. The
        // layer's walls are finished, but the caller can no longer read its parts from data.
        std::vector<HollowPart>().swap(data.layers[a].parts);
        a = j;
    }
}

bool HollowMesh::makePlaneMesh(HollowLayer& lower, HollowLayer& upper, float z)
{
    const size_t lowerCount = interiorCount(lower);
    const size_t upperCount = interiorCount(upper);
    if (lowerCount == 0 && upperCount == 0)
        return false;
    // Small differences may be ignored only between two cavities. Where one side is empty the
    // plane closes the start or end of a cavity, and leaving it out would open the shell, however
    // small it is.
    double minArea = lowerCount > 0 && upperCount > 0 ? static_cast<double>(m_minPlaneArea) : 0.0;
    std::vector<double> vertices;
    std::vector<int> triangles;
    MakePlaneTri tri;
    if (!tri.makePlaneTri(lower, upper, vertices, triangles, minArea)) {
        // The lower walls would run on past this layer. Where its cavity
        // narrows, though, a small step is still a step into the wall: only
        // a difference the cavity does not lose width by may be passed over.
        if (!narrowsBeyond(lower, upper, m_lagLimit))
            return false;
        // The second attempt starts from empty buffers and a fresh triangulator, with no minimum
        // area, so that nothing of the first attempt is mixed in.
        vertices.clear();
        triangles.clear();
        minArea = 0.0;
        MakePlaneTri again;
        if (!again.makePlaneTri(lower, upper, vertices, triangles, minArea))
            return false;
    }
    // The triangulation counts its vertices from 0, so its indices are shifted past those already
    // waiting in m_vertices.
    const int32_t base = static_cast<int32_t>(m_vertices.size());
    for (int index : triangles)
        m_planeTris.push_back(index + base);
    for (size_t v = 0; v + 2 < vertices.size(); v += 3)
        m_vertices.emplace_back(static_cast<float>(vertices[v] / 10000.0), static_cast<float>(vertices[v + 1] / 10000.0),
                                z);
    // Done only once the plane exists, since only then do the two layers meet. The lower layer
    // gets the extra points for its top edge and the upper layer those for its bottom edge, used
    // later when its own walls are built.
    InsertPolyPoints::insertNewPoints(lower, false, upper);
    InsertPolyPoints::insertNewPoints(upper, true, lower);
    return true;
}

void HollowMesh::makeSideMesh(HollowLayer& layer, float zTop, float zBottom)
{
    for (HollowPart& part : layer.parts) {
        for (size_t d = 0; d < part.interiors.size(); ++d) {
            const Paths& contours = part.interiors[d].polys;
            for (size_t c = 0; c < contours.size(); ++c) {
                const ClipperLib::Path& contour = contours[c];
                const size_t m = contour.size();
                if (m == 0)
                    continue;
                // Stands in for a contour that has no recorded points, such as the bottom of the
                // first layer, which has never been the upper one of a pair.
                static const std::vector<HollowPointInfo> kNone;
                const std::vector<HollowPointInfo>& top =
                    d < part.topPoints.size() && c < part.topPoints[d].size() ? part.topPoints[d][c] : kNone;
                const std::vector<HollowPointInfo>& bottom =
                    d < part.bottomPoints.size() && c < part.bottomPoints[d].size() ? part.bottomPoints[d][c] : kNone;
                for (size_t k = 0; k < m; ++k) {
                    // Edge k runs from corner k-1 to corner k, and edge 0 closes the contour from
                    // the last corner. insertNewPoints numbers the edges the same way, and
                    // getSidePoints matches on that number.
                    const size_t prev = k == 0 ? m - 1 : k - 1;
                    makeSideUnitMesh(getSidePoints(top, contour, prev, k), getSidePoints(bottom, contour, prev, k), zTop,
                                     zBottom);
                }
            }
        }
    }
}

std::vector<HollowPointInfo> HollowMesh::getSidePoints(const std::vector<HollowPointInfo>& points,
                                                       const ClipperLib::Path& contour, size_t prevIndex, size_t index)
{
    std::vector<HollowPointInfo> out;
    for (const HollowPointInfo& p : points)
        if (p.edge == static_cast<int32_t>(index))
            out.push_back(p);
    HollowPointInfo start;
    start.x = static_cast<double>(contour[prevIndex].X);
    start.y = static_cast<double>(contour[prevIndex].Y);
    start.edge = static_cast<int32_t>(index);
    start.t = 0.0;
    HollowPointInfo end = start;
    end.x = static_cast<double>(contour[index].X);
    end.y = static_cast<double>(contour[index].Y);
    end.t = 1.0;
    out.push_back(start);
    out.push_back(end);
    // Recorded points lie strictly between the corners, so the start (t = 0) sorts first and the
    // end (t = 1) last.
    std::sort(out.begin(), out.end(), [](const HollowPointInfo& a, const HollowPointInfo& b) { return a.t < b.t; });
    return out;
}

// Fills the strip between the two rows of points like a zip: each step joins the current lower and
// upper vertex with the next point of one row. Rows of p and q points give p + q - 2 triangles.
void HollowMesh::makeSideUnitMesh(const std::vector<HollowPointInfo>& upperPoints,
                                  const std::vector<HollowPointInfo>& lowerPoints, float zTop, float zBottom)
{
    if (upperPoints.empty() || lowerPoints.empty())
        return;
    auto append = [this](const HollowPointInfo& p, float z) {
        m_vertices.emplace_back(static_cast<float>(p.x / 10000.0), static_cast<float>(p.y / 10000.0), z);
        return static_cast<int32_t>(m_vertices.size() - 1);
    };
    int32_t u = append(upperPoints[0], zTop);
    int32_t l = append(lowerPoints[0], zBottom);
    size_t i = 1, j = 1;
    while (i < lowerPoints.size() || j < upperPoints.size()) {
        // The index that append will hand out below; the triangle is stored before its third
        // vertex exists.
        const int32_t next = static_cast<int32_t>(m_vertices.size());
        m_sideTris.insert(m_sideTris.end(), {next, l, u});
        // The row whose next point comes first along the edge advances, and the upper row wins a
        // tie. For lower t values 0, 1 and upper 0, 0.4, 1, the upper row moves twice and then the
        // lower once, giving three triangles.
        if (j < upperPoints.size() && (i >= lowerPoints.size() || lowerPoints[i].t >= upperPoints[j].t)) {
            u = append(upperPoints[j], zTop);
            ++j;
        } else {
            l = append(lowerPoints[i], zBottom);
            ++i;
        }
    }
}

// Welds the waiting vertices into the mesh by position and translates the waiting triangles to
// mesh indices. Vertices found in m_vertexMap reuse the index they got in the previous step.
void HollowMesh::dumpMesh(bvmesh::Mesh& mesh)
{
    std::vector<bvmesh::Vector3>& out = mesh.vertices();
    std::vector<int32_t> index(m_vertices.size());
    std::unordered_map<bvmesh::Vector3, int32_t, VertexHash> pairMap;
    pairMap.max_load_factor(1.0f);
    pairMap.reserve(m_vertices.size());
    for (size_t v = 0; v < m_vertices.size(); ++v) {
        const bvmesh::Vector3& p = m_vertices[v];
        auto found = m_vertexMap.find(p);
        if (found == m_vertexMap.end()) {
            const int32_t k = static_cast<int32_t>(out.size());
            out.push_back(p);
            found = m_vertexMap.emplace(p, k).first;
        }
        index[v] = found->second;
        pairMap.emplace(p, found->second);
    }
    auto copyTriangles = [&index](const std::vector<int32_t>& from, std::vector<int32_t>& to) {
        for (size_t t = 0; t + 2 < from.size(); t += 3) {
            const int32_t a = index[static_cast<size_t>(from[t])];
            const int32_t b = index[static_cast<size_t>(from[t + 1])];
            const int32_t c = index[static_cast<size_t>(from[t + 2])];
            // Corners that were welded into one vertex leave a triangle without area, which is
            // dropped.
            if (a != b && b != c && a != c)
                to.insert(to.end(), {a, b, c});
        }
    };
    copyTriangles(m_planeTris, m_meshPlaneTris);
    copyTriangles(m_sideTris, m_meshSideTris);
    // Only this step's positions are kept for the next lookup. That is enough, because the next
    // step touches this one only at the plane just made, and it keeps the map from growing with
    // the height of the model.
    m_vertexMap.swap(pairMap);
    m_vertices.clear();
    m_planeTris.clear();
    m_sideTris.clear();
}

void HollowMesh::processIndexs(bvmesh::Mesh& mesh)
{
    // Has to come before the lists are joined, because afterwards plane and wall triangles can no
    // longer be told apart.
    PlaneTriProc::fixPlaneTriWinding(m_meshPlaneTris, m_meshSideTris);
    std::vector<uint32_t>& indices = mesh.indices();
    // Indices already in the mesh stay; the new ones are added behind them, planes first and then
    // walls.
    indices.reserve(indices.size() + m_meshPlaneTris.size() + m_meshSideTris.size());
    for (int32_t v : m_meshPlaneTris)
        indices.push_back(static_cast<uint32_t>(v));
    for (int32_t v : m_meshSideTris)
        indices.push_back(static_cast<uint32_t>(v));
    m_meshPlaneTris.clear();
    m_meshSideTris.clear();
}

// ---- InsertPolyPoints ----

void InsertPolyPoints::insertNewPoints(HollowLayer& layer, bool isUpper, const HollowLayer& other)
{
    std::vector<IntPoint> newPoints = getNewPoints(layer, other);
    // Sorted by X because insertEdgePoints finds its candidates by binary search.
    std::sort(newPoints.begin(), newPoints.end(), [](const IntPoint& a, const IntPoint& b) { return a.X < b.X; });
    for (HollowPart& part : layer.parts) {
        // The upper layer of the pair meets the shared plane with its bottom edge, the lower one
        // with its top edge.
        HollowPointLists& target = isUpper ? part.bottomPoints : part.topPoints;
        target.resize(part.interiors.size());
        for (size_t d = 0; d < part.interiors.size(); ++d) {
            const Paths& contours = part.interiors[d].polys;
            target[d].resize(contours.size());
            for (size_t c = 0; c < contours.size(); ++c) {
                const ClipperLib::Path& contour = contours[c];
                const size_t m = contour.size();
                for (size_t k = 0; k < m; ++k) {
                    const size_t prev = k == 0 ? m - 1 : k - 1;
                    insertEdgePoints(newPoints, contour[prev], contour[k], target[d][c], static_cast<int>(k));
                }
            }
        }
    }
}

std::vector<IntPoint> InsertPolyPoints::getNewPoints(const HollowLayer& layer, const HollowLayer& other)
{
    // Starting with the layer's own corners leaves out those that both layers share, and the
    // insert below also drops repeats: own corners (0,0), (10,0) against (0,0), (5,0), (5,0) yield
    // just (5,0).
    std::unordered_set<IntPoint, PointHash> seen;
    for (const HollowPart& part : layer.parts)
        for (const HollowPoly& interior : part.interiors)
            for (const ClipperLib::Path& contour : interior.polys)
                seen.insert(contour.begin(), contour.end());
    std::vector<IntPoint> result;
    for (const HollowPart& part : other.parts)
        for (const HollowPoly& interior : part.interiors)
            for (const ClipperLib::Path& contour : interior.polys)
                for (const IntPoint& p : contour)
                    if (seen.insert(p).second)
                        result.push_back(p);
    return result;
}

void InsertPolyPoints::insertEdgePoints(const std::vector<IntPoint>& newPoints, const IntPoint& a, const IntPoint& b,
                                        std::vector<HollowPointInfo>& list, int edgeIndex)
{
    // Only points whose X lies within one unit of the edge's range can be on it, which also leaves
    // a window for vertical edges.
    const int64_t lo = std::min(a.X, b.X) - 1;
    const int64_t hi = std::max(a.X, b.X) + 1;
    auto first = std::lower_bound(newPoints.begin(), newPoints.end(), lo,
                                  [](const IntPoint& p, int64_t x) { return p.X < x; });
    for (auto it = first; it != newPoints.end() && it->X <= hi; ++it) {
        const IntPoint& q = *it;
        double t = 0.0;
        const double d2 = segmentDistPoint2(a, b, q, t);
        // Written as a negation so that NaN, the distance to an edge of zero length, is rejected
        // as well.
        if (!(d2 < 1e-12))
            continue;
        const double qx = static_cast<double>(q.X);
        const double qy = static_cast<double>(q.Y);
        auto same = std::find_if(list.begin(), list.end(),
                                 [qx, qy](const HollowPointInfo& p) { return p.x == qx && p.y == qy; });
        // The list spans all edges of one contour. A point near two of them stays on the closer
        // edge, and on the earlier one when the distances are equal, so that it splits the wall
        // once.
        if (same != list.end()) {
            if (d2 < same->dist2)
                list.erase(same);
            else
                continue;
        }
        HollowPointInfo info;
        info.x = qx;
        info.y = qy;
        info.edge = edgeIndex;
        info.t = t;
        info.dist2 = d2;
        list.push_back(info);
    }
}

// Squared distance from q to the segment; t is handed back unclamped. For a=(0,0), b=(10,0),
// q=(4,3), t is 0.4 and the result 9; for q=(13,4), t is 1.3 and the distance is taken to b,
// giving 25.
double InsertPolyPoints::segmentDistPoint2(const IntPoint& a, const IntPoint& b, const IntPoint& q, double& t)
{
    const int64_t abx = b.X - a.X, aby = b.Y - a.Y;
    const int64_t aqx = q.X - a.X, aqy = q.Y - a.Y;
    const int64_t len2 = abx * abx + aby * aby;
    t = static_cast<double>(abx * aqx + aby * aqy) / static_cast<double>(len2);
    auto d2 = [](double x, double y) { return x * x + y * y; };
    if (t <= 0.0)
        return d2(static_cast<double>(aqx), static_cast<double>(aqy));
    if (t >= 1.0)
        return d2(static_cast<double>(q.X - b.X), static_cast<double>(q.Y - b.Y));
    return d2(static_cast<double>(a.X) + t * static_cast<double>(abx) - static_cast<double>(q.X),
              static_cast<double>(a.Y) + t * static_cast<double>(aby) - static_cast<double>(q.Y));
}

} // namespace support
