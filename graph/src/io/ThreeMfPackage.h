#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graph {
namespace threemf {

// Some writers name parts in their relationships that their packages do not
// hold (a thumbnail left out, say), and the 3MF library refuses the whole
// package for that. This gives the package at `path` with every relationship
// to a missing part dropped, as zip bytes in memory, and the targets it
// dropped; the other parts are copied as they are stored. Empty when nothing
// needs dropping, or when the archive cannot be read here: the library's own
// reading then takes the file as it stands and reports what it finds.
std::string withoutDanglingRelationships(const std::string& path, std::vector<std::string>& dropped);

// What one load may read and build. `objects` bounds the objects a build
// instantiates once its components are expanded (and, each on its own, the
// objects and component references the parts define and their build items),
// `triangles` the triangles of all mesh instances, `modelBytes` the inflated
// size of all model parts read.
struct BuildLimits {
    uint64_t objects;
    uint64_t triangles;
    uint64_t modelBytes;
};

// Runs before the library reads the package, whose own reading of nested
// components takes time that doubles with every level. Follows the
// relationships the library follows (the package's 3D-model relationship to
// the start part, the model parts that part's relationships name, and the
// parts components and items name by path), streams each part through a
// scan that holds one tag at a time, and counts what the build
// instantiates, each object once. Throws std::runtime_error naming the limit
// passed, or the part that cannot be read or scanned: a package the check
// cannot follow is refused, never left to the library uncounted.
void checkBuildSize(const std::string& path, const BuildLimits& limits);

}  // namespace threemf
}  // namespace graph
