/*
 * Builds simple solids and open shapes, derives damaged meshes from them, and measures volume,
 * area and edge use straight from the vertex and index lists. Builders and damaging functions
 * alike end in makeMesh, the latter with changed copies of the source's lists, so the source stays
 * as it was and its face flags are not carried over. The ready-made broken meshes rely on the face
 * and vertex numbering of makeCube and makeGridBox, so reordering either one changes what they
 * break. The measurements skip faces whose flag bit 2 is set.
 */
#include "support/RepairFixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace repairtest {

namespace {

constexpr float kPi = 3.14159265358979f;

// Not normalised: the length is twice the triangle's area, which surfaceArea uses, while
// addOriented needs only the direction.
Vector3 triangleNormal(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return (b - a).crossProduct(c - a);
}

// Appends a triangle wound so that its normal points along outward.
void addOriented(const std::vector<Vector3>& vertices, std::vector<uint32_t>& indices, uint32_t a, uint32_t b,
                 uint32_t c, const Vector3& outward)
{
    // A dot product of exactly zero, as a degenerate triangle gives, keeps the order passed in.
    if (triangleNormal(vertices[a], vertices[b], vertices[c]).dotProduct(outward) < 0.0f) {
        std::swap(b, c);
    }
    indices.insert(indices.end(), {a, b, c});
}

MeshPtr copyOf(const bvmesh::Mesh& mesh)
{
    return makeMesh(mesh.vertices(), mesh.indices());
}

}  // namespace

// Normals, box and flags are set up only after both lists are in place. The lists are copied, and
// the indices are not checked here against the vertex count.
MeshPtr makeMesh(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices() = vertices;
    mesh->indices() = indices;
    mesh->generateNormal();
    mesh->updateBoundingBox();
    mesh->initFacesFlags();
    return mesh;
}

MeshPtr makeCube(float size, const Vector3& origin)
{
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i) {
        v.push_back(origin + Vector3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)) * size);
    }
    // Each side takes two consecutive faces, and other fixtures count on that order: faces 2 and 3
    // are the top in cubeMissingSide and cubeWithCrack.
    const std::vector<uint32_t> idx = {
        0, 2, 3, 0, 3, 1,  // bottom, z = 0
        4, 5, 7, 4, 7, 6,  // top, z = 1
        0, 1, 5, 0, 5, 4,  // front, y = 0
        2, 6, 7, 2, 7, 3,  // back, y = 1
        0, 4, 6, 0, 6, 2,  // left, x = 0
        1, 3, 7, 1, 7, 5,  // right, x = 1
    };
    return makeMesh(v, idx);
}

MeshPtr makeOctahedron(float radius, const Vector3& centre, int loose)
{
    std::vector<Vector3> v = {centre + Vector3(radius, 0, 0), centre + Vector3(-radius, 0, 0),
                              centre + Vector3(0, radius, 0), centre + Vector3(0, -radius, 0),
                              centre + Vector3(0, 0, radius), centre + Vector3(0, 0, -radius)};
    std::vector<uint32_t> idx = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    const float side = 0.1f * radius;
    for (int k = 0; k < loose; ++k) {
        // Loose triangles stand in a row along y, 0.4 radii apart and 0.1 wide, so they do not
        // touch. For k = 0 the offset is -0.8 radii, for k = 2 it is 0.
        const Vector3 at = centre + Vector3(2.5f * radius, (0.4f * float(k) - 0.8f) * radius, 0.3f * radius);
        // Taken before the insert, so base is the index of the first of the three new corners.
        const uint32_t base = static_cast<uint32_t>(v.size());
        v.insert(v.end(), {at, at + Vector3(side, 0, 0), at + Vector3(0.3f * side, side, 0.2f * side)});
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
    return makeMesh(v, idx);
}

// Faces are ordered by axis, side, u, w and then the two halves of a square. With n = 4, face 5 is
// therefore the second half of square u = 0, w = 2 on the side x = 0.
MeshPtr makeGridBox(int n, float size, const Vector3& origin)
{
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    // Keyed by integer lattice position, so a point reached from two or three sides gets one index
    // without comparing floats. Without it the sides would not be joined along the box edges.
    std::map<std::tuple<int, int, int>, uint32_t> lattice;
    auto vertexAt = [&](int i, int j, int k) {
        const auto key = std::make_tuple(i, j, k);
        const auto found = lattice.find(key);
        if (found != lattice.end()) {
            return found->second;
        }
        const uint32_t id = static_cast<uint32_t>(vertices.size());
        vertices.push_back(origin + Vector3(float(i), float(j), float(k)) * (size / float(n)));
        lattice.emplace(key, id);
        return id;
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            Vector3 outward;
            outward[static_cast<std::size_t>(axis)] = side == 0 ? -1.0f : 1.0f;
            for (int u = 0; u < n; ++u) {
                for (int w = 0; w < n; ++w) {
                    auto point = [&](int du, int dw) {
                        int c[3];
                        c[axis] = side * n;
                        // The other two axes follow cyclically: for axis 1, u runs along z and w
                        // along x.
                        c[(axis + 1) % 3] = u + du;
                        c[(axis + 2) % 3] = w + dw;
                        return vertexAt(c[0], c[1], c[2]);
                    };
                    const uint32_t p00 = point(0, 0), p10 = point(1, 0), p11 = point(1, 1), p01 = point(0, 1);
                    // Both halves use the diagonal from p00 to p11, so they share that edge.
                    addOriented(vertices, indices, p00, p10, p11, outward);
                    addOriented(vertices, indices, p00, p11, p01, outward);
                }
            }
        }
    }
    return makeMesh(vertices, indices);
}

// Needs at least 3 slices and 2 stacks to enclose a volume. Vertex 0 is the north pole, the rings
// follow from north to south, and the south pole comes last. With 2 stacks the single ring joins
// both poles and the loop over bands does not run.
MeshPtr makeSphere(int slices, int stacks, float radius, const Vector3& centre)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    v.push_back(centre + Vector3(0, 0, radius));
    for (int s = 1; s < stacks; ++s) {
        const float phi = kPi * float(s) / float(stacks);
        for (int k = 0; k < slices; ++k) {
            const float theta = 2.0f * kPi * float(k) / float(slices);
            v.push_back(centre + Vector3(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta),
                                         std::cos(phi)) * radius);
        }
    }
    v.push_back(centre + Vector3(0, 0, -radius));
    const uint32_t south = static_cast<uint32_t>(v.size() - 1);
    // Ring s counts from 1, and k wraps so that the last slice joins the first. With 8 slices,
    // ring(2, 9) = 1 + 8 + 1 = 10, the same vertex as ring(2, 1).
    auto ring = [&](int s, int k) { return static_cast<uint32_t>(1 + (s - 1) * slices + (k % slices)); };
    // On a convex shape the direction from the centre to a face's centroid points outward, so it
    // can serve addOriented as reference.
    auto outward = [&](uint32_t a, uint32_t b, uint32_t c) { return (v[a] + v[b] + v[c]) * (1.0f / 3.0f) - centre; };
    for (int k = 0; k < slices; ++k) {
        addOriented(v, idx, 0, ring(1, k), ring(1, k + 1), outward(0, ring(1, k), ring(1, k + 1)));
        addOriented(v, idx, south, ring(stacks - 1, k), ring(stacks - 1, k + 1),
                    outward(south, ring(stacks - 1, k), ring(stacks - 1, k + 1)));
        for (int s = 1; s + 1 < stacks; ++s) {
            const uint32_t a = ring(s, k), b = ring(s, k + 1), c = ring(s + 1, k + 1), d = ring(s + 1, k);
            addOriented(v, idx, a, b, c, outward(a, b, c));
            addOriented(v, idx, a, c, d, outward(a, c, d));
        }
    }
    return makeMesh(v, idx);
}

MeshPtr makeBicone(int segments, float radius, float up, float down)
{
    std::vector<Vector3> v{Vector3(0, 0, up), Vector3(0, 0, -down)};
    std::vector<uint32_t> idx;
    for (int k = 0; k < segments; ++k) {
        const float t = 2.0f * kPi * float(k) / float(segments);
        v.emplace_back(radius * std::cos(t), radius * std::sin(t), 0.0f);
    }
    for (int k = 0; k < segments; ++k) {
        const uint32_t a = 2 + k;
        const uint32_t b = 2 + (k + 1) % segments;
        // The rim edge goes a to b in the upper face and b to a in the lower one, which keeps the
        // two windings consistent without addOriented. With 4 segments the last pair is a = 5, b =
        // 2.
        idx.insert(idx.end(), {0, a, b});  // counter-clockwise seen from above
        idx.insert(idx.end(), {1, b, a});
    }
    return makeMesh(v, idx);
}

MeshPtr makeOpenCylinder(int segments, float radius, float height)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    v.push_back(Vector3(0, 0, 0));
    for (int level = 0; level < 2; ++level) {
        for (int k = 0; k < segments; ++k) {
            const float theta = 2.0f * kPi * float(k) / float(segments);
            v.push_back(Vector3(radius * std::cos(theta), radius * std::sin(theta), level * height));
        }
    }
    // Vertex 0 is the centre of the bottom, level 0 its rim and level 1 the open rim. The modulo
    // joins the last segment to the first.
    auto at = [&](int level, int k) { return static_cast<uint32_t>(1 + level * segments + (k % segments)); };
    for (int k = 0; k < segments; ++k) {
        addOriented(v, idx, 0, at(0, k), at(0, k + 1), Vector3(0, 0, -1));
        // The midpoint of a bottom rim edge lies at z = 0 with the axis through the origin, so as
        // a vector it points straight out of the wall.
        const Vector3 radial = (v[at(0, k)] + v[at(0, k + 1)]) * 0.5f;
        addOriented(v, idx, at(0, k), at(0, k + 1), at(1, k + 1), radial);
        addOriented(v, idx, at(0, k), at(1, k + 1), at(1, k), radial);
    }
    return makeMesh(v, idx);
}

// The list is taken by value because it is sorted for the binary search. Vertices stay even when
// no face uses them any more, so vertex indices keep their meaning, but later faces move down:
// after removing 2 and 3, old face 4 is face 2.
MeshPtr removeFaces(const bvmesh::Mesh& mesh, std::vector<int> faces)
{
    std::sort(faces.begin(), faces.end());
    std::vector<uint32_t> idx;
    for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
        if (!std::binary_search(faces.begin(), faces.end(), static_cast<int>(f))) {
            idx.insert(idx.end(), mesh.indices().begin() + 3 * f, mesh.indices().begin() + 3 * f + 3);
        }
    }
    return makeMesh(mesh.vertices(), idx);
}

MeshPtr flipFaces(const bvmesh::Mesh& mesh, const std::vector<int>& faces)
{
    std::vector<uint32_t> idx = mesh.indices();
    for (int f : faces) {
        // Swapping two corners reverses the winding and keeps the first corner. A face listed
        // twice ends up as it began.
        std::swap(idx[3 * f + 1], idx[3 * f + 2]);
    }
    return makeMesh(mesh.vertices(), idx);
}

MeshPtr appendFace(const bvmesh::Mesh& mesh, uint32_t a, uint32_t b, uint32_t c)
{
    std::vector<uint32_t> idx = mesh.indices();
    idx.insert(idx.end(), {a, b, c});
    return makeMesh(mesh.vertices(), idx);
}

// Every three corners make one face, so their number should be a multiple of three. Corners are
// not merged with existing vertices at the same place, which leaves the new faces unconnected.
// They are numbered from the old face count on.
MeshPtr appendTriangles(const bvmesh::Mesh& mesh, const std::vector<Vector3>& corners)
{
    std::vector<Vector3> v = mesh.vertices();
    std::vector<uint32_t> idx = mesh.indices();
    for (const Vector3& p : corners) {
        idx.push_back(static_cast<uint32_t>(v.size()));
        v.push_back(p);
    }
    return makeMesh(v, idx);
}

MeshPtr moveVertex(const bvmesh::Mesh& mesh, uint32_t vertex, const Vector3& to)
{
    std::vector<Vector3> v = mesh.vertices();
    // An index out of range throws std::out_of_range here instead of writing past the end.
    v.at(vertex) = to;
    return makeMesh(v, mesh.indices());
}

uint32_t nearestVertex(const bvmesh::Mesh& mesh, const Vector3& p)
{
    uint32_t best = 0;
    for (uint32_t i = 1; i < mesh.vertices().size(); ++i) {
        // The strict comparison keeps the lowest index on a tie. A mesh without vertices yields 0,
        // which is then not a valid index.
        if ((mesh.vertices()[i] - p).squaredLength() < (mesh.vertices()[best] - p).squaredLength()) {
            best = i;
        }
    }
    return best;
}

MeshPtr cubeMissingSide() { return removeFaces(*makeCube(), {2, 3}); }

MeshPtr boxWithFlippedFace() { return flipFaces(*makeGridBox(4), {5}); }

MeshPtr boxWithStrayTriangles()
{
    return appendTriangles(*makeGridBox(4), {Vector3(5, 5, 5), Vector3(5.1f, 5, 5), Vector3(5, 5.1f, 5),
                                             Vector3(-3, 0, 0), Vector3(-3, 0.05f, 0), Vector3(-3, 0, 0.05f)});
}

MeshPtr cubeWithStrayTriangle()
{
    return appendTriangles(*makeCube(), {Vector3(5, 5, 5), Vector3(5.1f, 5, 5), Vector3(5, 5.1f, 5)});
}

MeshPtr boxWithDuplicatedFace(bool reversed)
{
    MeshPtr box = makeGridBox(4);
    // Points into the index list of box, which stays alive until the return; appendFace gets the
    // three indices by value and works on its own copy. Either way each edge of face 7 ends up
    // with three faces.
    const uint32_t* t = &box->indices()[3 * 7];
    return reversed ? appendFace(*box, t[0], t[2], t[1]) : appendFace(*box, t[0], t[1], t[2]);
}

MeshPtr cubeWithCrack()
{
    MeshPtr cube = makeCube();
    std::vector<Vector3> v = cube->vertices();
    v.push_back(Vector3(0.5f, 0.0f, 1.0f));  // on the top front edge 4-5, used by the top side only
    const uint32_t m = 8;
    std::vector<uint32_t> idx;
    for (std::size_t f = 0; f < cube->faceCount(); ++f) {
        if (f == 2 || f == 3) {
            continue;
        }
        idx.insert(idx.end(), cube->indices().begin() + 3 * f, cube->indices().begin() + 3 * f + 3);
    }
    // Three triangles replace the two of the top and split its front edge at m. The front side
    // still walks 4-5 whole, so 4-5, 4-8 and 8-5 each have a single face and bound a gap of no
    // area.
    idx.insert(idx.end(), {4, m, 6, m, 7, 6, m, 5, 7});
    return makeMesh(v, idx);
}

MeshPtr cubeWithFoldedFin()
{
    MeshPtr cube = makeCube();
    std::vector<Vector3> v = cube->vertices();
    v.push_back(Vector3(0.5f, 0.3f, 1.0f));  // inside the top side, in its plane
    std::vector<uint32_t> idx = cube->indices();
    // Edge 4-5 now carries three faces, while the fin's other two edges, 5-8 and 8-4, have one
    // each.
    idx.insert(idx.end(), {4, 5, 8});
    return makeMesh(v, idx);
}

MeshPtr boxWithPushedVertex()
{
    MeshPtr box = makeGridBox(4);
    // With a spacing of 0.25 the top has a vertex exactly at this point. Only its position
    // changes, so the mesh remains closed by its edges although it now cuts through itself.
    return moveVertex(*box, nearestVertex(*box, Vector3(0.5f, 0.5f, 1.0f)), Vector3(0.5f, 0.5f, -0.2f));
}

MeshPtr twoCubesSharingEdge()
{
    MeshPtr a = makeCube();
    MeshPtr b = makeCube(1.0f, Vector3(1, 1, 0));
    std::vector<Vector3> v = a->vertices();
    // b's corners 0 and 4 are a's corners 3 and 7; the others are new.
    std::vector<uint32_t> map(8);
    // The six corners of b that are not shared become vertices 8 to 13, for instance 1 to 8 and 5
    // to 11. The result has 14 vertices and 24 faces, with four faces on edge 3-7.
    for (uint32_t i = 0; i < 8; ++i) {
        if (i == 0) {
            map[i] = 3;
        } else if (i == 4) {
            map[i] = 7;
        } else {
            map[i] = static_cast<uint32_t>(v.size());
            v.push_back(b->vertices()[i]);
        }
    }
    std::vector<uint32_t> idx = a->indices();
    for (uint32_t i : b->indices()) {
        idx.push_back(map[i]);
    }
    return makeMesh(v, idx);
}

// Adds up the signed tetrahedra between the origin and each face, a · (b × c) / 6. For the unit
// cube at the origin, the three sides through the origin give 0 and the others 1/3 each, 1 in all.
// The sum is independent of the mesh's position only when the surface is closed.
double signedVolume(const bvmesh::Mesh& mesh)
{
    double volume = 0.0;
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        // The size test comes first because the flag list may be shorter than the face list; a
        // face without a flag entry counts as present.
        if (f / 3 < mesh.faceFlags().size() && mesh.faceFlags()[f / 3].test(2)) {
            continue;
        }
        const Vector3& a = v[idx[f]];
        const Vector3& b = v[idx[f + 1]];
        const Vector3& c = v[idx[f + 2]];
        // One operand of each product is widened to double, so the products are not rounded to
        // float before they are subtracted.
        volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                   double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
    }
    return volume;
}

double surfaceArea(const bvmesh::Mesh& mesh)
{
    double area = 0.0;
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        if (f / 3 < mesh.faceFlags().size() && mesh.faceFlags()[f / 3].test(2)) {
            continue;
        }
        area += 0.5 * double(triangleNormal(v[idx[f]], v[idx[f + 1]], v[idx[f + 2]]).length());
    }
    return area;
}

EdgeCensus edgeCensus(const bvmesh::Mesh& mesh)
{
    // Per undirected edge: number of faces walking it low->high and high->low.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<int, int>> uses;
    const auto& idx = mesh.indices();
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        if (f / 3 < mesh.faceFlags().size() && mesh.faceFlags()[f / 3].test(2)) {
            continue;
        }
        const uint32_t c[3] = {idx[f], idx[f + 1], idx[f + 2]};
        // A face with equal corners would enter an edge from a vertex to itself and count another
        // edge twice.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = c[k];
            const uint32_t b = c[(k + 1) % 3];
            // Ordering the ends gives both directions one key: 7 to 3 and 3 to 7 both land on (3,
            // 7), the first in second and the other in first.
            auto& use = uses[std::make_pair(std::min(a, b), std::max(a, b))];
            (a < b ? use.first : use.second) += 1;
        }
    }
    EdgeCensus census;
    for (const auto& entry : uses) {
        const int faces = entry.second.first + entry.second.second;
        ++census.edges;
        if (faces == 1) {
            ++census.boundary;
        } else if (faces >= 3) {
            // Tested before the winding, so an edge with three or more faces is never counted as
            // misoriented as well.
            ++census.nonManifold;
        } else if (entry.second.first != 1) {
            // Exactly two faces remain here, so the counts are (1, 1) when they walk opposite ways
            // and (2, 0) or (0, 2) when they agree.
            ++census.misoriented;
        }
    }
    return census;
}

bool isClosedOriented(const bvmesh::Mesh& mesh)
{
    const EdgeCensus c = edgeCensus(mesh);
    // Requiring an edge keeps an empty mesh from passing as closed. Only the connections are
    // judged: the mesh of boxWithPushedVertex passes although it intersects itself.
    return c.edges > 0 && c.boundary == 0 && c.nonManifold == 0 && c.misoriented == 0;
}

// The shared folder of real scans beside the source tree (or one further
// up, for a worktree), with a trailing slash; empty when absent.
std::string scansFolder()
{
    std::string tree = __FILE__;
    // Cuts the path this source was compiled under at the last "/repair/tests/", leaving the root
    // of the tree.
    tree = tree.substr(0, tree.rfind("/repair/tests/"));
    for (const std::string& dir : {tree + "/../shared/models/", tree + "/../../shared/models/"}) {
        // A folder counts as found only if this one scan can be opened in it; other scans are not
        // looked for. The nearer folder is tried first.
        if (std::ifstream(dir + "stanford-bunny.obj").good()) {
            return dir;
        }
    }
    return std::string();
}

}  // namespace repairtest
