#pragma once
// What the transport tests ask of every link: one status command that must
// come back, and the time a call took.
#include "com/Com.h"

#include <chrono>
#include <string>

// The printer's status command with its reply read in full.
inline int status(com::Com& c, int timeout = 1000)
{
    int x, y, z, s, l, j, f;
    std::string ms, mm, file;
    return c.get_machine_status(x, y, z, ms, mm, file, s, l, j, f, timeout);
}

inline long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}
