#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "ThreeMfWire.h"

namespace graph {
namespace threemf {

class ReaderFailure : public std::runtime_error {
public:
    ReaderFailure(ReaderStop stop, const std::string& what) : std::runtime_error(what), m_stop(stop) {}
    ReaderStop stop() const { return m_stop; }

private:
    ReaderStop m_stop;
};

struct ReaderRun {
    std::string program;
    std::string package;
    WireLimits limits;
    uint64_t entryBytes = 0, packageBytes = 0, ratio = 0;
    uint64_t addressSpace = 0;
    double budgetSeconds = 0;
    void (*progress)(int percent, void* user) = nullptr;
    void* user = nullptr;
    // The run is cancelled once this differs from `cancelAt`.
    const std::atomic<unsigned>* cancel = nullptr;
    unsigned cancelAt = 0;
};

// Starts the reader program on the package, in a process group of its own
// with nothing open but its three standard descriptors, reads its stream as
// it comes and ends it: the deadline and the cancel are checked on every
// read of the pipe, whether it is full or empty, and the whole group is
// killed and the reader reaped before this returns. Throws ReaderFailure
// when the run gives no stream that ends in models or in the reader's own
// result code.
WireResult runReader(const ReaderRun& run);

}  // namespace threemf
}  // namespace graph
