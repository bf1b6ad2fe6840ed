#pragma once

#include <cstdint>
#include <string>

#include "graph/ThreeMfLimits.h"

namespace graph {
namespace threemf {

// Where the reader's stream goes.
class WireSink {
public:
    virtual ~WireSink() = default;
    virtual void write(const void* bytes, size_t size) = 0;
};

// Reads the package at `path` with the 3MF library and writes the stream of
// ThreeMfWire.h to `sink`, header to end record. A package beyond the
// limits, or one the library cannot read, ends the stream with a refusal
// naming why; running out of memory ends it with that. The header is
// written first, so anything after it is a record. With an address space
// in the limits, the process's cap is raised by what the package's model
// parts inflate to once the entries are checked, and fixed there (see
// main.cpp); with none it is left as it is.
void readPackage(const std::string& path, const ThreeMfLimits& limits, WireSink& sink);

}  // namespace threemf
}  // namespace graph
