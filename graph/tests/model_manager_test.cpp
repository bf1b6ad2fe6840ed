/*
 * Drives the model manager from loading through repair to export, and checks the results by result
 * code, geometry and flags. The tests write their input files or build their meshes in memory,
 * hand them to the manager, then read back what it saved or look at the models it changed. Saved
 * files are read by the manager, by a separate STL reader and, where installed, by outside command
 * line programs. Each test has its own temporary directory and manager, but the scene and the data
 * cache are singletons, so a test that changes them must put them back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <utility>

#include "bvmesh/MeshLoader.h"
#include "bvrepair/RepairModel.h"
#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/ModelManagerImpl.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/_3mfParser.h"
#include "support/GraphFixtures.h"
#include "support/StlReader.h"
#include "support/SvgxWriter.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// Runs the command through the shell and returns what it prints to standard output. The exit
// status is dropped, so callers judge by the text alone, and messages on standard error are
// included just where the command itself says 2>&1. A pipe that cannot be opened gives an empty
// string, the same as a silent command.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    // One read takes at most 511 characters and stops after a line break, so a longer line arrives
    // in pieces that the appending joins again.
    while (fgets(buffer, sizeof(buffer), pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

// The shell's "command -v" prints something for a program it finds and nothing for one it doesn't,
// so empty output means absent. The name goes into the command unquoted and must be a plain word.
bool haveProgram(const char* name) { return !runCommand(std::string("command -v ") + name).empty(); }

// The fixture shared by the tests below, the repair tests included. GoogleTest makes a new object
// for each test, so files and manager state do not pass from one test to the next; the scene does,
// hence the resets.
class ModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before as well as after the test, so that models left by anything that ran earlier
        // cannot change the counts and queries checked here.
        graphtest::resetScene();
        // A fatal failure in SetUp keeps the test body from running, so no test tries to write
        // into a directory that was not made.
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { graphtest::resetScene(); }

    QString path(const char* name) const { return m_dir.filePath(name); }
    std::string stdPath(const char* name) const { return path(name).toStdString(); }

    void writeMesh(const char* name, const std::shared_ptr<bvmesh::Mesh>& mesh)
    {
        // ASSERT leaves just this helper, not the test that called it. After a failed save the
        // test goes on and fails again at its load.
        ASSERT_EQ(bvmesh::MeshLoader::saveMesh(stdPath(name), {{mesh, Matrix4::identity}}, true, nullptr, nullptr), 0);
    }

    // The directory is deleted with its content when this member is destroyed. Members go in
    // reverse order, so the manager declared after it is gone by then.
    QTemporaryDir m_dir;
    ModelManagerImpl m_manager;
};

// Gives the model a support with one unit cube for each type listed. A part therefore counts for
// 12 faces and a volume of 1, which lets the tests tell from a saved file's totals how many parts
// went into it.
std::shared_ptr<Support> supportWithParts(const std::shared_ptr<Model>& model,
                                          const std::vector<graph::support::SupportMeshType>& types)
{
    std::vector<graph::support::MeshTypeInfo> parts;
    float z = 0.0f;
    for (auto type : types) {
        // At x = 20 the parts stand clear of the small cubes used as models, so merged meshes do
        // not overlap and their volumes simply add up.
        parts.push_back({type, graphtest::cube(1.0f, "part"), Matrix4::makeTranslation(Vector3(20, 0, z))});
        // Steps of 2 for cubes of edge 1 leave a gap of 1 between neighbours, so no two parts
        // touch.
        z += 2.0f;
    }
    auto s = std::make_shared<Support>(parts, graph::support::SupportData(), graph::support::SupportStructureParam());
    // The link is made from both ends: the support gets its parent here and the model gets the
    // support in the next line.
    s->setParentModel(model, true);
    model->addSupport(s);
    return s;
}

// Progress callback that records each percentage in order. The user pointer must be a
// std::vector<int>, since the cast from void* checks nothing.
void countProgress(int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); }

}  // namespace

// Loads one cube twice, then goes through refusals, then loads once more, so that the state the
// manager keeps between calls (last file, last note) is seen after success, after failure and
// after success again.
TEST_F(ModelManagerTest, LoadsByExtensionWithResultCodes)
{
    // The extension is in capitals here, so the load also shows that the reader is chosen without
    // regard to case.
    writeMesh("cube.STL", graphtest::cube(2.0f));
    ModelList models;
    // Starts as true, so the check for false below proves that loadModel wrote the flag.
    bool error = true;
    ASSERT_EQ(m_manager.loadModel(models, error, path("cube.STL"), nullptr, nullptr), 0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_FALSE(error);
    EXPECT_EQ(models[0]->name(), "cube.STL");
    EXPECT_EQ(models[0]->sequence(), 0);
    EXPECT_NEAR(models[0]->volume(), 8.0f, 1e-4f);
    EXPECT_EQ(m_manager.getLastModelFile(), path("cube.STL"));

    // The same name again takes the next sequence number.
    ASSERT_EQ(m_manager.loadModel(models, error, path("cube.STL"), nullptr, nullptr), 0);
    // The list had one entry and now has two: loadModel appends to the caller's list and does not
    // clear it.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1]->fullName(), "cube.STL(1)");

    // A refusal carries its reader's words to the caller where it has any.
    struct Case {
        // An empty failure text demands that the note's reason is empty as well; any other text
        // must be the beginning of the reason, which may go on with details.
        const char* name;
        int code;
        const char* failure;
    } failures[] = {{"missing.stl", 1, "the file cannot be opened"},
                    {"cube.bvm", 4, ""},
                    {"noextension", 4, ""},
                    {"missing.slc", 1, ""},
                    {"missing.3mf", 1, "3MF package cannot be opened"}};
    for (const auto& c : failures) {
        // A new list for each case, so that its being empty shows that the refused load added
        // nothing.
        ModelList none;
        EXPECT_EQ(m_manager.loadModel(none, error, path(c.name), nullptr, nullptr), c.code) << c.name;
        EXPECT_TRUE(none.empty());
        const QString failure = QString::fromStdString(m_manager.lastLoadNote().reason);
        EXPECT_TRUE(*c.failure ? failure.startsWith(c.failure) : failure.isEmpty()) << c.name << ": "
                                                                                    << failure.toStdString();
    }
    // None of the refusals above touched the last file name; it still names the file that loaded.
    EXPECT_EQ(m_manager.getLastModelFile(), path("cube.STL"));
    // The last refusal, missing.3mf, left a reason behind. This load must clear it, or a caller
    // would show an old failure beside a good model.
    ASSERT_EQ(m_manager.loadModel(models, error, path("cube.STL"), nullptr, nullptr), 0);
    EXPECT_TRUE(m_manager.lastLoadNote().reason.empty());
}

// Writes files that have an STL name but no usable geometry and expects code 5 for each, with a
// line in the log and no model. A single sound triangle comes last as the counterexample, so that
// the checks cannot pass by refusing everything.
TEST_F(ModelManagerTest, FilesThatCannotBeModelsAreRefused)
{
    auto writeBytes = [&](const char* name, const QByteArray& bytes) {
        // The file object closes when the lambda returns, which flushes the bytes before the
        // manager opens the same path.
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A binary STL of the given corners, three per triangle.
    auto binary = [](const std::vector<float>& corners) {
        // Binary STL starts with 80 header bytes and a 32-bit triangle count. Filling the header
        // with 'h' keeps it from beginning with "solid", the mark of a text STL.
        QByteArray b(80, 'h');
        // Nine floats make a triangle, so the 18 values of degenerate.stl give a count of 2. The
        // length must be a multiple of nine, or the loop below reads past the end of the vector.
        const int32_t count = static_cast<int32_t>(corners.size() / 9);
        // The count and the floats are copied in the machine's own byte order, which matches the
        // little-endian STL format on a little-endian machine.
        b.append(reinterpret_cast<const char*>(&count), 4);
        // Each record takes 50 bytes: 12 for a normal left at zero, 36 for the three corners and 2
        // for the attribute field.
        for (size_t t = 0; t < corners.size(); t += 9) {
            b.append(QByteArray(12, '\0'));
            b.append(reinterpret_cast<const char*>(&corners[t]), 36);
            b.append(QByteArray(2, '\0'));
        }
        return b;
    };
    // Repeated and then cut to exactly 800 bytes, which is more than the 84 bytes of a binary
    // header and count, so the text cannot be turned away merely for being shorter than those.
    const QByteArray text = QByteArray("Notes for the print run on Tuesday.\nCheck the resin level before starting; "
                                       "the vat was low last time.\nUse the grey resin for the spot figure and the "
                                       "clear one for the lamp shade.\n")
                                .repeated(20)
                                .left(800);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    writeBytes("notes.stl", text);
    // The first triangle has its corners in line on x = y = z, the second has the same corner
    // twice. Neither has an area, so no real face remains.
    writeBytes("degenerate.stl", binary({0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5, 5, 5, 5, 0, 1, 0}));
    writeBytes("nan.stl", binary({0, 0, 0, 1, 0, 0, nan, 1, 0}));
    // The first triangle is sound and the second has one infinite coordinate: one bad corner is
    // enough to refuse the whole file.
    writeBytes("far.stl", binary({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, inf, 1, 0}));
    // Each coordinate is finite by itself, but the width 3e38 - (-3e38) = 6e38 is beyond the float
    // limit of about 3.4e38 and would overflow to infinity.
    writeBytes("huge.stl", binary({0, 0, 0, 1, 0, 0, 0, 1, 0, -3e38f, 0, 0, 0, 0, 0, 3e38f, 2, 0}));  // a box wider than a float
    // An open triangle has an area and finite corners, so it loads with code 0. Being open is a
    // matter for the error flag, not a ground for refusal.
    writeBytes("one.stl", binary({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {{"notes.stl", 5}, {"degenerate.stl", 5}, {"nan.stl", 5},
                          {"far.stl", 5},   {"huge.stl", 5},       {"one.stl", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelList models;
        bool error = false;
        // A capture has to be ended before the next one may begin. The load between the two calls
        // is checked with EXPECT, which does not leave the test and so cannot skip the end of the
        // capture.
        testing::internal::CaptureStdout();
        EXPECT_EQ(m_manager.loadModel(models, error, path(c.name), nullptr, nullptr), c.code);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(models.size(), c.code == 0 ? 1u : 0u);
        if (c.code != 0)
            EXPECT_NE(log.find("Refused Model File"), std::string::npos) << log;
    }
    EXPECT_EQ(m_manager.getLastModelFile(), path("one.stl"));
}

// Cuts a good binary STL in the middle of a record and expects the whole records to load with
// result 0, while the note gives both the count announced in the header and the count read.
TEST_F(ModelManagerTest, AFileCutShortLoadsWhatItHoldsAndSaysSo)
{
    writeMesh("whole.stl", graphtest::cube(2.0f));
    QFile whole(path("whole.stl"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(path("cut.stl"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // That is 84 + 350 + 30 = 464 of the full 684 bytes. The 30 bytes left over are part of an
    // eighth record and must not become a triangle.
    cut.write(bytes.left(84 + 50 * 7 + 30));  // seven whole records of twelve
    // Closed by hand because the object lives until the end of the test; without it the bytes
    // could still sit in the buffer when the manager reads the file.
    cut.close();
    ModelList models;
    bool error = false;
    ASSERT_EQ(m_manager.loadModel(models, error, path("cut.stl"), nullptr, nullptr), 0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_TRUE(m_manager.lastLoadNote().isCutShort());
    EXPECT_EQ(m_manager.lastLoadNote().announcedTriangles, 12u);
    EXPECT_EQ(m_manager.lastLoadNote().readTriangles, 7u);
    // Loading the whole file afterwards shows that the note describes the latest load and does not
    // keep the earlier shortfall.
    ASSERT_EQ(m_manager.loadModel(models, error, path("whole.stl"), nullptr, nullptr), 0);
    EXPECT_FALSE(m_manager.lastLoadNote().isCutShort());
}

TEST_F(ModelManagerTest, OpenMeshSetsTheErrorFlag)
{
    auto open = graphtest::cube(2.0f);
    // Takes away the last triangle, leaving 11 faces and a hole with three border edges.
    open->indices().resize(open->indices().size() - 3);
    // The normals are kept in step with the faces: three indices less means one normal less.
    open->normals().resize(open->normals().size() - 1);
    writeMesh("open.obj", open);
    ModelList models;
    bool error = false;
    ASSERT_EQ(m_manager.loadModel(models, error, path("open.obj"), nullptr, nullptr), 0);
    EXPECT_TRUE(error);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_TRUE(models[0]->isError());
    EXPECT_FALSE(m_manager.isModelFixed(models[0]));

    // The same mesh inside a 3MF file is flagged too.
    _3mfParser parser;
    ASSERT_EQ(parser.saveModels({{open, Matrix4::identity}}, stdPath("open.3mf")), 0);
    ModelList fromPackage;
    // The first load left the flag at true, so it is reset here; otherwise the check below would
    // pass even if the 3MF route never set it.
    error = false;
    ASSERT_EQ(m_manager.loadModel(fromPackage, error, path("open.3mf"), nullptr, nullptr), 0);
    ASSERT_EQ(fromPackage.size(), 1u);
    EXPECT_TRUE(error);
    EXPECT_TRUE(fromPackage[0]->isError());
}

// Loads a stack of contours as a model and then a layered preview, and follows the preview's
// values from the file into the scene. The layer queries answer for the preview held by the scene,
// so loading and adding are checked as two steps.
TEST_F(ModelManagerTest, ContourStacksAndPreviews)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.1f;
    // The first point is repeated at the end, which closes the contour.
    const std::vector<bvmesh::Vector2> square = {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}};
    data->layers.assign(10, {square});
    ASSERT_EQ(bvmesh::MeshLoader::saveSlcModel(data, stdPath("stack.slc"), Matrix4::identity, nullptr, nullptr), 0);
    ModelList models;
    bool error = true;
    ASSERT_EQ(m_manager.loadModel(models, error, path("stack.slc"), nullptr, nullptr), 0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_FALSE(error);
    EXPECT_EQ(m_manager.getModelType(models[0]), 1);
    EXPECT_NEAR(models[0]->volume(), 25.0f, 0.1f);  // 10 layers of 25 mm² and 0.1 mm

    graphtest::SvgxLayer layer;
    layer.area = 25.0f;
    layer.paths.push_back(graphtest::contourPath(graphtest::squarePoints(0, 0, 5, 5, false)));
    // The same layer is written four times, the count expected from getGcodeLayerCount below.
    ASSERT_TRUE(graphtest::writeSvgx(stdPath("job.svgx"), {layer, layer, layer, layer}));
    GcodeId id;
    std::vector<int> progress;
    // No file of this name was written, yet the code is 4 and not the 1 of a missing file: the
    // extension is judged before the file is opened.
    EXPECT_EQ(m_manager.loadGcode(id, path("job.SVG"), "", countProgress, &progress), 4);
    ASSERT_EQ(m_manager.loadGcode(id, path("job.svgx"), "My job", countProgress, &progress), 0);
    ASSERT_NE(id.model, nullptr);
    EXPECT_EQ(id.type, 1);
    EXPECT_EQ(id.model->name(), "My job");
    EXPECT_EQ(progress.back(), 100);

    EXPECT_EQ(m_manager.getVagueLayer(), 1u);
    // Loading hands the preview to the caller in id but does not put it in the scene, so the count
    // stays 0 until addGcodeModel.
    EXPECT_EQ(m_manager.getGcodeLayerCount(), 0);
    Scene::instance()->addGcodeModel(id.model);
    EXPECT_EQ(m_manager.getGcodeLayerCount(), 4);
    EXPECT_EQ(m_manager.getGcodeFilePath(), path("job.svgx"));
    // Nothing in this test has set a current layer, and the answer is then the largest 32-bit
    // value. Callers must test for it before using the number as a layer index.
    EXPECT_EQ(m_manager.getGcodeCurrentLayer(), 0xFFFFFFFFu);
    m_manager.setGcodeLowerLayer(1);
    EXPECT_EQ(m_manager.getGcodeLowerLayer(), 1u);
    EXPECT_EQ(m_manager.getGcodeMaterialName(), "Grey");
    EXPECT_FLOAT_EQ(m_manager.getModelVolume(), 1.5f);  // the preview's value wins
    // Removed so that the preview's volume no longer overrides that of the models in the scene.
    Scene::instance()->clearGcodeModel();
}

// Moves a cube, saves it as STL and checks that position, size and winding are all as expected in
// the file, first with the tests' own reader and then with admesh.
TEST_F(ModelManagerTest, MovedModelSavedAsStlIsShiftedNotChanged)
{
    auto model = graphtest::cubeModel(2.0f);
    model->translate(Vector3(10, 0, 0), true);
    const QString out = path("moved.stl");
    ASSERT_EQ(m_manager.saveMesh(out, {model}, false, true, nullptr, nullptr), 0);
    std::vector<graphtest::StlFacet> facets;
    ASSERT_TRUE(graphtest::readBinaryStl(out.toStdString(), facets));
    EXPECT_EQ(facets.size(), 12u);
    // The signed volume is positive only if the faces wind outward, so 8.0 confirms the size and
    // the orientation in one check.
    EXPECT_NEAR(graphtest::signedVolume(facets), 8.0, 1e-4);
    float minX = 1e9f;
    for (const auto& f : facets)
        for (const auto& v : f.v)
            minX = std::min(minX, v[0]);
    // The cube of edge 2 spans -1 to 1 in x; moved by 10 it starts at 9, so the translation went
    // into the saved vertices.
    EXPECT_NEAR(minX, 9.0f, 1e-5f);

    // The skip leaves the test at once. It stands after the checks that need no outside program,
    // so those run on every machine.
    if (!haveProgram("admesh"))
        GTEST_SKIP() << "admesh not installed";
    const std::string report = runCommand("admesh '" + out.toStdString() + "' 2>&1");
    // The texts are matched with admesh's exact spacing and decimals, so another wording in its
    // report would fail here though the file is right. The range is 10 - 1 to 10 + 1.
    EXPECT_NE(report.find("Min X =  9.000000, Max X =  11.000000"), std::string::npos) << report;
    EXPECT_NE(report.find("Number of facets                 :    12"), std::string::npos) << report;
    EXPECT_NE(report.find("Volume   :  8.000000"), std::string::npos) << report;
    EXPECT_NE(report.find("Facets reversed       :     0"), std::string::npos) << report;
}

// A mirror matrix turns each face inside out. Unless the writers reverse the corner order to make
// up for it, the signed volume read back would be -8 instead of 8.
TEST_F(ModelManagerTest, MirroredModelsSaveOutwardFacing)
{
    auto model = graphtest::cubeModel(2.0f);
    model->mirror(AxisX, Vector3(0, 0, 0), true);
    for (const char* name : {"mirrored.stl", "mirrored.3mf"}) {
        ASSERT_EQ(m_manager.saveMesh(path(name), {model}, false, true, nullptr, nullptr), 0) << name;
    }
    std::vector<graphtest::StlFacet> facets;
    ASSERT_TRUE(graphtest::readBinaryStl(stdPath("mirrored.stl"), facets));
    EXPECT_NEAR(graphtest::signedVolume(facets), 8.0, 1e-4);

    ModelList back;
    bool error = true;
    ASSERT_EQ(m_manager.loadModel(back, error, path("mirrored.3mf"), nullptr, nullptr), 0);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(error);
    // The cast is not checked at run time; it relies on a 3MF file being loaded as a MeshModel.
    auto mesh = std::static_pointer_cast<MeshModel>(back[0])->getModelMesh();
    // calcVolume keeps its sign, so the lower bound also fails for a mesh of the right size with
    // inward faces.
    EXPECT_GT(mesh->calcVolume(), 7.99f);
}

// Supports merged into their mirrored model for 3MF keep the outward winding.
TEST_F(ModelManagerTest, MergedMirroredMeshesKeepOutwardWinding)
{
    // Set rather than assumed, because the parameter lives in a singleton that outlasts the test.
    // With type 0 the supports are merged into the model on saving.
    Singleton<DataCache>::instance()->supportParam().param.type = 0;
    auto model = graphtest::cubeModel(2.0f);
    supportWithParts(model, {graph::support::TopTip});
    model->mirror(AxisX, Vector3(0, 0, 0), true);
    // Merges a single mesh under its mirrored matrix, so the winding is checked first without any
    // support involved.
    auto merged = m_manager.mergeMeshes({{model->getModelMesh(), model->fullTransformedMatrix()}});
    ASSERT_TRUE(merged);
    EXPECT_NEAR(merged->calcVolume(), 8.0f, 1e-4f);

    ASSERT_EQ(m_manager.saveMesh(path("merged.3mf"), {model}, true, true, nullptr, nullptr), 0);
    ModelList back;
    bool error = true;
    ASSERT_EQ(m_manager.loadModel(back, error, path("merged.3mf"), nullptr, nullptr), 0);
    ASSERT_EQ(back.size(), 1u);  // model and support as one object
    auto mesh = std::static_pointer_cast<MeshModel>(back[0])->getModelMesh();
    // 12 faces of the cube and 12 of the one support part; in the same way the volume below is 8 +
    // 1 = 9.
    EXPECT_EQ(mesh->faceCount(), 24u);
    EXPECT_NEAR(mesh->calcVolume(), 9.0f, 1e-3f);
    // An identity matrix on the way back means that the mirror was worked into the merged vertices
    // and is not applied a second time.
    EXPECT_EQ(back[0]->initMatrix(), Matrix4::identity);

    // With support type 1 the bare model is written with its own matrix.
    Singleton<DataCache>::instance()->supportParam().param.type = 1;
    // The call is the same as for merged.3mf; just the support type differs, and the 12 faces
    // expected below show that the support was left out.
    ASSERT_EQ(m_manager.saveMesh(path("bare.3mf"), {model}, true, true, nullptr, nullptr), 0);
    ModelList bare;
    ASSERT_EQ(m_manager.loadModel(bare, error, path("bare.3mf"), nullptr, nullptr), 0);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<MeshModel>(bare[0])->getModelMesh()->faceCount(), 12u);
    Singleton<DataCache>::instance()->supportParam().param.type = 0;
}

// Saves two models into one package and reads them back through the manager, then looks at the XML
// inside with outside programs, so that an error shared by writer and reader does not go unseen.
TEST_F(ModelManagerTest, ThreeMfExportIsReadByLibraryAndUnzip)
{
    auto a = graphtest::cubeModel(2.0f, "alpha");
    auto b = graphtest::cubeModel(4.0f, "beta");
    b->translate(Vector3(10, 0, 0), true);
    ASSERT_EQ(m_manager.saveMesh(path("scene.3mf"), {a, b}, false, true, nullptr, nullptr), 0);
    ModelList back;
    bool error = true;
    ASSERT_EQ(m_manager.loadModel(back, error, path("scene.3mf"), nullptr, nullptr), 0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->fullName(), "scene.3mf");
    EXPECT_EQ(back[1]->fullName(), "scene.3mf(1)");
    // Beta has edge 4 and was moved by 10, so it starts at 10 - 2 = 8: the model's placement
    // survives the round trip.
    EXPECT_NEAR(back[1]->aabb().min.x, 8.0f, 1e-4f);
    EXPECT_NEAR(back[1]->volume(), 64.0f, 1e-3f);

    if (!haveProgram("unzip"))
        GTEST_SKIP() << "unzip not installed";
    // With -p unzip writes the named entry to standard output, from where runCommand collects it
    // without unpacking anything to disk.
    const std::string xml = runCommand("unzip -p '" + stdPath("scene.3mf") + "' 3D/3dmodel.model");
    EXPECT_NE(xml.find("<model"), std::string::npos);
    EXPECT_NE(xml.find("name=\"beta\""), std::string::npos);
    EXPECT_NE(xml.find("<build"), std::string::npos);
    if (haveProgram("xmllint")) {
        // xmllint prints nothing on success with --noout, and runCommand drops the exit status.
        // The echo after && therefore turns success into a word that can be searched for.
        const std::string check = runCommand("unzip -p '" + stdPath("scene.3mf") +
                                             "' 3D/3dmodel.model | xmllint --noout - 2>&1 && echo well-formed");
        EXPECT_NE(check.find("well-formed"), std::string::npos) << check;
    }
}

// Parts go to body, tip and bottom-tip files; a group without triangles
// (also a raft without a mesh) writes no file.
TEST_F(ModelManagerTest, SupportSplitWritesOnlyNonEmptyGroups)
{
    auto model = graphtest::cubeModel(2.0f);
    supportWithParts(model, {graph::support::TopTip, graph::support::TopTipBall, static_cast<graph::support::SupportMeshType>(1)});
    model->setSupportRaft(std::make_shared<SupportRaft>(model, nullptr, Matrix4::identity));
    int tips = 0, bottoms = 0, others = 0;
    m_manager.getSupportPartCount(tips, bottoms, others, model);
    EXPECT_EQ(tips, 2);
    EXPECT_EQ(bottoms, 0);
    EXPECT_EQ(others, 3);

    ASSERT_EQ(m_manager.saveSupport(path("body.stl"), path("tip.stl"), path("bottom.stl"), {model}, true, nullptr,
                                    nullptr),
              0);
    std::vector<graphtest::StlFacet> facets;
    ASSERT_TRUE(graphtest::readBinaryStl(stdPath("body.stl"), facets));
    EXPECT_EQ(facets.size(), 12u);  // the post only; the raft has no mesh
    ASSERT_TRUE(graphtest::readBinaryStl(stdPath("tip.stl"), facets));
    // Two tip parts of 12 faces each share the tip file.
    EXPECT_EQ(facets.size(), 24u);
    // There is no bottom-tip part, so the path handed over for it must stay unused.
    EXPECT_FALSE(QFile::exists(path("bottom.stl")));

    // Nothing to write at all: no file, result 0.
    auto bare = graphtest::cubeModel(1.0f);
    EXPECT_EQ(m_manager.saveSupport(path("b2.stl"), path("t2.stl"), path("bt2.stl"), {bare}, true, nullptr, nullptr), 0);
    EXPECT_FALSE(QFile::exists(path("b2.stl")));
    EXPECT_EQ(m_manager.saveMesh(path("x.ply"), {bare}, false, true, nullptr, nullptr), 4);
    // The bare model is a mesh without contour data. Saving it as SLC gives 0 and no file, so a
    // caller cannot take 0 as proof that a file exists.
    EXPECT_EQ(m_manager.saveSlc(path("x.slc"), bare, nullptr, nullptr), 0);
    EXPECT_FALSE(QFile::exists(path("x.slc")));

    // The raft without a mesh is skipped when models are saved with supports.
    ASSERT_EQ(m_manager.saveMesh(path("all.stl"), {model}, true, true, nullptr, nullptr), 0);
    ASSERT_TRUE(graphtest::readBinaryStl(stdPath("all.stl"), facets));
    // The cube and its three support parts: 4 x 12 = 48 faces.
    EXPECT_EQ(facets.size(), 48u);
}

// Repair of models that hold no closed part: loose triangle soups, files of
// one to three triangles, open strips, degenerate faces. A model is never
// left empty and never called clean unless its mesh is a closed solid
// (judged here by counting edge uses); a model whose every face the repair
// would remove keeps its own mesh, stays in error and is not marked
// repaired, and the caller learns it from the result code.
namespace {

using MeshPtr = std::shared_ptr<bvmesh::Mesh>;

// Builds a mesh from bare arrays. Normals and bounding box are computed from the vertices and
// indices, so they come after both are set; the indices must be within the vertex list, since
// nothing is checked here.
MeshPtr meshOf(const std::vector<Vector3>& v, const std::vector<uint32_t>& idx)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices() = v;
    mesh->indices() = idx;
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// `count` separate triangles; random corners in a 30 mm box when `seed` is
// not 0, else small triangles on a grid.
MeshPtr soup(int count, unsigned seed)
{
    // A fixed seed makes the random soup the same on each run, so a failure can be repeated. The
    // standard leaves the distribution's method to the library, so another library may give other
    // triangles.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(0.0f, 30.0f);
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int k = 0; k < count; ++k) {
        // Ten triangles to a row, 4 mm apart and 2 mm wide, so neighbours do not touch: k = 13
        // starts at (12, 4, 0).
        const Vector3 o(4.0f * float(k % 10), 4.0f * float(k / 10), 0.0f);
        if (seed != 0) {
            for (int c = 0; c < 3; ++c)
                v.emplace_back(at(random), at(random), at(random));
        } else {
            // The third corner is raised by 1, which tilts the triangles out of the ground plane.
            v.insert(v.end(), {o, o + Vector3(2, 0, 0), o + Vector3(0, 2, 1)});
        }
        // Each triangle has three vertices of its own, so no two faces share an edge through their
        // indices and all edges are open.
        const uint32_t b = uint32_t(3 * k);
        idx.insert(idx.end(), {b, b + 1, b + 2});
    }
    return meshOf(v, idx);
}

// A strip of 2 x `squares` triangles, flat, open all round.
MeshPtr openStrip(int squares)
{
    // Column k puts vertex 2k at y = 0 and vertex 2k + 1 at y = 3; n squares need n + 1 columns.
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int k = 0; k <= squares; ++k)
        v.insert(v.end(), {Vector3(2.0f * float(k), 0, 0), Vector3(2.0f * float(k), 3, 0)});
    // Each square is split along the diagonal from 2k to 2k + 3. For k = 0 the faces are (0, 2, 3)
    // and (0, 3, 1), which walk the diagonal in opposite directions, as neighbours in a proper
    // surface do.
    for (uint32_t k = 0; k < uint32_t(squares); ++k)
        idx.insert(idx.end(), {2 * k, 2 * k + 2, 2 * k + 3, 2 * k, 2 * k + 3, 2 * k + 1});
    return meshOf(v, idx);
}

// At least four faces, every edge used by exactly two faces walking it in
// opposite directions.
bool closedSolid(const bvmesh::Mesh& mesh)
{
    // One walk each way adds up to 1 + 16 = 17. A border edge gives 1 or 16, and two faces that
    // run the same way give 2 or 32, so inconsistent winding is caught along with holes.
    std::map<std::pair<uint32_t, uint32_t>, int> walks;  // +1 low->high, +16 high->low
    const auto& idx = mesh.indices();
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[f + k], b = idx[f + (k + 1) % 3];
            walks[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : 16;
        }
    }
    for (const auto& w : walks) {
        if (w.second != 17)
            return false;
    }
    // An empty mesh has no edges and passes the loop, and so do two faces laid back to back. Four
    // faces, the number of a tetrahedron, is the least that can enclose a volume.
    return mesh.faceCount() >= 4;
}

// Adds loading from OBJ text to the base fixture, so that models of a few triangles can be written
// out in a line and still pass through the manager's real reader.
class ModelManagerRepairTest : public ModelManagerTest {
protected:
    // A model loaded from an OBJ file holding the given text.
    std::shared_ptr<Model> loadObj(const char* name, const QByteArray& text)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Flushes the text before the manager opens the same path; the object itself lives until
        // the end of the method.
        file.close();
        ModelList loaded;
        bool error = false;
        EXPECT_EQ(m_manager.loadModel(loaded, error, path(name), nullptr, nullptr), 0);
        // A failed load gives null rather than a crash on front(), so callers must check the
        // pointer before using it.
        return loaded.empty() ? nullptr : loaded.front();
    }
};

}  // namespace

// Repairs a cube with one face missing while a duplicate shares its mesh. The repaired model must
// get a new mesh object, and the duplicate must keep both the old mesh and its unrepaired state.
TEST_F(ModelManagerTest, RepairReportsProgressAndReplacesTheMesh)
{
    auto open = graphtest::cube(4.0f, "open");
    open->indices().resize(open->indices().size() - 3);
    open->normals().resize(open->normals().size() - 1);
    auto model = std::make_shared<MeshModel>(open);
    auto twin = std::static_pointer_cast<MeshModel>(model->duplicate());
    EXPECT_TRUE(m_manager.isMeshError(model));
    EXPECT_TRUE(model->isError());

    std::vector<int> progress;
    ASSERT_EQ(m_manager.repairMesh({model}, countProgress, &progress), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    for (int p : progress) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    // The pointer has to change: a repair inside the old mesh would alter the duplicate too, since
    // both models point to it until now.
    EXPECT_NE(model->getModelMesh().get(), open.get());
    EXPECT_EQ(twin->getModelMesh().get(), open.get());  // the duplicate keeps its mesh
    EXPECT_FALSE(m_manager.isMeshError(model->getModelMesh()));
    EXPECT_FALSE(model->isError());
    EXPECT_TRUE(m_manager.isModelFixed(model));
    EXPECT_FALSE(m_manager.isModelFixed(twin));
    // The missing triangle is filled again, which brings the volume back to about 4 x 4 x 4 = 64.
    EXPECT_NEAR(model->volume(), 64.0f, 0.5f);
    // Fixed means repaired and clean: an error found later withdraws it.
    model->setError(true);
    EXPECT_FALSE(m_manager.isModelFixed(model));

    // Emptied so that the next check sees just the calls of the repair with no models. That one
    // must still report 100 once, or a caller waiting for the end would not get it.
    progress.clear();
    EXPECT_EQ(m_manager.repairMesh({}, countProgress, &progress), 0);
    EXPECT_EQ(progress, (std::vector<int>{100}));
}

// A repair that calls its result clean is believed: bound afresh and checked
// again, the mesh the model keeps shows no defect. Meshes the repair cannot
// close are reported as still in error.
TEST_F(ModelManagerTest, RepairedCleanMeansCleanWhenCheckedAfresh)
{
    // A 25 mm UV sphere whose faces west of one meridian use copies of the
    // meridian's vertices moved a hair west: a slit from pole to pole.
    auto slitSphere = [](int slices, float gap) {
        const int stacks = 9;
        const float pi = 3.14159265f;
        std::vector<Vector3> v{Vector3(0, 0, 25)};
        // Vertex 0 is the north pole, then come 8 rings of one vertex per slice, then the south
        // pole. The poles are left out of the loop because sin(phi) is 0 there and a ring would
        // shrink to one point.
        for (int s = 1; s < stacks; ++s) {
            for (int k = 0; k < slices; ++k) {
                const float phi = pi * s / stacks, theta = 2 * pi * k / slices;
                v.emplace_back(25 * std::sin(phi) * std::cos(theta), 25 * std::sin(phi) * std::sin(theta),
                               25 * std::cos(phi));
            }
        }
        v.emplace_back(0, 0, -25);
        const uint32_t south = uint32_t(v.size() - 1);
        // Maps a vertex on the seam to its moved copy. The zeros for all other vertices are never
        // used, because ring() looks up the copy for seam vertices alone.
        std::vector<uint32_t> copyOf(v.size(), 0);
        for (int s = 1; s < stacks; ++s) {
            const uint32_t seam = uint32_t(1 + (s - 1) * slices);
            copyOf[seam] = uint32_t(v.size());
            // The seam lies at theta = 0, where y is 0, and the last slice is on its negative y
            // side. Moving the copies by -gap pulls that slice away from the seam and opens the
            // slit.
            v.push_back(v[seam] + Vector3(0, -gap, 0));
        }
        auto ring = [&](int s, int k) {
            const bool west = k == slices;  // the last slice closes on the copies
            // For k == slices the remainder is 0, which leads back to the seam vertex. With 8
            // slices ring(1, 8) finds vertex 1 and returns its copy, 66, the first index after the
            // 66 vertices of the whole sphere.
            const uint32_t i = uint32_t(1 + (s - 1) * slices + k % slices);
            return west ? copyOf[i] : i;
        };
        std::vector<uint32_t> idx;
        for (int k = 0; k < slices; ++k) {
            // The polar faces wind in opposite orders, here k before k + 1 and at the south pole
            // the reverse, so that both caps face outward like the bands between them.
            idx.insert(idx.end(), {0, ring(1, k), ring(1, k + 1)});
            idx.insert(idx.end(), {south, ring(stacks - 1, k + 1), ring(stacks - 1, k)});
            // Stops one ring early because each band needs ring s + 1: eight rings give seven
            // bands, each with two triangles per slice.
            for (int s = 1; s + 1 < stacks; ++s) {
                idx.insert(idx.end(), {ring(s, k), ring(s + 1, k), ring(s + 1, k + 1)});
                idx.insert(idx.end(), {ring(s, k), ring(s + 1, k + 1), ring(s, k + 1)});
            }
        }
        return meshOf(v, idx);
    };
    auto freshLevel = [](const std::shared_ptr<bvmesh::Mesh>& mesh) {
        // Checks a copy, so that whatever the checker does to its mesh cannot reach the one held
        // by the model under test.
        bvrepair::RepairModel check;
        EXPECT_TRUE(check.setMeshPtr(std::make_shared<bvmesh::Mesh>(*mesh), true));
        bvmesh::meshCheck_t found;
        check.checkModel(found, 0, nullptr, nullptr);
        return found.errLevel;
    };
    int cleanResults = 0;
    for (int slices : {8, 10, 16, 24, 28, 32}) {
        for (float gap : {1e-4f, 1e-3f}) {
            SCOPED_TRACE(testing::Message() << slices << " slices, gap " << gap);
            auto model = std::make_shared<MeshModel>(slitSphere(slices, gap));
            ASSERT_TRUE(m_manager.isMeshError(model));
            // Code 0 means that something was kept, not that the result is clean. Whether it is
            // clean has to be read from isError().
            ASSERT_EQ(m_manager.repairMesh({model}, nullptr, nullptr), 0);
            // A model still in error is accepted, since not every slit has to close. What the test
            // forbids is a model called clean whose mesh shows defects when checked again.
            if (!model->isError()) {
                ++cleanResults;
                EXPECT_EQ(freshLevel(model->getModelMesh()), 0u);
                EXPECT_FALSE(m_manager.isMeshError(model->getModelMesh()));
            }
        }
    }
    // Without this the test would also pass if no slit were ever closed and the checks inside the
    // branch never ran.
    EXPECT_GT(cleanResults, 0);  // the table holds slits the repair does close
}

// Runs the repair on six models without any closed part and demands that each comes back
// untouched, with the special result code. The scene is used afterwards to see that the error flag
// also reaches the query for faulty models.
TEST_F(ModelManagerRepairTest, ModelWithNothingToKeepKeepsItsMeshInError)
{
    // Six corners shared by the three OBJ texts, which count them from 1. Faces "1 2 3" and "1 5
    // 6" meet in one corner; "2 4 3" shares an edge with the first; none of the sets encloses
    // anything.
    const QByteArray corners = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 10 10 2\nv -10 0 1\nv 0 -10 3\n";
    std::vector<std::pair<const char*, std::shared_ptr<Model>>> models = {
        {"OBJ of one triangle", loadObj("one.obj", corners + "f 1 2 3\n")},
        {"OBJ of two triangles", loadObj("two.obj", corners + "f 1 2 3\nf 1 5 6\n")},
        {"OBJ of three triangles", loadObj("three.obj", corners + "f 1 2 3\nf 1 5 6\nf 2 4 3\n")},
        {"100 loose triangles", std::make_shared<MeshModel>(soup(100, 0))},
        {"random soup", std::make_shared<MeshModel>(soup(100, 7))},
        {"degenerate faces", std::make_shared<MeshModel>(meshOf({Vector3(0, 0, 0), Vector3(1, 0, 0),
                                                                 Vector3(2, 0, 0), Vector3(3, 3, 3)},
                                                                {0, 1, 2, 3, 3, 3, 0, 2, 1}))},
    };
    for (const auto& entry : models) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(entry.second);
        auto model = std::static_pointer_cast<MeshModel>(entry.second);
        const MeshPtr before = model->getModelMesh();
        // Copies of the arrays are taken because an unchanged pointer does not rule out a change
        // inside the mesh.
        const std::vector<uint32_t> indices = before->indices();
        const std::vector<Vector3> vertices = before->vertices();
        EXPECT_EQ(m_manager.repairMesh({model}, nullptr, nullptr), kRepairKeptModel);
        EXPECT_EQ(model->getModelMesh(), before);
        EXPECT_EQ(before->indices(), indices);
        EXPECT_EQ(before->vertices(), vertices);
        EXPECT_TRUE(model->isError());
        EXPECT_FALSE(m_manager.isModelFixed(model));
        // Listed among the scene's faulty models.
        Scene::instance()->addModel(model);
        // A new list in each round, since getErrorModels appends to what it is given.
        ModelList faulty;
        m_manager.getErrorModels(faulty, false);
        EXPECT_EQ(faulty, ModelList{model});
        // Taken out again so that the next round finds its own model alone in the list.
        Scene::instance()->removeModel(model);
    }
}

// A fan of five faces from a point just above the middle of a pentagram:
// every face cuts two others, so the repair takes them all for crossing.
MeshPtr pentagramFan()
{
    const float pi = 3.14159265f;
    std::vector<Vector3> v{Vector3(0, 0, 0.5f)};
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < 5; ++i) {
        // Steps of two fifths of a turn put the corners at 0, 144, 288, 72 and 216 degrees, so
        // consecutive corners are joined across the star instead of around a pentagon.
        const float a = 2 * pi * float((2 * i) % 5) / 5;
        v.emplace_back(10 * std::cos(a), 10 * std::sin(a), 0.0f);
        // Vertex 0 is the raised centre and the corners are 1 to 5; the remainder closes the fan,
        // so the last face is (0, 5, 1).
        idx.insert(idx.end(), {0u, 1 + i, 1 + (i + 1) % 5});
    }
    return meshOf(v, idx);
}

// 30000 faces on one edge, their third corners on a circle around it.
MeshPtr facesOnOneEdge()
{
    std::vector<Vector3> v = {Vector3(0, 0, 0), Vector3(0, 0, 10)};
    std::vector<uint32_t> idx;
    // All the faces use edge 0-1 and each adds one corner of its own, so that single edge has
    // 30000 users while every other edge has one.
    for (int i = 0; i < 30000; ++i) {
        const float a = 2 * 3.14159265f * float(i) / 30000;
        v.emplace_back(10 * std::cos(a), 10 * std::sin(a), 5.0f);
        idx.insert(idx.end(), {0u, 1u, uint32_t(v.size() - 1)});
    }
    return meshOf(v, idx);
}

// When the repair keeps a model as it was, the manager tells why, and the
// model stays as it was and in error.
TEST_F(ModelManagerRepairTest, KeepingAModelAsItWasTellsWhy)
{
    // Pairs one mesh with each reason for keeping a model. To cover a new reason, add a mesh for
    // which no other reason applies first.
    const std::vector<std::tuple<const char*, MeshPtr, RepairReason>> cases = {
        {"faces piled on one edge", facesOnOneEdge(), RepairReason::Crowded},
        {"degenerate faces", meshOf({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 3, 3)},
                                    {0, 1, 2, 3, 3, 3, 0, 2, 1}),
         RepairReason::Degenerate},
        {"100 loose triangles", soup(100, 0), RepairReason::Loose},
        {"small open strip", openStrip(2), RepairReason::Open},
        {"faces cutting one another", pentagramFan(), RepairReason::Crossing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        const MeshPtr before = std::get<1>(c);
        const std::vector<uint32_t> indices = before->indices();
        auto model = std::make_shared<MeshModel>(before);
        EXPECT_EQ(m_manager.repairMesh({model}, nullptr, nullptr), kRepairKeptModel);
        // The reason belongs to the manager's latest repair call and has to be read before another
        // call replaces it.
        EXPECT_EQ(m_manager.lastRepairReason(), std::get<2>(c));
        EXPECT_EQ(model->getModelMesh(), before);
        EXPECT_EQ(before->indices(), indices);
        EXPECT_TRUE(model->isError());
        EXPECT_FALSE(m_manager.isModelFixed(model));
    }

    // Several models: the reason is the first kept model's; a later repair
    // that keeps something of every model forgets it.
    auto cube = std::make_shared<MeshModel>(graphtest::cube(10.0f));
    auto strip = std::make_shared<MeshModel>(openStrip(2));
    auto loose = std::make_shared<MeshModel>(soup(20, 0));
    // The strip stands before the loose triangles, so the reason must be Open and not Loose. The
    // cube in front is not kept for a failure and does not count as the first.
    EXPECT_EQ(m_manager.repairMesh({cube, strip, loose}, nullptr, nullptr), kRepairKeptModel);
    EXPECT_EQ(m_manager.lastRepairReason(), RepairReason::Open);
    EXPECT_FALSE(cube->isError());
    EXPECT_EQ(m_manager.repairMesh({std::make_shared<MeshModel>(graphtest::cube(10.0f))}, nullptr, nullptr), 0);
    EXPECT_EQ(m_manager.lastRepairReason(), RepairReason::None);
}

TEST_F(ModelManagerRepairTest, OpenPiecesAreNeverEmptiedNorCalledClean)
{
    // Two strips 10 mm apart in one mesh.
    MeshPtr near = openStrip(4), far = openStrip(2);
    std::vector<Vector3> v = near->vertices();
    std::vector<uint32_t> idx = near->indices();
    // The second strip's indices are moved up by the first strip's vertex count: openStrip(4) has
    // 10 vertices, so index 0 becomes 10.
    for (uint32_t i : far->indices())
        idx.push_back(i + uint32_t(near->vertices().size()));
    for (const Vector3& p : far->vertices())
        v.push_back(p + Vector3(0, 0, 10));
    for (const MeshPtr& mesh : {openStrip(1), openStrip(10), meshOf(v, idx)}) {
        // The meshes have 2, 20 and 12 faces, so the count is enough to tell which one failed.
        SCOPED_TRACE(mesh->faceCount());
        auto model = std::make_shared<MeshModel>(mesh);
        const int code = m_manager.repairMesh({model}, nullptr, nullptr);
        // The repair may either keep something or leave the model as it was. The test fixes no
        // outcome for open pieces, just the rules that hold for both.
        EXPECT_TRUE(code == 0 || code == kRepairKeptModel) << code;
        EXPECT_GT(model->getModelMesh()->faceCount(), 0u);
        if (!model->isError())
            EXPECT_TRUE(closedSolid(*model->getModelMesh()));
        if (code == kRepairKeptModel)
            EXPECT_EQ(model->getModelMesh(), mesh);
    }
}

// The loose triangles go, the cube stays, clean, as before; a soup in the
// same call does not hold the other model back.
TEST_F(ModelManagerRepairTest, CubeAmongLooseTrianglesRepairsToTheCube)
{
    auto cube = graphtest::cube(10.0f);
    MeshPtr loose = soup(30, 0);
    std::vector<Vector3> v = cube->vertices();
    std::vector<uint32_t> idx = cube->indices();
    // This loop must run before the vertices are appended: v.size() is the cube's own vertex count
    // here and would grow with each vertex added.
    for (uint32_t i : loose->indices())
        idx.push_back(i + uint32_t(v.size()));
    for (const Vector3& p : loose->vertices())
        v.push_back(p + Vector3(40, 40, 0));
    auto mixed = std::make_shared<MeshModel>(meshOf(v, idx));
    auto alone = std::make_shared<MeshModel>(soup(20, 0));

    std::vector<int> progress;
    // The hopeless model comes first, so the repair has to go on after it. The code reports the
    // kept model even though the other one was repaired, so callers must look at each model for
    // its own result.
    EXPECT_EQ(m_manager.repairMesh({alone, mixed}, countProgress, &progress), kRepairKeptModel);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    EXPECT_FALSE(mixed->isError());
    EXPECT_TRUE(m_manager.isModelFixed(mixed));
    EXPECT_EQ(mixed->getModelMesh()->faceCount(), 12u);
    EXPECT_TRUE(closedSolid(*mixed->getModelMesh()));
    EXPECT_NEAR(mixed->volume(), 1000.0f, 1.0f);

    EXPECT_TRUE(alone->isError());
    EXPECT_EQ(alone->getModelMesh()->faceCount(), 20u);

    // The cube alone in the call: plain success.
    auto mixedAgain = std::make_shared<MeshModel>(meshOf(v, idx));
    EXPECT_EQ(m_manager.repairMesh({mixedAgain}, nullptr, nullptr), 0);
    EXPECT_EQ(mixedAgain->getModelMesh()->faceCount(), 12u);
}

namespace {

// Closed octahedron of the given radius about the origin with `loose`
// loose triangles (a tenth of the radius across) beside it.
MeshPtr octahedronWithLooseTriangles(float r, int loose)
{
    // Vertices 0 to 3 lie on the x and y axes, 4 is the top and 5 the bottom. The first four faces
    // meet at 4 and the last four at 5, all winding outward.
    std::vector<Vector3> v = {Vector3(r, 0, 0), Vector3(-r, 0, 0), Vector3(0, r, 0),
                              Vector3(0, -r, 0), Vector3(0, 0, r),  Vector3(0, 0, -r)};
    std::vector<uint32_t> idx = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    for (int k = 0; k < loose; ++k) {
        // At 2.5 r the triangles are well outside the solid, which ends at r. In y they run from
        // -0.8 r to 0.8 r for k = 0 to 4, in steps of 0.4 r against a size of 0.1 r, so they do
        // not touch each other.
        const Vector3 at(2.5f * r, (0.4f * float(k) - 0.8f) * r, 0.3f * r);
        const float s = 0.1f * r;
        const uint32_t b = uint32_t(v.size());
        v.insert(v.end(), {at, at + Vector3(s, 0, 0), at + Vector3(0.3f * s, s, 0.2f * s)});
        idx.insert(idx.end(), {b, b + 1, b + 2});
    }
    return meshOf(v, idx);
}

}  // namespace

// The same model, in whatever unit its file was written, repairs to its
// solid: the loose triangles go, the octahedron stays, clean, and the
// call succeeds. A file in metres used to lose the solid as noise.
TEST_F(ModelManagerRepairTest, NoiseIsJudgedByTheModelsOwnSize)
{
    // The sizes span a factor of a million while the shape stays the same, since each length is a
    // multiple of r. A fixed limit in millimetres for what counts as noise would fail at one end
    // of the range.
    for (float r : {0.005f, 0.05f, 0.5f, 5.0f, 50.0f, 500.0f, 5000.0f}) {
        SCOPED_TRACE(r);
        auto model = std::make_shared<MeshModel>(octahedronWithLooseTriangles(r, 5));
        EXPECT_EQ(m_manager.repairMesh({model}, nullptr, nullptr), 0);
        // The reference stays valid because the model holds the mesh; another repair could replace
        // the mesh and must not come before the last use.
        const auto& mesh = *model->getModelMesh();
        EXPECT_EQ(mesh.faceCount(), 8u);
        EXPECT_TRUE(closedSolid(mesh));
        EXPECT_FALSE(model->isError());
        EXPECT_TRUE(m_manager.isModelFixed(model));
        // The volume of an octahedron is 4/3 r³, and the tolerance grows with r³ too. For r =
        // 0.005 the volume is about 1.7e-7, so a fixed tolerance would accept even an empty mesh.
        EXPECT_NEAR(model->volume(), 4.0 / 3.0 * r * r * r, 1e-3 * r * r * r);
    }
}

// The code for "nothing could be kept" comes only with that reason: a
// closed cube that also lists a vertex that is not a number, used by no
// face or by faces of its own, repairs to the cube. A model whose every
// face stands on such a vertex keeps its mesh with that code.
TEST_F(ModelManagerRepairTest, VerticesThatAreNotNumbersDoNotHoldTheRepairBack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto cube = graphtest::cube(10.0f);
    for (float bad : {nan, inf}) {
        SCOPED_TRACE(bad);
        std::vector<Vector3> v = cube->vertices();
        // Put in the middle of the list rather than at its end, so that dropping the bad vertex
        // forces the later ones to be renumbered correctly.
        v.insert(v.begin() + 3, Vector3(0, bad, 0));
        std::vector<uint32_t> idx = cube->indices();
        // Indices from 3 upward move by one to make room: 2 stays 2 and 3 becomes 4. No face of
        // the cube then uses the bad vertex at 3.
        for (uint32_t& i : idx)
            i += i >= 3 ? 1 : 0;
        // Taken before the two vertices are added, so n and n + 1 are their indices.
        const uint32_t n = uint32_t(v.size());
        v.insert(v.end(), {Vector3(40, 0, 0), Vector3(42, 0, 0)});

        struct Case {
            const char* what;
            std::vector<uint32_t> extra;  // faces beside the cube's
        };
        // The two extra faces are the same triangle in opposite directions, so each of their edges
        // is walked once each way. Counting edges would not find them open; it is the bad vertex
        // that rules them out.
        const Case cases[] = {{"used by no face", {}}, {"on loose faces", {3, n, n + 1, n + 1, n, 3}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint32_t> all = idx;
            all.insert(all.end(), c.extra.begin(), c.extra.end());
            auto model = std::make_shared<MeshModel>(meshOf(v, all));
            EXPECT_EQ(m_manager.repairMesh({model}, nullptr, nullptr), 0);
            const auto& mesh = *model->getModelMesh();
            EXPECT_EQ(mesh.faceCount(), 12u);
            EXPECT_TRUE(closedSolid(mesh));
            // Looks at all vertices, not just those in use, so a bad vertex left behind without a
            // face is found as well.
            for (const Vector3& p : mesh.vertices())
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            EXPECT_FALSE(model->isError());
            EXPECT_NEAR(model->volume(), 1000.0f, 1.0f);
        }
    }

    // Only faces on a vertex that is not a number: nothing to keep.
    auto broken = std::make_shared<MeshModel>(
        meshOf({Vector3(0, 0, 0), Vector3(nan, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, inf)}, {0, 1, 2, 0, 2, 3, 1, 3, 2}));
    const MeshPtr before = broken->getModelMesh();
    EXPECT_EQ(m_manager.repairMesh({broken}, nullptr, nullptr), kRepairKeptModel);
    EXPECT_EQ(broken->getModelMesh(), before);
    // The pointer and the face count are compared but not the coordinates, because a NaN is not
    // equal even to itself.
    EXPECT_EQ(before->faceCount(), 3u);
    EXPECT_TRUE(broken->isError());
}

// Puts two cubes, one with a hole, into the scene and checks the manager's counts, volume, print
// time and error list, and its answers to null models.
TEST_F(ModelManagerTest, SceneQueries)
{
    Scene* scene = Scene::instance();
    auto a = graphtest::cubeModel(2.0f, "a");
    auto b = graphtest::cubeModel(2.0f, "b");
    b->translate(Vector3(5, 0, 0), true);
    a->addHole(std::make_shared<HoleStructure>(a, graphtest::cube(0.5f), Matrix4::identity));
    a->calcVolume();
    b->calcVolume();
    scene->addModel(a);
    scene->addModel(b);
    EXPECT_EQ(m_manager.getModels().size(), 2u);
    EXPECT_EQ(m_manager.getHoleModels().size(), 1u);
    EXPECT_EQ(m_manager.getHoleCount(a), 1);
    EXPECT_EQ(m_manager.getHoleCount(nullptr), 0);
    EXPECT_TRUE(m_manager.getSlcModel().empty());
    // The two cubes give 8 + 8 = 16. The hole's mesh has a volume of 0.125, far above the
    // tolerance, so the total does not deduct holes.
    EXPECT_NEAR(m_manager.getModelVolume(), 16.0f, 1e-4f);

    // Top at exactly 2.0 mm with 0.05 mm layers: 40 layers; at 2.01 mm, 41.
    TimeParam p;
    p.layerHeight = 0.05f;
    EXPECT_NEAR(m_manager.getModelPrintTime(3, p), 40 * 7.8f, 1e-3f);
    // Raising one of the two cubes is enough: the highest model sets the layer count, and 2.01 /
    // 0.05 = 40.2 is rounded up to 41.
    b->translate(Vector3(0, 0, 0.01f), true);
    EXPECT_NEAR(m_manager.getModelPrintTime(3, p), 41 * 7.8f, 1e-3f);
    // A layer height of zero cannot divide the model's height; the time is then 0 instead of
    // infinite.
    p.layerHeight = 0.0f;
    EXPECT_EQ(m_manager.getModelPrintTime(3, p), 0.0f);

    QString name;
    bool picked = true;
    m_manager.getModelInfo(b, name, picked);
    EXPECT_EQ(name, "b");
    EXPECT_FALSE(picked);

    // The list already holds a, and a is also the one model in error, so it appears twice
    // afterwards: entries are added without a look for duplicates.
    ModelList errors{a};
    a->setError(true);
    m_manager.getErrorModels(errors, false);
    EXPECT_EQ(errors.size(), 2u);  // the list is appended to

    // Removing null reports 0 just as a real removal does, so the result does not tell whether
    // anything was removed; the count below does.
    EXPECT_EQ(m_manager.removeMesh(nullptr), 0);
    EXPECT_EQ(m_manager.removeMesh(a), 0);
    EXPECT_EQ(m_manager.getModels().size(), 1u);
    SliceModelInfo info;
    m_manager.getSliceModelInfo(nullptr, 3, info);
    EXPECT_EQ(info.printTime, 0);
    EXPECT_EQ(m_manager.getSliceLayerCount(nullptr), 0);
}
