/*
 * Judges an exposure section against the motion, time and layer rules, and supplies the editor's
 * limits and texts. checkSection combines the balance, cycle time and overlap tests and stops at
 * the first broken rule; sectionFaultText turns its result into a message. No function keeps state
 * between calls apart from a constant list of thickness texts. Lists may hold null entries, which
 * each list function handles in its own way. sectionsContinuous and firstLayerValid look at
 * positions in the list, so they expect the order that sortSections produces.
 */
#include "SectionRules.h"

#include "EngineerTexts.h"
#include "TextMgr.h"

#include <algorithm>
#include <cmath>

using bvslicer::ref_dlp_section_t;
using bvslicer::ref_section_t;

namespace {
// Far below the editors' 0.001 mm step, far above the rounding of a few
// double additions of numbers under 20 mm.
constexpr double kBalanceSlack = 1e-9;
constexpr double kBalanceMax = 0.001;

QString tx(TextId id)
{
    return TextMgr::text(id);
}
} // namespace

// Lifts of 3 and 5 mm against descents of 5 and 2.95 mm with a 0.05 mm layer give 8 - (7.95 +
// 0.05) = 0.
double liftBalance(const ref_dlp_section_t &s)
{
    return (s.slowLift.dist + s.fastLift.dist)
        - ((s.fastDrop.dist + s.slowDrop.dist) + s.general.layerHeight);
}

bool balanceAccepted(double balance)
{
    return balance >= -kBalanceSlack && balance <= kBalanceMax + kBalanceSlack;
}

double cycleTime(const ref_dlp_section_t &s)
{
    double t = s.projector.releaseTime + s.projector.breatheTime + s.projector.settleTime
        + s.projector.baseTime;
    // Waits and projection of 2 s plus a 6 mm motion at 3 mm/s make 4 s. Zero distance at zero
    // speed gives NaN, which cycleTimeAccepted refuses.
    t += s.slowLift.dist / s.slowLift.speed;
    t += s.fastLift.dist / s.fastLift.speed;
    t += s.fastDrop.dist / s.fastDrop.speed;
    t += s.slowDrop.dist / s.slowDrop.speed;
    return t;
}

bool cycleTimeAccepted(double seconds)
{
    // Truncating to whole seconds and refusing 4 or less is the same as
    // refusing everything below 5; written this way it also refuses NaN and
    // never converts an infinite time to int.
    return seconds >= 5.0;
}

bool rangeOverlaps(int first, int last, const ref_section_t &s)
{
    // Two ranges are apart only if one ends before the other starts: 0-9 and 9-20 overlap, 0-9 and
    // 10-20 do not.
    return !(s.general.lastLayer < first || last < s.general.firstLayer);
}

bool rangeOverlapsAny(int first, int last, const RefSections &sections, int skipIndex)
{
    for (int i = 0; i < static_cast<int>(sections.size()); ++i) {
        // An edited section would otherwise collide with its own old range.
        if (i == skipIndex || !sections[i])
            continue;
        if (rangeOverlaps(first, last, *sections[i]))
            return true;
    }
    return false;
}

SectionFault checkSection(const ref_dlp_section_t &s, const RefSections &sections, int skipIndex)
{
    // Comes before the overlap test, which relies on an ordered range: 9 to 5 would miss a section
    // covering 6 to 8.
    if (s.general.lastLayer < s.general.firstLayer)
        return SectionFault::LayerOrder;
    if (!balanceAccepted(liftBalance(s)))
        return SectionFault::Balance;
    if (!cycleTimeAccepted(cycleTime(s)))
        return SectionFault::CycleTime;
    if (rangeOverlapsAny(s.general.firstLayer, s.general.lastLayer, sections, skipIndex))
        return SectionFault::Overlap;
    if (s.slowLift.dist > s.fastLift.dist)
        return SectionFault::LiftDistance;
    if (s.slowDrop.dist > s.fastDrop.dist)
        return SectionFault::DescentDistance;
    if (s.slowLift.speed > s.fastLift.speed)
        return SectionFault::LiftSpeed;
    if (s.slowDrop.speed > s.fastDrop.speed)
        return SectionFault::DescentSpeed;
    return SectionFault::None;
}

QString sectionFaultText(SectionFault fault, const ref_dlp_section_t &s)
{
    using namespace EngineerText;
    switch (fault) {
    case SectionFault::None:
        return QString();
    case SectionFault::LayerOrder:
        // Layers are stored from 0 but shown from 1, so a stored 9 and 4 appear as 10 and 5.
        return QStringLiteral("%1 = %2 > %3 = %4")
            .arg(tx(kStartLayer))
            .arg(s.general.firstLayer + 1)
            .arg(tx(kEndLayer))
            .arg(s.general.lastLayer + 1);
    case SectionFault::Balance:
        return QStringLiteral("%1 + %2").arg(tx(kDistancesNotEqual), tx(kLayerThickness));
    case SectionFault::CycleTime:
        return tx(kCycleTimeTooShort);
    case SectionFault::Overlap:
        return tx(kRepeatingLayers);
    case SectionFault::LiftDistance:
        return QStringLiteral("%1 > %2").arg(tx(kFirstLift) + tx(kDistance), tx(kSecondLift) + tx(kDistance));
    case SectionFault::DescentDistance:
        return QStringLiteral("%1 < %2").arg(tx(kFirstDescent) + tx(kDistance),
                                             tx(kSecondDescent) + tx(kDistance));
    case SectionFault::LiftSpeed:
        return QStringLiteral("%1 > %2").arg(tx(kFirstLift) + tx(kSpeed), tx(kSecondLift) + tx(kSpeed));
    case SectionFault::DescentSpeed:
        return QStringLiteral("%1 < %2").arg(tx(kFirstDescent) + tx(kSpeed), tx(kSecondDescent) + tx(kSpeed));
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

bool sectionsContinuous(const RefSections &sections)
{
    // Starting at 1 lets empty and single-entry lists pass. Sections 0-4 and 5-9 are continuous; a
    // gap, an overlap or a null neighbour is not.
    for (size_t i = 1; i < sections.size(); ++i) {
        if (!sections[i - 1] || !sections[i])
            return false;
        if (sections[i]->general.firstLayer != sections[i - 1]->general.lastLayer + 1)
            return false;
    }
    return true;
}

bool firstLayerValid(const RefSections &sections)
{
    return sections.empty() || (sections.front() && sections.front()->general.firstLayer == 0);
}

void sortSections(RefSections &sections)
{
    std::stable_sort(sections.begin(), sections.end(),
                     [](const std::shared_ptr<ref_section_t> &a, const std::shared_ptr<ref_section_t> &b) {
                         // Null entries go to the end and count as equal among themselves, which
                         // keeps the strict weak ordering that stable_sort requires.
                         if (!a || !b)
                             return static_cast<bool>(a) && !b;
                         return a->general.firstLayer < b->general.firstLayer;
                     });
}

double autoSecondDescentDistance(double firstLiftDist, double secondLiftDist, double firstDescentDist,
                                 double thickness)
{
    // Solves liftBalance for zero: (3 + 5) - 5 - 0.05 = 2.95 mm. The result is not clamped to any
    // editor range.
    return ((firstLiftDist + secondLiftDist) - firstDescentDist) - thickness;
}

EditorRange firstLiftDistanceRange(double secondLiftDist)
{
    // The 0.001 mm gap keeps the first lift strictly shorter: a second lift of 5 mm allows 3 to
    // 4.999 mm.
    return {3.0, secondLiftDist - 0.001};
}

EditorRange secondLiftDistanceRange(double firstLiftDist)
{
    // A first lift of 3 mm gives 5 to 10 mm, one of 6 mm gives 6.001 to 10 mm.
    return {firstLiftDist < 5.0 ? 5.0 : firstLiftDist + 0.001, 10.0};
}

EditorRange firstDescentDistanceRange(double secondDescentDist)
{
    return {secondDescentDist < 5.0 ? 5.0 : secondDescentDist + 0.001, 10.0};
}

double secondDescentDistanceMax(double firstDescentDist)
{
    return firstDescentDist - 0.001;
}

EditorRange firstLiftSpeedRange(double secondLiftSpeed)
{
    // A second lift at 4 mm/s leaves the cap at 1.5, while one at 1.2 lowers it to 1.19.
    return {1.0, secondLiftSpeed > 1.5 ? 1.5 : secondLiftSpeed - 0.01};
}

EditorRange secondLiftSpeedRange(double firstLiftSpeed)
{
    return {firstLiftSpeed < 1.01 ? 1.01 : firstLiftSpeed + 0.01, 4.0};
}

EditorRange firstDescentSpeedRange(double secondDescentSpeed)
{
    return {secondDescentSpeed + 0.01, 4.0};
}

EditorRange secondDescentSpeedRange(double firstDescentSpeed)
{
    return {1.0, firstDescentSpeed > 1.5 ? 1.5 : firstDescentSpeed - 0.01};
}

const QStringList &layerThicknessTexts()
{
    // The order matters, since layerThicknessIndex returns positions in this list.
    static const QStringList texts = {
        QStringLiteral("0.2"),  QStringLiteral("0.175"), QStringLiteral("0.15"), QStringLiteral("0.125"),
        QStringLiteral("0.10"), QStringLiteral("0.075"), QStringLiteral("0.05"), QStringLiteral("0.025"),
    };
    return texts;
}

int layerThicknessIndex(double layerHeight)
{
    const QStringList &texts = layerThicknessTexts();
    for (int i = 0; i < texts.size(); ++i) {
        // Exact comparison works for a height that came from the same decimal, so 0.1 matches
        // "0.10"; a calculated height with a rounding error gives -1.
        if (texts[i].toDouble() == layerHeight)
            return i;
    }
    return -1;
}

double removeUnit(const QString &text)
{
    QString number = text;
    number.remove(QStringLiteral("mm"));
    return number.toDouble();
}

QString cellNumber(double value, const QString &unit)
{
    return QString::number(value, 'g', 6) + unit;
}

int pressedPair(int row)
{
    if (row <= 2)
        return -1;
    // Rounds odd rows up to the even row of their pair: rows 3 and 4 both give 0, rows 5 and 6
    // give 2.
    return row + (row % 2) - 4;
}
