/*
 * Places a row of labels along the outline of a model near a given point and returns one matrix
 * per label. The model is first turned, if needed, and cut into closed rings, and the ring close
 * to the point is chosen. That ring is re-cut so that it begins where the text begins, then walked
 * label by label to give a middle position and an outward normal each. convertModel must run
 * before the rings are taken, since it fills the inputs, the box and the rotation that the later
 * steps share.
 */
#include "graph/LayoutFontModel.h"

#include <cmath>

#include "bvmesh/Matrix3.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/RenderSlcData.h"
#include "graph/SlcModel.h"
#include "geometry/OutlineSlice.h"

namespace graph {

namespace {

// Distances in rings are whole numbers of 0.0001 mm, so the tolerance of 100 used further down is
// 0.01 mm.
constexpr double kUnits = 10000.0;  // ring units per mm

using ClipperLib::IntPoint;
using ClipperLib::Path;

double len(const IntPoint& p) { return std::sqrt(double(p.X) * double(p.X) + double(p.Y) * double(p.Y)); }

IntPoint operator-(const IntPoint& a, const IntPoint& b) { return IntPoint(a.X - b.X, a.Y - b.Y); }

// Drops z and rounds to the nearest unit: 1.23456 mm becomes 12346.
IntPoint toRing(const bvmesh::Vector3& p)
{
    return IntPoint(ClipperLib::cInt(std::llround(double(p.x) * kUnits)),
                    ClipperLib::cInt(std::llround(double(p.y) * kUnits)));
}

int64_t scaled(float width) { return std::llround(double(width) * kUnits); }

bvmesh::Matrix4 rotZ(float angle)
{
    bvmesh::Matrix3 r;
    r.fromAngleAxis(bvmesh::Vector3::unitZ, angle);
    return bvmesh::Matrix4(r);
}

bvmesh::Matrix4 rotX(float angle)
{
    bvmesh::Matrix3 r;
    r.fromAngleAxis(bvmesh::Vector3::unitX, angle);
    return bvmesh::Matrix4(r);
}

}  // namespace

struct LayoutFontModel::Inputs : OutlineSliceInput {};

// ---------------------------------------------------------------- rings

float LayoutFontModelRing::getClosestPos(const Path& ring, const bvmesh::Vector3& point) const
{
    // The result is edge index plus fraction along that edge: a quarter of the way along edge 2
    // gives 2.25. An empty ring gives 0.
    if (ring.empty())
        return 0.0f;
    const IntPoint p = toRing(point);
    const size_t n = ring.size();
    int64_t best = -1;
    float bestParam = 0.0f;
    for (size_t k = 0; k < n; ++k) {
        const IntPoint& a = ring[k];
        const IntPoint& b = ring[(k + 1) % n];
        const int64_t dx = b.X - a.X, dy = b.Y - a.Y;
        const int64_t e = (p.X - a.X) * dx + (p.Y - a.Y) * dy;
        IntPoint c;
        float param = 0.0f;
        // A zero-length edge has e equal to 0 and ends here, so the division by the squared length
        // below never sees zero.
        if (e <= 0) {
            c = a;
            param = float(k);
        } else if ((p.X - b.X) * dx + (p.Y - b.Y) * dy < 0) {
            const double t = double(e) / (double(dx) * double(dx) + double(dy) * double(dy));
            c = IntPoint(a.X + ClipperLib::cInt(double(dx) * t), a.Y + ClipperLib::cInt(double(dy) * t));
            param = float(double(k) + t);
        } else {
            c = b;
            param = float(k + 1);
        }
        const int64_t d2 = (p.X - c.X) * (p.X - c.X) + (p.Y - c.Y) * (p.Y - c.Y);
        // The strict comparison keeps the first of equally close edges, so a shared vertex is
        // reported by the edge met first.
        if (best < 0 || d2 < best) {
            best = d2;
            bestParam = param;
        }
    }
    return bestParam;
}

// Re-cuts the ring so that it starts half the total text width before position s, which centres
// the text on s. The result keeps the ring's direction and has n points when it starts on a
// vertex, or n + 1 when a new point is cut into an edge.
LayoutFontModelRing::Path LayoutFontModelRing::getAdjustedRing(const Path& ring, float s,
                                                               const std::vector<float>& widths) const
{
    const size_t n = ring.size();
    Path out;
    if (n == 0)
        return out;
    double half = 0;
    for (float w : widths)
        half += double(scaled(w) / 2);
    const size_t k = size_t(std::floor(s)) % n;
    const double t = double(s) - std::floor(double(s));
    const double segment = len(ring[k] - ring[(k + 1) % n]);
    // The distance is measured back from the end of edge k, so the rest of that edge is added to
    // the half width. With 100000-unit edges, s = 0.5 and two 4 mm labels, this is 50000 + 40000 =
    // 90000, and the start falls 10000 units after vertex 0. The cap stops the walk from going
    // round more than once.
    double back = std::min(ringLength(ring), (1.0 - t) * segment + half);
    size_t anchor = (k + 1) % n;
    size_t m = anchor;
    for (size_t guard = 0; back > 0 && guard <= n; ++guard) {
        const size_t c = m == 0 ? n - 1 : m - 1;
        const double a = len(ring[c] - ring[m]);
        // A start within 0.01 mm of a vertex snaps to it, which avoids a tiny first edge.
        if (std::fabs(a - back) < 100) {
            out.push_back(ring[c]);
            anchor = c;
            break;
        }
        if (back > a) {
            back -= a;
            m = c;
            continue;
        }
        const float f = float(1.0 - back / a);
        out.push_back(IntPoint(ring[c].X + ClipperLib::cInt(float(ring[m].X - ring[c].X) * f),
                               ring[c].Y + ClipperLib::cInt(float(ring[m].Y - ring[c].Y) * f)));
        out.push_back(ring[m]);
        anchor = m;
        break;
    }
    // Adds the other n - 1 vertices in order after the anchor, which is already in the output.
    for (size_t i = 1; i < n; ++i)
        out.push_back(ring[(anchor + i) % n]);
    return out;
}

// Walks the given distance along the ring from s and returns the new position, with the point in
// reached. A return of size + 1 means the ring ended first, and reached is then not set.
float LayoutFontModelRing::getNextPos(const Path& a, float s, double distance, IntPoint& reached) const
{
    const size_t m = a.size();
    if (m == 0)
        return 1.0f;
    size_t b = size_t(std::floor(s));
    if (b >= m)
        return float(m + 1);
    // f is the distance still to go, counted from vertex b instead of from s. On 100000-unit
    // edges, s = 0.5 and a distance of 80000 give 130000: edge 0 uses up 100000, and 30000 on edge
    // 1 returns 1.3.
    float f = float(len(a[b] - a[(b + 1) % m]) * (double(s) - double(b)) + distance);
    for (size_t guard = 0; guard <= m; ++guard) {
        const size_t g = (b + 1) % m;
        const float h = float(len(a[b] - a[g]));
        if (std::fabs(h - f) < 100) {
            reached = a[g];
            return float(b + 1);
        }
        if (f <= h) {
            const float r = f / h;
            reached = IntPoint(a[b].X + ClipperLib::cInt(float(a[g].X - a[b].X) * r),
                               a[b].Y + ClipperLib::cInt(float(a[g].Y - a[b].Y) * r));
            return float(b) + r;
        }
        // Edge m - 1 closes the ring. Going past it would run into the start of the text, so the
        // walk stops instead of wrapping.
        if (g == 0)
            return float(m + 1);
        f -= h;
        b = g;
    }
    return float(m + 1);
}

// Takes the edge vectors from a corner to its two neighbours and returns their bisector, scaled to
// length. The side it points to depends on the corner, so getNormal settles the sign.
IntPoint LayoutFontModelRing::getCornerNormal2(const IntPoint& a, const IntPoint& b, double length)
{
    const double la = len(a), lb = len(b);
    // Zero-length edges (text starting on a vertex) have no direction: the
    // other edge decides.
    if (la <= 0 && lb <= 0)
        return IntPoint(0, 0);
    if (la <= 0) {
        const IntPoint bb(ClipperLib::cInt(double(b.X) * (length / lb)), ClipperLib::cInt(double(b.Y) * (length / lb)));
        return IntPoint(bb.Y, -bb.X);
    }
    const IntPoint a2(ClipperLib::cInt(double(a.X) * length / la), ClipperLib::cInt(double(a.Y) * length / la));
    if (lb <= 0)
        return IntPoint(-a2.Y, a2.X);
    const IntPoint b2(ClipperLib::cInt(double(b.X) * (length / lb)), ClipperLib::cInt(double(b.Y) * (length / lb)));
    const IntPoint s(a2.X + b2.X, a2.Y + b2.Y);
    const double ls = len(s);
    // On a nearly straight corner the two vectors cancel and the bisector has no usable direction,
    // so the perpendicular of one edge is used.
    if (ls < 100)
        return IntPoint(-a2.Y, a2.X);
    return IntPoint(ClipperLib::cInt(double(s.X) * (length / ls)), ClipperLib::cInt(double(s.Y) * (length / ls)));
}

bvmesh::Vector3 LayoutFontModelRing::getNormal(const Path& a, const IntPoint& q, float s) const
{
    const size_t m = a.size();
    const size_t b = size_t(std::floor(s));
    // The remainder of a negative number is negative in C++, hence the second addition: index -1
    // reaches the last vertex.
    auto at = [&](long i) { return a[size_t(((i % long(m)) + long(m)) % long(m))]; };
    IntPoint normal;
    // Within 0.01 of a whole position the point counts as lying on a vertex, and both neighbouring
    // edges shape the normal.
    if (double(s) - double(b) < 0.01) {
        normal = getCornerNormal2(at(long(b) - 1) - at(long(b)), at(long(b) + 1) - at(long(b)), 1000000);
    } else if (double(b + 1) - double(s) < 0.01) {
        normal = getCornerNormal2(at(long(b)) - at(long(b) + 1), at(long(b) + 2) - at(long(b) + 1), 1000000);
    } else {
        IntPoint d = at(long(b) + 1) - at(long(b));
        size_t step = 1;
        // A zero-length segment takes the direction of the next one.
        while (len(d) <= 0 && step < m) {
            d = at(long(b + step) + 1) - at(long(b + step));
            ++step;
        }
        const double l = len(d);
        if (l > 0) {
            const IntPoint v(ClipperLib::cInt(double(d.X) * 1000000 / l), ClipperLib::cInt(double(d.Y) * 1000000 / l));
            normal = IntPoint(-v.Y, v.X);
        }
    }
    // The normal is 1000000 long, so the probe sits 100 units, or 0.01 mm, from the point. If it
    // falls inside the ring, the normal is reversed to face outward.
    const IntPoint probe(q.X + ClipperLib::cInt(double(normal.X) * 0.0001), q.Y + ClipperLib::cInt(double(normal.Y) * 0.0001));
    if (ringContains(a, probe))
        normal = IntPoint(-normal.X, -normal.Y);
    bvmesh::Vector3 out(float(normal.X), float(normal.Y), 0.0f);
    out.normalise();
    return out;
}

void LayoutFontModelRing::getModelsLayout(const Path& ring, const bvmesh::Vector3& point,
                                          const std::vector<float>& widths, std::vector<bvmesh::Vector3>& positions,
                                          std::vector<bvmesh::Vector3>& normals) const
{
    // Positions and normals are added in pairs, in the order of widths. They can be fewer than the
    // widths, because the first label that does not fit ends the row.
    const float s = getClosestPos(ring, point);
    const Path a = getAdjustedRing(ring, s, widths);
    const size_t m = a.size();
    float c = 0.0f;
    for (float width : widths) {
        if (c >= float(m))
            break;
        IntPoint reached;
        const float e = getNextPos(a, c, double(scaled(width)), reached);
        if (e > float(m))
            break;
        IntPoint q;
        // The second walk starts from the same c but covers half the width, giving the middle of
        // the label. It needs no check of its own, as the full width has already fitted.
        const float h = getNextPos(a, c, double(scaled(width) / 2), q);
        positions.emplace_back(float(double(q.X) / kUnits), float(double(q.Y) / kUnits), point.z);
        normals.push_back(getNormal(a, q, h));
        c = e;
    }
}

// ---------------------------------------------------------------- model

LayoutFontModel::LayoutFontModel() : m_inputs(new Inputs) {}

// Defaulted after Inputs is defined, so that destroying m_inputs can see the complete type.
LayoutFontModel::~LayoutFontModel() = default;

void LayoutFontModel::convertModel(const std::shared_ptr<Model>& model, bvmesh::Vector3 normal,
                                   const bvmesh::Vector3& point)
{
    // Cleared before any early return, so a null or unusable model leaves empty inputs, which
    // getModelsLayout takes as nothing to do.
    m_inputs->meshes.clear();
    m_inputs->slcs.clear();
    m_rotations.clear();
    if (!model)
        return;
    m_box = model->aabb();
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        if (!mesh->getModelMesh())
            return;
        bvmesh::Matrix4 r = bvmesh::Matrix4::identity;
        // A face that leans up or down is turned about the label point, which itself stays in
        // place. Upright faces keep the identity.
        if (std::fabs(normal.z) > 0.001f) {
            bvmesh::Matrix3 turn;
            turn.makeupMatrix(normal, bvmesh::Vector3::negativeUnitY);
            r = bvmesh::Matrix4::makeTranslation(point) * bvmesh::Matrix4(turn) * bvmesh::Matrix4::makeTranslation(-point);
        }
        m_inputs->meshes.emplace_back(mesh->getModelMesh(), r * model->fullTransformedMatrix());
        // Stored only for meshes; for sliced models the caller falls back to the identity.
        m_rotations.push_back(r);
    } else if (auto slc = PublicFunc::modelToSlcModel(model)) {
        if (!slc->renderData() || !slc->renderData()->data())
            return;
        m_inputs->slcs.push_back({slc->renderData()->data(), model->fullTransformedMatrix(), m_box});
    }
}

void LayoutFontModel::getIntersectRings(const bvmesh::Vector3& point, ClipperLib::Paths& rings) const
{
    const float h = m_box.getSize().z;
    // Written as a negation so that a NaN height is refused too.
    if (!(h > 0.0f))
        return;
    sliceOuterRings(*m_inputs, point.z - h / 2, h, rings);
}

int LayoutFontModel::getLayoutRing(const ClipperLib::Paths& rings, const bvmesh::Vector3& point,
                                   double minimumLength) const
{
    const IntPoint p = toRing(point);
    // Starting at 1 mm makes this the limit as well: a ring that far away or farther is never
    // chosen, and -1 is returned if none is nearer. Rings shorter than the minimum length are
    // passed over.
    double best = kUnits;
    int chosen = -1;
    for (size_t i = 0; i < rings.size(); ++i) {
        if (ringLength(rings[i]) < minimumLength)
            continue;
        const double d = ringPointDistance(rings[i], p);
        if (d < best) {
            best = d;
            chosen = int(i);
        }
    }
    return chosen;
}

int LayoutFontModel::getModelsLayout(const std::shared_ptr<Model>& model, const bvmesh::Vector3& point,
                                     const bvmesh::Vector3& normal, float sink, float height, float depth,
                                     const std::vector<float>& widths, std::vector<bvmesh::Matrix4>& matrices)
{
    // Returns the number of labels placed. On 0 the matrices are left as they were.
    convertModel(model, normal, point);
    if ((m_inputs->meshes.empty() && m_inputs->slcs.empty()) || widths.empty())
        return 0;
    // The label point in the frame the model was cut in.
    const bvmesh::Matrix4 r = m_rotations.empty() ? bvmesh::Matrix4::identity : m_rotations.front();
    ClipperLib::Paths rings;
    getIntersectRings(point, rings);
    const int chosen = getLayoutRing(rings, point, double(scaled(widths.front())));
    if (chosen < 0)
        return 0;
    std::vector<bvmesh::Vector3> positions, normals;
    LayoutFontModelRing().getModelsLayout(rings[size_t(chosen)], point, widths, positions, normals);
    if (positions.empty())
        return 0;
    const bvmesh::Matrix4 back = r.inverse();
    // Distance of the label's centre from the outline. With depth 2 and sink 0.5 it is 0.5, so the
    // label reaches from 0.5 inside to 1.5 outside.
    const float o = depth / 2 - sink;
    matrices.resize(positions.size());
    for (size_t j = 0; j < positions.size(); ++j) {
        const bvmesh::Vector3& n = normals[j];
        // Angle about z that takes -Y to the normal: (0, -1) gives 0, (1, 0) gives 90 degrees and
        // (-1, 0) gives -90. The clamp keeps rounding from pushing acos outside its domain.
        float theta = std::acos(std::max(-1.0f, std::min(1.0f, -n.y)));
        if (n.x < 0)
            theta = -theta;
        // Read from right to left: centre a label whose box starts at the origin, stand it up so
        // its depth runs along y, turn it to the normal, move it to the outline, then undo the
        // turn made for cutting.
        matrices[j] = back * bvmesh::Matrix4::makeTranslation(positions[j] + n * o) * rotZ(theta) *
                      rotX(float(M_PI / 2)) *
                      bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(-widths[j] / 2, -height / 2, -depth / 2));
    }
    return int(positions.size());
}

}  // namespace graph
