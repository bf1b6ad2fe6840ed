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
// How many faces of the piece's cap (as capFaces counts them) have their
// centre strictly inside another cap face: faces covering the same area
// twice, which turn no face back and so pass the area sums above.
size_t overlappingCapFaces(const bvmesh::Mesh& piece, const bvmesh::Vector3& point, const bvmesh::Vector3& n,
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

// Corner triplets of a closed surface from rows of points running pole to
// pole: the first and last rows hold one point each, every other row the same
// number round. `inward` reverses every triangle's winding.
std::vector<bvmesh::Vector3> stitchRows(const std::vector<std::vector<bvmesh::Vector3>>& rows, bool inward);

// Solids of the kind figures are modelled or scanned as, which are no sound
// single surface: lumpy ellipsoids overlapping as separate shells (an arm
// through the body, two overlapping lobes, lobes that just touch), a
// hollowed body (an outer shell and an inward inner shell, its wall thin in
// places), a hollowed body whose inner shell pokes through the outer one
// and a body saved inside out. Each is closed and oriented shell by shell; all lie within the box
// from (-40, -25, -25) to (40, 25, 25) and are meant to be cut at many
// planes. `around` sets how finely each shell is drawn.
struct Solid {
    std::string name;
    std::shared_ptr<bvmesh::Mesh> mesh;
    bool overlapping = false;  // shells cross or touch: the section's rings may overlap
};
std::vector<Solid> figureSolids(int around);
// Corners (three per triangle) of a lumpy ellipsoid about centre with radii
// r, `around` points round and around / 2 rows, each point pushed along its
// ray by up to `lump` (relative), outward or inward.
std::vector<bvmesh::Vector3> lumpyEllipsoid(const bvmesh::Vector3& centre, const bvmesh::Vector3& r, int around,
                                            double lump, bool inward, unsigned seed);
// Each triangle split into four at its edges' midpoints (shared edges get
// one midpoint), so the mesh keeps its shape with four times the faces.
std::shared_ptr<bvmesh::Mesh> subdivided(const bvmesh::Mesh& mesh);
// The mesh with its vertices snapped to a grid of `cell` mm and the faces
// that lost a corner dropped: a coarser mesh of the same shape that, as
// decimated scans do, touches itself where thin parts collapse.
std::shared_ptr<bvmesh::Mesh> clustered(const bvmesh::Mesh& mesh, float cell);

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
