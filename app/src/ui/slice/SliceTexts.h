#pragma once

#include <QString>

// A text of the text table, found by its English source text, in the current
// language. The panels of this module name their texts by what they say, so
// the code reads like the dialog; an English text missing from the table is
// shown as it is.
QString sliceText(const char* english);
