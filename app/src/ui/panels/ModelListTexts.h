#pragma once

#include <QString>

#include <cstdint>

// The texts of the model list's summary rows, kept apart from the widget so
// they are checked without a window.
namespace modelListTexts {

// The estimate raised to the next whole minute: "59min", "1h0min".
QString printTime(uint64_t seconds);
// Millilitres with at most two decimals: 1234.5 mm3 -> "1.23 ml".
QString volume(float mm3, const QString &unit);
// "128x80x160mm"; each dimension in its shortest exact form.
QString printSize(double x, double y, double z, const QString &unit);
// "Model List (3)".
QString listTitle(const QString &title, int count);

}  // namespace modelListTexts
