/*
 * Builds the meshes, contour stacks and voxel items that the packing tests use, and reads grids
 * back bit by bit. Meshes are assembled from explicit vertices and indices, then given normals and
 * a bounding box last, since both depend on the finished geometry. Items are written straight into
 * the word table with x varying fastest, then y, then z. bitAt and filledVoxels decode that same
 * layout without calling the grid's own accessors, so a test can compare the two.
 */
#include "support/PackFixtures.h"

#include <cmath>
#include <map>
#include <utility>

namespace packing_test {

std::shared_ptr<bvmesh::Mesh> makeBoxMesh(const bvmesh::Vector3& size, const bvmesh::Vector3& origin)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    const float x0 = origin.x, y0 = origin.y, z0 = origin.z;
    const float x1 = x0 + size.x, y1 = y0 + size.y, z1 = z0 + size.z;
    // Corners 0 to 3 go round the bottom face and 4 to 7 repeat them at the top, so corner i + 4
    // sits directly above corner i. The index list below depends on this order.
    mesh->vertices() = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Counter-clockwise seen from outside.
    mesh->indices() = {0, 2, 1, 0, 3, 2,   // bottom (-z)
                       4, 5, 6, 4, 6, 7,   // top (+z)
                       0, 1, 5, 0, 5, 4,   // front (-y)
                       2, 3, 7, 2, 7, 6,   // back (+y)
                       0, 4, 7, 0, 7, 3,   // left (-x)
                       1, 2, 6, 1, 6, 5};  // right (+x)
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

std::shared_ptr<bvmesh::Mesh> makeSphereMesh(float radius, const bvmesh::Vector3& centre, int levels)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<bvmesh::Vector3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& p : v)
        p.normalise();
    std::vector<uint32_t> f = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,
                               11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8,
                               3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mids;
        // Returns the index of the midpoint of edge a-b, creating it on first use. The key is the
        // sorted pair, so two triangles that walk a shared edge in opposite directions get the
        // same vertex and the surface stays closed.
        auto mid = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mids.find(key);
            if (it != mids.end())
                return it->second;
            bvmesh::Vector3 m = (v[a] + v[b]) * 0.5f;
            m.normalise();
            v.push_back(m);
            const uint32_t id = uint32_t(v.size() - 1);
            mids[key] = id;
            return id;
        };
        std::vector<uint32_t> next;
        for (size_t i = 0; i < f.size(); i += 3) {
            const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
            const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            // Each triangle becomes three corner triangles and a central one, all with the
            // parent's winding. The 20 starting faces become 20 * 4^levels, so 4 levels give 5120.
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f.swap(next);
    }
    auto mesh = std::make_shared<bvmesh::Mesh>();
    // Subdivision works on the unit sphere, where normalising is enough to place a point; radius
    // and centre are applied only here.
    for (const auto& p : v)
        mesh->vertices().push_back(p * radius + centre);
    mesh->indices() = f;
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

std::shared_ptr<bvmesh::slc_data_t> makeSquareStack(float edge, int layers, float thickness, float minZ, float x0,
                                                    float y0)
{
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->minZ = minZ;
    slc->thickness = thickness;
    for (int i = 0; i < layers; ++i) {
        slc->layers.push_back({{{x0, y0}, {x0 + edge, y0}, {x0 + edge, y0 + edge}, {x0, y0 + edge}, {x0, y0}}});
    }
    return slc;
}

std::shared_ptr<packing3D::PackItem> makeItem(int sx, int sy, int sz, float voxelSize,
                                              const std::function<bool(int, int, int)>& filled)
{
    auto item = std::make_shared<packing3D::PackItem>();
    item->init(sx, sy, sz, voxelSize);
    for (int z = 0; z < sz; ++z) {
        for (int y = 0; y < sy; ++y) {
            for (int x = 0; x < sx; ++x) {
                if (filled(x, y, z)) {
                    const size_t i = size_t(x) + size_t(y) * sx + size_t(z) * sx * sy;
                    // Voxel i is bit i % 32 counted from the top of word i / 32: voxel 33 is
                    // 0x40000000 in word 1.
                    item->m_table[i / 32] |= 0x80000000u >> (i % 32);
                }
            }
        }
    }
    // The bits were set behind the item's back, so the filled count and rate have to be computed
    // afterwards.
    item->calFillRate();
    return item;
}

std::shared_ptr<packing3D::PackItem> makeSolidItem(int sx, int sy, int sz, float voxelSize)
{
    return makeItem(sx, sy, sz, voxelSize, [](int, int, int) { return true; });
}

bool bitAt(const packing3D::Voxel& grid, int x, int y, int z)
{
    const size_t i = size_t(x) + size_t(y) * grid.m_sizeX + size_t(z) * grid.m_sizeX * grid.m_sizeY;
    return (grid.m_table[i / 32] >> (31 - i % 32)) & 1u;
}

std::vector<std::array<int, 3>> filledVoxels(const packing3D::Voxel& grid)
{
    std::vector<std::array<int, 3>> out;
    for (int z = 0; z < grid.m_sizeZ; ++z) {
        for (int y = 0; y < grid.m_sizeY; ++y) {
            for (int x = 0; x < grid.m_sizeX; ++x) {
                if (bitAt(grid, x, y, z))
                    out.push_back({x, y, z});
            }
        }
    }
    return out;
}

}  // namespace packing_test
