#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The rules of the slice panel and the material popups, apart from their
// widgets.
namespace sliceRules {

// Print time text of an estimate in seconds, rounded up to whole minutes:
// "%1min" below one hour, else "%1h%2min".
QString printTimeText(uint64_t seconds);

// Enabled task buttons for a number of ticked rows: one ticked row enables
// all three, more than one Delete and Send; nothing while a job runs.
struct TaskButtons {
    bool remove = false;
    bool save = false;
    bool send = false;
};
TaskButtons taskButtons(bool slicing, int ticked);

// The refusal to slice while models lie outside the build volume or off the
// platform: "Model Not Bottomed or Out of Range", then the models at fault
// by name (quoted, in the given order) and what to do.
QString offPlatformText(const QStringList& names);

// The trimmed entry equals one of the listed names exactly.
bool isListedName(const QString& entry, const std::vector<QString>& names);

// One thickness text of a custom material: "<n>um", optionally followed by
// "-<k>" for further variants of that thickness.
struct ThicknessInfo {
    QString text;
    int thickness = 0;
    int variant = 0;
};
ThicknessInfo thicknessInfo(const QString& text);
// Thinner first, then the lower variant.
bool compareThickness1(const ThicknessInfo& a, const ThicknessInfo& b);
bool compareThickness2(const ThicknessInfo& a, const ThicknessInfo& b);

// Rows of the thickness popup, in order: package texts ("<n>um") as numbers
// ascending, shown again as "<n>um"; custom texts of the 6K model by
// thickness and variant; other custom texts as given (already in text order).
QStringList packageThicknessRows(const QStringList& texts);
QStringList customThicknessRows6K(const QStringList& texts);

// Height in px of a popup's list of count rows at a font scale, limited to
// the whole rows that fit under half the main window's height.
int popupListHeight(int count, double scale, int mainWindowHeight);

// Widths in px of the slicing queue's eight columns (Select, Preview and six
// text columns) at a font scale: each column's width at that scale, or, where
// its title is wider (titleWidths, px in the font of that level), the title
// with 4 px to spare on each side. The header and every row use them, so the
// columns stay under their titles.
std::vector<int> queueColumnWidths(double scale, const std::vector<int>& titleWidths);
// Width of the header and of a row: the columns plus the layout's margins
// and spacing.
int queueWidth(const std::vector<int>& columns);

}  // namespace sliceRules
