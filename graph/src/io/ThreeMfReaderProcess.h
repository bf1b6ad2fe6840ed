#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "ThreeMfWire.h"

namespace graph {
namespace threemf {

// Why a reader run gave no models.
enum class ReaderStop {
    Refused,      // the reader refused the package (its text says why)
    TimedOut,     // it ran past its time budget and was ended
    OutOfMemory,  // it ran out of its memory cap
    Crashed,      // it ended without finishing its stream
    Nonsense,     // it wrote a stream that cannot be read
    Cancelled,    // the load was cancelled and the reader ended
    NotStarted,   // the reader program cannot be started
};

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

// Starts the reader program on the package, reads its stream as it comes
// and ends it: the process is always reaped before this returns. Throws
// ReaderFailure when the run gives no stream that ends in models or in the
// reader's own result code.
WireResult runReader(const ReaderRun& run);

}  // namespace threemf
}  // namespace graph
