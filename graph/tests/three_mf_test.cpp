// 3MF through lib3mf: packages written by hand as plain zips of 3MF XML,
// saved packages read back with minizip, and the model manager's handling of
// damaged packages.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QTemporaryDir>

#include "bvmesh/MeshLoader.h"
#include "graph/MeshModel.h"
#include "graph/ModelManagerImpl.h"
#include "graph/_3mfParser.h"
#include "support/GraphFixtures.h"
#include "support/ZipWriter.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// ------------------------------------------------------------ plain zip
// A zip of the given entries; those named in `deflate` are deflated, the
// others stored.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::set<std::string>& deflate = {})
{
    std::vector<testzip::Entry> written;
    for (const auto& e : entries)
        written.push_back({e.first, e.second, deflate.count(e.first) != 0, 0});
    return testzip::zipOf(written);
}

const char* const kModelType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

// The entries of a package whose root relationship names `target` as the
// start part, stored as `part`; `relationships` are added to the root's
// relationships and `parts` to the archive.
std::vector<std::pair<std::string, std::string>> packageEntries(
    const std::string& part, const std::string& target, const std::string& model,
    const std::string& relationships = "", const std::vector<std::pair<std::string, std::string>>& parts = {})
{
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/)" +
             part + R"(" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target=")" +
             target + R"(" Id="rel0" Type=")" + kModelType + "\"/>" + relationships + "</Relationships>"},
        {part, model}};
    entries.insert(entries.end(), parts.begin(), parts.end());
    return entries;
}

// A package of one model part; `relationships` are added to the root's
// relationships and `parts` to the archive.
std::string package(const std::string& model, const std::string& relationships = "",
                    const std::vector<std::pair<std::string, std::string>>& parts = {})
{
    return zipOf(packageEntries("3D/3dmodel.model", "/3D/3dmodel.model", model, relationships, parts));
}

const char* kTetVertices =
    R"(<vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/><vertex x="0" y="0" z="1"/></vertices>)";
const char* kTetTriangles =
    R"(<triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/></triangles>)";
// The same tetrahedron with one face missing: open, so not manifold.
const char* kOpenTriangles =
    R"(<triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="0" v2="3" v3="2"/></triangles>)";

std::string modelXml(const char* unit, const std::string& resources, const std::string& build)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit=")") + unit +
           R"(" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06" xmlns:b="http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02">
<resources>)" + resources + "</resources><build>" + build + "</build></model>";
}

std::string tetObject(int id, const char* name, const char* triangles = kTetTriangles)
{
    return "<object id=\"" + std::to_string(id) + "\" type=\"model\" name=\"" + name + "\"><mesh>" + kTetVertices +
           triangles + "</mesh></object>";
}

// ------------------------------------------------------------ minizip
// The test reads saved packages with minizip, loaded at run time because the
// scene library's tests do not link it.
std::string unzipEntry(const std::string& zip, const char* entry)
{
    void* lib = dlopen("libminizip.so.1", RTLD_NOW);
    if (!lib)
        throw std::runtime_error("minizip not found");
    auto open = reinterpret_cast<decltype(&unzOpen64)>(dlsym(lib, "unzOpen64"));
    auto locate = reinterpret_cast<decltype(&unzLocateFile)>(dlsym(lib, "unzLocateFile"));
    auto openCurrent = reinterpret_cast<decltype(&unzOpenCurrentFile)>(dlsym(lib, "unzOpenCurrentFile"));
    auto read = reinterpret_cast<decltype(&unzReadCurrentFile)>(dlsym(lib, "unzReadCurrentFile"));
    auto closeCurrent = reinterpret_cast<decltype(&unzCloseCurrentFile)>(dlsym(lib, "unzCloseCurrentFile"));
    auto close = reinterpret_cast<decltype(&unzClose)>(dlsym(lib, "unzClose"));
    std::string text;
    unzFile file = open(zip.c_str());
    if (file && locate(file, entry, 1) == UNZ_OK && openCurrent(file) == UNZ_OK) {
        char buffer[4096];
        int n = 0;
        while ((n = read(file, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<size_t>(n));
        closeCurrent(file);
    }
    if (file)
        close(file);
    dlclose(lib);
    // minizip refuses the local headers lib3mf 1.8.1 writes (a bad-zip code
    // when the entry is opened), so the command-line unzip reads them then.
    if (text.empty()) {
        if (FILE* pipe = popen(("unzip -p '" + zip + "' '" + entry + "' 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                text.append(buffer, n);
            pclose(pipe);
        }
    }
    return text;
}

std::vector<float> numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<float> out;
    float f;
    while (in >> f)
        out.push_back(f);
    return out;
}

void expectMatrix(const Matrix4& actual, const Matrix4& expected)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], 1e-4f) << r << "," << c;
}

Matrix4 scaled(float f) { return Matrix4::makeScaling(Vector3(f, f, f)); }
Matrix4 moved(float x, float y, float z) { return Matrix4::makeTranslation(Vector3(x, y, z)); }

class ThreeMf : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string write(const char* name, const std::string& bytes)
    {
        const std::string p = dir.filePath(name).toStdString();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    int load(const std::string& model, std::vector<std::shared_ptr<MeshModel>>& out)
    {
        _3mfParser parser;
        return parser.loadModels(out, write("in.3mf", package(model)));
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ThreeMf, SavedCubeKeepsVerticesAndPlacement)
{
    auto cube = graphtest::cube(2.0f);
    const std::string path = dir.filePath("cube.3mf").toStdString();
    testing::internal::CaptureStdout();
    _3mfParser writer;
    ASSERT_EQ(writer.saveModels({{cube, moved(10, 0, 0)}}, path), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("lib3mf version: 1.8.1\n"), std::string::npos);

    const std::string xml = unzipEntry(path, "3D/3dmodel.model");
    EXPECT_NE(xml.find("unit=\"millimeter\""), std::string::npos) << xml.substr(0, 400);
    const size_t at = xml.find("transform=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string transform = xml.substr(at + 11, xml.find('"', at + 11) - at - 11);
    EXPECT_EQ(numbers(transform), std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0})) << transform;

    _3mfParser reader;
    std::vector<std::shared_ptr<MeshModel>> models;
    ASSERT_EQ(reader.loadModels(models, path), 0);
    ASSERT_EQ(models.size(), 1u);
    const auto& mesh = *models[0]->getModelMesh();
    EXPECT_EQ(mesh.vertices().size(), cube->vertices().size());
    for (size_t i = 0; i < mesh.vertices().size(); ++i)
        EXPECT_EQ(mesh.vertices()[i].distance(cube->vertices()[i]), 0.0f) << i;
    EXPECT_EQ(mesh.indices(), cube->indices());
    EXPECT_EQ(mesh.normals().size(), cube->indices().size() / 3);
    EXPECT_EQ(mesh.name(), "cube");
    expectMatrix(models[0]->initMatrix(), moved(10, 0, 0));
    EXPECT_FALSE(models[0]->isError());

    // An empty list makes a package with no build: it loads as nothing.
    const std::string empty = dir.filePath("empty.3mf").toStdString();
    ASSERT_EQ(writer.saveModels({}, empty), 0);
    models.clear();
    EXPECT_EQ(reader.loadModels(models, empty), 3);
}

TEST_F(ThreeMf, UnitsAndPlacementsOfHandWrittenPackages)
{
    // Inches apply to every coordinate, the item's translation included.
    std::vector<std::shared_ptr<MeshModel>> models;
    ASSERT_EQ(load(modelXml("inch", tetObject(1, "tet"), R"(<item objectid="1" transform="1 0 0 0 1 0 0 0 1 10 0 0"/>)"),
                   models),
              0);
    ASSERT_EQ(models.size(), 1u);
    expectMatrix(models[0]->initMatrix(), scaled(25.4f).concatenate(moved(10, 0, 0)));
    EXPECT_NEAR((models[0]->initMatrix() * Vector3(0, 0, 0)).x, 254.0f, 1e-3f);
    EXPECT_FLOAT_EQ(models[0]->getModelMesh()->vertices()[1].x, 1.0f);  // vertices stay in file units

    // Two items on one object share one mesh.
    models.clear();
    ASSERT_EQ(load(modelXml("millimeter", tetObject(1, "tet"),
                            R"(<item objectid="1"/><item objectid="1" transform="1 0 0 0 1 0 0 0 1 0 5 0"/>)"),
                   models),
              0);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]->getModelMesh(), models[1]->getModelMesh());
    expectMatrix(models[0]->initMatrix(), Matrix4::identity);
    expectMatrix(models[1]->initMatrix(), moved(0, 5, 0));

    // An assembly: S · M(item) · M(component) for each component, depth
    // first in component order.
    models.clear();
    const std::string assembly = tetObject(1, "tet") + R"(<object id="2" type="model"><components>
<component objectid="1" transform="1 0 0 0 1 0 0 0 1 10 0 0"/><component objectid="1"/></components></object>)";
    ASSERT_EQ(load(modelXml("centimeter", assembly, R"(<item objectid="2" transform="1 0 0 0 1 0 0 0 1 0 0 5"/>)"),
                   models),
              0);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]->getModelMesh(), models[1]->getModelMesh());
    expectMatrix(models[0]->initMatrix(), scaled(10).concatenate(moved(0, 0, 5)).concatenate(moved(10, 0, 0)));
    expectMatrix(models[1]->initMatrix(), scaled(10).concatenate(moved(0, 0, 5)));
    EXPECT_EQ(models[0]->name(), "tet");
}

TEST_F(ThreeMf, ResultCodesAndDefects)
{
    // No build items: nothing to load.
    std::vector<std::shared_ptr<MeshModel>> models;
    EXPECT_EQ(load(modelXml("millimeter", tetObject(1, "tet"), ""), models), 3);
    EXPECT_TRUE(models.empty());

    // An open object loads, marked defective; a closed one is not.
    ASSERT_EQ(load(modelXml("millimeter", tetObject(1, "open", kOpenTriangles) + tetObject(2, "closed"),
                            R"(<item objectid="1"/><item objectid="2"/>)"),
                   models),
              0);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(models[0]->isError());
    EXPECT_FALSE(models[1]->isError());

    // A damaged package is refused by the check before the library reads it.
    const std::string whole = package(modelXml("millimeter", tetObject(1, "tet"), R"(<item objectid="1"/>)"));
    const std::string broken = write("broken.3mf", whole.substr(0, whole.size() / 2));
    _3mfParser parser;
    models.clear();
    try {
        parser.loadModels(models, broken);
        ADD_FAILURE() << "a broken zip was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "3MF package cannot be read as a zip archive");
    }
    try {
        parser.loadModels(models, dir.filePath("missing.3mf").toStdString());
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::runtime_error&) {
    }
}

TEST_F(ThreeMf, ModelManagerReportsDamagedPackagesAsFailedLoads)
{
    graphtest::resetScene();
    ModelManagerImpl manager;
    const std::string whole = package(modelXml("millimeter", tetObject(1, "tet"), R"(<item objectid="1"/>)"));
    write("broken.3mf", whole.substr(0, whole.size() - 30));
    ModelList models;
    bool error = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.loadModel(models, error, dir.filePath("broken.3mf"), nullptr, nullptr), 1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Runtime Error: 3MF package cannot be read as a zip archive"), std::string::npos) << log;
    EXPECT_NE(log.find("Fail To Load Models From File("), std::string::npos) << log;
    EXPECT_TRUE(models.empty());
    // The caller has the reason to show, and why the reader stopped.
    EXPECT_EQ(manager.lastLoadNote().reason, "3MF package cannot be read as a zip archive");
    EXPECT_EQ(manager.lastLoadNote().readerStop, ReaderStop::Refused);

    write("open.3mf", package(modelXml("millimeter", tetObject(1, "open", kOpenTriangles), R"(<item objectid="1"/>)")));
    ASSERT_EQ(manager.loadModel(models, error, dir.filePath("open.3mf"), nullptr, nullptr), 0);
    EXPECT_TRUE(error);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_TRUE(models[0]->isError());
    EXPECT_EQ(manager.lastLoadNote().reason, "");
    EXPECT_EQ(manager.lastLoadNote().readerStop, ReaderStop::None);
    graphtest::resetScene();
}

// Object k holds two components of object k - 1: a file of a few kB whose
// build expands to 2^(levels - 1) tetrahedra.
std::string nestedComponents(int levels)
{
    std::string resources = tetObject(1, "tet");
    for (int k = 2; k <= levels; ++k) {
        const std::string child = std::to_string(k - 1);
        resources += "<object id=\"" + std::to_string(k) + "\" type=\"model\"><components><component objectid=\"" +
                     child + "\"/><component objectid=\"" + child +
                     "\" transform=\"1 0 0 0 1 0 0 0 1 1 0 0\"/></components></object>";
    }
    return modelXml("millimeter", resources, "<item objectid=\"" + std::to_string(levels) + "\"/>");
}

TEST_F(ThreeMf, NestedComponentsAreBoundedInObjectsAndTriangles)
{
    // 18 levels are 131,072 tetrahedra, counted on what the library read.
    // (Deeper trees cost the library's own reading time that doubles with
    // every level; the reader's time budget ends those, see the hostile
    // packages' tests.)
    std::vector<std::shared_ptr<MeshModel>> models;
    for (int levels : {18}) {
        const std::string bomb = write("bomb.3mf", package(nestedComponents(levels)));
        try {
            _3mfParser parser;
            parser.loadModels(models, bomb);
            ADD_FAILURE() << "a build of 2^" << levels - 1 << " objects was loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "3MF build instantiates more than 100000 objects") << levels;
        }
    }

    // Four levels: 8 tetrahedra (32 triangles) under 7 assemblies.
    const std::string small = write("small.3mf", package(nestedComponents(4)));
    const struct {
        _3mfParser::Limits limits;
        const char* error;
    } cases[] = {
        {{8, 32}, nullptr},
        {{7, 32}, "3MF build instantiates more than 7 objects"},
        {{8, 31}, "3MF build expands to more than 31 triangles"},
    };
    for (const auto& c : cases) {
        models.clear();
        _3mfParser parser(c.limits);
        try {
            EXPECT_EQ(parser.loadModels(models, small), 0);
            EXPECT_EQ(c.error, nullptr) << "loaded past the limits";
            EXPECT_EQ(models.size(), 8u);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error ? c.error : "");
        }
    }

    // Packages of lib3mf's own writing (local headers minizip refuses) are
    // counted too.
    const std::string saved = dir.filePath("cube.3mf").toStdString();
    ASSERT_EQ(_3mfParser().saveModels({{graphtest::cube(2.0f), Matrix4::identity}}, saved), 0);
    try {
        models.clear();
        _3mfParser({10, 11}).loadModels(models, saved);
        ADD_FAILURE() << "12 triangles loaded under a limit of 11";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "3MF build expands to more than 11 triangles");
    }
}

// The message a refused load throws, or "" when it loads.
std::string refusal(const std::string& path, const _3mfParser::Limits& limits = {}, size_t* count = nullptr)
{
    std::vector<std::shared_ptr<MeshModel>> models;
    try {
        _3mfParser parser(limits);
        const int code = parser.loadModels(models, path);
        if (count)
            *count = models.size();
        return code == 0 ? std::string() : "code " + std::to_string(code);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

const char* const kTooMany = "3MF build instantiates more than 100000 objects";

// The nested model spread over parts: level k (object k; two components of
// level k - 1) is stored in the part `partOf(k)` gives, the start part for
// "", level 1 is a tetrahedron; references to another part go by path. The
// start part's relationships name the other parts when `listed`.
std::vector<std::pair<std::string, std::string>> splitNested(int levels, std::function<std::string(int)> partOf,
                                                             bool listed = true)
{
    const std::string start = "3D/3dmodel.model";
    auto where = [&](int k) {
        const std::string p = partOf(k);
        return p.empty() ? start : p;
    };
    auto ref = [&](int from, int to) {
        const std::string path = where(from) == where(to) ? "" : "p:path=\"/" + where(to) + "\" ";
        return path + "objectid=\"" + std::to_string(to) + "\"";
    };
    std::map<std::string, std::string> resources;
    for (int k = 1; k <= levels; ++k) {
        std::string& r = resources[where(k)];
        if (k == 1) {
            r += tetObject(1, "tet");
            continue;
        }
        r += "<object id=\"" + std::to_string(k) + "\" type=\"model\"><components><component " + ref(k, k - 1) +
             "/><component " + ref(k, k - 1) + " transform=\"1 0 0 0 1 0 0 0 1 1 0 0\"/></components></object>";
    }
    std::vector<std::pair<std::string, std::string>> extra;
    std::string rels;
    for (const auto& part : resources) {
        if (part.first == start)
            continue;
        extra.emplace_back(part.first, modelXml("millimeter", part.second, ""));
        rels += "<Relationship Target=\"/" + part.first + "\" Id=\"r" + std::to_string(extra.size()) + "\" Type=\"" +
                kModelType + "\"/>";
    }
    if (listed)
        extra.emplace_back("3D/_rels/3dmodel.model.rels",
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                               rels + "</Relationships>");
    const std::string item = "<item " + ref(levels + 1, levels) + "/>";
    return packageEntries(start, "/" + start, modelXml("millimeter", resources[start], item), "", extra);
}

// Where splitNested stores the levels.
std::string meshApart(int k) { return k == 1 ? "3D/mesh.bin" : ""; }
std::string twoParts(int k) { return "3D/part" + std::to_string(k % 2) + ".model"; }
std::string partPerLevel(int k) { return "3D/level" + std::to_string(k) + ".model"; }

// The count is on what the library read, whatever the model part is called,
// however it is stored and however many parts the model spans; a part the
// library cannot read refuses the load.
TEST_F(ThreeMf, ExpansionBoundFollowsTheRelationshipsToTheModel)
{
    // The library takes a target as it is written: a space written as %20
    // names no part it finds.
    const struct {
        const char* part;
        const char* target;
        bool loads;
    } names[] = {
        {"3D/3dmodel.bin", "/3D/3dmodel.bin", true},
        {"3D/3dmodel.model.xml", "/3D/3dmodel.model.xml", true},
        {"scene", "scene", true},
        {"3D/my model.dat", "/3D/my%20model.dat", false},
        {"3D/my%20model.dat", "/3D/my%20model.dat", true},
        {"3D/model_1.dat", "/3D/model_1.dat", true},
        {"Model/Part.MODEL", "/Model/Part.MODEL", true},
    };
    for (const auto& n : names)
        for (bool deflate : {false, true}) {
            SCOPED_TRACE(std::string(n.part) + (deflate ? ", deflated" : ", stored"));
            const std::string bomb =
                write("renamed.3mf", zipOf(packageEntries(n.part, n.target, nestedComponents(18)), {n.part}));
            if (n.loads)
                EXPECT_EQ(refusal(bomb), kTooMany);
            else
                EXPECT_NE(refusal(bomb), "");
            if (!n.loads)
                continue;
            // The same name holding a small model loads.
            const std::string tet = modelXml("millimeter", tetObject(1, "tet"), R"(<item objectid="1"/>)");
            size_t count = 0;
            EXPECT_EQ(refusal(write("small.3mf", zipOf(packageEntries(n.part, n.target, tet), {n.part})), {}, &count),
                      "");
            EXPECT_EQ(count, 1u);
        }

    // Split over parts: the mesh apart from the assemblies, two parts that
    // refer to each other, each level in a part of its own; named by the
    // start part's relationships or only by the references' paths.
    const struct {
        const char* name;
        std::string (*partOf)(int);
    } layouts[] = {{"mesh apart", meshApart}, {"two parts", twoParts}, {"part per level", partPerLevel}};
    for (const auto& layout : layouts)
        for (bool listed : {true, false}) {
            SCOPED_TRACE(std::string(layout.name) + (listed ? ", listed" : ", by path only"));
            // The library follows paths one level deep and refuses the rest
            // itself; whatever it reads is counted.
            const std::string bomb = refusal(write("split.3mf", zipOf(splitNested(18, layout.partOf, listed))));
            if (layout.partOf == meshApart && listed)
                EXPECT_EQ(bomb, kTooMany);
            else
                EXPECT_NE(bomb, "");
            // Four levels: 8 tetrahedra (32 triangles) under 7 assemblies.
            const std::string small = write("split4.3mf", zipOf(splitNested(4, layout.partOf, listed)));
            if (layout.partOf == meshApart && listed)
                EXPECT_EQ(refusal(small, {7, 32}), "3MF build instantiates more than 7 objects");
            // Triangles are counted on what the library read: it reads only
            // the mesh apart in a listed part (references by path go one
            // level deep) and refuses the others itself.
            const std::string triangles = refusal(small, {8, 31});
            if (layout.partOf == meshApart && listed)
                EXPECT_EQ(triangles, "3MF build expands to more than 31 triangles");
            else
                EXPECT_NE(triangles, "");
        }
    // The library reads paths one level deep: the mesh apart loads.
    size_t count = 0;
    EXPECT_EQ(refusal(write("split4.3mf", zipOf(splitNested(4, meshApart))), {8, 32}, &count), "");
    EXPECT_EQ(count, 8u);

    // Damaged or missing parts of the two-part model are refused; the zip
    // itself is read by the library the 3MF library reads it with.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    using Make = std::function<std::string(Entries&)>;
    auto edit = [](const char* name, std::function<void(std::string&)> change) -> Make {
        return [=](Entries& e) {
            for (auto& entry : e)
                if (entry.first == name)
                    change(entry.second);
            return zipOf(e);
        };
    };
    auto drop = [](const char* name) -> Make {
        return [=](Entries& e) {
            e.erase(std::remove_if(e.begin(), e.end(), [&](const auto& x) { return x.first == name; }), e.end());
            return zipOf(e);
        };
    };
    const struct {
        const char* name;
        Make make;
        const char* message;
    } damaged[] = {
        {"flipped byte in a deflated part",
         [](Entries& e) {
             std::string zip = zipOf(e, {"3D/mesh.bin"});
             size_t at = zip.find("3D/mesh.bin");  // the name in the entry's local header
             while (at != std::string::npos && zip.compare(at - 30, 4, "PK\x03\x04") != 0)
                 at = zip.find("3D/mesh.bin", at + 1);
             at += 11 + 20;
             zip[at] = static_cast<char>(zip[at] ^ 0x55);
             return zip;
         },
         "lib3mf"},
        {"part cut inside a tag",
         edit("3D/3dmodel.model", [](std::string& p) { p.resize(p.find("<component ") + 12); }), "lib3mf"},
        {"part cut between tags", edit("3D/3dmodel.model", [](std::string& p) { p.resize(p.find("<component ")); }),
         "lib3mf"},
        // The library's reading of the repaired package fails its own heap
        // here; the reader's process ends and the load is refused.
        {"path to a part the package lacks", drop("3D/mesh.bin"), ""},
        {"no root relationships", drop("_rels/.rels"), "lib3mf"},
        {"component of an object the part lacks",
         edit("3D/mesh.bin", [](std::string& p) { p.replace(p.find("id=\"1\""), 6, "id=\"9\""); }), "lib3mf"},
        {"id written as a reference",
         edit("3D/3dmodel.model",
              [](std::string& p) { p.replace(p.find("objectid=\"2\""), 12, "objectid=\"&two;\""); }),
         "lib3mf"},
        {"not a zip", [](Entries&) { return std::string("PK\x03\x04 nothing else"); },
         "3MF package cannot be read as a zip archive"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        Entries entries = splitNested(4, meshApart);
        const std::string why = refusal(write("damaged.3mf", d.make(entries)));
        if (std::strcmp(d.message, "lib3mf") == 0)
            EXPECT_EQ(why.rfind("lib3mf error", 0), 0u) << why;
        else if (!*d.message)
            EXPECT_NE(why, "");
        else
            EXPECT_EQ(why, d.message);
    }

    // Ids compare by value, as the library reads them.
    std::string padded = nestedComponents(18);
    for (size_t at = padded.find("objectid=\""); at != std::string::npos; at = padded.find("objectid=\"", at + 1))
        padded.insert(at + 10, " 0");
    EXPECT_EQ(refusal(write("padded.3mf", package(padded))), kTooMany);

    // Items are counted as the objects they place.
    std::string items;
    for (int id = 1; id <= 20; ++id)
        items += "<item objectid=\"1\"/>";
    EXPECT_EQ(refusal(write("items.3mf", package(modelXml("millimeter", tetObject(1, "tet"), items))), {10, 1000}),
              "3MF build instantiates more than 10 objects");
}

// Real scans as lib3mf saves them (zip64 records, deflate data without a
// final block) pass the check and load whole, also repackaged with the model
// part under another name; the check still counts every triangle.
TEST_F(ThreeMf, ScannedModelsLoadUnderAnyPartName)
{
    const std::string data = TEST_DATA_DIR;  // <source>/graph/tests/data
    const std::string folder = data.substr(0, data.rfind("/graph/tests/data")) + "/../shared/models";
    for (const char* file : {"spot.obj", "stanford-bunny.obj"}) {
        SCOPED_TRACE(file);
        auto scan = bvmesh::MeshLoader::loadMesh(folder + "/" + file, nullptr, nullptr);
        if (!scan)
            GTEST_SKIP() << "the real models are not in " << folder;
        const std::string saved = dir.filePath("scan.3mf").toStdString();
        ASSERT_EQ(_3mfParser().saveModels({{scan, Matrix4::identity}}, saved), 0);
        const std::string xml = unzipEntry(saved, "3D/3dmodel.model");
        ASSERT_FALSE(xml.empty());
        const std::string renamed =
            write("renamed.3mf", zipOf(packageEntries("Parts/scan.xml", "/Parts/scan.xml", xml), {"Parts/scan.xml"}));
        for (const std::string& path : {saved, renamed}) {
            std::vector<std::shared_ptr<MeshModel>> models;
            ASSERT_EQ(_3mfParser().loadModels(models, path), 0);
            ASSERT_EQ(models.size(), 1u);
            EXPECT_EQ(models[0]->getModelMesh()->faceCount(), scan->faceCount());
            const uint64_t triangles = scan->faceCount();
            EXPECT_EQ(refusal(path, {1, triangles - 1}),
                      "3MF build expands to more than " + std::to_string(triangles - 1) + " triangles");
        }
    }
}

// Entries that inflate far beyond their stored size, or past the limits on
// an entry and on the package, are refused before the library holds them;
// the scan of the model holds one tag at a time, of at most 1 MiB.
TEST_F(ThreeMf, EntriesAreBoundedInSizeAndRatio)
{
    const std::string mib(1u << 20, ' ');
    auto tetWith = [&](const std::string& before, const std::string& inTag) {
        return modelXml("millimeter", before + "<object" + inTag + " id=\"1\" type=\"model\"><mesh>" + kTetVertices +
                                          kTetTriangles + "</mesh></object>",
                        R"(<item objectid="1"/>)");
    };
    // The tetrahedron with a run of 32 KiB after each vertex and triangle:
    // 256 KiB in all.
    std::string spread = tetWith("", "");
    const std::string run(32u << 10, ' ');
    for (size_t at = spread.find("/><"); at != std::string::npos; at = spread.find("/><", at + run.size()))
        spread.insert(at + 2, run);
    auto limits = [](uint64_t entry, uint64_t package, uint64_t ratio) {
        _3mfParser::Limits l;
        l.entryBytes = entry, l.packageBytes = package, l.ratio = ratio;
        return l;
    };
    const uint64_t big = uint64_t(1) << 30;
    const struct {
        const char* name;
        std::string model;
        _3mfParser::Limits limits;
        const char* message;
    } cases[] = {
        {"one run of 8 MiB", tetWith(std::string(8u << 20, ' '), ""), {},
         "3MF part 3D/3dmodel.model inflates to more than 100 times its stored size"},
        {"entry past its limit", spread, limits(128u << 10, big, 1u << 20),
         "3MF part 3D/3dmodel.model inflates to more than 131072 bytes"},
        {"package past its limit", spread, limits(big, 256u << 10, 1u << 20),
         "3MF package inflates to more than 262144 bytes"},
        {"within the limits", spread, limits(1u << 20, 1u << 20, 1u << 20), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("blanks.3mf", zipOf(packageEntries("3D/3dmodel.model", "/3D/3dmodel.model",
                                                                          c.model),
                                                           {"3D/3dmodel.model"}));
        EXPECT_LT(QFileInfo(QString::fromStdString(path)).size(), 64 << 10);
        EXPECT_EQ(refusal(path, c.limits), c.message);
    }
}

// Objects without a usable triangle (vertices alone, a beam lattice, a flat
// mesh) are no models: a package of nothing else is refused as an empty STL
// is, and among others they are left out and counted for the user.
TEST_F(ThreeMf, ObjectsWithoutTrianglesAreNotModels)
{
    const std::string meshless = R"(<object id="2" type="model"><mesh>)" + std::string(kTetVertices) +
                                 "<triangles></triangles></mesh></object>";
    const std::string beams = R"(<object id="3" type="model"><mesh>)" + std::string(kTetVertices) +
                              R"(<triangles></triangles><b:beamlattice minlength="0.0001" radius="0.5" clippingmode="none"><b:beams><b:beam v1="0" v2="1"/><b:beam v1="1" v2="2"/><b:beam v1="2" v2="3"/></b:beams></b:beamlattice></mesh></object>)";
    const std::string flat =
        R"(<object id="4" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="2" y="0" z="0"/></vertices><triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh></object>)";
    const std::string all = tetObject(1, "tet") + meshless + beams + flat;
    std::string thousand = R"(<item objectid="1"/>)";
    for (int i = 0; i < 1000; ++i)
        thousand += R"(<item objectid="2"/>)";
    const struct {
        const char* name;
        const char* items;
        int parserCode, managerCode;
        size_t models;
        uint64_t leftOut;
    } cases[] = {
        {"vertices alone", R"(<item objectid="2"/>)", 3, 5, 0, 1},
        {"beam lattice", R"(<item objectid="3"/>)", 3, 5, 0, 1},
        {"flat", R"(<item objectid="4"/>)", 0, 5, 0, 1},
        {"one good and one empty", R"(<item objectid="1"/><item objectid="2"/>)", 0, 0, 1, 1},
        {"one good among three kinds of empty", R"(<item objectid="2"/><item objectid="1"/><item objectid="3"/><item objectid="4"/><item objectid="3"/><item objectid="4"/>)", 0, 0, 1, 3},
        {"vertices alone placed 1000 times", thousand.c_str(), 0, 0, 1, 1},
        {"all good", R"(<item objectid="1"/>)", 0, 0, 1, 0},
    };
    graphtest::resetScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("objects.3mf", package(modelXml("millimeter", all, c.items)));
        _3mfParser parser;
        std::vector<std::shared_ptr<MeshModel>> models;
        EXPECT_EQ(parser.loadModels(models, path), c.parserCode);
        for (const auto& m : models)
            EXPECT_GT(m->getModelMesh()->faceCount(), 0u);

        ModelManagerImpl manager;
        ModelList loaded;
        bool error = true;
        testing::internal::CaptureStdout();
        EXPECT_EQ(manager.loadModel(loaded, error, QString::fromStdString(path), nullptr, nullptr), c.managerCode);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded.size(), c.models);
        if (c.managerCode == 0) {
            EXPECT_EQ(manager.lastLoadNote().leftOutObjects, c.leftOut);
            EXPECT_FALSE(error);
        } else {
            EXPECT_NE(log.find("no valid triangle"), std::string::npos) << log;
        }
    }
    graphtest::resetScene();
}

// A placement that is not a finite number (written so, or scaled out of
// range) refuses the package naming the item, through a component too;
// the model would be listed and draw nothing.
TEST_F(ThreeMf, NonFinitePlacementsAreRefused)
{
    const std::string tet = tetObject(1, "tet");
    const std::string assembly =
        R"(<object id="2" type="model"><components><component objectid="1" transform="1 0 0 0 1 0 0 0 1 0 nan 0"/></components></object>)";
    const struct {
        const char* name;
        std::string model;
        std::string reason;
    } cases[] = {
        {"nan", modelXml("millimeter", tet, R"(<item objectid="1"/><item objectid="1" transform="nan 0 0 0 1 0 0 0 1 0 0 0"/>)"),
         "3MF build item 2 is placed by a transform that is not finite"},
        {"out of float range", modelXml("meter", tet, R"(<item objectid="1" transform="1 0 0 0 1 0 0 0 1 1e37 0 0"/>)"),
         "3MF build item 1 is placed by a transform that is not finite"},
        {"component", modelXml("millimeter", tet + assembly, R"(<item objectid="2"/>)"),
         "3MF build item 1 is placed by a transform that is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("nan.3mf", package(c.model));
        std::vector<std::shared_ptr<MeshModel>> models;
        _3mfParser parser;
        try {
            parser.loadModels(models, path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what, c.reason);
        }
        EXPECT_TRUE(models.empty());
        EXPECT_EQ(parser.readerStop(), _3mfParser::ReaderStop::Refused);
    }
}

// Placements whose twelve numbers are finite but whose product with the
// mesh is not: each would load a model with corners at infinity or a volume
// of "inf" (drawn as nothing, "nan ml"). A placement is the product of the
// item's transform and of every component's on the way, checked with the
// mesh it places.
struct PlacementRow {
    const char* name;
    std::string resources;  // object 1 is the 10 mm tetrahedron
    std::string build;
    // The reason the load is refused with; loads when empty.
    std::string refusal;
};

// The tetrahedron of 10 mm edges.
std::string tet10(int id)
{
    return "<object id=\"" + std::to_string(id) +
           R"(" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="0" y="10" z="0"/><vertex x="0" y="0" z="10"/></vertices>)" +
           kTetTriangles + "</mesh></object>";
}

// Object `id` holds one component of object `child` placed by `transform`.
std::string assemblyOf(int id, int child, const std::string& transform)
{
    return "<object id=\"" + std::to_string(id) + "\" type=\"model\"><components><component objectid=\"" +
           std::to_string(child) + "\" transform=\"" + transform + "\"/></components></object>";
}

std::string itemOf(int id, const std::string& transform = "")
{
    return "<item objectid=\"" + std::to_string(id) + "\"" +
           (transform.empty() ? std::string() : " transform=\"" + transform + "\"") + "/>";
}

std::string scaling(const char* f) { return std::string(f) + " 0 0 0 " + f + " 0 0 0 " + f + " 0 0 0"; }

const std::string kPastTheRange = " is placed by a transform that takes it past the range of finite numbers";

const PlacementRow kPlacementRows[] = {
    {"ScaleOf3e38OnTheItem", tet10(1), itemOf(1, "3e38 0 0 0 1 0 0 0 1 0 0 0"), "3MF build item 1" + kPastTheRange},
    // Corners at 1e38 are floats; the volume, 1e40 mm³, is not.
    {"ScaleOf1e37OnTheItem", tet10(1), itemOf(1, "1e37 0 0 0 1 0 0 0 1 0 0 0"), "3MF build item 1" + kPastTheRange},
    {"ScaleOf1e37OnEveryAxis", tet10(1), itemOf(1, scaling("1e37")), "3MF build item 1" + kPastTheRange},
    {"ComponentTimesItem", tet10(1) + assemblyOf(2, 1, scaling("1e19")), itemOf(2, scaling("1e19")),
     "3MF build item 1" + kPastTheRange},
    // Three levels of 1e12: the product, 1e36, is a float.
    {"NestedComponentChain", tet10(1) + assemblyOf(2, 1, scaling("1e12")) + assemblyOf(3, 2, scaling("1e12")) +
                                 assemblyOf(4, 3, scaling("1e12")),
     itemOf(4), "3MF build item 1" + kPastTheRange},
    {"SecondItemNamed", tet10(1), itemOf(1) + itemOf(1, "1 0 0 0 1 0 0 0 1 3e38 0 0"),
     "3MF build item 2" + kPastTheRange},
    // Far away and large, but within range: these load.
    {"FarAwayLoads", tet10(1), itemOf(1, "1 0 0 0 1 0 0 0 1 1e30 -1e30 1e30"), ""},
    {"ScaleOfAMillionLoads", tet10(1) + assemblyOf(2, 1, scaling("1000")), itemOf(2, scaling("1000")), ""},
};

class ThreeMfPlacementRange : public ::testing::TestWithParam<PlacementRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        graphtest::resetScene();
    }
    void TearDown() override { graphtest::resetScene(); }
    QTemporaryDir dir;
};

TEST_P(ThreeMfPlacementRange, EveryPlacedCoordinateIsFinite)
{
    const PlacementRow& row = GetParam();
    const QString path = dir.filePath("placed.3mf");
    std::ofstream(path.toStdString(), std::ios::binary) << package(modelXml("millimeter", row.resources, row.build));
    ModelManagerImpl manager;
    ModelList models;
    bool error = false;
    testing::internal::CaptureStdout();
    const int code = manager.loadModel(models, error, path, nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    if (!row.refusal.empty()) {
        EXPECT_EQ(code, 1) << log;
        EXPECT_EQ(manager.lastLoadNote().reason, row.refusal);
        EXPECT_EQ(manager.lastLoadNote().readerStop, ReaderStop::Refused);
        EXPECT_TRUE(models.empty());
        return;
    }
    ASSERT_EQ(code, 0) << log;
    ASSERT_FALSE(models.empty());
    for (const auto& model : models) {
        model->updateAllVolume();
        EXPECT_TRUE(std::isfinite(model->allVolume())) << model->allVolume();
        EXPECT_GT(model->allVolume(), 0.0f);
        const auto mesh = std::dynamic_pointer_cast<MeshModel>(model);
        ASSERT_TRUE(mesh);
        const bvmesh::Matrix4 m = mesh->initMatrix();
        for (const Vector3& v : mesh->getModelMesh()->vertices()) {
            const Vector3 placed = m * v;
            EXPECT_TRUE(std::isfinite(placed.x) && std::isfinite(placed.y) && std::isfinite(placed.z));
        }
        const bvmesh::AABB& box = model->aabb();
        const Vector3 size = box.getSize();
        EXPECT_TRUE(std::isfinite(size.x) && std::isfinite(size.y) && std::isfinite(size.z));
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, ThreeMfPlacementRange, ::testing::ValuesIn(kPlacementRows),
                         [](const ::testing::TestParamInfo<PlacementRow>& info) { return std::string(info.param.name); });

// Writers that leave out a part they name in their relationships (here a
// thumbnail, as PrusaSlicer's packages do) still load: the package is read
// without the dangling relationship. A part that is there is kept.
TEST_F(ThreeMf, RelationshipToAMissingPartIsDropped)
{
    const std::string tet = modelXml("millimeter", tetObject(1, "tet"), R"(<item objectid="1"/>)");
    const std::string thumbnail =
        R"(<Relationship Target="/Metadata/thumbnail.png" Id="rel-2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"/>)";
    const std::string dangling = write("dangling.3mf", package(tet, thumbnail));
    std::vector<std::shared_ptr<MeshModel>> models;
    testing::internal::CaptureStdout();
    _3mfParser parser;
    EXPECT_EQ(parser.loadModels(models, dangling), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->getModelMesh()->faceCount(), 4u);
    EXPECT_NE(log.find("3MF relationship to a missing part dropped: /Metadata/thumbnail.png"), std::string::npos)
        << log;

    // The same thumbnail present is no reason to touch the package.
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string whole =
        write("whole.3mf", package(tet, thumbnail, {{"Metadata/thumbnail.png", png}}));
    models.clear();
    testing::internal::CaptureStdout();
    _3mfParser again;
    EXPECT_EQ(again.loadModels(models, whole), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("dropped"), std::string::npos);
    EXPECT_EQ(models.size(), 1u);

    // Through the model manager, as the user loads it.
    graphtest::resetScene();
    ModelManagerImpl manager;
    ModelList loaded;
    bool error = true;
    EXPECT_EQ(manager.loadModel(loaded, error, QString::fromStdString(dangling), nullptr, nullptr), 0);
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(error);
    graphtest::resetScene();
}

// A real package with two dangling relationships whose rewrite once freed
// the archive's bytes twice and killed the reader: it loads, and the reader
// ends by itself.
TEST_F(ThreeMf, RelationshipRepairOfARealPackage)
{
    const std::string fixture = std::string(TEST_DATA_DIR) + "/relationship-repair-double-free.3mf";
    std::vector<std::shared_ptr<MeshModel>> models;
    testing::internal::CaptureStdout();
    _3mfParser parser;
    int code = -1;
    try {
        code = parser.loadModels(models, fixture);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(parser.readerStop(), _3mfParser::ReaderStop::None);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->getModelMesh()->faceCount(), 12u);
    EXPECT_NE(log.find("dropped: /Metadata/nothumbnailfile.png"), std::string::npos) << log;
    EXPECT_NE(log.find("dropped: /Metadata/CoreProperties.prop"), std::string::npos) << log;
}

TEST(ThreeMfDefects, ClosedAndOrientedRule)
{
    const std::vector<uint32_t> tet = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const struct {
        const char* name;
        std::vector<uint32_t> indices;
        bool closed;
    } cases[] = {
        {"closed", tet, true},
        {"open", {0, 2, 1, 0, 1, 3, 0, 3, 2}, false},
        {"one face turned", {0, 1, 2, 0, 1, 3, 0, 3, 2, 1, 2, 3}, false},
        {"face twice", {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 1, 2, 3}, false},
        {"degenerate", {0, 0, 1, 0, 1, 0}, false},
        {"empty", {}, false},
        {"two closed bodies on one edge", {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 0, 5, 1, 0, 1, 4, 0, 4, 5, 1, 5, 4}, false},
        {"vertices numbered far apart",
         {7, 4000000002u, 9, 7, 9, 4000000003u, 7, 4000000003u, 4000000002u, 9, 4000000002u, 4000000003u},
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_3mfParser::isClosedAndOriented(c.indices), c.closed) << c.name;
}
