#pragma once

// Meshes generated for the repair tests, and independent measurements of
// them that do not use the repair library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"

namespace repairtest {

using bvmesh::Vector3;
using MeshPtr = std::shared_ptr<bvmesh::Mesh>;

// A mesh from vertices and index triples, with face normals, box and cleared
// face flags, as a loaded mesh has them.
MeshPtr makeMesh(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices);

// Axis-aligned cube of 8 vertices and 12 triangles with outward normals,
// minimum corner at origin. Vertex i has x = bit 0, y = bit 1, z = bit 2 of i
// (times size).
MeshPtr makeCube(float size = 1.0f, const Vector3& origin = Vector3());
// Closed box with every side split into n x n squares (two triangles each),
// outward normals; shared vertices along the box edges.
MeshPtr makeGridBox(int n, float size = 1.0f, const Vector3& origin = Vector3());
// Closed UV sphere: slices around z, stacks from pole to pole, outward normals.
MeshPtr makeSphere(int slices, int stacks, float radius = 1.0f, const Vector3& centre = Vector3());
// A double cone: a rim of `segments` vertices at z = 0 and two apexes at
// heights up and -down, outward normals. With small heights the faces on
// either side of the rim have almost opposite normals, like the edge of a lens.
MeshPtr makeBicone(int segments, float radius, float up, float down);
// Cylinder along z with a closed bottom (fan around a centre vertex) and an
// open top rim of `segments` vertices; outward normals.
MeshPtr makeOpenCylinder(int segments, float radius, float height);

// Closed octahedron of 6 vertices and 8 triangles about centre, its corners
// `radius` from it along the axes; outward normals. With `loose` > 0 the
// mesh also holds that many loose triangles (a tenth of the radius across)
// two to three radii off to the side.
MeshPtr makeOctahedron(float radius, const Vector3& centre = Vector3(), int loose = 0);

// Copies with one defect each; the source mesh is not changed.
MeshPtr removeFaces(const bvmesh::Mesh& mesh, std::vector<int> faces);
MeshPtr flipFaces(const bvmesh::Mesh& mesh, const std::vector<int>& faces);
MeshPtr appendFace(const bvmesh::Mesh& mesh, uint32_t a, uint32_t b, uint32_t c);
// Appends triangles with their own new vertices.
MeshPtr appendTriangles(const bvmesh::Mesh& mesh, const std::vector<Vector3>& corners);
MeshPtr moveVertex(const bvmesh::Mesh& mesh, uint32_t vertex, const Vector3& to);
// Index of the vertex nearest to p.
uint32_t nearestVertex(const bvmesh::Mesh& mesh, const Vector3& p);

// Ready-made broken meshes: the "cube" ones start from makeCube(), the "box"
// ones from makeGridBox(4) (unit size, 192 triangles).
MeshPtr cubeMissingSide();        // both triangles of the top side of a plain cube removed
MeshPtr boxWithFlippedFace();    // one triangle wound the wrong way
MeshPtr boxWithStrayTriangles(); // two loose triangles far from the cube
MeshPtr cubeWithStrayTriangle();  // one loose triangle near (5, 5, 5), face 12
MeshPtr boxWithDuplicatedFace(bool reversed);
MeshPtr cubeWithCrack();          // the top side has a vertex on an edge that the front side lacks
MeshPtr cubeWithFoldedFin();      // an extra triangle folded flat onto a side, over a side edge
MeshPtr boxWithPushedVertex();    // a top vertex pushed down through the bottom side
MeshPtr twoCubesSharingEdge();    // two unit cubes meeting along one edge (same two vertices)

// Independent measurements.
double signedVolume(const bvmesh::Mesh& mesh);  // mm^3, positive for outward normals
double surfaceArea(const bvmesh::Mesh& mesh);

struct EdgeCensus {
    int edges = 0;         // distinct undirected edges
    int boundary = 0;      // edges with one face
    int nonManifold = 0;   // edges with three or more faces
    int misoriented = 0;   // two-face edges walked the same way by both faces
};
// Over the faces not flagged removed (flag bit 2) and without equal corners.
EdgeCensus edgeCensus(const bvmesh::Mesh& mesh);
// Every edge has exactly two faces walking it in opposite directions.
bool isClosedOriented(const bvmesh::Mesh& mesh);

// The mesh as a polygon soup for an exact reference library; the caller names
// the point type, so this header does not pull that library in.
template <typename Point>
void toPolygonSoup(const bvmesh::Mesh& mesh, std::vector<Point>& points,
                   std::vector<std::vector<std::size_t>>& polygons)
{
    for (const Vector3& p : mesh.vertices()) {
        points.emplace_back(p.x, p.y, p.z);
    }
    for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
        polygons.push_back({mesh.indices()[3 * f], mesh.indices()[3 * f + 1], mesh.indices()[3 * f + 2]});
    }
}

// The shared folder of real scans beside the source tree (or one further
// up, for a worktree), with a trailing slash; empty when absent.
std::string scansFolder();

}  // namespace repairtest
