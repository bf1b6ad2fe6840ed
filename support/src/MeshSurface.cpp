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
    size_t faceCount = 0, vertexCount = 0;
    for (const MeshInfoAABB& model : meshes)
        if (model.mesh) {
            faceCount += model.mesh->indices().size() / 3;
            vertexCount += model.mesh->vertices().size();
        }
    // A placement whose last row is (0, 0, 0, 1) divides by 1: every placed
    // coordinate is then the float its row gives, and the corners are kept
    // as floats, half the memory of doubles (on a soup of loose triangles
    // every face has three corners of its own).
    bool affine = true;
    for (const MeshInfoAABB& model : meshes) {
        const float* m = model.matrix.ptr();
        affine = affine && (!model.mesh || (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f));
    }
    std::vector<uint32_t> faces;
    std::vector<float> narrow;
    std::vector<double> wide;
    faces.reserve(3 * faceCount);
    if (affine)
        narrow.reserve(3 * vertexCount);
    else
        wide.reserve(3 * vertexCount);
    size_t base = 0;
    for (const MeshInfoAABB& model : meshes) {
        if (!model.mesh)
            continue;
        const float* m = model.matrix.ptr();
        const auto& source = model.mesh->vertices();
        // The corners are kept once per vertex, not per face: a face of
        // three placed corners is thrice the memory, and fresh memory costs
        // more to touch than the lookup.
        for (const bvmesh::Vector3& v : source) {
            double placed[3];
            if (affine) {
                const float x = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3];
                const float y = m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7];
                const float z = m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11];
                narrow.insert(narrow.end(), {x, y, z});
                placed[0] = x;
                placed[1] = y;
            } else {
                const double w = m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15];
                const double inv = w != 0.0 ? 1.0 / w : 1.0;
                placed[0] = (m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3]) * inv;
                placed[1] = (m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7]) * inv;
                placed[2] = (m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]) * inv;
                wide.insert(wide.end(), {placed[0], placed[1], placed[2]});
            }
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], placed[k]);
                hi[k] = std::max(hi[k], placed[k]);
            }
        }
        const auto& indices = model.mesh->indices();
        for (size_t f = 0; f + 2 < indices.size(); f += 3) {
            if (indices[f] >= source.size() || indices[f + 1] >= source.size() || indices[f + 2] >= source.size())
                continue;
            for (int k = 0; k < 3; ++k)
                faces.push_back(static_cast<uint32_t>(base + indices[f + static_cast<size_t>(k)]));
        }
        base += source.size();
    }
    if (faces.empty()) {
        tell(100);
        return;
    }
    tell(45);
    // Cells of about two triangles' width: few triangles per cell on a scan,
    // and no more than a couple of millimetres on a coarse part.
    const double faceTotal = static_cast<double>(faces.size() / 3);
    const double area = std::max(1e-6, (hi[0] - lo[0]) * (hi[1] - lo[1]));
    double cell = std::clamp(1.5 * std::sqrt(area / faceTotal), 0.2, 2.0);
    // A face is listed in every cell its triangle meets from above: about
    // 1 + (dx + dy) / cell + its area / cell² of them. Long slivers (the fan
    // of a cone, the faces of a CAD part running its whole length) would
    // each fill a line of small cells, more memory than the mesh itself; the
    // cells grow until the faces fill no more than kCellsPerFace cells each
    // on the whole.
    double reach = 0, shadow = 0;
    const auto corner = [&](uint32_t v, double* p) {
        const size_t i = 3 * static_cast<size_t>(v);
        for (size_t k = 0; k < 3; ++k)
            p[k] = affine ? static_cast<double>(narrow[i + k]) : wide[i + k];
    };
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
        double a[3], b[3], c[3];
        corner(faces[f], a);
        corner(faces[f + 1], b);
        corner(faces[f + 2], c);
        reach += std::max({a[0], b[0], c[0]}) - std::min({a[0], b[0], c[0]}) + std::max({a[1], b[1], c[1]}) -
                 std::min({a[1], b[1], c[1]});
        shadow += 0.5 * std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    }
    constexpr double kCellsPerFace = 12;
    const double k = (kCellsPerFace - 1) * faceTotal;
    const double fitting = (reach + std::sqrt(reach * reach + 4 * k * shadow)) / (2 * k);
    if (std::isfinite(fitting))
        cell = std::max(cell, fitting);
    m_lines = affine ? bvmesh::VerticalLines(std::move(narrow), std::move(faces), cell)
                     : bvmesh::VerticalLines(std::move(wide), std::move(faces), cell);
    tell(100);
}

void MeshSurface::verticalHits(double x, double y, std::vector<Hit>& out) const
{
    thread_local std::vector<bvmesh::VerticalLines::Crossing> crossings;
    m_lines.crossings(x, y, crossings);
    out.clear();
    for (const auto& c : crossings)
        out.push_back({c.z, c.up});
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
    bool clear = true;
    m_lines.facesNear(x - r, y - r, x + r, y + r, [&](uint32_t f) {
        if (!clear)
            return;
        const float* box = m_lines.box(f);
        if (box[0] > x + r || box[2] < x - r || box[1] > y + r || box[3] < y - r)
            return;
        double corner[3][3];
        m_lines.corners(f, corner);
        const double *a = corner[0], *b = corner[1], *d = corner[2];
        if (std::min({a[2], b[2], d[2]}) > z)
            return;
        if (lowPartNear(a, b, d, x, y, z, r))
            clear = false;
    });
    return clear;
}

double MeshSurface::distance(double x, double y, double z, double r, double* closest) const
{
    double best = r;
    const double p[3] = {x, y, z};
    double q[3];
    m_lines.facesNear(x - r, y - r, x + r, y + r, [&](uint32_t f) {
        const float* box = m_lines.box(f);
        if (box[0] > x + best || box[2] < x - best || box[1] > y + best || box[3] < y - best)
            return;
        double corner[3][3];
        m_lines.corners(f, corner);
        const double *a = corner[0], *b = corner[1], *d = corner[2];
        if (std::min({a[2], b[2], d[2]}) > z + best || std::max({a[2], b[2], d[2]}) < z - best)
            return;
        closestOnTriangle(p, a, b, d, q);
        const double dist = std::sqrt((q[0] - x) * (q[0] - x) + (q[1] - y) * (q[1] - y) + (q[2] - z) * (q[2] - z));
        if (dist < best) {
            best = dist;
            if (closest)
                std::copy(q, q + 3, closest);
        }
    });
    return best;
}

} // namespace support
