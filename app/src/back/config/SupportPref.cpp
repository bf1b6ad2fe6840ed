/*
 * Compares support profiles and converts them to and from a line of blank-separated values. The
 * text has no field names, so toString and fromString depend on the same field order. The three
 * raft values come last, which lets fromString take the shorter form of 15 values as well as the
 * full 18. Conversion helpers signal bad text by throwing, and fromString catches that and returns
 * false.
 */
#include "SupportPref.h"

#include <QStringList>

#include <stdexcept>

bool SupportPref::operator!=(const SupportPref& o) const
{
    // Doubles are compared without tolerance, so double(0.8f), about 0.800000012, differs from
    // 0.8.
    return overhagThresh != o.overhagThresh || space != o.space || raiseHeight != o.raiseHeight
        || linkPosts != o.linkPosts || yConnection != o.yConnection
        || exteriorSupport != o.exteriorSupport || tipSize != o.tipSize || tipAngle != o.tipAngle
        || postSize != o.postSize || baseSize != o.baseSize || baseHeight != o.baseHeight
        || tipBall != o.tipBall || tipBallSize != o.tipBallSize
        || bottomSupport != o.bottomSupport || bottomThickness != o.bottomThickness;
}

namespace {

// Six significant digits are written, so a value may not read back bit for bit: double(0.8f) is
// stored as "0.8" and returns as 0.8, which operator!= reports as different.
QString num(double v) { return QString::number(v, 'g', 6); }
QString num(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString num(int v) { return QString::number(v); }

} // namespace

QString SupportPref::toString() const
{
    const QStringList parts = {
        num(overhagThresh), num(space), num(raiseHeight), num(linkPosts), num(yConnection),
        num(exteriorSupport), num(tipSize), num(tipAngle), num(postSize), num(baseSize),
        num(baseHeight), num(tipBall), num(tipBallSize), num(bottomSupport),
        num(bottomThickness), num(raftType), num(raftOffset), num(raftHeight),
    };
    return parts.join(QLatin1Char(' '));
}

void SupportPref::strToDouble(const QString& text, double& value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        throw std::invalid_argument("not a number");
    value = v;
}

void SupportPref::strToInt(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument("not an integer");
    value = v;
}

void SupportPref::strToBool(const QString& text, bool& value)
{
    int v = 0;
    strToInt(text, v);
    value = v != 0;
}

bool SupportPref::fromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    // A count of 16 or 17 is rejected here, before a field is written.
    if (parts.size() != 15 && parts.size() != 18)
        return false;
    try {
        strToDouble(parts[0], overhagThresh);
        strToDouble(parts[1], space);
        strToDouble(parts[2], raiseHeight);
        strToBool(parts[3], linkPosts);
        strToBool(parts[4], yConnection);
        strToBool(parts[5], exteriorSupport);
        strToDouble(parts[6], tipSize);
        strToDouble(parts[7], tipAngle);
        strToDouble(parts[8], postSize);
        strToDouble(parts[9], baseSize);
        strToDouble(parts[10], baseHeight);
        strToBool(parts[11], tipBall);
        strToDouble(parts[12], tipBallSize);
        strToBool(parts[13], bottomSupport);
        strToDouble(parts[14], bottomThickness);
        // With 15 values the raft fields keep what the record held before. raftType takes any
        // integer, as no range is checked here.
        if (parts.size() == 18) {
            strToInt(parts[15], raftType);
            strToDouble(parts[16], raftOffset);
            strToDouble(parts[17], raftHeight);
        }
    } catch (const std::exception&) {
        // Fields converted before the failure stay changed: if parts[6] is bad, the first six are
        // already overwritten. A caller that needs the old record should parse into a copy.
        return false;
    }
    return true;
}
