/*
 * Splits layer-thickness labels such as "50um-2" into numbers, sorts them and finds a free label
 * for an imported set. A sort takes its keys from info() and its texts from display(), while
 * importLabel() works on the stored labels without the star. The only thing kept between calls is
 * one compiled pattern.
 */
#include "ThicknessLabels.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace ThicknessLabels {

ThicknessInfo info(const QString &label)
{
    // "50um-2*" gives thickness 50 and count 2; a part that does not read as a number gives 0.
    ThicknessInfo i;
    i.label = label;
    i.thickness = label.section(QStringLiteral("um"), 0, 0).toInt();
    const int dash = label.lastIndexOf(QLatin1Char('-'));
    i.count = dash < 0 ? 0 : stripStar(label.mid(dash + 1)).toInt();
    return i;
}

bool compareThickness1(const ThicknessInfo &a, const ThicknessInfo &b)
{
    if (a.thickness != b.thickness)
        return a.thickness < b.thickness;
    return a.count < b.count;
}

bool isValid(const QString &label)
{
    // At most six digits per number, so toInt() cannot overflow; "0um" passes the pattern and
    // fails the check below.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})um(-[0-9]{1,6})?$"));
    const QRegularExpressionMatch m = form.match(label);
    return m.hasMatch() && m.captured(1).toInt() > 0;
}

QString display(const QString &label)
{
    if (label.contains(QLatin1Char('-')) && !label.contains(QLatin1Char('*')))
        return label + QLatin1Char('*');
    return label;
}

QString stripStar(const QString &text)
{
    // Expects the star at the end, where display() puts it, because chop() takes the last
    // character.
    QString label = text;
    if (label.contains(QLatin1Char('*')))
        label.chop(1);
    return label;
}

QStringList sortedDisplay(const QStringList &labels)
{
    std::vector<ThicknessInfo> infos;
    for (const QString &l : labels)
        infos.push_back(info(l));
    // "50um" and "50um-0" compare equal, so the stable sort leaves them in the given order.
    std::stable_sort(infos.begin(), infos.end(), compareThickness1);
    QStringList out;
    for (const ThicknessInfo &i : infos)
        out << display(i.label);
    return out;
}

double micrometres(const QString &text)
{
    return text.split(QStringLiteral("um")).value(0).toDouble();
}

QString importLabel(const QStringList &existing, const QString &label)
{
    // Existing labels counted by their base: the first of a base counts 0,
    // each further one adds 1.
    QMap<QString, int> counts;
    for (const QString &l : existing) {
        const QString base = l.contains(QLatin1Char('-'))
            ? QStringLiteral("%1um").arg(l.section(QStringLiteral("um"), 0, 0))
            : l;
        counts[base] = counts.contains(base) ? counts[base] + 1 : 0;
    }
    QString result = label;
    // With 50um and 50um-1 present the count is 1, so a new 50um becomes 50um-2.
    int next = counts.contains(label) ? counts[label] + 1 : 0;
    const QString number = label.section(QStringLiteral("um"), 0, 0);
    if (next > 0)
        result = QStringLiteral("%1um-%2").arg(number).arg(next);
    // A gap in the numbering (only 50um-1 present) must not make the new set
    // replace an existing one: take the next free number.
    while (existing.contains(result)) {
        // next grows on each further pass, so the loop ends at the first free number.
        next = std::max(next + 1, 1);
        result = QStringLiteral("%1um-%2").arg(number).arg(next);
    }
    return result;
}

} // namespace ThicknessLabels
