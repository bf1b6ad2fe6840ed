#pragma once

#include <QString>

// Texts from the web service (summaries, release notes) shown in a label:
// escaped, so whatever markup they carry shows as plain text, one line per
// line feed, with a line height of one and a half times the font size of the
// level (18, 24 or 31 pixels for the levels 0, 1, 2).
namespace ServiceText {
int lineHeight(int fontLevel);
QString plainTextMarkup(const QString& text, int fontLevel);
} // namespace ServiceText
