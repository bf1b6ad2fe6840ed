#pragma once

// Starts a program the way the desktop program starts the engine: arguments
// as given, standard output captured line by line, standard error dropped,
// and a time limit so that a hanging run fails its test instead of the suite.

#include <string>
#include <vector>

namespace runfix {

struct RunResult {
    // The exit status; -1 when the program could not start, was killed by a
    // signal or ran past its time limit.
    int exitCode = -1;
    // False when the program did not start or the time limit ended it.
    bool finished = false;
    // Standard output split at line feeds; a final line feed ends the last
    // line instead of starting an empty one.
    std::vector<std::string> lines;

    // The last line, or "" when there was none: what a failed run said.
    std::string lastLine() const { return lines.empty() ? std::string() : lines.back(); }
};

constexpr int kDefaultTimeLimitMs = 60000;

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     int timeLimitMs = kDefaultTimeLimitMs);

#ifdef BVSLICER_EXE
// The engine program built with the tests.
inline RunResult runSlicer(const std::vector<std::string>& args, int timeLimitMs = kDefaultTimeLimitMs)
{
    return runProgram(BVSLICER_EXE, args, timeLimitMs);
}
#endif

} // namespace runfix
