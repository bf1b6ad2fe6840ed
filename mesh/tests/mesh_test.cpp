/*
 * Exercises the mesh container and its utility functions on small shapes whose volumes, boxes and
 * indices can be worked out by hand. Most mesh tests build a cube from the shared fixtures, edit
 * its arrays directly through reference accessors, and then check what was refreshed and what was
 * left as it stood. Several setters exchange contents with the caller's containers instead of only
 * reading them, so the tests also inspect the arguments after the call. The utility tests cover
 * text trimming and splitting, file names and streams, logging, and moving boxes, rays and planes
 * through matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshHole.h"
#include "bvmesh/MeshUtils.h"
#include "support/MeshFixtures.h"

using bvmesh::AABB;
using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshUtils;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

void expectVec(const Vector3& a, const Vector3& b, float tol = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The callback is given only the mesh, so its findings travel through these globals. The count
// starts at 99, which matches neither the cube's 8 vertices nor the expected 0, so a callback that
// did not run is noticed.
Mesh* g_destroyedMesh = nullptr;
size_t g_destroyedVertexCount = 99;
void recordDestroy(Mesh* mesh) {
    // Kept only to compare addresses; the object is being destroyed, so the pointer must not be
    // followed afterwards.
    g_destroyedMesh = mesh;
    g_destroyedVertexCount = mesh->vertices().size();
}

}  // namespace

TEST(Mesh, CubeMeasuresAndOutwardNormals) {
    // The arguments are the edge length and the lowest corner, so the box runs from 1 to 3, the
    // volume is 2 * 2 * 2 = 8 and the area 6 * 4 = 24.
    auto cube = makeCube(2.0f, Vector3(1, 1, 1));
    EXPECT_EQ(cube->faceCount(), 12u);
    EXPECT_TRUE(cube->isValid());
    EXPECT_NEAR(cube->calcVolume(), 8.0f, 1e-5f);
    EXPECT_NEAR(cube->calcMeshArea(), 24.0f, 1e-5f);
    // A positive signed volume also proves the winding: with every face reversed it would be -8.
    EXPECT_NEAR(signedVolume(cube->vertices(), cube->indices()), 8.0, 1e-9);
    EXPECT_TRUE(closedAndOriented(cube->indices()));
    expectVec(cube->getAABB().min, Vector3(1, 1, 1));
    expectVec(cube->getAABB().max, Vector3(3, 3, 3));
    const Vector3 centre(2, 2, 2);
    for (size_t f = 0; f < cube->faceCount(); ++f) {
        const bvmesh::Triangle tri = cube->getTriangle(f);
        Vector3 a, b, c;
        cube->getTriangle(f, a, b, c);
        EXPECT_EQ(tri.getVertex(0), a);
        const Vector3 n = cube->normals()[f];
        EXPECT_NEAR(n.length(), 1.0f, 1e-6f);
        // The normal points away from the centre.
        EXPECT_GT(n.dotProduct((a + b + c) / 3.0f - centre), 0.0f);
    }
}

TEST(Mesh, SingleTriangleAndDegenerateFace) {
    Mesh mesh("tri");
    // Vertex 3 repeats the position of vertex 1 under another index, so the second face can only
    // be recognised as degenerate from its coordinates.
    mesh.vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)};
    mesh.indices() = {0, 1, 2, 0, 1, 3};  // second face has two equal corners
    mesh.generateNormal();
    ASSERT_EQ(mesh.normals().size(), 2u);
    expectVec(mesh.normals()[0], Vector3(0, 0, 1));
    // A face without area gets a zero normal, not the NaN that dividing by its zero length would
    // give. It still keeps its slot, so normals stay aligned with faces.
    EXPECT_EQ(mesh.normals()[1], Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(mesh.calcMeshArea(), 0.5f);
    // The triangle lies in a plane through the origin, so it encloses nothing with it.
    EXPECT_FLOAT_EQ(mesh.calcVolume(), 0.0f);
    EXPECT_EQ(mesh.name(), "tri");
}

TEST(Mesh, EmptyMeshHasZeroBoxUntilUpdatedThenInvalid) {
    Mesh mesh;
    EXPECT_EQ(mesh.getAABB().min, Vector3());
    EXPECT_EQ(mesh.getAABB().max, Vector3());
    // Recomputing over no vertices replaces the initial zero box with the invalid one, so code
    // that reads the box of an empty mesh must allow for both.
    mesh.updateBoundingBox();
    EXPECT_FALSE(mesh.getAABB().isValid());
    EXPECT_EQ(mesh.getAABB().min, AABB::invalid.min);
    EXPECT_FALSE(mesh.isValid());
    EXPECT_EQ(mesh.calcMeshArea(), 0.0f);
    EXPECT_EQ(mesh.calcVolume(), 0.0f);
    mesh.centerModel();  // an invalid box has a zero centre: nothing moves
    EXPECT_EQ(mesh.getAABB().min, AABB::invalid.min);
}

TEST(Mesh, CenterModelMovesBoxCentreToOrigin) {
    // The box runs from (4, 0, -2) to (6, 2, 0) with its centre at (5, 1, -1), so every vertex
    // must shift by (-5, -1, 1).
    auto cube = makeCube(2.0f, Vector3(4, 0, -2));
    cube->centerModel();
    expectVec(cube->getAABB().min, Vector3(-1, -1, -1));
    expectVec(cube->getAABB().max, Vector3(1, 1, 1));
    // The stored box was already right before this call; rebuilding it from the vertices proves
    // that they moved as well.
    cube->updateBoundingBox();
    expectVec(cube->getAABB().getCenter(), Vector3());
}

TEST(Mesh, CopyHasOwnRenderCacheAndDestroyCallbackSeesEmptyMesh) {
    g_destroyedMesh = nullptr;
    auto original = std::make_unique<Mesh>(*makeCube());
    original->displayLists() = {7, 8};
    original->setDestoryCB(&recordDestroy);
    original->setUserFlag(true);
    {
        // The copy takes the geometry and the user flag but not the display lists or the destroy
        // callback. It dies at the end of this scope, before the original, so a copied callback
        // would be caught by the check that follows.
        Mesh copy(*original);
        EXPECT_TRUE(copy.displayLists().empty());
        EXPECT_EQ(copy.vertices().size(), 8u);
        EXPECT_TRUE(copy.userFlag());
    }
    EXPECT_EQ(g_destroyedMesh, nullptr) << "the copy must not call the original's callback";
    // Saved beforehand because get() returns null after the reset.
    Mesh* address = original.get();
    original.reset();
    EXPECT_EQ(g_destroyedMesh, address);
    EXPECT_EQ(g_destroyedVertexCount, 0u) << "geometry is released before the callback";
}

TEST(Mesh, ClearKeepsBoxAndAnnotations) {
    auto cube = makeCube();
    cube->initFacesFlags();
    cube->shellIds().assign(12, 0);
    cube->clear();
    EXPECT_TRUE(cube->vertices().empty());
    EXPECT_TRUE(cube->indices().empty());
    EXPECT_TRUE(cube->normals().empty());
    EXPECT_TRUE(cube->faceFlags().empty());
    // After a clear the shell ids and the box still describe the old geometry. Code that refills
    // the mesh has to renew them itself.
    EXPECT_EQ(cube->shellIds().size(), 12u);
    EXPECT_EQ(cube->getAABB().max, Vector3(1, 1, 1));
}

TEST(Mesh, MergeOffsetsIndicesAndSkipsMeshWithoutFaces) {
    Mesh target;
    // The fourth vertex belongs to no face. It makes the vertex count 4 while the faces use only
    // 3, so an offset taken from the wrong count would show.
    target.vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(5, 5, 5)};
    target.indices() = {0, 1, 2};
    target.generateNormal();
    Mesh other;
    other.vertices() = {Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, -3)};
    other.indices() = {0, 2, 1};
    other.generateNormal();

    Mesh noFaces;
    noFaces.vertices() = {Vector3(9, 9, 9)};
    // The whole mesh is skipped, loose vertex included; otherwise the maximum of the box below
    // would be 9 instead of 5.
    target.mergeMesh(noFaces);
    EXPECT_EQ(target.vertices().size(), 4u);

    target.mergeMesh(other);
    ASSERT_EQ(target.indices().size(), 6u);
    // The other mesh's indices 0, 2, 1 are raised by the 4 vertices already present and become 4,
    // 6, 5, which keeps their winding.
    EXPECT_EQ(target.indices()[3], 4u);
    EXPECT_EQ(target.indices()[4], 6u);
    EXPECT_EQ(target.indices()[5], 5u);
    EXPECT_EQ(target.normals().size(), 2u);
    EXPECT_EQ(target.getAABB().min.z, -3.0f);
    // The 5 comes from the vertex no face uses, so the box covers all vertices and not just the
    // referenced ones.
    EXPECT_EQ(target.getAABB().max.x, 5.0f);

    // Source and destination are the same arrays here, so sizes and offset must be those from
    // before anything is appended: 7 vertices become 14, and the first copied index is 0 + 7.
    target.mergeMesh(target);  // self-merge doubles the mesh
    EXPECT_EQ(target.vertices().size(), 14u);
    EXPECT_EQ(target.indices()[6], 7u);
}

TEST(Mesh, IsSameSamplesCornersAndComparesBoxes) {
    auto a = makeCube();
    Mesh b(*a);
    EXPECT_TRUE(a->isSame(b));

    Mesh moved(*a);
    // The vertex is changed directly and the stored box is left alone, so only the comparison of
    // corners can find this difference.
    moved.vertices()[a->indices()[0]].x += 1e-5f;
    EXPECT_FALSE(a->isSame(moved));

    Mesh boxOnly(*a);
    AABB box = boxOnly.getAABB();
    box.min.y -= 1.0f;
    boxOnly.setAABB(box);
    EXPECT_FALSE(a->isSame(boxOnly));

    Mesh fewer(*a);
    // 33 indices make 11 faces, one fewer than the cube has.
    fewer.indices().resize(33);
    EXPECT_FALSE(a->isSame(fewer));
}

TEST(Mesh, FaceFlagsAndOriginalCounts) {
    auto cube = makeCube();
    cube->initFacesFlags();
    ASSERT_EQ(cube->faceFlags().size(), 12u);
    cube->setFaceBitFlag(3, bvmesh::FaceBitRemoved, true);
    cube->setFaceBitFlag(3, 7, true);
    // FaceBitRemoved is bit 2. Clearing it leaves only bit 7, which is 0x80, and shows that
    // changing one bit keeps the others.
    EXPECT_TRUE(cube->faceFlags()[3].test(2));
    cube->setFaceBitFlag(3, 2, false);
    EXPECT_EQ(cube->faceFlags()[3].to_ulong(), 0x80u);
    // A face has eight flags, numbered 0 to 7, so 8 is the first index refused.
    EXPECT_THROW(cube->setFaceBitFlag(0, 8, true), std::out_of_range);

    std::vector<std::bitset<8>> mine(12, std::bitset<8>(1));
    // The vectors are exchanged, not copied: mine holds the former flags after this call, so a
    // caller who still needs the new ones must keep a copy.
    cube->setFaceFlags(mine);
    EXPECT_EQ(cube->faceFlags()[0].to_ulong(), 1u);
    EXPECT_EQ(mine[3].to_ulong(), 0x80u) << "the caller receives the previous flags";

    cube->originalMeshInfo();
    // The recorded counts are a snapshot and do not follow later edits: 36 indices and 12 faces
    // are still reported although only 6 indices remain.
    cube->indices().resize(6);
    int indexCount = 0, faceCount = 0;
    cube->getOriginalMesh(indexCount, faceCount);
    EXPECT_EQ(indexCount, 36);
    EXPECT_EQ(faceCount, 12);
}

TEST(Mesh, NeighbourTableExchangesLists) {
    auto cube = makeCube();
    int id = -1;
    std::vector<uint32_t> list;
    cube->initVertexAdjVertexs();
    EXPECT_FALSE(cube->getVertexAdjVertexs(0, 0, id, list));

    const int ids[3] = {10, 11, 12};
    // One table entry has three slots, each pairing an id with a list. Slot 2 therefore returns id
    // 12 together with {4, 5, 6}.
    std::vector<uint32_t> lists[3] = {{1, 2}, {3}, {4, 5, 6}};
    cube->setVertexAdjVertexs(5, ids, lists);
    EXPECT_TRUE(lists[0].empty()) << "the caller receives the entry's previous lists";
    ASSERT_TRUE(cube->getVertexAdjVertexs(5, 2, id, list));
    EXPECT_EQ(id, 12);
    EXPECT_EQ(list, (std::vector<uint32_t>{4, 5, 6}));

    // Initialising again also empties a table that has been filled.
    cube->initVertexAdjVertexs();
    EXPECT_FALSE(cube->getVertexAdjVertexs(5, 2, id, list));

    // A cleared table holds nothing and is filled again after an init.
    cube->setVertexAdjVertexs(5, ids, lists);
    cube->clearVertexAdjVertexs();
    EXPECT_FALSE(cube->getVertexAdjVertexs(5, 2, id, list));
    cube->initVertexAdjVertexs();
    // Refilled because the earlier exchange left this list empty.
    lists[1] = {7};
    cube->setVertexAdjVertexs(2, ids, lists);
    ASSERT_TRUE(cube->getVertexAdjVertexs(2, 1, id, list));
    EXPECT_EQ(list, (std::vector<uint32_t>{7}));
}

TEST(Mesh, ShellQueries) {
    auto cube = makeCube();
    // Each element is the shell number of the face at that position, so shell 1 owns faces 2, 3
    // and 11.
    cube->shellIds() = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    cube->setShellsNum(2);
    EXPECT_EQ(cube->getShellsNum(), 2);
    std::vector<int> faces;
    cube->getShellFaces(1, faces);
    EXPECT_EQ(faces, (std::vector<int>{2, 3, 11}));
    std::vector<Vector3> points;
    cube->getShellVectors(1, points);
    // Three corners per face, in face order and without merging shared ones. Face 2 starts at
    // index 2 * 3 = 6 and face 11 ends at 11 * 3 + 2 = 35.
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[0], cube->vertices()[cube->indices()[6]]);
    EXPECT_EQ(points[8], cube->vertices()[cube->indices()[35]]);
}

TEST(Mesh, EdgesOutlinesAndPlane) {
    Mesh mesh;
    mesh.setEdges({1, 2, 3});
    // Handing the mesh its own edges must not lose them, as could happen if the old list were
    // emptied before being read.
    mesh.setEdges(mesh.edges());
    EXPECT_EQ(mesh.edges().size(), 3u);
    mesh.setOutlines({4});
    EXPECT_EQ(mesh.outlines(), (std::vector<uint32_t>{4}));
    mesh.setMaxPlane(bvmesh::Plane(Vector3(0, 0, 1), -2.0f));
    EXPECT_EQ(mesh.maxPlane().d, -2.0f);
    mesh.setMaxPlane(Vector3(1, 0, 0), 3.0f);
    EXPECT_EQ(mesh.maxPlane().normal, Vector3(1, 0, 0));
}

TEST(Mesh, IntersectUsesBoxes) {
    auto a = makeCube();
    // This cube starts at x = 1, where the first one ends. Sharing just that plane counts as an
    // intersection, while the next cube leaves a gap of 0.5.
    auto touching = makeCube(1.0f, Vector3(1, 0, 0));
    auto apart = makeCube(1.0f, Vector3(1.5f, 0, 0));
    EXPECT_TRUE(a->intersect(*touching));
    EXPECT_FALSE(a->intersect(*apart));
}

TEST(Mesh, HoleDetectionWithoutHolesReportsDownwardAxis) {
    auto cube = makeCube();
    // True does not mean that a hole exists; hasHoleFace() answers that. The axis is set to
    // straight down in this case too.
    EXPECT_TRUE(cube->findHoles());
    EXPECT_FALSE(cube->hasHoleFace());
    EXPECT_FALSE(cube->isHoleFace(0));
    EXPECT_EQ(cube->holeAxis(), Vector3(0, 0, -1));

    std::set<int> faces;
    // Seeded with a value that cannot be a result, to show that the detector overwrites the
    // caller's axis even when it finds no hole.
    Vector3 axis(5, 5, 5);
    bvmesh::MeshHole detector(cube->vertices(), cube->indices(), faces, axis);
    EXPECT_TRUE(detector.findHoles());
    EXPECT_TRUE(faces.empty());
    EXPECT_EQ(axis, Vector3(0, 0, -1));
}

TEST(MeshDeathTest, AreaAssertsOnIndexPastVertices) {
    Mesh mesh;
    mesh.vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    mesh.indices() = {0, 1, 3};
    // Filled in by hand because working out this normal would already need the missing corner.
    mesh.normals() = {Vector3(0, 0, 1)};
    EXPECT_DEATH(mesh.calcMeshArea(), "tmpIndex0 < m_vertices.size");
}

// ---------------------------------------------------------------- MeshUtils

TEST(MeshUtils, TrimBuffers) {
    struct Case {
        const char* input;
        const char* left;
        const char* right;
        const char* both;
    };
    // The last two inputs contain UTF-8 bytes above 0x7F, which must not be taken for blanks. Even
    // the no-break space, C2 A0, stays.
    const Case cases[] = {
        {"  v 1 2 3", "v 1 2 3", "  v 1 2 3", "v 1 2 3"},
        {"\t ab  ", "ab  ", "\t ab", "ab"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"x\xC3\xA9  ", "x\xC3\xA9  ", "x\xC3\xA9", "x\xC3\xA9"},
        {"\xC2\xA0z", "\xC2\xA0z", "\xC2\xA0z", "\xC2\xA0z"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.input);
        // This compares pointers: the text is shifted to the front of the buffer instead of a
        // later address being returned. Because the buffer is modified, each call below starts
        // from a fresh copy.
        EXPECT_EQ(MeshUtils::leftTrim(buf), buf);
        EXPECT_STREQ(buf, c.left) << "left of '" << c.input << "'";
        std::strcpy(buf, c.input);
        EXPECT_STREQ(MeshUtils::rightTrim(buf), c.right) << "right of '" << c.input << "'";
        std::strcpy(buf, c.input);
        EXPECT_STREQ(MeshUtils::trim(buf), c.both) << "trim of '" << c.input << "'";
        std::string s(c.input);
        EXPECT_EQ(MeshUtils::trim(s), c.both);
    }
    EXPECT_EQ(MeshUtils::leftTrim(nullptr), nullptr);
    EXPECT_EQ(MeshUtils::rightTrim(nullptr), nullptr);
    // The cast selects the char buffer overload, since trim also accepts a std::string.
    EXPECT_EQ(MeshUtils::trim(static_cast<char*>(nullptr)), nullptr);
}

TEST(MeshUtils, SplitAndCase) {
    // Runs of blanks and the trailing newline produce no empty parts.
    EXPECT_EQ(MeshUtils::split("  solid  name \n"), (std::vector<std::string>{"solid", "name"}));
    EXPECT_TRUE(MeshUtils::split(" \t ").empty());
    EXPECT_EQ(MeshUtils::toUpper("Facet n1"), "FACET N1");
    EXPECT_EQ(MeshUtils::toLower("EndSolid"), "endsolid");
}

TEST(MeshUtils, FileNameParts) {
    // The extension is what follows the last dot, in lower case, so "x.tar.GZ" gives "gz"; without
    // a dot it is empty.
    const std::pair<const char*, const char*> exts[] = {
        {"/a/b/Model.STL", "stl"}, {"/a.b/model", "b/model"}, {"model", ""}, {"x.tar.GZ", "gz"}};
    for (const auto& e : exts) {
        EXPECT_EQ(MeshUtils::getFileExt(e.first), e.second) << e.first;
    }
    EXPECT_EQ(MeshUtils::getFilePath("/Users/A/model.stl"), "/users/a");
    EXPECT_EQ(MeshUtils::getFilePath("model.stl"), "model.stl");
}

TEST(MeshUtils, Utf8ToWide) {
    // One, two and three bytes become one wide character each.
    EXPECT_EQ(MeshUtils::utf8ToWStr("a\xC3\xA9\xE4\xB8\xAD"), std::wstring(L"a\u00e9\u4e2d"));
    // A lead byte without its continuation yields a single replacement character, not an error or
    // an empty string.
    EXPECT_EQ(MeshUtils::utf8ToWStr("\xC3"), std::wstring(1, wchar_t(0xFFFD)));
}

TEST(MeshUtils, TimeStringIsTwelveHourWithoutMarker) {
    // Kept in a named variable because the match results point into this string.
    const std::string text = MeshUtils::getTimeString();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex("(\\d{8}) (\\d{2}):(\\d{2}):(\\d{2})"))) << text;
    const int hour = std::stoi(m[2]);
    // On a twelve-hour clock midnight and noon are written as 12, so 0 must not appear.
    EXPECT_GE(hour, 1);
    EXPECT_LE(hour, 12);
}

TEST(MeshUtils, PrintLogPrefixesSourceAndLine) {
    testing::internal::CaptureStdout();
    MeshUtils::printLog("src/base/X.cpp", 42, "Exception In makeCylinder, %s\n", "oops");
    // The prefix adds no line break; the one at the end comes from the caller's format.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[src/base/X.cpp, 42]: Exception In makeCylinder, oops\n");
}

TEST(MeshUtils, OpenFileStreamReopensAndReportsMissingFile) {
    TempDir dir;
    writeText(dir.file("a.txt"), "first");
    writeText(dir.file("b.txt"), "second");
    std::fstream stream;
    ASSERT_TRUE(MeshUtils::openFileStream(stream, dir.file("a.txt"), false, false));
    // The stream still has the first file open, and std::fstream refuses to open a second one
    // until it is closed, so the function must close it first.
    ASSERT_TRUE(MeshUtils::openFileStream(stream, dir.file("b.txt"), true, false));
    std::string word;
    stream >> word;
    EXPECT_EQ(word, "second");
    EXPECT_FALSE(MeshUtils::openFileStream(stream, dir.file("missing.txt"), false, false));
    EXPECT_TRUE(stream.fail());
    // The failed open above left the stream in an error state, which must not stop it from being
    // used again.
    ASSERT_TRUE(MeshUtils::openFileStream(stream, dir.file("a.txt"), false, true));
    // Closed first so that the file is read back in its final state.
    stream.close();
    EXPECT_TRUE(readBytes(dir.file("a.txt")).empty()) << "opening for writing truncates";
}

TEST(MeshUtils, TransformsOfBoxesRaysAndPlanes) {
    EXPECT_FALSE(MeshUtils::calcAABB({}, Matrix4::identity).isValid());
    // A single point gives a valid box of zero size: (1, 1, 1) moved by 1 in x is both minimum and
    // maximum.
    const AABB box = MeshUtils::calcAABB({Vector3(1, 1, 1)}, Matrix4::makeTranslation(Vector3(1, 0, 0)));
    EXPECT_EQ(box.min, Vector3(2, 1, 1));
    EXPECT_EQ(box.max, Vector3(2, 1, 1));

    // Doubles everything and then moves by 1 in x. The origin lands on (1, 0, 0), while the
    // direction ignores the move and is normalised again: (0, 0, 3) to (0, 0, 6) to (0, 0, 1).
    const Matrix4 scaleMove(2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    const bvmesh::Ray ray = MeshUtils::transformRay(bvmesh::Ray(Vector3(0, 0, 0), Vector3(0, 0, 3)), scaleMove);
    expectVec(ray.origin, Vector3(1, 0, 0));
    expectVec(ray.direction, Vector3(0, 0, 1));

    // World plane z = 5 seen from a model placed 2 mm up is the local plane z = 3.
    const bvmesh::Plane local =
        MeshUtils::transformPlane(bvmesh::Plane(Vector3(0, 0, 1), -5.0f), Matrix4::makeTranslation(Vector3(0, 0, 2)));
    expectVec(local.normal, Vector3(0, 0, 1));
    EXPECT_NEAR(local.d, -3.0f, 1e-5f);

    // Quarter turn about z: the world x direction is the local -y direction.
    const Matrix4 turn(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const bvmesh::Plane turned = MeshUtils::transformPlane(bvmesh::Plane(Vector3(1, 0, 0), -4.0f), turn);
    expectVec(turned.normal, Vector3(0, -1, 0));
    // Turning about the origin does not change the plane's distance from it, so d stays -4.
    EXPECT_NEAR(turned.d, -4.0f, 1e-5f);

    // A pure rotation turns normals exactly as it turns points, so the result must equal the upper
    // 3x3 part.
    const bvmesh::Matrix3 normalMatrix = MeshUtils::getNormalMatrix(turn);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(normalMatrix.m[r][c], turn.m[r][c], 1e-6f);
        }
    }
}
