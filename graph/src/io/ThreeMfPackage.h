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

// What the entries of a package may inflate to: each entry, all entries
// together, and each entry of more than 1 MiB against its stored size.
struct EntryLimits {
    uint64_t entryBytes;
    uint64_t packageBytes;
    uint64_t ratio;
};

// Runs before the library opens the package, which holds every part but the
// start part whole in memory at the size the archive states. Reads the zip's
// central directory and bounds every entry, whatever its name and whether
// anything refers to it, then inflates each one without keeping it: an entry
// whose inflated size or checksum is not what the directory states is
// refused. Throws std::runtime_error naming the limit passed or the entry.
void checkEntries(const std::string& path, const EntryLimits& limits);

// Runs before the library reads the package: the library's reading of a
// build item walks every instance the item expands to, in time that doubles
// with every level of nested components and cannot be stopped. Follows the
// relationships the library follows (the package's 3D-model relationship to
// the start part, the model parts that part's relationships name, and the
// parts components and items name by path), streams each part through a scan
// that holds one tag at a time, and counts the objects the build
// instantiates, each object once; the objects and component references the
// parts define are bounded by `maxDefinitions`, which keeps the scan's own
// tables small. Throws std::runtime_error naming the limit passed, or the
// part that cannot be read or scanned. This only keeps the library's walk
// short; what is loaded is counted again on what the library read (see
// _3mfParser).
void checkExpansion(const std::string& path, uint64_t maxObjects, uint64_t maxDefinitions);

}  // namespace threemf
}  // namespace graph
