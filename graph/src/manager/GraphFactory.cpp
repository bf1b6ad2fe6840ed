// The factory's creators of the scene, material, project and edit managers.
// The model manager's creator lives beside its implementation.
#include "graph/EditManagerImpl.h"
#include "graph/MaterialManager.h"
#include "graph/ModelManager.h"
#include "graph/ProjectManagerImpl.h"
#include "graph/SceneManagerImpl.h"

#include <cstdio>

namespace graph {

namespace {

// Returns the new Impl as its Interface. The caller owns it and gives it back to the matching
// delete function; `name` serves the message alone.
template <typename Impl, typename Interface>
Interface* createManager(const char* name)
{
    try {
        return new Impl();
    } catch (...) {
        std::printf("Exception When New %s!\n", name);
        // Passed on after the message, so a creator returns a valid pointer or throws and the
        // caller has no null to expect.
        throw;
    }
}

}  // namespace

SceneManager* GraphFactory::createSceneManager()
{
    return createManager<SceneManagerImpl, SceneManager>("SceneManager");
}

// Deletes through the interface type, which therefore needs a virtual destructor for the
// implementation's part to be destroyed. Null is allowed, as delete ignores it.
void GraphFactory::deleteSceneManager(SceneManager* manager) { delete manager; }

MaterialManager* GraphFactory::createMaterialManager()
{
    return createManager<MaterialManagerImpl, MaterialManager>("MaterialManager");
}

void GraphFactory::deleteMaterialManager(MaterialManager* manager) { delete manager; }

EditManager* GraphFactory::createEditManager()
{
    return createManager<EditManagerImpl, EditManager>("EditManager");
}

void GraphFactory::deleteEditManager(EditManager* manager) { delete manager; }

ProjectManager* GraphFactory::createProjectManager()
{
    return createManager<ProjectManagerImpl, ProjectManager>("ProjectorManager");
}

void GraphFactory::deleteProjectManager(ProjectManager* manager) { delete manager; }

}  // namespace graph
