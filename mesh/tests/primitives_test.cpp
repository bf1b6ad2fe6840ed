/*
 * Checks the meshes built by Simple3DObject's makers against facts worked out from their own
 * vertex, index and normal arrays. The rows of primitiveCases feed two parameterised tests: one
 * judges counts, edge pairing, normals, volume and z bounds in memory, the other writes each
 * closed mesh to a binary STL file and reads what the external admesh program says about it. The
 * single tests that follow pin down vertex order, extents along z and unusual arguments. The
 * helpers only read a mesh, so a test must first make sure that its indices are in range.
 */
#include "bvmesh/Mesh.h"
#include "bvmesh/Simple3DObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using bvmesh::Mesh;
using bvmesh::Simple3DObject;
using bvmesh::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Edge pairing counted over the index array: a closed, consistently wound
// mesh has every directed edge exactly once and its reverse exactly once.
struct EdgeReport {
    // Starts true and is only ever cleared, so a mesh without triangles reports as closed.
    bool closedAndOriented = true;
    int boundaryEdges = 0;  // directed edges without a reverse
};

// Triangle (a, b, c) adds the directed edges a-b, b-c and c-a. Edges are matched by vertex index,
// not by position, so two vertices at the same point leave a seam open.
EdgeReport countEdges(const Mesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    const auto& idx = mesh.indices();
    for (size_t i = 0; i + 2 < idx.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            ++directed[{idx[i + k], idx[i + (k + 1) % 3]}];
    EdgeReport r;
    for (const auto& e : directed) {
        const auto reverse = directed.find({e.first.second, e.first.first});
        const int back = reverse == directed.end() ? 0 : reverse->second;
        // A count other than 1 catches a neighbour wound the wrong way as well as a third face on
        // an edge: faces (0, 1, 2) and (0, 1, 3) both add 0-1, which gives a count of 2 and no
        // 1-0.
        if (e.second != 1 || back != 1)
            r.closedAndOriented = false;
        if (back == 0)
            ++r.boundaryEdges;
    }
    return r;
}

// Adds up a · (b × c) over the faces, which is six times the signed volume of the tetrahedron
// between the origin and each face. For a closed mesh the parts outside the body cancel, so its
// position does not matter, and the result is positive when faces run counter-clockwise seen from
// outside. For an open mesh the number depends on where the mesh lies.
double signedVolume(const Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        const Vector3 &a = v[idx[i]], &b = v[idx[i + 1]], &c = v[idx[i + 2]];
        // The casts come before the products, so these are formed in double and small terms are
        // not lost to float rounding.
        sum += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    return sum / 6.0;
}

// Number of faces whose stored normal is not the unit normal of its winding.
int badNormals(const Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const auto& n = mesh.normals();
    int bad = 0;
    for (size_t f = 0; f < idx.size() / 3; ++f) {
        const Vector3 &a = v[idx[3 * f]], &b = v[idx[3 * f + 1]], &c = v[idx[3 * f + 2]];
        // The length of this product is twice the area of the face, so the test below passes over
        // faces smaller than 5e-7.
        Vector3 w = (b - a).crossProduct(c - a);
        if (w.length() < 1e-6f)
            continue;  // a sliver has no reliable direction
        w.normalise();
        // A face without a stored normal counts as bad, and testing f first keeps n[f] in range. A
        // dot product of 0.999 allows about 2.6 degrees between the stored normal and the winding.
        if (f >= n.size() || std::fabs(n[f].length() - 1.0f) > 1e-4f || n[f].dotProduct(w) < 0.999f)
            ++bad;
    }
    return bad;
}

// Writes an 80-byte header, a 4-byte face count and 50 bytes per face: 12 for the normal, 36 for
// three corners and 2 for the attribute. A cube of 12 faces takes 84 + 600 = 684 bytes. The mesh
// needs one normal per face, Vector3 must begin with its three floats, and the host must be
// little-endian, as the bytes are copied straight from memory.
void writeBinaryStl(const Mesh& mesh, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const char header[80] = "primitive";
    out.write(header, sizeof header);
    const uint32_t count = static_cast<uint32_t>(mesh.indices().size() / 3);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (uint32_t f = 0; f < count; ++f) {
        const Vector3& n = mesh.normals()[f];
        out.write(reinterpret_cast<const char*>(&n), 12);
        for (int k = 0; k < 3; ++k)
            out.write(reinterpret_cast<const char*>(&mesh.vertices()[mesh.indices()[3 * f + k]]), 12);
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

// Runs admesh on a file and returns its statistics lines as name -> value.
std::map<std::string, double> admeshStatistics(const std::string& path)
{
    std::map<std::string, double> stats;
    // The quotes keep a path with spaces in one argument. If the shell cannot find admesh, popen
    // still succeeds; the missing names in the map then tell the caller.
    FILE* pipe = popen(("admesh '" + path + "' 2>&1").c_str(), "r");
    if (!pipe)
        return stats;
    // "Edges fixed           :     0", also two on one line:
    // "Number of parts       :     1        Volume   :  0.166667"
    const std::regex entry(R"(([A-Za-z][A-Za-z0-9 ]*[A-Za-z0-9])\s*:\s*(-?[0-9]+(\.[0-9]+)?))");
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        // The second sample line above gives two matches, "Number of parts" with 1 and "Volume"
        // with 0.166667. The name group must end in a letter or digit, so the padding before the
        // colon stays out of the key. A name met twice keeps its last value.
        for (std::sregex_iterator it(text.begin(), text.end(), entry), stop; it != stop; ++it)
            stats[(*it)[1].str()] = std::stod((*it)[2].str());
    }
    pclose(pipe);
    return stats;
}

struct PrimitiveCase {
    // Becomes part of the test name and of the STL file name, so it must be unique and hold only
    // letters, digits and underscores.
    std::string name;
    // Called inside each test, so no two tests work on the same mesh object.
    std::function<std::shared_ptr<Mesh>()> make;
    size_t vertices;
    size_t faces;
    // When false, the volume checks and the admesh test are left out.
    bool closed;
    double volume;     // expected signed volume (mm³)
    // Zero means that only the sign of the volume is checked. For the sphere row, 0.02 of about
    // 4189 allows a difference of about 84.
    double tolerance;  // relative
};

void PrintTo(const PrimitiveCase& c, std::ostream* os) { *os << c.name; }

// Area of a regular n-gon of circumradius r.
double ngonArea(double r, int n) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

std::vector<PrimitiveCase> primitiveCases()
{
    using S = Simple3DObject;
    // Height / 3 * (A1 + A2 + sqrt(A1 * A2)) is exact for two similar polygons as ends, not just
    // for circles, so this row can use a tight tolerance.
    const double frustumFlat = 10.0 / 3.0 *
        (ngonArea(2, 32) + ngonArea(3, 32) + std::sqrt(ngonArea(2, 32) * ngonArea(3, 32)));
    // The face counts of the closed rows can be checked from the vertex counts: 2V - 4 for shapes
    // without a hole (cylinder: 2 * 66 - 4 = 128) and 2V for the torus and the disk. Flat-sided
    // shapes are compared with the exact volume of their polygon; the round ones are compared with
    // the smooth body, which a coarse mesh misses by far, hence tolerances up to 0.7.
    return {
        {"cube", [] { return S::makeCube(10); }, 8, 12, true, 1000, 1e-6},
        {"cylinder_raised_to_4", [] { return S::makeCylinder(1, 1, 3); }, 10, 16, true, 2, 1e-5},
        {"cylinder", [] { return S::makeCylinder(2, 5, 32); }, 66, 128, true, ngonArea(2, 32) * 5, 1e-5},
        {"cone_raised_to_4", [] { return S::makeCone(1, 1, 2); }, 6, 8, true, 2.0 / 3, 1e-5},
        {"cone", [] { return S::makeCone(2, 3, 16); }, 18, 32, true, ngonArea(2, 16), 1e-5},
        {"sphere_raised_to_4", [] { return S::makeSphere(1, 2, 2); }, 14, 24, true, 4.0 / 3 * kPi, 0.6},
        {"sphere", [] { return S::makeSphere(10, 48, 24); }, 1106, 2208, true, 4000.0 / 3 * kPi, 0.02},
        {"semisphere_closed_5", [] { return S::makeSemiSphere(1, 5, true); }, 12, 20, true,
         2.0 / 3 * kPi, 0.6},
        {"semisphere_closed", [] { return S::makeSemiSphere(3, 16, true); }, 130, 256, true,
         18 * kPi, 0.05},
        {"semisphere_open", [] { return S::makeSemiSphere(3, 16, false); }, 129, 240, false, 0, 0},
        {"torus_raised_to_4", [] { return S::makeTorus(10, 2, 3, 3); }, 16, 32, true,
         2 * kPi * kPi * 10 * 4, 0.7},
        {"torus", [] { return S::makeTorus(10, 2, 16, 32); }, 512, 1024, true,
         2 * kPi * kPi * 10 * 4, 0.05},
        {"frustum_flat", [] { return S::makeFrustum(2, 3, 10, 32, false, false); }, 66, 128, true,
         frustumFlat, 1e-5},
        {"frustum_dome_top", [] { return S::makeFrustum(2, 3, 10, 16, true, false); }, 146, 288, true,
         0, 0},
        {"frustum_dome_bottom", [] { return S::makeFrustum(2, 3, 10, 16, false, true); }, 146, 288,
         true, 0, 0},
        {"frustum_dome_both", [] { return S::makeFrustum(2, 3, 10, 16, true, true); }, 258, 512, true,
         0, 0},
        {"frustum_dome_count_raised", [] { return S::makeFrustum(2, 3, 10, 1, true, false); }, 14, 24,
         true, 0, 0},
        {"disk", [] { return S::makeDisk(3, 5, 2, 16); }, 64, 128, true,
         (ngonArea(5, 16) - ngonArea(3, 16)) * 2, 1e-5},
    };
}

class Primitive : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(Primitive, CountsClosureAndVolume)
{
    const PrimitiveCase& c = GetParam();
    const std::shared_ptr<Mesh> mesh = c.make();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices().size(), c.vertices);
    // ASSERT ends the test here and in the index loop below, because the helpers that follow look
    // up vertices through these indices without a range check.
    ASSERT_EQ(mesh->indices().size(), 3 * c.faces);
    ASSERT_EQ(mesh->normals().size(), c.faces);
    for (uint32_t i : mesh->indices())
        ASSERT_LT(i, mesh->vertices().size());

    const EdgeReport edges = countEdges(*mesh);
    EXPECT_EQ(edges.closedAndOriented, c.closed);
    EXPECT_EQ(badNormals(*mesh), 0);

    const double volume = signedVolume(*mesh);
    if (c.closed) {
        // Edge pairing cannot tell a mesh from the same mesh turned inside out; the sign of the
        // volume can.
        EXPECT_GT(volume, 0.0);
        if (c.tolerance > 0)
            EXPECT_NEAR(volume, c.volume, c.volume * c.tolerance);
    }

    // The bounding box is the box of the vertices.
    const auto& box = mesh->getAABB();
    // The index check above has shown that there is at least one vertex. The limits are compared
    // exactly, as min and max pick stored values without any arithmetic.
    float minZ = mesh->vertices()[0].z, maxZ = minZ;
    for (const Vector3& v : mesh->vertices()) {
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
    }
    EXPECT_EQ(box.min.z, minZ);
    EXPECT_EQ(box.max.z, maxZ);
}

TEST_P(Primitive, AdmeshFindsNothingToFix)
{
    const PrimitiveCase& c = GetParam();
    if (!c.closed)
        GTEST_SKIP() << "open by design";
    // TempDir() already ends in a separator. The case name in the file name keeps cases that run
    // at the same time apart.
    const std::string path = ::testing::TempDir() + "primitive_" + c.name + ".stl";
    writeBinaryStl(*c.make(), path);
    const auto stats = admeshStatistics(path);
    // Removed before the first assertion, so a failing case leaves no file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(stats.count("Number of parts")) << "admesh did not run";
    EXPECT_EQ(stats.at("Number of parts"), 1);
    for (const char* key : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                            "Facets reversed", "Backwards edges", "Normals fixed"}) {
        // at() would throw on a name that admesh did not print, so a missing line is reported here
        // by its key.
        ASSERT_TRUE(stats.count(key)) << key;
        EXPECT_EQ(stats.at(key), 0) << key;
    }
}

// The last argument names each test after its case instead of its position in the table, so adding
// a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(
    Simple3DObject, Primitive, ::testing::ValuesIn(primitiveCases()),
    [](const ::testing::TestParamInfo<PrimitiveCase>& info) { return info.param.name; });

void expectVec(const Vector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(Simple3DObject, CubeHasTheListedTrianglesAndNormals)
{
    const auto cube = Simple3DObject::makeCube(10);
    expectVec(cube->getAABB().min, -5, -5, 0);
    expectVec(cube->getAABB().max, 5, 5, 10);
    expectVec(cube->vertices()[2], 5, -5, 10);
    expectVec(cube->vertices()[4], -5, 5, 0);
    // The faces come in pairs, two to a side, so f / 2 below picks the normal: faces 4 and 5 both
    // belong to normals[2], the -x side.
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 3, 7, 4, 0, 3, 4,
                                           1, 5, 2, 2, 5, 6, 2, 6, 3, 3, 6, 7, 0, 5, 1, 0, 4, 5};
    EXPECT_EQ(cube->indices(), indices);
    const Vector3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (size_t f = 0; f < 12; ++f)
        EXPECT_EQ(cube->normals()[f], normals[f / 2]) << f;
}

TEST(Simple3DObject, CirclesStartOnXAndRunCounterClockwise)
{
    // With 8 segments the bottom centre is vertex 0, its ring 1 to 8, the top centre 9 and the top
    // ring starts at 10. Vertex 3 is two steps of 45 degrees from vertex 1.
    const auto cylinder = Simple3DObject::makeCylinder(2, 1, 8);
    expectVec(cylinder->vertices()[0], 0, 0, 0);
    expectVec(cylinder->vertices()[1], 2, 0, 0);
    expectVec(cylinder->vertices()[3], 0, 2, 0);  // a quarter turn later
    expectVec(cylinder->vertices()[9], 0, 0, 1);  // top centre
    expectVec(cylinder->vertices()[10], 2, 0, 1);

    // Both counts are raised to 4, which gives 14 vertices, so index 13 is the last one, the lower
    // pole.
    const auto sphere = Simple3DObject::makeSphere(1, 2, 2);
    expectVec(sphere->vertices()[0], 0, 0, 1);
    expectVec(sphere->vertices()[13], 0, 0, -1);
}

TEST(Simple3DObject, ExtentsAlongZ)
{
    struct Case {
        const char* name;
        std::shared_ptr<Mesh> mesh;
        float minZ, maxZ;
    };
    // The domed frustum shows which radius is which: the top dome has radius 2 and reaches 10 + 2
    // = 12, the bottom one has radius 3 and reaches -3. The torus and the disk are centred on z =
    // 0, while the frustum and the half sphere stand on it.
    const Case cases[] = {
        {"frustum", Simple3DObject::makeFrustum(2, 3, 10, 32, false, false), 0, 10},
        {"frustum_domes", Simple3DObject::makeFrustum(2, 3, 10, 16, true, true), -3, 12},
        {"torus", Simple3DObject::makeTorus(10, 2, 3, 3), -2, 2},
        {"disk", Simple3DObject::makeDisk(3, 5, 2, 16), -1, 1},
        {"semisphere", Simple3DObject::makeSemiSphere(3, 16, true), 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.mesh->getAABB().min.z, c.minZ, 1e-5f);
        EXPECT_NEAR(c.mesh->getAABB().max.z, c.maxZ, 1e-5f);
    }
}

TEST(Simple3DObject, OpenHalfSphereIsOpenOnlyAlongTheEquator)
{
    const auto mesh = Simple3DObject::makeSemiSphere(3, 16, false);
    const EdgeReport edges = countEdges(*mesh);
    // One open edge for each of the 16 segments: a rim edge is used by the face above it and has
    // no partner below.
    EXPECT_EQ(edges.boundaryEdges, 16);
    for (size_t i = 0; i < mesh->indices().size(); i += 3) {
        // Every boundary edge lies on z = 0; nothing dips below.
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(mesh->vertices()[mesh->indices()[i + k]].z, -1e-6f);
    }
}

TEST(Simple3DObject, DiskWithRadiiSwappedFacesInward)
{
    // The first radius is the hole's, so here the hole is wider than the disk. The mesh still
    // closes, but its walls change places and the volume turns negative.
    const auto mesh = Simple3DObject::makeDisk(5, 3, 2, 16);
    EXPECT_TRUE(countEdges(*mesh).closedAndOriented);
    EXPECT_LT(signedVolume(*mesh), 0.0);
    // The flat faces keep their ±z normals.
    EXPECT_EQ(mesh->normals()[0], Vector3(0, 0, -1));
    EXPECT_EQ(mesh->normals()[64], Vector3(0, 0, 1));
}

TEST(Simple3DObject, FlatFrustumWithNoSegmentsIsEmptyNotBroken)
{
    // A flat frustum does not raise these counts, unlike the domed one in the table, which turns 1
    // into 4. The inner loop has work only if the check for emptiness has failed, and then shows
    // whether the faces point past the vertices.
    for (int segments : {0, -5}) {
        const auto mesh = Simple3DObject::makeFrustum(2, 3, 10, segments, false, false);
        EXPECT_TRUE(mesh->indices().empty());
        for (uint32_t i : mesh->indices())
            EXPECT_LT(i, mesh->vertices().size());
    }
}

} // namespace
