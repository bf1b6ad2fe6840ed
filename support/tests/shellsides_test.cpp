// Faces taken by their true side: which faces the orientation reverses, that
// the user's mesh is left alone, and that a model exported inside out, or with
// a patch of reversed faces under it or on top, is supported exactly as its
// outward twin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/Simple3DObject.h"
#include "support/ShellSides.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

using bvmesh::Matrix4;
using bvmesh::Vector3;
using support::ShellSides;

namespace {

constexpr float kPi = 3.14159265f;

void windingNormals(bvmesh::Mesh& mesh)
{
    mesh.generateNormal();
    mesh.updateBoundingBox();
}

std::shared_ptr<bvmesh::Mesh> placed(std::shared_ptr<bvmesh::Mesh> mesh, const std::function<Vector3(Vector3)>& move)
{
    for (Vector3& v : mesh->vertices())
        v = move(v);
    windingNormals(*mesh);
    return mesh;
}

Vector3 faceCentre(const bvmesh::Mesh& mesh, size_t t)
{
    const auto& v = mesh.vertices();
    const auto& f = mesh.indices();
    return (v[f[3 * t]] + v[f[3 * t + 1]] + v[f[3 * t + 2]]) * (1.0f / 3.0f);
}

// A copy with the faces `which` picks reversed, normals from the new winding
// as a loader would give them.
std::shared_ptr<bvmesh::Mesh> reversed(const bvmesh::Mesh& mesh, const std::function<bool(size_t)>& which)
{
    auto out = std::make_shared<bvmesh::Mesh>(mesh);
    for (size_t t = 0; t < out->faceCount(); ++t)
        if (which(t))
            std::swap(out->indices()[3 * t + 1], out->indices()[3 * t + 2]);
    windingNormals(*out);
    return out;
}

// The ways a model is given wrongly: wholly inside out, a patch of its
// underside reversed (the lower fifth on one side), its top fifth reversed.
enum class Fault { InsideOut, UndersidePatch, TopFaces };
const Fault kFaults[] = {Fault::InsideOut, Fault::UndersidePatch, Fault::TopFaces};
const char* faultName(Fault f)
{
    return f == Fault::InsideOut ? "inside out" : f == Fault::UndersidePatch ? "reversed underside patch" : "reversed top";
}

std::vector<uint8_t> faultFaces(const bvmesh::Mesh& mesh, const Matrix4& matrix, Fault fault)
{
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (const Vector3& v : mesh.vertices()) {
        box.min.makeFloor(matrix * v);
        box.max.makeCeil(matrix * v);
    }
    const Vector3 size = box.max - box.min;
    std::vector<uint8_t> out(mesh.faceCount(), 0);
    for (size_t t = 0; t < mesh.faceCount(); ++t) {
        const Vector3 c = matrix * faceCentre(mesh, t);
        out[t] = fault == Fault::InsideOut ||
                 (fault == Fault::UndersidePatch && c.z < box.min.z + 0.25f * size.z && c.x < box.min.x + 0.5f * size.x) ||
                 (fault == Fault::TopFaces && c.z > box.max.z - 0.2f * size.z);
    }
    return out;
}

std::shared_ptr<bvmesh::Mesh> withFault(const bvmesh::Mesh& mesh, const Matrix4& matrix, Fault fault)
{
    const std::vector<uint8_t> faces = faultFaces(mesh, matrix, fault);
    return reversed(mesh, [&faces](size_t t) { return faces[t] != 0; });
}

support::ModelInfo plate(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix4& matrix = Matrix4::identity)
{
    support::ModelInfo info;
    support::MeshInfoAABB m;
    m.mesh = mesh;
    m.matrix = matrix;
    for (const Vector3& v : mesh->vertices()) {
        m.aabb.min.makeFloor(matrix * v);
        m.aabb.max.makeCeil(matrix * v);
    }
    info.meshes.push_back(m);
    return info;
}

// The desktop's defaults.
support::SupportParam desktopParam()
{
    support::SupportParam p;
    p.overhangAngle = 40.0f;
    p.spacing = 2.5f;
    p.layerHeight = 0.1f;
    p.raftHeight = 0.2f;
    p.linkPosts = true;
    p.structureParam.tipType = 1;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.5f;
    p.structureParam.tipBallDiameter = 0.55f;
    p.structureParam.baseDiameter = 1.0f;
    p.structureParam.baseHeight = 1.0f;
    return p;
}

// What a run produced, comparable exactly: every support's path, sorted, and
// the count of contacts left without one.
struct Outcome {
    std::vector<std::vector<float>> paths;
    int left = 0;
    size_t contacts = 0;
};

Outcome supportRun(const support::ModelInfo& info)
{
    support::SupportGenerator g;
    std::vector<std::vector<support::StructurePtr>> out;
    Outcome run;
    EXPECT_EQ(g.generateSupport(out, {0}, info, desktopParam(), {}, nullptr, nullptr), 0);
    if (out.size() != 1)
        return run;
    for (const auto& s : out[0]) {
        std::vector<float> flat{static_cast<float>(s->type), s->data.topTip ? 1.0f : 0.0f};
        for (const Vector3& p : s->data.path)
            flat.insert(flat.end(), {p.x, p.y, p.z});
        run.paths.push_back(flat);
        run.contacts += s->type == support::Main && s->data.topTip;
    }
    std::sort(run.paths.begin(), run.paths.end());
    run.left = g.leftContacts();
    return run;
}

// Runs the outward model and each of its faulty versions; every one must
// give the same supports.
void expectTwinSupports(const std::string& name, const std::shared_ptr<bvmesh::Mesh>& mesh,
                        const Matrix4& matrix = Matrix4::identity)
{
    const Outcome twin = supportRun(plate(mesh, matrix));
    ASSERT_GT(twin.contacts, 0u) << name << ": the outward model needs supports for the comparison to mean anything";
    for (Fault fault : kFaults) {
        SCOPED_TRACE(name + ", " + faultName(fault));
        const std::shared_ptr<bvmesh::Mesh> faulty = withFault(*mesh, matrix, fault);
        const std::vector<uint32_t> given = faulty->indices();
        const Outcome run = supportRun(plate(faulty, matrix));
        EXPECT_EQ(run.contacts, twin.contacts);
        EXPECT_EQ(run.left, twin.left);
        EXPECT_TRUE(run.paths == twin.paths) << "the supports differ from the outward model's";
        EXPECT_EQ(faulty->indices(), given) << "the user's mesh was changed";
    }
}

std::shared_ptr<bvmesh::Mesh> boxAt(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return placed(support_test::makeBox(x1 - x0, y1 - y0, z1 - z0), [&](Vector3 v) { return v + Vector3(x0, y0, z0); });
}

std::shared_ptr<bvmesh::Mesh> sphereAt(float r, Vector3 centre, int slices = 48)
{
    return placed(bvmesh::Simple3DObject::makeSphere(r, slices, slices / 2), [&](Vector3 v) { return v + centre; });
}

std::shared_ptr<bvmesh::Mesh> tiltedTorus()
{
    bvmesh::Matrix3 tilt;
    tilt.fromAngleAxis(Vector3::unitX, 50.0f * kPi / 180.0f);
    return placed(bvmesh::Simple3DObject::makeTorus(10.0f, 3.5f, 20, 48),
                  [&](Vector3 v) { return tilt * v + Vector3(30, 30, 16); });
}

// A sphere missing its top cap: a scan open at one place.
std::shared_ptr<bvmesh::Mesh> openScan()
{
    auto sphere = sphereAt(9.0f, Vector3(30, 30, 14));
    auto out = std::make_shared<bvmesh::Mesh>("open");
    out->vertices() = sphere->vertices();
    for (size_t t = 0; t < sphere->faceCount(); ++t)
        if (faceCentre(*sphere, t).z < 14.0f + 6.5f)
            out->indices().insert(out->indices().end(), &sphere->indices()[3 * t], &sphere->indices()[3 * t + 3]);
    windingNormals(*out);
    return out;
}

// A block 20 × 10 × 10 mm standing 3 mm above the plate with a slot 6 mm
// wide and 5 mm high through its foot, as a CAD exporter writes it that
// keeps a vertex per point of each patch: its two ends and its sides each
// have their own vertices, moved by up to 1e-5 mm, so that the patches meet
// along hairline gaps. Outward, or wholly inside out.
std::shared_ptr<bvmesh::Mesh> slottedBlockWithGaps(bool insideOut)
{
    // The outline across the block (x, z), the slot's corners included.
    const float outline[10][2] = {{0, 3}, {7, 3}, {7, 8}, {13, 8}, {13, 3}, {20, 3}, {20, 13}, {13, 13}, {7, 13}, {0, 13}};
    // Each end as fans over the outline's corners.
    const int end[7][3] = {{0, 1, 2}, {0, 2, 8}, {0, 8, 9}, {2, 3, 7}, {2, 7, 8}, {5, 6, 7}, {5, 7, 3}};
    const int endTail[1][3] = {{5, 3, 4}};
    std::mt19937 random(17);
    std::uniform_real_distribution<float> jitter(-1e-5f, 1e-5f);
    auto mesh = std::make_shared<bvmesh::Mesh>("slotted");
    auto& v = mesh->vertices();
    auto& f = mesh->indices();
    const auto patchVertex = [&](int corner, float y) {
        v.emplace_back(outline[corner][0] + jitter(random), 10 + y + jitter(random), outline[corner][1] + jitter(random));
        return static_cast<uint32_t>(v.size() - 1);
    };
    for (float y : {0.0f, 10.0f}) {
        uint32_t at[10];
        for (int c = 0; c < 10; ++c)
            at[c] = patchVertex(c, y);
        const auto face = [&](const int* t) {
            f.insert(f.end(), {at[t[0]], y == 0 ? at[t[1]] : at[t[2]], y == 0 ? at[t[2]] : at[t[1]]});
        };
        for (const auto& t : end)
            face(t);
        face(endTail[0]);
    }
    uint32_t near[10], far[10];
    for (int c = 0; c < 10; ++c) {
        near[c] = patchVertex(c, 0);
        far[c] = patchVertex(c, 10);
    }
    for (int c = 0; c < 10; ++c) {
        const int d = (c + 1) % 10;
        f.insert(f.end(), {near[d], near[c], far[c], near[d], far[c], far[d]});
    }
    // Outward by its volume, then turned as asked.
    double volume = 0;
    for (size_t t = 0; t < f.size(); t += 3) {
        const Vector3 &a = v[f[t]], &b = v[f[t + 1]], &c = v[f[t + 2]];
        volume += a.dotProduct(b.crossProduct(c));
    }
    if ((volume < 0) != insideOut)
        for (size_t t = 0; t < f.size(); t += 3)
            std::swap(f[t + 1], f[t + 2]);
    windingNormals(*mesh);
    return mesh;
}

size_t count(const std::vector<uint8_t>& flags)
{
    return static_cast<size_t>(std::count(flags.begin(), flags.end(), 1));
}

} // namespace

// Which faces are reversed: none on an outward model, exactly the reversed
// ones on a faulty one, whatever the shell.
TEST(ShellSides, TurnsExactlyTheFacesGivenAgainstTheirShell)
{
    auto twoBodies = boxAt(0, 0, 3, 10, 10, 13);
    twoBodies->mergeMesh(*sphereAt(5.0f, Vector3(25, 5, 10)));
    windingNormals(*twoBodies);
    // Every face with vertices of its own, as some exports write them.
    auto unwelded = std::make_shared<bvmesh::Mesh>("unwelded");
    {
        auto ball = sphereAt(6.0f, Vector3(0, 0, 10), 24);
        for (size_t t = 0; t < ball->faceCount(); ++t)
            for (int k = 0; k < 3; ++k) {
                unwelded->vertices().push_back(ball->vertices()[ball->indices()[3 * t + k]]);
                unwelded->indices().push_back(static_cast<uint32_t>(unwelded->vertices().size() - 1));
            }
        windingNormals(*unwelded);
    }
    const struct {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
    } models[] = {{"cube", boxAt(0, 0, 3, 10, 10, 13)},
                  {"sphere", sphereAt(8.0f, Vector3(0, 0, 12))},
                  {"torus", tiltedTorus()},
                  {"two bodies", twoBodies},
                  {"open scan", openScan()},
                  {"unwelded", unwelded}};
    for (const auto& model : models) {
        SCOPED_TRACE(model.name);
        ShellSides::Summary summary;
        EXPECT_EQ(count(ShellSides::facesToTurn(*model.mesh, &summary)), 0u);
        EXPECT_EQ(summary.twistedEdges, 0u);
        for (Fault fault : kFaults) {
            SCOPED_TRACE(faultName(fault));
            const std::vector<uint8_t> wrong = faultFaces(*model.mesh, Matrix4::identity, fault);
            ASSERT_GT(count(wrong), 0u);
            const auto faulty = withFault(*model.mesh, Matrix4::identity, fault);
            EXPECT_EQ(ShellSides::facesToTurn(*faulty, &summary), wrong);
            EXPECT_EQ(summary.twistedEdges, 0u);
        }
    }
}

// A hollowed model's cavity looks into the cavity: it is kept so, and turned
// along with its outer wall when the whole model comes inside out.
TEST(ShellSides, CavityKeepsItsSideTowardsTheWall)
{
    auto hollow = boxAt(0, 0, 3, 20, 20, 23);
    auto cavity = reversed(*boxAt(4, 4, 7, 16, 16, 19), [](size_t) { return true; });
    hollow->mergeMesh(*cavity);
    windingNormals(*hollow);
    EXPECT_EQ(count(ShellSides::facesToTurn(*hollow)), 0u);
    const auto insideOut = reversed(*hollow, [](size_t) { return true; });
    EXPECT_EQ(count(ShellSides::facesToTurn(*insideOut)), insideOut->faceCount());

    // A closed shell lying wholly in another bounds a cavity whichever side
    // it was given, and a part held in that cavity looks out again.
    auto head = sphereAt(10.0f, Vector3(0, 0, 15));
    const auto eye = sphereAt(2.0f, Vector3(5, 0, 17), 16);
    head->mergeMesh(*eye);
    windingNormals(*head);
    EXPECT_EQ(count(ShellSides::facesToTurn(*head)), eye->faceCount());
    auto held = std::make_shared<bvmesh::Mesh>(*hollow);
    held->mergeMesh(*boxAt(8, 8, 11, 12, 12, 15));
    windingNormals(*held);
    EXPECT_EQ(count(ShellSides::facesToTurn(*held)), 0u);
}

// The hollow cube of the fault report: its outer wall alone written inside
// out. The wall is turned, the cavity keeps looking into the cavity: signed
// volumes +1000 and −64 (mm³) after the turn, where the cavity used to be
// turned along with the wall (+64) and the part sliced solid.
TEST(ShellSides, HollowCubeWithItsOuterWallInsideOut)
{
    auto outer = reversed(*boxAt(0, 0, 3, 10, 10, 13), [](size_t) { return true; });
    const auto cavity = reversed(*boxAt(3, 3, 6, 7, 7, 10), [](size_t) { return true; });
    const std::size_t wallFaces = outer->faceCount();
    outer->mergeMesh(*cavity);
    windingNormals(*outer);
    const std::vector<uint8_t> turn = ShellSides::facesToTurn(*outer);
    const auto turned = ShellSides::turned(*outer, turn);
    // Plain signed volumes of the two shells' faces.
    const auto volume = [&](std::size_t first, std::size_t last) {
        const auto& v = turned->vertices();
        const auto& f = turned->indices();
        double sum = 0;
        for (std::size_t t = first; t < last; ++t) {
            const Vector3 &a = v[f[3 * t]], &b = v[f[3 * t + 1]], &c = v[f[3 * t + 2]];
            sum += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                    double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                    double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6;
        }
        return sum;
    };
    EXPECT_NEAR(volume(0, wallFaces), 1000, 1e-3);
    EXPECT_NEAR(volume(wallFaces, turned->faceCount()), -64, 1e-3);
}

// A copy only when something must change, and the same copy each run, so
// that the slice cache keeps what it sliced; the user's mesh stays as given.
TEST(ShellSides, OutwardPlateSharesSoundMeshesAndRemembersItsCopies)
{
    const auto sound = sphereAt(8.0f, Vector3(20, 20, 12));
    EXPECT_EQ(ShellSides::outward(plate(sound)).meshes[0].mesh, sound);

    const auto insideOut = withFault(*sound, Matrix4::identity, Fault::InsideOut);
    const auto before = std::make_shared<bvmesh::Mesh>(*insideOut);
    const support::ModelInfo first = ShellSides::outward(plate(insideOut));
    const support::ModelInfo second = ShellSides::outward(plate(insideOut));
    EXPECT_NE(first.meshes[0].mesh, insideOut);
    EXPECT_EQ(first.meshes[0].mesh, second.meshes[0].mesh);
    EXPECT_EQ(first.meshes[0].mesh->indices(), sound->indices());
    EXPECT_EQ(first.meshes[0].mesh->normals(), sound->normals());
    EXPECT_TRUE(insideOut->indices() == before->indices() && insideOut->normals() == before->normals());

    // Mended in place: the remembered copy no longer stands for it.
    insideOut->indices() = sound->indices();
    insideOut->normals() = sound->normals();
    EXPECT_EQ(ShellSides::outward(plate(insideOut)).meshes[0].mesh, insideOut);

    // Normals given against a sound winding follow the winding.
    auto stale = std::make_shared<bvmesh::Mesh>(*sound);
    for (Vector3& n : stale->normals())
        n = -n;
    EXPECT_EQ(ShellSides::outward(plate(stale)).meshes[0].mesh->normals(), sound->normals());
}

// The supports of a faulty model are those of its outward twin.
TEST(ShellSides, FaultyModelsGetTheirOutwardTwinsSupports)
{
    auto twoBodies = boxAt(10, 10, 3, 20, 20, 9);
    twoBodies->mergeMesh(*sphereAt(5.0f, Vector3(35, 15, 11), 32));
    windingNormals(*twoBodies);
    expectTwinSupports("cube", boxAt(10, 10, 3, 20, 20, 13));
    expectTwinSupports("sphere", sphereAt(8.0f, Vector3(30, 30, 12)));
    expectTwinSupports("torus", tiltedTorus());
    expectTwinSupports("two bodies", twoBodies);
    expectTwinSupports("open scan", openScan());
    // Mirrored by its placement: the side is that of the placed model.
    Matrix4 mirror = Matrix4::identity;
    mirror[0][0] = -1.0f;
    mirror[0][3] = 60.0f;
    expectTwinSupports("mirrored torus", tiltedTorus(), mirror);
}

// A part whose patches meet along hairline gaps has one side all the same:
// inside out, it is turned as a whole and supported as its outward twin.
TEST(ShellSides, HairlineGapsDoNotHideTheSide)
{
    const auto outward = slottedBlockWithGaps(false);
    const auto inward = slottedBlockWithGaps(true);
    ShellSides::Summary summary;
    EXPECT_EQ(count(ShellSides::facesToTurn(*outward, &summary)), 0u);
    EXPECT_EQ(summary.shells, 1u);
    EXPECT_EQ(count(ShellSides::facesToTurn(*inward)), inward->faceCount());
    const std::vector<uint32_t> given = inward->indices();
    const std::vector<Vector3> where = inward->vertices();
    const Outcome twin = supportRun(plate(outward));
    ASSERT_GT(twin.contacts, 0u);
    const Outcome run = supportRun(plate(inward));
    EXPECT_EQ(run.contacts, twin.contacts);
    EXPECT_EQ(run.left, twin.left);
    EXPECT_TRUE(run.paths == twin.paths) << "the supports differ from the outward model's";
    EXPECT_EQ(inward->indices(), given);
    EXPECT_EQ(inward->vertices(), where) << "the gaps were closed in the user's mesh";
}

// Two shared scans inside out and with a reversed patch, through the whole
// run.
class ShellSidesOnScans : public testing::TestWithParam<const char*> {};

TEST_P(ShellSidesOnScans, FaultyScanGetsItsOutwardTwinsSupports)
{
    std::string folder;
    for (std::string up = "../"; folder.empty() && up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + "shared/models/spot.obj"))
            folder = up + "shared/models/";
    const std::string path = folder + GetParam();
    if (folder.empty() || !std::ifstream(path))
        GTEST_SKIP() << "the scan " << GetParam() << " in ../shared/models is not there";
    auto mesh = std::make_shared<bvmesh::Mesh>(path);
    bvmesh::ObjParser reader(nullptr);
    ASSERT_EQ(reader.loadMesh(path, *mesh, nullptr), 0) << path;
    // y up turned to z up, 50 mm tall, lifted 3 mm.
    float lo = 1e9f, hi = -1e9f;
    for (const Vector3& v : mesh->vertices()) {
        lo = std::min(lo, v.y);
        hi = std::max(hi, v.y);
    }
    const float k = 50.0f / (hi - lo);
    placed(mesh, [&](Vector3 v) { return Vector3(v.x * k + 40.0f, -v.z * k + 40.0f, (v.y - lo) * k + 3.0f); });
    expectTwinSupports(GetParam(), mesh);
}

INSTANTIATE_TEST_SUITE_P(Scans, ShellSidesOnScans, testing::Values("spot.obj", "stanford-bunny.obj"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
