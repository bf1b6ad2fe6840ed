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
    // Handed to the reader whole, on its command line.
    ThreeMfLimits limits;
    double budgetSeconds = 0;
    void (*progress)(int percent, void* user) = nullptr;
    void* user = nullptr;
    // The run is cancelled once this differs from `cancelAt`.
    const std::atomic<unsigned>* cancel = nullptr;
    unsigned cancelAt = 0;
};

// Starts the reader program on the package, in a process group of its own
// that neither it nor anything it starts can leave, with nothing open but
// its three standard descriptors; reads its stream as it comes, and its
// error output beside it (the head kept for the log, the rest dropped), and
// ends it: the deadline and the cancel are checked on every read of the
// pipe, whether it is full or empty, and the whole group is killed and the
// reader reaped before this returns. Throws ReaderFailure when the run
// gives no stream that ends in models or in the reader's own result code:
// a reader ended by a signal is told apart from one that crashed.
WireResult runReader(const ReaderRun& run);

}  // namespace threemf
}  // namespace graph
