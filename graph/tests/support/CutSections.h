#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/Mesh.h"

// Sections for the plane cut's property checks: generated rings of the kind
// scanned models give (dense, noisy, nearly collinear, nearly touching),
// solids whose section is exactly such rings, and an independent check of
// the caps a cut leaves.
namespace graphtest {

struct Point2 {
    double x = 0.0;
    double y = 0.0;
};
// An open ring (the last point does not repeat the first); outer rings turn
// counter-clockwise, holes clockwise.
using Ring2 = std::vector<Point2>;

struct Section {
    std::string name;
    std::vector<Ring2> rings;
};

// The signed area of the rings together (holes count negative).
double sectionArea(const std::vector<Ring2>& rings);

// Dense noisy rings, rings with lobes that nearly touch, rings made of
// nearly collinear runs and rings with holes, drawn from seed.
std::vector<Section> organicSections(unsigned seed);

// A closed solid whose section by any plane that stays within |z| < 1 over
// the rings is exactly the rings: vertical walls from z = -1 to z = 1 over
// every ring, each end closed by a fan to a point above or below.
std::shared_ptr<bvmesh::Mesh> sectionPrism(const std::vector<Ring2>& rings);

// The faces of a piece lying in the plane (every corner within tolerance of
// it): their signed area about facing × n (n of unit length), the sum of
// their unsigned areas, and how many do not face that way (of no area
// included).
struct CapFaces {
    size_t faces = 0;
    double net = 0.0;
    double total = 0.0;
    size_t turned = 0;
};
CapFaces capFaces(const bvmesh::Mesh& piece, const bvmesh::Vector3& point, const bvmesh::Vector3& n, float facing,
                  float tolerance);
// Edges where the cap's outline and the section's rings differ: the rings
// are the open edges of the piece's other faces that lie in the plane, the
// outline the open edges of the cap (the faces in the plane); each ring edge
// needs a cap edge running the other way, and each cap edge a ring edge.
int outlineMismatches(const bvmesh::Mesh& piece, const bvmesh::Vector3& point, const bvmesh::Vector3& n,
                      float tolerance);

// How far from the plane a point of the cut's section may lie: a few units
// in the last place of the mesh's largest coordinate, half the distance
// within which the cut takes a vertex of the mesh as lying on the plane. A
// vertex further off is no point of the section, however close.
float sectionTolerance(const bvmesh::Mesh& mesh);

// The folder of the shared real models, or "" when it is absent.
std::string sharedModelsDir();
// A mesh read from an OBJ file, with normals and box; null when unreadable.
std::shared_ptr<bvmesh::Mesh> loadObj(const std::string& path);
// The end points of the mesh's open edges (edges of one face only), and
// whether a plane crosses one of them.
using Segments = std::vector<std::pair<bvmesh::Vector3, bvmesh::Vector3>>;
Segments openEdgeSegments(const bvmesh::Mesh& mesh);
bool crossesAny(const Segments& segments, const bvmesh::Vector3& point, const bvmesh::Vector3& n);

}  // namespace graphtest
