/*
 * Draws a placed triangle mesh or a stack of layer contours into the bit grid of a pack item, one
 * bit for each voxel the shape is found to touch. The public overloads size and clear the grid,
 * bring the geometry into coordinates relative to the box's lower corner, and hand it to a drawing
 * pass for triangles or for contour segments. An optional support mesh is drawn afterwards into
 * the same table, so its voxels add to those of the part. Each pass can finish by filling the
 * columns below the topmost voxels. A shared stop flag lets a pass end early with false, leaving
 * in the table what was drawn so far.
 */
#include "packing3D/CPUVoxelize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "bvmesh/Math.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/SlcParser.h"

namespace packing3D {

// One flag serves every run in the process. The pass that obeys a request also clears it, so a
// single request ends a single pass.
std::atomic<bool> CPUVoxelize::m_isCPUForceStop{false};

namespace {

// Voxels along one axis for an extent in mm: ceil(extent / s) in single
// precision, at least one, so that a part of no thickness (a flat plate, a
// sheet of text) still has a layer of voxels and is placed like any part;
// -1 when that is not a usable count (not finite, negative or beyond an int).
int64_t gridCells(float extent, float s)
{
    // The range is tested while the value is still a float, because converting an out-of-range
    // float to an integer is undefined. An extent of 10.1 mm at 0.5 mm gives 20.2 and so 21
    // voxels. An extent of 0, or one negative by less than a voxel, rounds to zero and is raised
    // to 1 below.
    const float q = std::ceil(extent / s);
    if (!std::isfinite(q) || q < 0.0f || q >= 2147483648.0f)
        return -1;
    return std::max<int64_t>(1, int64_t(q));
}

// Sizes the item's grid for box at voxel size s and fills info. False when
// the grid cannot be set up; the reason is printed by the caller or init.
bool setupGrid(const bvmesh::AABB& box, float s, PackItem& item, voxinfo_t& info)
{
    const bvmesh::Vector3 e = box.max - box.min;
    // Written before the checks, so the item's box size changes even when the grid is refused.
    item.m_boxSize = e;
    if (!(s > 0.0f) || !std::isfinite(s)) {
        std::printf("voxelize refused: voxel size %f mm is not positive\n", double(s));
        return false;
    }
    const int64_t gx = gridCells(e.x, s), gy = gridCells(e.y, s), gz = gridCells(e.z, s);
    if (gx < 0 || gy < 0 || gz < 0) {
        std::printf("voxelize refused: box %f x %f x %f mm gives no grid at %f mm\n", double(e.x), double(e.y),
                    double(e.z), double(s));
        return false;
    }
    // gridCells limits each axis on its own; the product of the three is checked by init, which
    // also zeroes the table that the drawing passes only ever add bits to.
    if (!item.init(int(gx), int(gy), int(gz), s))
        return false;
    info.bbox = box;
    info.gridX = int32_t(gx);
    info.gridY = int32_t(gy);
    info.gridZ = int32_t(gz);
    info.unitX = info.unitY = info.unitZ = s;
    return true;
}

std::vector<bvmesh::Vector3> toBoxCoordinates(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& m,
                                              const bvmesh::Vector3& boxMin)
{
    // Placement comes first and the shift second, since boxMin is given in placed coordinates.
    // Afterwards voxel (x, y, z) starts at (x*s, y*s, z*s), which the drawing tests rely on.
    std::vector<bvmesh::Vector3> out;
    out.reserve(points.size());
    for (const bvmesh::Vector3& p : points)
        out.push_back(m * p - boxMin);
    return out;
}

// Voxel range of one axis: [lo / s, hi / s] raised to 0, truncated and lowered
// to n - 1; empty (first > last) for a grid without cells on that axis.
void voxelRange(float lo, float hi, float s, int n, int& first, int& last)
{
    // Both ends are compared with the limits before the conversion to int, so a far-off coordinate
    // cannot overflow. Geometry wholly outside the grid still yields a border cell: from -3 to -1
    // at s = 1 becomes 0 to 0. The range is therefore only a candidate list, and the per-voxel
    // tests of the callers decide.
    const float top = float(n - 1);
    float a = lo / s, b = hi / s;
    if (!(a > 0.0f))
        a = 0.0f;
    if (!(b > 0.0f))
        b = 0.0f;
    first = a > top ? n - 1 : int(a);
    last = b > top ? n - 1 : int(b);
}

size_t pointCount(const CPUVoxelize::Layers& layers)
{
    // Supplies primCount for contour input, where the mesh overload stores the number of faces.
    size_t n = 0;
    for (const CPUVoxelize::Layer& layer : layers) {
        for (const CPUVoxelize::Contour& contour : layer)
            n += contour.size();
    }
    return n;
}

}  // namespace

void CPUVoxelize::setBit(std::vector<uint32_t>& table, int64_t index)
{
    // Indices outside the table are dropped silently. Index 37, for example, goes to word 1 and
    // mask bitMask[5], which is 0x04000000.
    const size_t word = size_t(index) >> 5;
    if (index >= 0 && word < table.size())
        table[word] |= bitMask[index & 31];
}

void CPUVoxelize::setBit(uint32_t* table, int64_t index)
{
    // No bounds check here: the caller must have made sure that the table covers the index, as
    // fillZVoxel2Max does before its loops.
    table[size_t(index) >> 5] |= bitMask[index & 31];
}

void CPUVoxelize::isForceStop(bool stop)
{
    // Despite its name this sets the flag and answers nothing; passing false withdraws a request
    // not yet obeyed. The flag is atomic, so another thread may call this while a pass is running.
    std::printf("CPUVoxelize: Force stop----%d\n", stop ? 1 : 0);
    m_isCPUForceStop.store(stop);
}

bool CPUVoxelize::voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                               const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                               bool fillBelow)
{
    // With a null support the second drawing pass is skipped, so the identity matrix is never
    // applied.
    return voxelizeMesh(mesh, matrix, std::shared_ptr<bvmesh::Mesh>(), bvmesh::Matrix4::identity, box, voxelSize,
                        item, fillBelow);
}

bool CPUVoxelize::voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                               const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                               const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                               bool fillBelow)
{
    // The item must already exist, because its own table is drawn into directly.
    if (!item || !mesh) {
        std::printf("voxelize refused: no %s\n", item ? "mesh" : "pack item");
        return false;
    }
    voxinfo_t info;
    info.primCount = uint32_t(mesh->faceCount());
    if (!setupGrid(box, voxelSize, *item, info)) {
        std::printf("voxel----init failed\n");
        return false;
    }
    const std::vector<bvmesh::Vector3> vertices = toBoxCoordinates(mesh->vertices(), matrix, box.min);
    // A stopped part pass returns here, before the support is touched; the item then keeps its new
    // grid size.
    if (!voxelizeMeshSub(mesh, vertices, info, item->m_table, item, fillBelow))
        return false;
    if (support && !support->vertices().empty()) {
        const std::vector<bvmesh::Vector3> supportVertices =
            toBoxCoordinates(support->vertices(), supportMatrix, box.min);
        // With fillBelow the columns are filled a second time, now over part and support together.
        // That is harmless, as filling only adds bits below each column's top.
        return voxelizeMeshSub(support, supportVertices, info, item->m_table, item, fillBelow);
    }
    return true;
}

bool CPUVoxelize::voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                               const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                               bool fillBelow)
{
    return voxelizeMesh(slc, matrix, std::shared_ptr<bvmesh::Mesh>(), bvmesh::Matrix4::identity, box, voxelSize, item,
                        fillBelow);
}

bool CPUVoxelize::voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                               const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                               const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                               bool fillBelow)
{
    if (!item || !slc) {
        std::printf("voxelize refused: no %s\n", item ? "contour stack" : "pack item");
        return false;
    }
    voxinfo_t info;
    info.primCount = uint32_t(pointCount(slc->layers));
    if (!setupGrid(box, voxelSize, *item, info))
        return false;
    // The drawing pass takes this corner by non-const reference while box is const, hence the
    // local copy.
    bvmesh::Vector3 boxMin = box.min;
    // Contours are passed unplaced, unlike mesh vertices, because a point's height is known only
    // once the pass reaches its layer.
    if (!voxelizeSlcDataSub(slc, slc->layers, matrix, boxMin, info, item->m_table, item, fillBelow))
        return false;
    if (!support || support->vertices().empty())
        return true;
    const std::vector<bvmesh::Vector3> supportVertices = toBoxCoordinates(support->vertices(), supportMatrix, box.min);
    return voxelizeMeshSub(support, supportVertices, info, item->m_table, item, fillBelow);
}

// Sets every voxel in a triangle's range that passes a plane test and three projected edge tests.
// The vertices must already be in box coordinates and match the mesh's index list. A mesh without
// indices draws nothing, yet still gets the column fill and returns true.
bool CPUVoxelize::voxelizeMeshSub(const std::shared_ptr<bvmesh::Mesh>& mesh,
                                  const std::vector<bvmesh::Vector3>& vertices, voxinfo_t& info,
                                  std::vector<uint32_t>& table, std::shared_ptr<PackItem>& item, bool fillBelow)
{
    const std::vector<uint32_t>& indices = mesh->indices();
    if (!indices.empty()) {
        // Reading and clearing are one atomic step, so a request cannot be lost between them. The
        // flag is looked at once per mesh, before the first triangle.
        if (m_isCPUForceStop.exchange(false)) {
            std::printf("CPU Force Stop------1\n");
            return false;
        }
        const float s = info.unitX;
        const int gx = info.gridX, gy = info.gridY, gz = info.gridZ;
        const size_t vertexCount = vertices.size();
        // The bound t + 2 leaves out an incomplete triple at the end of the index list.
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            // A triangle naming a vertex that does not exist is skipped.
            if (indices[t] >= vertexCount || indices[t + 1] >= vertexCount || indices[t + 2] >= vertexCount)
                continue;
            const bvmesh::Vector3 tv[3] = {vertices[indices[t]], vertices[indices[t + 1]], vertices[indices[t + 2]]};
            const bvmesh::Vector3 e[3] = {tv[1] - tv[0], tv[2] - tv[1], tv[0] - tv[2]};
            // A triangle without area keeps a zero normal, since dividing by its length is
            // skipped. Both plane offsets are then zero, the plane test lets every voxel pass, and
            // the edge tests alone decide.
            bvmesh::Vector3 n = e[0].crossProduct(e[1]);
            const float len = n.length();
            if (len > 0.0f)
                n = n * (1.0f / len);

            int x0, x1, y0, y1, z0, z1;
            voxelRange(std::min({tv[0].x, tv[1].x, tv[2].x}), std::max({tv[0].x, tv[1].x, tv[2].x}), s, gx, x0, x1);
            voxelRange(std::min({tv[0].y, tv[1].y, tv[2].y}), std::max({tv[0].y, tv[1].y, tv[2].y}), s, gy, y0, y1);
            voxelRange(std::min({tv[0].z, tv[1].z, tv[2].z}), std::max({tv[0].z, tv[1].z, tv[2].z}), s, gz, z0, z1);
            if (x0 > x1 || y0 > y1 || z0 > z1)
                continue;

            // Plane test: the voxel's box must straddle the triangle's plane,
            // measured at the critical corner and its opposite.
            const bvmesh::Vector3 c(n.x > 0.0f ? s : 0.0f, n.y > 0.0f ? s : 0.0f, n.z > 0.0f ? s : 0.0f);
            // For a level triangle at z = 2.5 with an upward normal and s = 1, d1 is -1.5 and d2
            // is -2.5. Voxel layer 2 gives 0.5 and -0.5, opposite signs, so the plane cuts it;
            // layer 1 gives -0.5 and -1.5 and is skipped.
            const float d1 = n.dotProduct(c - tv[0]);
            const float d2 = n.dotProduct(bvmesh::Vector3(s, s, s) - c - tv[0]);

            // Edge tests in the three projections: the voxel's square must
            // reach the inner side of every projected edge.
            float nXY[3][2], dXY[3], nYZ[3][2], dYZ[3], nZX[3][2], dZX[3];
            for (int i = 0; i < 3; ++i) {
                const bvmesh::Vector3& ei = e[i];
                const bvmesh::Vector3& ti = tv[i];
                // The sign of the normal's component along the projection axis turns each edge
                // normal inward, whichever way the triangle is wound. The max terms move the test
                // to the voxel corner furthest inward. For an edge along +x at y = 2 with s = 1
                // and n.z positive, the offset is -1 per unit of edge length: row 1 gives 0 and
                // passes, row 0 gives -1 and fails.
                const float sxy = n.z < 0.0f ? -1.0f : 1.0f;
                nXY[i][0] = -ei.y * sxy;
                nXY[i][1] = ei.x * sxy;
                dXY[i] = -(nXY[i][0] * ti.x + nXY[i][1] * ti.y) + std::max(0.0f, s * nXY[i][0]) +
                         std::max(0.0f, s * nXY[i][1]);
                const float syz = n.x < 0.0f ? -1.0f : 1.0f;
                nYZ[i][0] = -ei.z * syz;
                nYZ[i][1] = ei.y * syz;
                dYZ[i] = -(nYZ[i][0] * ti.y + nYZ[i][1] * ti.z) + std::max(0.0f, s * nYZ[i][0]) +
                         std::max(0.0f, s * nYZ[i][1]);
                const float szx = n.y < 0.0f ? -1.0f : 1.0f;
                nZX[i][0] = -ei.x * szx;
                nZX[i][1] = ei.z * szx;
                dZX[i] = -(nZX[i][0] * ti.z + nZX[i][1] * ti.x) + std::max(0.0f, s * nZX[i][0]) +
                         std::max(0.0f, s * nZX[i][1]);
            }

            for (int z = z0; z <= z1; ++z) {
                const float pz = float(z) * s;
                for (int y = y0; y <= y1; ++y) {
                    const float py = float(y) * s;
                    for (int x = x0; x <= x1; ++x) {
                        const float px = float(x) * s;
                        const float np = n.x * px + n.y * py + n.z * pz;
                        // Only a strictly positive product rejects, so a voxel that merely touches
                        // the plane is kept.
                        if ((np + d1) * (np + d2) > 0.0f)
                            continue;
                        bool inside = true;
                        // All three edges must pass in all three projections; the loop ends at the
                        // first edge that fails.
                        for (int i = 0; i < 3 && inside; ++i) {
                            inside = nXY[i][0] * px + nXY[i][1] * py + dXY[i] >= 0.0f &&
                                     nYZ[i][0] * py + nYZ[i][1] * pz + dYZ[i] >= 0.0f &&
                                     nZX[i][0] * pz + nZX[i][1] * px + dZX[i] >= 0.0f;
                        }
                        if (inside)
                            setBit(table, int64_t(x) + (int64_t(y) + int64_t(z) * gy) * gx);
                    }
                }
            }
        }
    }
    // The fill works on the whole table, including voxels set by an earlier pass.
    if (fillBelow)
        fillZVoxel2Max(item, table, info);
    return true;
}

// Walks the layers upwards, drawing contour segments as walls and filling the first and last
// layer. The height grows by one thickness per layer, empty layers included, so gaps in the stack
// keep their height.
bool CPUVoxelize::voxelizeSlcDataSub(const std::shared_ptr<bvmesh::slc_data_t>& slc, const Layers& layers,
                                     const bvmesh::Matrix4& matrix, bvmesh::Vector3& boxMin, voxinfo_t& info,
                                     std::vector<uint32_t>& table, std::shared_ptr<PackItem>& item, bool fillBelow)
{
    const float s = info.unitX;
    const int gx = info.gridX, gy = info.gridY, gz = info.gridZ;
    float layerZ = slc->minZ;
    const size_t layerCount = layers.size();
    for (size_t i = 0; i < layerCount; ++i, layerZ += slc->thickness) {
        const Layer& layer = layers[i];
        // The flag is sampled once per layer that has contours, so a request raised while a layer
        // is drawn waits for a later one. It is cleared only when a contour of at least two points
        // is reached.
        const bool stopRequested = !layer.empty() && m_isCPUForceStop.load();
        for (const Contour& contour : layer) {
            if (contour.size() < 2)
                continue;
            if (stopRequested) {
                m_isCPUForceStop.store(false);
                return false;
            }
            // The contour is drawn as given: a last point that does not
            // repeat the first leaves the closing segment out.
            for (size_t j = 0; j + 1 < contour.size(); ++j) {
                const bvmesh::Vector3 A = matrix * bvmesh::Vector3(contour[j].x, contour[j].y, layerZ) - boxMin;
                const bvmesh::Vector3 B = matrix * bvmesh::Vector3(contour[j + 1].x, contour[j + 1].y, layerZ) - boxMin;
                const bvmesh::Vector3 e = B - A;
                int x0, x1, y0, y1, z0, z1;
                voxelRange(std::min(A.x, B.x), std::max(A.x, B.x), s, gx, x0, x1);
                voxelRange(std::min(A.y, B.y), std::max(A.y, B.y), s, gy, y0, y1);
                voxelRange(std::min(A.z, B.z), std::max(A.z, B.z), s, gz, z0, z1);
                if (x0 > x1 || y0 > y1 || z0 > z1)
                    continue;
                const float dxy = -(-e.y * A.x + e.x * A.y) + std::max(0.0f, -e.y * s) + std::max(0.0f, e.x * s);
                const float dyz = -(-e.z * A.y + e.y * A.z) + std::max(0.0f, -e.z * s) + std::max(0.0f, e.y * s);
                const float dzx = -(-e.x * A.z + e.z * A.x) + std::max(0.0f, -e.x * s) + std::max(0.0f, e.z * s);
                for (int z = z0; z <= z1; ++z) {
                    const float pz = float(z) * s;
                    // Unlike fillLayer, the walls are not moved into the grid. With s = 0.5 and 10
                    // layers, a segment at height 5.2 is clamped to layer 9 by voxelRange, but
                    // that layer ends at 5.0, so nothing is drawn. A segment at exactly 5.0 still
                    // belongs to layer 9.
                    if (!(pz <= A.z && A.z <= pz + s))
                        continue;
                    for (int y = y0; y <= y1; ++y) {
                        const float py = float(y) * s;
                        for (int x = x0; x <= x1; ++x) {
                            const float px = float(x) * s;
                            if (-e.y * px + e.x * py + dxy >= 0.0f && -e.z * py + e.y * pz + dyz >= 0.0f &&
                                -e.x * pz + e.z * px + dzx >= 0.0f)
                                setBit(table, int64_t(x) + (int64_t(y) + int64_t(z) * gy) * gx);
                        }
                    }
                }
            }
        }
        // Bottom and top are closed; the layers between keep only their walls.
        if (i == 0 || i + 1 == layerCount)
            fillLayer(table, info, layer, matrix, boxMin, layerZ);
    }
    if (fillBelow)
        fillZVoxel2Max(item, table, info);
    return true;
}

// Fills the area enclosed by one layer's contours with scanlines one voxel apart. Each line is cut
// with all rings, and the cuts, sorted by x, are taken in pairs, so a contour inside another
// leaves a hole.
void CPUVoxelize::fillLayer(std::vector<uint32_t>& table, const voxinfo_t& info, const Layer& layer,
                            const bvmesh::Matrix4& matrix, const bvmesh::Vector3& boxMin, float z)
{
    const float s = info.unitX;
    const float fmax = std::numeric_limits<float>::max();
    float minX = fmax, minY = fmax, maxX = -fmax, maxY = -fmax;

    // The bounds start inverted so that the first point sets both ends. A contour without points
    // leaves the layer's bounds unchanged.
    struct Ring {
        std::vector<bvmesh::Vector2> points;
        bvmesh::Vector2 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        bvmesh::Vector2 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    };
    std::vector<Ring> rings;
    rings.reserve(layer.size());
    for (const Contour& contour : layer) {
        Ring ring;
        ring.points.reserve(contour.size());
        for (const bvmesh::Vector2& p : contour) {
            const bvmesh::Vector3 q = matrix * bvmesh::Vector3(p.x, p.y, z);
            ring.points.emplace_back(q.x, q.y);
            ring.min.x = std::min(ring.min.x, q.x);
            ring.min.y = std::min(ring.min.y, q.y);
            ring.max.x = std::max(ring.max.x, q.x);
            ring.max.y = std::max(ring.max.y, q.y);
        }
        minX = std::min(minX, ring.min.x);
        minY = std::min(minY, ring.min.y);
        maxX = std::max(maxX, ring.max.x);
        maxY = std::max(maxY, ring.max.y);
        rings.push_back(std::move(ring));
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) || !(s > 0.0f))
        return;
    if (info.gridX <= 0 || info.gridY <= 0 || info.gridZ <= 0)
        return;

    // One height, taken at the layer's own origin, stands for the whole layer; this fits
    // placements that keep layers horizontal.
    const float zTop = (matrix * bvmesh::Vector3(0.0f, 0.0f, z)).z;
    // Heights outside the grid go to the nearest layer: at s = 0.5 with 10 layers, a height of 5.2
    // gives 10 and is lowered to 9, so a top lying on the box's upper face is still filled.
    float zf = std::floor((zTop - boxMin.z) / s);
    if (!(zf > 0.0f))
        zf = 0.0f;
    const int zi = zf > float(info.gridZ - 1) ? info.gridZ - 1 : int(zf);

    // Scanlines from a point below the box all land in row 0; starting one
    // voxel below the box keeps their number bounded by the grid.
    const double below = std::floor((double(boxMin.y) - minY) / s) - 1.0;
    // The limit also keeps the conversion to int64_t within range.
    if (below > 1.0e12)
        return;  // the layer lies nowhere near the box
    // The scan starts at least one voxel above the lowest point. With minY = -10, the box at 0 and
    // s = 0.5, below is 19 and the first line lies at -0.5.
    const int64_t first = below > 1.0 ? int64_t(below) : 1;
    const int64_t rowLimit = int64_t(info.gridY);
    std::vector<bvmesh::Vector2> crossings;
    for (int64_t k = first;; ++k) {
        // Computed from k each time, so rounding errors do not add up over many lines.
        const float y = minY + float(k) * s;
        // Ends the scan at the top of the contours. It also ends an empty layer at once, as its
        // minY is still the largest float and its maxY the lowest.
        if (!(y < maxY))
            break;
        float rowF = std::floor((y - boxMin.y) / s);
        if (!(rowF > 0.0f))
            rowF = 0.0f;
        // Rows only grow with k, so no later line can come back into the grid.
        if (rowF >= float(rowLimit))
            break;
        const int yi = int(rowF);

        crossings.clear();
        // The line reaches one voxel past the bounds on both sides, so its ends lie outside all
        // rings.
        const bvmesh::Vector2 a(minX - s, y), b(maxX + s, y);
        for (const Ring& ring : rings)
            bvmesh::Math::intersect(a, b, ring.points, ring.min, ring.max, y, crossings);
        std::sort(crossings.begin(), crossings.end(),
                  [](const bvmesh::Vector2& l, const bvmesh::Vector2& r) { return l.x < r.x; });
        // An odd count is reported but not fatal: the pair loop below leaves the last crossing
        // unused.
        if (crossings.size() % 2 != 0)
            std::printf("points size error: %d\n", int(crossings.size()));

        for (size_t c = 0; c + 1 < crossings.size(); c += 2) {
            // Only voxels whose whole x-extent lies between the two crossings.
            float xs = std::ceil((crossings[c].x - boxMin.x) / s);
            // Crossings at 1.2 and 4.7 with s = 1 give 2 and 4, filling voxels 2 and 3. Two
            // crossings within one voxel give an end below the start and fill nothing.
            float xe = std::floor((crossings[c + 1].x - boxMin.x) / s);
            if (!(xs > 0.0f))
                xs = 0.0f;
            if (!(xe < float(info.gridX)))
                xe = float(info.gridX);
            for (int x = int(xs); x < int(xe); ++x)
                setBit(table, int64_t(x) + (int64_t(yi) + int64_t(zi) * info.gridY) * info.gridX);
        }
    }
}

// Sets every voxel below the topmost filled one of its column, closing gaps as well: a column
// filled at z = 2 and z = 5 ends up filled from 0 to 5. Repeating it changes nothing.
void CPUVoxelize::fillZVoxel2Max(std::shared_ptr<PackItem>& item, std::vector<uint32_t>& table, const voxinfo_t& info)
{
    const int gx = info.gridX, gy = info.gridY, gz = info.gridZ;
    if (gx <= 0 || gy <= 0 || gz <= 0)
        return;
    const int64_t layer = int64_t(gx) * gy;
    // This check is what allows the unchecked setBit in the loop below.
    if (table.size() * 32 < size_t(layer * gz))
        return;
    for (int y = 0; y < gy; ++y) {
        for (int x = 0; x < gx; ++x) {
            const int64_t column = x + int64_t(y) * gx;
            // Stays -1 for an empty column, so the fill loop does not run and the column remains
            // empty.
            int top = -1;
            for (int z = gz - 1; z >= 0; --z) {
                const int64_t i = column + z * layer;
                if (table[size_t(i) >> 5] & bitMask[i & 31]) {
                    top = z;
                    break;
                }
            }
            for (int z = 0; z < top; ++z)
                setBit(table.data(), column + z * layer);
        }
    }
}

}  // namespace packing3D
