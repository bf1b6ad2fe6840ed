#pragma once

#include "FuzzSupport.h"
#include "bvmesh/Mesh.h"

#include <memory>

// What every user of a loaded mesh relies on: whole triangles, each naming
// existing vertices, with one normal each. A failed load hands out nothing.
inline void checkLoadedMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    if (!mesh)
        return;
    const auto& indices = mesh->indices();
    fuzz::check(!indices.empty() && indices.size() % 3 == 0, "a loaded mesh without whole triangles");
    for (uint32_t i : indices)
        fuzz::check(i < mesh->vertices().size(), "a loaded face names a vertex the mesh does not have");
    fuzz::check(mesh->normals().size() == indices.size() / 3, "a loaded mesh without one normal per face");
}
