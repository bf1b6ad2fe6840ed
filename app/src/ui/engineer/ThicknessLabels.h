#pragma once

#include <QString>
#include <QStringList>

// Layer-thickness labels of the older slice-settings dialog: "50um" for the
// values of one thickness in micrometres, "50um-2" for the second further set
// of the same thickness. The thickness list shows a numbered label with "*"
// appended ("50um-2*"); the tables keep it without.
namespace ThicknessLabels {

struct ThicknessInfo {
    QString label;
    int thickness = 0;  // um
    int count = 0;      // 0 for a label without "-"
};

ThicknessInfo info(const QString &label);
// Ascending by thickness, then by count.
bool compareThickness1(const ThicknessInfo &a, const ThicknessInfo &b);

// True for "<n>um" or "<n>um-<k>" with n > 0 and k >= 0, decimal digits only.
bool isValid(const QString &label);

// The list text of a label and the label of a list text.
QString display(const QString &label);
QString stripStar(const QString &text);

// Labels in list order, as display texts.
QStringList sortedDisplay(const QStringList &labels);

// The thickness of a label or list text in micrometres: the text before "um"
// read as a decimal number (0 when it does not read).
double micrometres(const QString &text);

// The label an imported set of values of label gets beside the existing
// labels of its material: a thickness already present is numbered on after
// the further sets it has; never one of the existing labels.
QString importLabel(const QStringList &existing, const QString &label);

} // namespace ThicknessLabels
