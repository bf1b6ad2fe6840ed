#pragma once

#include "TextId.h"

// Names of the window buttons drawn by the program's own title bars, read
// by screen readers and shown as tool tips.
constexpr TextId kTitleUser = 125;
constexpr TextId kTitleClose = 214;
constexpr TextId kTitleMinimize = 522;
constexpr TextId kTitleMaximize = 523;
constexpr TextId kTitleRestore = 524;
