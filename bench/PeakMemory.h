#pragma once

// A process's peak resident memory for the benches: Linux keeps the peak
// (VmHWM) and starts it again from the present size when 5 is written to
// clear_refs.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchpeak {

inline void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Megabytes (MiB) at the peak since the last resetPeak.
inline double peakMb()
{
    double kb = 0.0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                kb = std::atof(line + 6);
            }
        }
        std::fclose(f);
    }
    return kb / 1024.0;
}

}  // namespace benchpeak
