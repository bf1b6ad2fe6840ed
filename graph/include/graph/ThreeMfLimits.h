#pragma once

#include <cstdint>

#include "bvmesh/MeshLimits.h"

namespace graph {

// What one 3MF load may take: the one definition for the program, which
// holds the reader to it, and for the reader program, which is handed it
// whole on its command line (see forEachLimit).
//
// What one build may instantiate once its components are expanded: mesh
// objects, and the triangles of all mesh instances, counted on what the
// library read. And what the package's zip entries may inflate to, by what
// the archive states, before the library opens it: each entry, all entries
// together, and each entry of more than 1 MiB against its stored size. A
// file beyond any is refused, so a small file of nested components cannot
// build millions of models and a small package cannot make the library hold
// gigabytes.
//
// The reader's time budget is budgetBase seconds and budgetPerMiB more for
// every MiB of the package file; its address space is capped at
// addressSpace bytes (0: not capped) and what the package's model parts
// inflate to (as its zip directory states, so at most entry bounds allow):
// the library holds parts other than the start part whole.
struct ThreeMfLimits {
    // What the meshes of the triangle limit take as 3MF XML: a triangle and
    // half a vertex.
    static constexpr uint64_t kXmlBytesPerTriangle = 128;

    uint64_t objects = 100000;
    uint64_t triangles = bvmesh::kMaxModelTriangles;
    // The triangle limit's meshes in one part; and the same with room for
    // thumbnails and other parts.
    uint64_t entryBytes = kXmlBytesPerTriangle * bvmesh::kMaxModelTriangles;
    uint64_t packageBytes = kXmlBytesPerTriangle * bvmesh::kMaxModelTriangles + (uint64_t(256) << 20);
    uint64_t ratio = 100;
    double budgetBase = 10.0;
    double budgetPerMiB = 2.0;
    uint64_t addressSpace = uint64_t(1) << 30;
};

// The reader's time budget in seconds for a package file of `bytes`.
inline double budgetSeconds(uint64_t bytes, const ThreeMfLimits& limits)
{
    return limits.budgetBase + limits.budgetPerMiB * static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Calls visit(name, field) for every field of `limits`, each by the name
// the reader's command line gives it ("--name=value"). The program writes
// the command line and the reader reads it from this one list, so neither
// end can leave a field out or take another's default.
template <typename Limits, typename Visit>
void forEachLimit(Limits& limits, Visit&& visit)
{
    visit("objects", limits.objects);
    visit("triangles", limits.triangles);
    visit("entry-bytes", limits.entryBytes);
    visit("package-bytes", limits.packageBytes);
    visit("ratio", limits.ratio);
    visit("budget-base", limits.budgetBase);
    visit("budget-per-mib", limits.budgetPerMiB);
    visit("address-space", limits.addressSpace);
}

}  // namespace graph
