#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"

// Generated solids and property checks for the geometry tools' tests. The
// checks are written here, apart from the code under test.
namespace graphtest {

// Signed volume in double; positive for a closed mesh with outward faces.
double signedVolume(const bvmesh::Mesh& mesh);
// Every directed edge has exactly one opposite partner.
bool closedAndOriented(const bvmesh::Mesh& mesh);
double triangleArea(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c);

// Builds an indexed mesh from triangles given by positions, sharing a vertex
// only between bit-identical positions (so +0.0 and -0.0 stay apart), then
// sets normals and box.
std::shared_ptr<bvmesh::Mesh> weld(const std::vector<bvmesh::Vector3>& corners);
// A mesh whose every triangle has its own three vertices.
std::shared_ptr<bvmesh::Mesh> soup(const std::vector<bvmesh::Vector3>& corners);

// Corners (three per triangle) of an axis-aligned box from lo to hi whose
// faces are split into n x n quads, outward.
std::vector<bvmesh::Vector3> gridBoxCorners(const bvmesh::Vector3& lo, const bvmesh::Vector3& hi, int n = 1);
void reverseCorners(std::vector<bvmesh::Vector3>& corners);
std::shared_ptr<bvmesh::Mesh> box(const bvmesh::Vector3& lo, const bvmesh::Vector3& hi, int n = 1);
// Faceted cylinder about the z axis from z = 0 to height, outward.
std::shared_ptr<bvmesh::Mesh> cylinder(float radius, float height, int facets);
// Torus about the z axis through the origin, outward.
std::shared_ptr<bvmesh::Mesh> torus(float major, float minor, int around, int tube);
// Box with a box-shaped void and a loose box (island) inside the void.
std::shared_ptr<bvmesh::Mesh> hollowBoxWithIsland();

// The connected pieces of a mesh (triangles sharing a vertex), each as a
// mesh of its own with the vertices it uses, normals and box.
std::vector<std::shared_ptr<bvmesh::Mesh>> components(const bvmesh::Mesh& mesh);

// Writes a binary STL and runs the system's admesh on it; false when that
// could not be done. fixed and backwards receive admesh's counts.
bool admeshCounts(const bvmesh::Mesh& mesh, const std::string& path, int& fixed, int& backwards);

}  // namespace graphtest
