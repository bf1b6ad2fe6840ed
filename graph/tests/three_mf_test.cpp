// 3MF through lib3mf: packages written by hand as plain zips of 3MF XML,
// saved packages read back with minizip, and the model manager's handling of
// damaged packages.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "graph/MeshModel.h"
#include "graph/ModelManagerImpl.h"
#include "graph/_3mfParser.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// ------------------------------------------------------------ plain zip
uint32_t crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip of stored (uncompressed) entries, written from the format's tables.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out, central;
    auto put16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    for (const auto& e : entries) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = crc32(e.second);
        const uint32_t size = static_cast<uint32_t>(e.second.size());
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
        put32(out, crc), put32(out, size), put32(out, size);
        put16(out, static_cast<uint16_t>(e.first.size())), put16(out, 0);
        out += e.first + e.second;
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0);
        put16(central, 0x21);
        put32(central, crc), put32(central, size), put32(central, size);
        put16(central, static_cast<uint16_t>(e.first.size()));
        put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
        put32(central, 0), put32(central, offset);
        central += e.first;
    }
    const uint32_t centralAt = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<uint16_t>(entries.size())), put16(out, static_cast<uint16_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size())), put32(out, centralAt);
    put16(out, 0);
    return out;
}

// A package of one model part; `relationships` are added to the root's
// relationships and `parts` to the archive.
std::string package(const std::string& model, const std::string& relationships = "",
                    const std::vector<std::pair<std::string, std::string>>& parts = {})
{
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/><Default Extension="png" ContentType="image/png"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>)" +
             relationships + "</Relationships>"},
        {"3D/3dmodel.model", model}};
    entries.insert(entries.end(), parts.begin(), parts.end());
    return storedZip(entries);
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
           R"(" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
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

    // A damaged package is the library's error, thrown with its code.
    const std::string whole = package(modelXml("millimeter", tetObject(1, "tet"), R"(<item objectid="1"/>)"));
    const std::string broken = write("broken.3mf", whole.substr(0, whole.size() / 2));
    _3mfParser parser;
    models.clear();
    try {
        parser.loadModels(models, broken);
        ADD_FAILURE() << "a broken zip was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("lib3mf error"), std::string::npos) << e.what();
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
    EXPECT_NE(log.find("Runtime Error: lib3mf error"), std::string::npos) << log;
    EXPECT_NE(log.find("Fail To Load Models From File("), std::string::npos) << log;
    EXPECT_TRUE(models.empty());

    write("open.3mf", package(modelXml("millimeter", tetObject(1, "open", kOpenTriangles), R"(<item objectid="1"/>)")));
    ASSERT_EQ(manager.loadModel(models, error, dir.filePath("open.3mf"), nullptr, nullptr), 0);
    EXPECT_TRUE(error);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_TRUE(models[0]->isError());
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
    // 27 levels are 67 million tetrahedra; at 60 the library's own reading
    // alone would take years, so the count comes before it.
    std::vector<std::shared_ptr<MeshModel>> models;
    for (int levels : {27, 60}) {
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
        {{15, 32}, nullptr},
        {{14, 32}, "3MF build instantiates more than 14 objects"},
        {{15, 31}, "3MF build expands to more than 31 triangles"},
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(_3mfParser::isClosedAndOriented(c.indices), c.closed) << c.name;
}
