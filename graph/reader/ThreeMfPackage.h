#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/ThreeMfLimits.h"

// What the reader program reads of a package's zip itself, through the same
// zip library that the 3MF library reads it with, so both see one central
// directory: the bounds on its entries and the repair of relationships to
// parts it does not hold.
namespace graph {
namespace threemf {

// Bounds every entry of the package's central directory by the limits'
// entryBytes, packageBytes and ratio, as the directory states it, whatever
// its name and whether anything refers to it: the 3MF library holds every
// part but the start part whole in memory at the stated size. Throws std::runtime_error naming the limit passed, or
// when the archive cannot be opened. Gives what the model parts (".model")
// inflate to together, as the directory states.
uint64_t checkEntries(const std::string& path, const ThreeMfLimits& limits);

// A package rewritten into an unnamed temporary file, open for reading as
// long as this lives; nothing is left on disk whatever ends the process.
class TemporaryPackage {
public:
    TemporaryPackage() = default;
    explicit TemporaryPackage(int fd) : m_fd(fd) {}
    ~TemporaryPackage();
    TemporaryPackage(TemporaryPackage&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    TemporaryPackage& operator=(TemporaryPackage&& other) noexcept;
    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // A path that opens the file while it is open here.
    std::string path() const;

private:
    int m_fd = -1;
};

// Some writers name parts in their relationships that their packages do not
// hold (a thumbnail left out, say), and the 3MF library refuses the whole
// package for that. This gives the package at `path` with every relationship
// to a missing part dropped, and the targets it dropped. The new archive is
// written to a temporary file by the zip library, which copies every other
// entry as it is stored, a few kB at a time: a package of hundreds of MB
// costs its size on disk, not in memory. Not valid when nothing needs
// dropping, or when the archive cannot be read or rewritten here: the
// library's own reading then takes the file as it stands and reports what
// it finds.
TemporaryPackage withoutDanglingRelationships(const std::string& path, std::vector<std::string>& dropped);

}  // namespace threemf
}  // namespace graph
