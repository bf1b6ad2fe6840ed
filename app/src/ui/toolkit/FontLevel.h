#pragma once

#include <functional>

// The user's font-size level (0 small, 1 middle, 2 large) as the shared
// user-interface state holds it. The toolkit sits below that state, so the
// state's owner registers where the level is read; until then the level of
// the settings is used when they are loaded, else the middle level.
int currentFontLevel();
void setFontLevelSource(std::function<int()> source);

// A size given for the middle font level, scaled for the current level in
// single precision and truncated to whole pixels.
int scaledPx(int basePx);
int scaledPx(int basePx, int level);
