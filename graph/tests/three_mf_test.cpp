#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "graph/MeshModel.h"
#include "graph/_3mfParser.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

void writeText(const QString& path, const char* text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A package written by hand: one tetrahedron object used twice by an
// assembly, which one build item places 5 mm up.
const char* kAssembly = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources>
<object id="1" type="model" name="tet"><mesh><vertices>
<vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/><vertex x="0" y="0" z="1"/>
</vertices><triangles>
<triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/>
</triangles></mesh></object>
<object id="2" type="model"><components>
<component objectid="1" transform="1 0 0 0 1 0 0 0 1 10 0 0"/>
<component objectid="1" transform="1 0 0 0 1 0 0 0 1 0 20 0"/>
</components></object>
</resources>
<build><item objectid="2" transform="1 0 0 0 1 0 0 0 1 0 0 5"/></build>
</model>
)";

}  // namespace

TEST(ThreeMf, ComponentAssembliesBecomePlacedModels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("pkg");
    writeText(root + "/[Content_Types].xml",
              R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)");
    writeText(root + "/_rels/.rels",
              R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)");
    writeText(root + "/3D/3dmodel.model", kAssembly);
    const QString package = dir.filePath("assembly.3mf");
    const std::string zip = "cd '" + root.toStdString() + "' && zip -q -r '" + package.toStdString() +
                            "' '[Content_Types].xml' _rels 3D";
    if (std::system("command -v zip > /dev/null") != 0)
        GTEST_SKIP() << "zip not installed";
    ASSERT_EQ(std::system(zip.c_str()), 0);

    _3mfParser parser;
    std::vector<std::shared_ptr<MeshModel>> models;
    ASSERT_EQ(parser.loadModels(models, package.toStdString()), 0);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]->name(), "tet");
    const bvmesh::AABB a = models[0]->aabb();
    const bvmesh::AABB b = models[1]->aabb();
    EXPECT_NEAR(a.min.x, 10.0f, 1e-5f);
    EXPECT_NEAR(a.min.z, 5.0f, 1e-5f);
    EXPECT_NEAR(b.min.y, 20.0f, 1e-5f);
    EXPECT_NEAR(b.max.z, 6.0f, 1e-5f);
    EXPECT_NEAR(models[0]->getModelMesh()->calcVolume(), 1.0f / 6.0f, 1e-5f);
}

TEST(ThreeMf, WriterSkipsEmptyEntriesAndReportsUnreadableFiles)
{
    QTemporaryDir dir;
    _3mfParser parser;
    std::vector<std::shared_ptr<MeshModel>> models;
    EXPECT_EQ(parser.loadModels(models, dir.filePath("none.3mf").toStdString()), 2);
    const std::string path = dir.filePath("two.3mf").toStdString();
    auto empty = std::make_shared<bvmesh::Mesh>();
    ASSERT_EQ(parser.saveModels({{graphtest::cube(1.0f), Matrix4::makeTranslation(Vector3(0, 0, 3))},
                                 {nullptr, Matrix4::identity},
                                 {empty, Matrix4::identity}},
                                path),
              0);
    ASSERT_EQ(parser.loadModels(models, path), 0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_NEAR(models[0]->aabb().min.z, 3.0f, 1e-5f);
}
