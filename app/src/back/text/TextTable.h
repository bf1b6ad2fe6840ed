#pragma once

#include "TextId.h"

// One row of the built-in English text table: the translation context and the
// English source text (UTF-8). Rows with an empty context are fixed symbols
// that are never translated.
struct TextSource {
    const char* context;
    const char* text;
};

// The row of id (0 <= id < kTextCount).
const TextSource& textSource(TextId id);

// Texts that are not in the table but that TextMgr::showExtraTs asks the
// translator for, so that the translation files carry them.
int extraSourceCount();
const TextSource& extraSource(int i);
