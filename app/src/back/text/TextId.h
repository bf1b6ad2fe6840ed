#pragma once

// Index into the text table of TextMgr. Every visible text of the program is
// referred to by its number; the numbers are fixed, so a row of the table
// never moves once it has been handed out.
using TextId = int;

// Number of rows of the text table (TextId 0 to 530).
constexpr int kTextCount = 531;
