#include "support/MeshSurface.h"

#include <algorithm>
#include <cmath>

namespace support {

namespace {

double dot(const double* u, const double* v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// The point of triangle abc nearest to p, by the regions of its corners,
// edges and face.
void closestOnTriangle(const double* p, const double* a, const double* b, const double* c, double* out)
{
    double ab[3], ac[3], ap[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ac[i] = c[i] - a[i];
        ap[i] = p[i] - a[i];
    }
    const auto set = [out](const double* q) { std::copy(q, q + 3, out); };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return set(a);
    double bp[3];
    for (int i = 0; i < 3; ++i)
        bp[i] = p[i] - b[i];
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return set(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        for (int i = 0; i < 3; ++i)
            out[i] = a[i] + v * ab[i];
        return;
    }
    double cp[3];
    for (int i = 0; i < 3; ++i)
        cp[i] = p[i] - c[i];
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return set(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        for (int i = 0; i < 3; ++i)
            out[i] = a[i] + w * ac[i];
        return;
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        for (int i = 0; i < 3; ++i)
            out[i] = b[i] + w * (c[i] - b[i]);
        return;
    }
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + ab[i] * v + ac[i] * w;
}

// Whether the part of triangle abc at or below z comes within r of the
// point (x, y) as seen from above.
bool lowPartNear(const double* a, const double* b, const double* c, double x, double y, double z, double r)
{
    // The triangle clipped to the half-space below z: at most four corners.
    const double* in[3] = {a, b, c};
    double part[4][2];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const double* p = in[i];
        const double* q = in[(i + 1) % 3];
        if (p[2] <= z) {
            part[n][0] = p[0];
            part[n][1] = p[1];
            ++n;
        }
        if ((p[2] <= z) != (q[2] <= z)) {
            const double t = (z - p[2]) / (q[2] - p[2]);
            part[n][0] = p[0] + t * (q[0] - p[0]);
            part[n][1] = p[1] + t * (q[1] - p[1]);
            ++n;
        }
    }
    if (n == 0)
        return false;
    const double r2 = r * r;
    bool inside = n >= 3;
    double turn = 0;
    for (int i = 0; i < n; ++i) {
        const double* p = part[i];
        const double* q = part[(i + 1) % n];
        const double ex = q[0] - p[0], ey = q[1] - p[1];
        const double len2 = ex * ex + ey * ey;
        double t = len2 > 0 ? ((x - p[0]) * ex + (y - p[1]) * ey) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double dx = p[0] + t * ex - x, dy = p[1] + t * ey - y;
        if (dx * dx + dy * dy <= r2)
            return true;
        // The point lies inside a convex polygon when it is on the same
        // side of every edge.
        const double side = ex * (y - p[1]) - ey * (x - p[0]);
        if (side != 0) {
            if (turn == 0)
                turn = side;
            else if ((side > 0) != (turn > 0))
                inside = false;
        }
    }
    return inside;
}

} // namespace

MeshSurface::MeshSurface(const std::vector<MeshInfoAABB>& meshes, const std::function<void(int)>& built)
{
    const auto tell = [&built](int percent) {
        if (built)
            built(percent);
    };
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    size_t faces = 0, vertices = 0;
    for (const MeshInfoAABB& model : meshes)
        if (model.mesh) {
            faces += model.mesh->indices().size() / 3;
            vertices += model.mesh->vertices().size();
        }
    m_tri.reserve(faces);
    m_points.reserve(3 * vertices);
    for (const MeshInfoAABB& model : meshes) {
        if (!model.mesh)
            continue;
        const float* m = model.matrix.ptr();
        const auto& source = model.mesh->vertices();
        // The corners are kept once per vertex, not per face: a face of
        // three placed corners is thrice the memory, and fresh memory costs
        // more to touch than the lookup.
        const size_t base = m_points.size() / 3;
        m_points.resize(m_points.size() + source.size() * 3);
        double* placed = m_points.data() + 3 * base;
        for (size_t i = 0; i < source.size(); ++i) {
            const bvmesh::Vector3& v = source[i];
            const double w = m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15];
            const double inv = w != 0.0 ? 1.0 / w : 1.0;
            placed[3 * i] = (m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3]) * inv;
            placed[3 * i + 1] = (m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7]) * inv;
            placed[3 * i + 2] = (m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]) * inv;
        }
        const auto& indices = model.mesh->indices();
        for (size_t f = 0; f + 2 < indices.size(); f += 3) {
            if (indices[f] >= source.size() || indices[f + 1] >= source.size() || indices[f + 2] >= source.size())
                continue;
            const Tri t{{static_cast<uint32_t>(base + indices[f]), static_cast<uint32_t>(base + indices[f + 1]),
                         static_cast<uint32_t>(base + indices[f + 2])}};
            const Corners c = corners(t);
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min({lo[k], c.a[k], c.b[k], c.c[k]});
                hi[k] = std::max({hi[k], c.a[k], c.b[k], c.c[k]});
            }
            m_tri.push_back(t);
        }
    }
    if (m_tri.empty()) {
        tell(100);
        return;
    }
    tell(45);
    m_box.resize(4 * m_tri.size());
    for (size_t i = 0; i < m_tri.size(); ++i) {
        const Corners t = corners(m_tri[i]);
        // Rounded outward, so that a float box never leaves out a point.
        m_box[4 * i] = std::nextafter(static_cast<float>(std::min({t.a[0], t.b[0], t.c[0]})), -1e30f);
        m_box[4 * i + 1] = std::nextafter(static_cast<float>(std::min({t.a[1], t.b[1], t.c[1]})), -1e30f);
        m_box[4 * i + 2] = std::nextafter(static_cast<float>(std::max({t.a[0], t.b[0], t.c[0]})), 1e30f);
        m_box[4 * i + 3] = std::nextafter(static_cast<float>(std::max({t.a[1], t.b[1], t.c[1]})), 1e30f);
    }
    tell(60);
    // Cells of about two triangles' width: few triangles per cell on a scan,
    // and no more than a couple of millimetres on a coarse part.
    const double area = std::max(1e-6, (hi[0] - lo[0]) * (hi[1] - lo[1]));
    m_cell = std::clamp(1.5 * std::sqrt(area / static_cast<double>(m_tri.size())), 0.2, 2.0);
    m_x0 = lo[0];
    m_y0 = lo[1];
    m_nx = std::max(1, static_cast<int>((hi[0] - lo[0]) / m_cell) + 1);
    m_ny = std::max(1, static_cast<int>((hi[1] - lo[1]) / m_cell) + 1);
    const size_t cells = static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny);
    m_start.assign(cells + 1, 0);
    const auto forCells = [this](const Tri& tri, auto&& visit) {
        const Corners t = corners(tri);
        const int x0 = cellX(std::min({t.a[0], t.b[0], t.c[0]})), x1 = cellX(std::max({t.a[0], t.b[0], t.c[0]}));
        const int y0 = cellY(std::min({t.a[1], t.b[1], t.c[1]})), y1 = cellY(std::max({t.a[1], t.b[1], t.c[1]}));
        for (int j = y0; j <= y1; ++j)
            for (int i = x0; i <= x1; ++i)
                visit(static_cast<size_t>(j) * static_cast<size_t>(m_nx) + static_cast<size_t>(i));
    };
    for (const Tri& t : m_tri)
        forCells(t, [this](size_t c) { ++m_start[c + 1]; });
    for (size_t c = 0; c < cells; ++c)
        m_start[c + 1] += m_start[c];
    tell(80);
    m_items.resize(m_start[cells]);
    std::vector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (size_t i = 0; i < m_tri.size(); ++i)
        forCells(m_tri[i], [&](size_t c) { m_items[fill[c]++] = static_cast<uint32_t>(i); });
    tell(100);
}

int MeshSurface::cellX(double x) const
{
    return std::clamp(static_cast<int>(std::floor((x - m_x0) / m_cell)), 0, m_nx - 1);
}

int MeshSurface::cellY(double y) const
{
    return std::clamp(static_cast<int>(std::floor((y - m_y0) / m_cell)), 0, m_ny - 1);
}

void MeshSurface::verticalHits(double x, double y, std::vector<Hit>& out) const
{
    out.clear();
    if (m_tri.empty() || x < m_x0 || y < m_y0 || x > m_x0 + m_nx * m_cell || y > m_y0 + m_ny * m_cell)
        return;
    const size_t c = static_cast<size_t>(cellY(y)) * static_cast<size_t>(m_nx) + static_cast<size_t>(cellX(x));
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k) {
        const float* box = &m_box[4 * static_cast<size_t>(m_items[k])];
        if (fx < box[0] || fy < box[1] || fx > box[2] || fy > box[3])
            continue;
        const Corners t = corners(m_tri[m_items[k]]);
        const double d = (t.b[0] - t.a[0]) * (t.c[1] - t.a[1]) - (t.c[0] - t.a[0]) * (t.b[1] - t.a[1]);
        if (std::fabs(d) < 1e-14)
            continue; // a vertical face: the line does not pass through it
        const double u = ((x - t.a[0]) * (t.c[1] - t.a[1]) - (t.c[0] - t.a[0]) * (y - t.a[1])) / d;
        const double w = ((t.b[0] - t.a[0]) * (y - t.a[1]) - (x - t.a[0]) * (t.b[1] - t.a[1])) / d;
        if (u < 0 || w < 0 || u + w > 1)
            continue;
        out.push_back({t.a[2] + u * (t.b[2] - t.a[2]) + w * (t.c[2] - t.a[2]), d > 0});
    }
    std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) { return a.z > b.z; });
}

bool MeshSurface::firstBelow(double x, double y, double z, Hit& hit) const
{
    thread_local std::vector<Hit> hits;
    verticalHits(x, y, hits);
    for (const Hit& h : hits)
        if (h.z < z) {
            hit = h;
            return true;
        }
    return false;
}

bool MeshSurface::columnClear(double x, double y, double z, double r) const
{
    if (m_tri.empty())
        return true;
    if (x + r < m_x0 || y + r < m_y0 || x - r > m_x0 + m_nx * m_cell || y - r > m_y0 + m_ny * m_cell)
        return true;
    const int x0 = cellX(x - r), x1 = cellX(x + r), y0 = cellY(y - r), y1 = cellY(y + r);
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const size_t c = static_cast<size_t>(j) * static_cast<size_t>(m_nx) + static_cast<size_t>(i);
            for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k) {
                const float* box = &m_box[4 * static_cast<size_t>(m_items[k])];
                if (box[0] > x + r || box[2] < x - r || box[1] > y + r || box[3] < y - r)
                    continue;
                const Corners t = corners(m_tri[m_items[k]]);
                if (std::min({t.a[2], t.b[2], t.c[2]}) > z)
                    continue;
                if (lowPartNear(t.a, t.b, t.c, x, y, z, r))
                    return false;
            }
        }
    return true;
}

double MeshSurface::distance(double x, double y, double z, double r, double* closest) const
{
    double best = r;
    if (m_tri.empty())
        return best;
    const double p[3] = {x, y, z};
    const int x0 = cellX(x - r), x1 = cellX(x + r), y0 = cellY(y - r), y1 = cellY(y + r);
    double q[3];
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const size_t c = static_cast<size_t>(j) * static_cast<size_t>(m_nx) + static_cast<size_t>(i);
            for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k) {
                const float* box = &m_box[4 * static_cast<size_t>(m_items[k])];
                if (box[0] > x + best || box[2] < x - best || box[1] > y + best || box[3] < y - best)
                    continue;
                const Corners t = corners(m_tri[m_items[k]]);
                if (std::min({t.a[2], t.b[2], t.c[2]}) > z + best || std::max({t.a[2], t.b[2], t.c[2]}) < z - best)
                    continue;
                closestOnTriangle(p, t.a, t.b, t.c, q);
                const double d = std::sqrt((q[0] - x) * (q[0] - x) + (q[1] - y) * (q[1] - y) + (q[2] - z) * (q[2] - z));
                if (d < best) {
                    best = d;
                    if (closest)
                        std::copy(q, q + 3, closest);
                }
            }
        }
    return best;
}

} // namespace support
