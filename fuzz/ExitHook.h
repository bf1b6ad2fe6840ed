#pragma once

// Forced into the command-line parser's translation unit by the fuzz build
// only. The parser ends the process on every faulty job; a fuzz target has to
// survive that, so here the parser's calls to exit reach fuzzExit instead,
// which throws FuzzExit carrying the exit code. Unlike the C library's exit,
// fuzzExit may throw, so the parser's frames unwind and free what they hold.
//
// Everything the parser includes is included first, so the macro below only
// renames the parser's own calls.

#include <boost/program_options.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <iostream>
#include <istream>
#include <streambuf>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

#include "FuzzExit.h"

namespace std {
[[noreturn]] inline void fuzzExit(int code) { throw ::FuzzExit{code}; }
} // namespace std

#define exit fuzzExit
