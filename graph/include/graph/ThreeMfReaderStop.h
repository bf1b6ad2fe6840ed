#pragma once

#include <cstdint>

namespace graph {

// Why a 3MF load's reader program gave no models. The reader's stream
// carries the first two of its own stops by these numbers, and the load
// note hands the value on to the program's messages, so the order stays.
enum class ReaderStop : uint32_t {
    None = 0,     // it finished (or no reader ran)
    Refused,      // the reader refused the package (its text says why)
    TimedOut,     // it ran past its time budget and was ended
    OutOfMemory,  // it ran out of its memory cap
    Crashed,      // it crashed, or exited without finishing its stream
    Nonsense,     // it wrote a stream that cannot be read
    Cancelled,    // the load was cancelled and the reader ended
    NotStarted,   // the reader program cannot be started
    Signalled,    // a signal from outside ended it (SIGTERM, say), not a crash
};

}  // namespace graph
