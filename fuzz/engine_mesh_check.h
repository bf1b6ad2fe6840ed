#pragma once

#include "FuzzSupport.h"
#include "TriMesh.h"

// What the slicing stages rely on in a mesh the engine's readers built: every
// face names existing vertices and the box holds every vertex.
inline void checkTriMesh(const bvslicer::TriMesh& mesh)
{
    for (const bvslicer::tri_face_t& f : mesh.faces)
        for (int k = 0; k < 3; ++k)
            fuzz::check(f.index[k] >= 0 && static_cast<size_t>(f.index[k]) < mesh.vertices.size(),
                        "a face names a vertex the mesh does not have");
    for (const bvslicer::Point3i32& p : mesh.vertices)
        fuzz::check(p.x >= mesh.aabb.minX && p.x <= mesh.aabb.maxX && p.y >= mesh.aabb.minY &&
                        p.y <= mesh.aabb.maxY && p.z >= mesh.aabb.minZ && p.z <= mesh.aabb.maxZ,
                    "a vertex lies outside the mesh box");
}
