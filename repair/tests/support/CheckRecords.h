#pragma once

// Comparisons of what two checks found and of the meshes they left, for
// tests that hold one way of checking against another.

#include "bvmesh/Mesh.h"

namespace repairtest {

// Every finding of two check records; areas and volumes bit for bit.
void expectSameCheck(const bvmesh::meshCheck_t& a, const bvmesh::meshCheck_t& b);

// Triangles, shell ids and count, face flags and vertex positions (bit for bit).
void expectSameMesh(const bvmesh::Mesh& a, const bvmesh::Mesh& b);

}  // namespace repairtest
