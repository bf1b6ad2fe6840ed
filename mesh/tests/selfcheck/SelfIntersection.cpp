#include "SelfIntersection.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <array>

namespace bvmesh_test {

bool selfIntersects(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& indices)
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    namespace PMP = CGAL::Polygon_mesh_processing;
    std::vector<Kernel::Point_3> points;
    points.reserve(vertices.size());
    for (const bvmesh::Vector3& p : vertices)
        points.emplace_back(p.x, p.y, p.z);
    std::vector<std::array<std::size_t, 3>> faces;
    faces.reserve(indices.size() / 3);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (indices[t] >= vertices.size() || indices[t + 1] >= vertices.size() || indices[t + 2] >= vertices.size())
            return true;
        faces.push_back({indices[t], indices[t + 1], indices[t + 2]});
    }
    if (!PMP::is_polygon_soup_a_polygon_mesh(faces))
        return true;
    CGAL::Surface_mesh<Kernel::Point_3> mesh;
    PMP::polygon_soup_to_polygon_mesh(points, faces, mesh);
    return PMP::does_self_intersect(mesh);
}

}  // namespace bvmesh_test
