/*
 * Decides in two ways whether a triangle mesh, given as points and index triples, runs into
 * itself. selfIntersects builds a CGAL surface mesh and lets CGAL search it, after answering true
 * for indices out of range and for faces that form no manifold. selfIntersectsByAllPairs works on
 * the bare arrays and picks a test for each pair of faces by the number of corners they share.
 * Both turn floats into doubles, which loses nothing, so the answer holds for the stored points
 * themselves.
 */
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
    // Has to come before the conversion below, which requires faces that form a valid polygon
    // mesh.
    if (!PMP::is_polygon_soup_a_polygon_mesh(faces))
        return true;
    CGAL::Surface_mesh<Kernel::Point_3> mesh;
    PMP::polygon_soup_to_polygon_mesh(points, faces, mesh);
    return PMP::does_self_intersect(mesh);
}

// Expects indices in range. The work grows with the square of the face count: 100 faces make 4950
// pairs.
bool selfIntersectsByAllPairs(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& indices)
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Point = Kernel::Point_3;
    auto at = [&](uint32_t i) { return Point(vertices[i].x, vertices[i].y, vertices[i].z); };
    const size_t faces = indices.size() / 3;
    for (size_t i = 0; i < faces; ++i) {
        const uint32_t* a = &indices[3 * i];
        const Kernel::Triangle_3 ta(at(a[0]), at(a[1]), at(a[2]));
        for (size_t j = i + 1; j < faces; ++j) {
            const uint32_t* b = &indices[3 * j];
            const Kernel::Triangle_3 tb(at(b[0]), at(b[1]), at(b[2]));
            // Three entries are enough as long as no face names the same corner twice.
            int inA[3], inB[3], shared = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    if (a[k] == b[l]) {
                        inA[shared] = k;
                        inB[shared] = l;
                        ++shared;
                    }
            bool meet = false;
            if (shared == 3) {
                meet = true;
            } else if (shared == 2) {
                // Folded onto each other across their edge.
                const Point u = at(a[inA[0]]), v = at(a[inA[1]]);
                // The corner numbers 0, 1 and 2 add up to 3, so taking away the two shared ones
                // leaves the third: 3 - 0 - 2 = 1.
                const Point p = at(a[3 - inA[0] - inA[1]]), q = at(b[3 - inB[0] - inB[1]]);
                // coplanar_orientation may only be asked about coplanar points, so the order of
                // the two tests matters. POSITIVE means that p and q lie on the same side of the
                // line u-v.
                meet = CGAL::coplanar(u, v, p, q) && CGAL::coplanar_orientation(u, v, p, q) == CGAL::POSITIVE;
            } else if (shared == 1) {
                // Anything more than the corner reaches the other's far edge.
                const Kernel::Segment_3 farA(at(a[(inA[0] + 1) % 3]), at(a[(inA[0] + 2) % 3]));
                const Kernel::Segment_3 farB(at(b[(inB[0] + 1) % 3]), at(b[(inB[0] + 2) % 3]));
                meet = CGAL::do_intersect(ta, farB) || CGAL::do_intersect(tb, farA);
            } else {
                meet = CGAL::do_intersect(ta, tb);
            }
            if (meet)
                return true;
        }
    }
    return false;
}

}  // namespace bvmesh_test
