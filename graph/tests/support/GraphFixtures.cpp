/*
 * Makes named cube meshes with normals and bounding box already computed, bare or wrapped in a
 * model, and resets the state that tests share.
 */
#include "support/GraphFixtures.h"

#include "bvmesh/Simple3DObject.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graphtest {

std::shared_ptr<bvmesh::Mesh> cube(float edge, const char* name)
{
    auto mesh = bvmesh::Simple3DObject::makeCube(edge);
    mesh->setName(name);
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

std::shared_ptr<graph::MeshModel> cubeModel(float edge, const char* name)
{
    return std::make_shared<graph::MeshModel>(cube(edge, name));
}

// Scene and pick container are process-wide and outlive a test, so render mode, hover and pick
// mode are reset too.
void resetScene()
{
    graph::Scene::instance()->clearModel();
    graph::Scene::instance()->setRenderMode(0);
    auto* pick = graph::Singleton<graph::PickContainer>::instance();
    pick->clearModel();
    pick->clearSupport();
    pick->clearSupportContact();
    pick->clearHole();
    pick->setHoverObject(nullptr);
    pick->setPickMode(graph::PickMode::Single);
}

}  // namespace graphtest
