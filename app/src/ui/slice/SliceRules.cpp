/*
 * Holds plain functions without state: values from the widgets go in, and texts, sort orders,
 * button states or pixel sizes come out. The thickness rows are parsed, sorted and turned back
 * into texts, and the queue's width is summed from the column widths computed here.
 */
#include "SliceRules.h"

#include "SliceTexts.h"
#include "TextMgr.h"

#include <algorithm>

namespace sliceRules {

QString printTimeText(uint64_t seconds)
{
    // Adding 59 rounds up to the next minute: 3540 s gives 3599 and "59min", 3541 s gives 3600 and
    // "1h0min".
    const uint64_t t = seconds + 59;
    const uint64_t minutes = (t / 60) % 60;
    if (t < 3600)
        return QStringLiteral("%1min").arg(minutes);
    return QStringLiteral("%1h%2min").arg(t / 3600).arg(minutes);
}

QString offPlatformText(const QStringList& names)
{
    constexpr TextId kModelsAtFault = 527;
    QStringList quoted;
    for (const QString& n : names)
        quoted << QStringLiteral("\"%1\"").arg(n);
    return sliceText("Model Not Bottomed or Out of Range") + QStringLiteral("\n") +
           TextMgr::text(kModelsAtFault).arg(quoted.join(QStringLiteral(", ")));
}

TaskButtons taskButtons(bool slicing, int ticked)
{
    TaskButtons b;
    if (slicing)
        return b;
    // No ticked row leaves all three off.
    b.remove = b.send = ticked >= 1;
    b.save = ticked == 1;
    return b;
}

bool isListedName(const QString& entry, const std::vector<QString>& names)
{
    const QString trimmed = entry.trimmed();
    return std::find(names.begin(), names.end(), trimmed) != names.end();
}

ThicknessInfo thicknessInfo(const QString& text)
{
    ThicknessInfo info;
    info.text = text;
    // "50um-2" gives 50 and 2; "50um" keeps variant 0 and so sorts before "50um-1". A part that is
    // no number becomes 0.
    info.thickness = text.section(QStringLiteral("um"), 0, 0).toInt();
    if (text.contains('-'))
        info.variant = text.mid(text.lastIndexOf('-') + 1).toInt();
    return info;
}

bool compareThickness1(const ThicknessInfo& a, const ThicknessInfo& b)
{
    return a.thickness < b.thickness || (a.thickness == b.thickness && a.variant < b.variant);
}

bool compareThickness2(const ThicknessInfo& a, const ThicknessInfo& b) { return compareThickness1(a, b); }

QStringList packageThicknessRows(const QStringList& texts)
{
    std::vector<int> numbers;
    for (const QString& t : texts)
        numbers.push_back(t.left(t.size() - 2).toInt());   // a text that is no number counts as 0
    std::sort(numbers.begin(), numbers.end());
    QStringList rows;
    for (int n : numbers)
        rows << QStringLiteral("%1um").arg(n);
    return rows;
}

QStringList customThicknessRows6K(const QStringList& texts)
{
    std::vector<ThicknessInfo> infos;
    for (const QString& t : texts)
        infos.push_back(thicknessInfo(t));
    // Stable, so texts equal in thickness and variant keep their given order.
    std::stable_sort(infos.begin(), infos.end(), compareThickness2);
    QStringList rows;
    for (const ThicknessInfo& i : infos)
        rows << i.text;
    return rows;
}

int popupListHeight(int count, double scale, int mainWindowHeight)
{
    const double row = 32 * scale;
    int h = int(count * row);
    const double limit = mainWindowHeight / 2.0;
    // At scale 1 and a window height of 700 the limit is 350: 12 rows need 384 and are cut to 10
    // whole rows, 320 px.
    if (h > limit)
        h = int(int(limit / row) * row);
    return h;
}

std::vector<int> queueColumnWidths(double scale, const std::vector<int>& titleWidths)
{
    static const int kBase[8] = {38, 64, 120, 120, 120, 120, 120, 120};
    std::vector<int> widths;
    for (int i = 0; i < 8; ++i) {
        // A column without a measured title counts as 0 and keeps its scaled base width.
        const int title = i < int(titleWidths.size()) ? titleWidths[size_t(i)] + 8 : 0;
        widths.push_back(std::max(int(kBase[i] * scale), title));
    }
    return widths;
}

int queueWidth(const std::vector<int>& columns)
{
    int sum = 60;
    for (int w : columns)
        sum += w;
    return sum;
}

}  // namespace sliceRules
