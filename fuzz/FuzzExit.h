#pragma once

// Thrown in place of ending the process; see ExitHook.h.
struct FuzzExit
{
    int code;
};
