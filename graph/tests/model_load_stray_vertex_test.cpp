// A vertex no face uses is not part of a loaded model: a file with such a
// stray vertex (not a number, infinite as a float, or merely far away) loads,
// is judged and cuts like the same file without it. A face that uses a vertex
// that is not a finite number still makes the file refused. A project's mesh
// is taken as a model file's.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "edit/EditShapingFixtures.h"
#include "graph/EditManagerImpl.h"
#include "graph/ModelManagerImpl.h"
#include "graph/ProjectManagerImpl.h"
#include "graph/_3mfParser.h"

using bvmesh::Vector3;

namespace {

// The 10 mm test cube with a stray vertex put before the vertex numbered
// `at` (from 0); the faces are renumbered around it. With `used`, one more
// face joins the stray vertex to the first edge.
struct Stray {
    const char* line;  // the OBJ vertex line
    Vector3 value;     // the same vertex as floats
};

std::shared_ptr<bvmesh::Mesh> cubeWith(const Stray* stray, size_t at, bool used)
{
    auto mesh = std::make_shared<bvmesh::Mesh>(*graphtest::cube(10.0f));
    if (!stray)
        return mesh;
    auto& v = mesh->vertices();
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), stray->value);
    for (uint32_t& i : mesh->indices())
        i += i >= at ? 1 : 0;
    if (used) {
        const auto first = std::vector<uint32_t>(mesh->indices().begin(), mesh->indices().begin() + 2);
        mesh->indices().insert(mesh->indices().end(), {first[0], first[1], static_cast<uint32_t>(at)});
    }
    mesh->generateNormal();
    return mesh;
}

// OBJ text of a mesh, vertices written as `line` where the mesh holds the
// stray vertex (the text a user's file holds, "nan" and "1e39" included).
std::string objText(const bvmesh::Mesh& mesh, const Stray* stray, size_t at)
{
    std::ostringstream out;
    out.precision(9);
    for (size_t i = 0; i < mesh.vertices().size(); ++i) {
        if (stray && i == at) {
            out << stray->line << "\n";
            continue;
        }
        const Vector3& p = mesh.vertices()[i];
        out << "v " << p.x << ' ' << p.y << ' ' << p.z << "\n";
    }
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        out << "f " << idx[t] + 1 << ' ' << idx[t + 1] + 1 << ' ' << idx[t + 2] + 1 << "\n";
    return out.str();
}

class StrayVertex : public edittest::EditTest {
protected:
    void SetUp() override
    {
        edittest::EditTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }

    QString file(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)); }

    // Loads the file as the program does; the code and, on success, the model.
    int load(const QString& path, std::shared_ptr<graph::Model>& model, bool& error)
    {
        graph::ModelManagerImpl manager;
        graph::ModelList models;
        testing::internal::CaptureStdout();
        const int code = manager.loadModel(models, error, path, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        model = models.size() == 1 ? models[0] : nullptr;
        return code;
    }

    // Cuts the model at the middle of its height as the cut panel does; the
    // code and the volumes of the parts.
    int cut(const std::shared_ptr<graph::Model>& model, std::vector<double>& volumes)
    {
        graph::Scene::instance()->addModel(model);
        shapingtest::select({model});
        graph::EditManagerImpl edit;
        EXPECT_TRUE(edit.addCutPlane(graph::CPT_AXIS_Z));
        graph::EditManager::Models parts, cut;
        testing::internal::CaptureStdout();
        const int code = edit.cutModel(parts, cut, {model}, false, false, false, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        for (const auto& p : parts)
            volumes.push_back(shapingtest::worldVolume(p));
        edit.removeCutPlane();
        edittest::resetEditing();
        return code;
    }

    // Saves a project whose plate holds the mesh alone, then opens it as the
    // program does; the code and, on success, the model.
    int roundTrip(const std::shared_ptr<bvmesh::Mesh>& mesh, std::shared_ptr<graph::Model>& model,
                  std::string& output)
    {
        const QString path = file("plate.svp");
        graph::ProjectManagerImpl manager;
        graph::Scene::instance()->addModel(std::make_shared<graph::MeshModel>(mesh));
        EXPECT_EQ(manager.saveProject(path, QImage(), QImage(), nullptr, nullptr), 0);
        edittest::resetEditing();
        graph::ProjectPtr project;
        testing::internal::CaptureStdout();
        const int code = manager.openProject(project, path, nullptr, nullptr);
        output = testing::internal::GetCapturedStdout();
        model = project && project->models.size() == 1 ? project->models[0] : nullptr;
        return code;
    }

    QTemporaryDir m_dir;
};

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const Stray kStrays[] = {
    {"v nan nan nan", Vector3(kNan, kNan, kNan)},
    {"v 1e39 0 0", Vector3(kInf, 0, 0)},  // a double too large for a float
    {"v -1e30 1e30 1e30", Vector3(-1e30f, 1e30f, 1e30f)},  // its box's volume is no float
};

TEST_F(StrayVertex, UnusedVertexLoadsAndCutsAsTheFileWithoutIt)
{
    const auto clean = cubeWith(nullptr, 0, false);
    std::ofstream(file("clean.obj").toStdString()) << objText(*clean, nullptr, 0);
    std::shared_ptr<graph::Model> reference;
    bool referenceError = true;
    ASSERT_EQ(load(file("clean.obj"), reference, referenceError), 0);
    const auto referenceMesh = graph::PublicFunc::modelToMeshModel(reference)->getModelMesh();
    const bvmesh::AABB referenceBox = reference->aabb();
    std::vector<double> referenceParts;
    ASSERT_EQ(cut(reference, referenceParts), 0);
    ASSERT_EQ(referenceParts.size(), 2u);

    for (const Stray& stray : kStrays) {
        for (const size_t at : {size_t(0), size_t(3), clean->vertices().size()}) {
            SCOPED_TRACE(std::string(stray.line) + " before vertex " + std::to_string(at));
            const auto mesh = cubeWith(&stray, at, false);
            std::ofstream(file("stray.obj").toStdString()) << objText(*mesh, &stray, at);
            std::shared_ptr<graph::Model> model;
            bool error = true;
            ASSERT_EQ(load(file("stray.obj"), model, error), 0);
            EXPECT_EQ(error, referenceError);
            const auto loaded = graph::PublicFunc::modelToMeshModel(model)->getModelMesh();
            EXPECT_EQ(loaded->vertices(), referenceMesh->vertices());
            EXPECT_EQ(loaded->indices(), referenceMesh->indices());
            EXPECT_EQ(model->aabb().min, referenceBox.min);
            EXPECT_EQ(model->aabb().max, referenceBox.max);
            std::vector<double> parts;
            ASSERT_EQ(cut(model, parts), 0) << "the cut refused the model";
            ASSERT_EQ(parts.size(), referenceParts.size());
            for (size_t i = 0; i < parts.size(); ++i)
                EXPECT_NEAR(parts[i], referenceParts[i], 1e-3);
        }
    }
}

// A package's object with a vertex none of its triangles use loads as the
// object without it. A package holds no coordinate beyond a billion mm, but
// even a vertex that far would make the 10 mm cube a giant.
TEST_F(StrayVertex, UnusedVertexOfAPackageIsLeftOut)
{
    const Stray far = {"", Vector3(1e8f, -1e8f, 1e8f)};
    graph::_3mfParser writer;
    ASSERT_EQ(writer.saveModels({{cubeWith(&far, 3, false), bvmesh::Matrix4::identity}},
                                file("stray.3mf").toStdString()),
              0);
    std::shared_ptr<graph::Model> model;
    bool error = true;
    ASSERT_EQ(load(file("stray.3mf"), model, error), 0);
    ASSERT_TRUE(model);
    EXPECT_FALSE(error);
    const auto loaded = graph::PublicFunc::modelToMeshModel(model)->getModelMesh();
    EXPECT_EQ(loaded->vertices().size(), 8u);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(model->aabb().getSize()[size_t(axis)], 10.0f, 1e-4f) << "axis " << axis;
    std::vector<double> parts;
    ASSERT_EQ(cut(model, parts), 0);
    EXPECT_EQ(parts.size(), 2u);
}

// A face that uses a vertex that is not a finite number: refused at load,
// wherever the vertex stands and however many sound faces there are.
TEST_F(StrayVertex, UsedVertexThatIsNotAFiniteNumberIsRefused)
{
    for (const Stray& stray : {kStrays[0], kStrays[1]}) {
        for (const size_t at : {size_t(0), size_t(8)}) {
            SCOPED_TRACE(std::string(stray.line) + " before vertex " + std::to_string(at));
            const auto mesh = cubeWith(&stray, at, true);
            std::ofstream(file("used.obj").toStdString()) << objText(*mesh, &stray, at);
            std::shared_ptr<graph::Model> model;
            bool error = false;
            EXPECT_EQ(load(file("used.obj"), model, error), 5);
            EXPECT_FALSE(model);
        }
    }
}

TEST_F(StrayVertex, UnusedVertexOfAProjectOpensAndCutsAsTheProjectWithoutIt)
{
    std::string output;
    std::shared_ptr<graph::Model> reference;
    ASSERT_EQ(roundTrip(cubeWith(nullptr, 0, false), reference, output), 0);
    const auto referenceMesh = graph::PublicFunc::modelToMeshModel(reference)->getModelMesh();
    const bvmesh::AABB referenceBox = reference->aabb();
    std::vector<double> referenceParts;
    ASSERT_EQ(cut(reference, referenceParts), 0);
    ASSERT_EQ(referenceParts.size(), 2u);

    const size_t last = referenceMesh->vertices().size();
    for (const Stray& stray : kStrays) {
        for (const size_t at : {size_t(0), size_t(3), last}) {
            SCOPED_TRACE(std::string(stray.line) + " before vertex " + std::to_string(at));
            std::shared_ptr<graph::Model> model;
            ASSERT_EQ(roundTrip(cubeWith(&stray, at, false), model, output), 0) << output;
            ASSERT_TRUE(model);
            EXPECT_EQ(model->isError(), reference->isError());
            const auto opened = graph::PublicFunc::modelToMeshModel(model)->getModelMesh();
            EXPECT_EQ(opened->vertices(), referenceMesh->vertices());
            EXPECT_EQ(opened->indices(), referenceMesh->indices());
            EXPECT_EQ(model->aabb().min, referenceBox.min);
            EXPECT_EQ(model->aabb().max, referenceBox.max);
            std::vector<double> parts;
            ASSERT_EQ(cut(model, parts), 0) << "the cut refused the model";
            ASSERT_EQ(parts.size(), referenceParts.size());
            for (size_t i = 0; i < parts.size(); ++i)
                EXPECT_NEAR(parts[i], referenceParts[i], 1e-3);
        }
    }
}

TEST_F(StrayVertex, UsedVertexOfAProjectThatIsNotAFiniteNumberIsRefused)
{
    for (const Stray& stray : {kStrays[0], kStrays[1]}) {
        for (const size_t at : {size_t(0), size_t(8)}) {
            SCOPED_TRACE(std::string(stray.line) + " before vertex " + std::to_string(at));
            std::shared_ptr<graph::Model> model;
            std::string output;
            EXPECT_EQ(roundTrip(cubeWith(&stray, at, true), model, output), 3);
            EXPECT_FALSE(model);
            EXPECT_NE(output.find("a corner is not finite"), std::string::npos) << output;
        }
    }
}

}  // namespace
