#pragma once

#include <cstdint>
#include <string>

namespace graph {
namespace threemf {

// Where the reader's stream goes.
class WireSink {
public:
    virtual ~WireSink() = default;
    virtual void write(const void* bytes, size_t size) = 0;
};

struct ReadLimits {
    uint64_t objects = 100000;
    uint64_t triangles = 10000000;
    uint64_t entryBytes = uint64_t(1280) * 1000 * 1000;
    uint64_t packageBytes = uint64_t(1280) * 1000 * 1000 + (uint64_t(256) << 20);
    uint64_t ratio = 100;
    // The reader's address space before the package is read: 0 leaves it
    // as it is. Once the entries are checked it is raised by what the
    // package's model parts inflate to, and fixed there (see main.cpp).
    uint64_t addressSpace = 0;
};

// Reads the package at `path` with the 3MF library and writes the stream of
// ThreeMfWire.h to `sink`, header to end record. A package beyond the
// limits, or one the library cannot read, ends the stream with a refusal
// naming why; running out of memory ends it with that. The header is
// written first, so anything after it is a record.
void readPackage(const std::string& path, const ReadLimits& limits, WireSink& sink);

}  // namespace threemf
}  // namespace graph
