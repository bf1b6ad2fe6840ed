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

// Counts what the build of each model part instantiates once its components
// are expanded (objects, and triangles of all mesh instances), each object
// once, and throws std::runtime_error naming the limit it passes. Run before
// the library reads the package, whose own reading of nested components
// takes time that doubles with every level. Parts the archive cannot give
// here are left to the library.
void checkBuildSize(const std::string& path, uint64_t maxObjects, uint64_t maxTriangles);

}  // namespace threemf
}  // namespace graph
