/*
 * Converts a slicing record to one line of blank-separated values and back. A value is known only
 * by its position, so toString and fromString must list the fields in the same order, and a new
 * field can only go at the end without shifting stored texts. The strTo helpers throw on bad text,
 * and fromString turns that into a false result.
 */
#include "SlicePrefDLP.h"

#include <QStringList>

#include <stdexcept>

namespace {

QString num(float v) { return QString("%1").arg(double(v)); }
QString num(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString num(int v) { return QString::number(v); }

} // namespace

QString SlicePrefDLP::toString() const
{
    const QStringList parts = {
        num(layerHeight), num(baseTime), num(attachTime), num(gradualTimeLayer),
        num(lightIntensity), num(xAdjust), num(yAdjust), num(innerOfs), num(outerOfs),
        num(fillDensity), num(shellThickness), num(fillThickness), num(hollowTouchPlat),
        num(raftMode), num(raftSquared), num(raftThickness), num(raftMargin),
        num(supportSpace), num(raftName), num(baseInfillEnable), num(baseInfillDensity),
        num(baseInfillThickness), num(baseInfillHeight),
    };
    return parts.join(QLatin1Char(' '));
}

void SlicePrefDLP::strToFloat(const QString& text, float& value)
{
    bool ok = false;
    const float v = text.toFloat(&ok);
    if (!ok)
        throw std::invalid_argument("not a number");
    value = v;
}

void SlicePrefDLP::strToInt(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument("not an integer");
    value = v;
}

// Goes through strToInt, so "0" is false and any other integer is true, while "true" or "1.0"
// throws.
void SlicePrefDLP::strToBool(const QString& text, bool& value)
{
    int v = 0;
    strToInt(text, v);
    value = v != 0;
}

void SlicePrefDLP::strToRaftMode(const QString& text, SvgRaftMode& value)
{
    int v = 0;
    strToInt(text, v);
    if (v < 0 || v > 2)
        throw std::invalid_argument("raft mode out of range");
    // Assigned only after the range check, so a rejected mode leaves the caller's value alone.
    value = v;
}

bool SlicePrefDLP::fromString(const QString& text)
{
    // Two blanks in a row yield an empty part, which fails to convert if it falls on a position
    // that is read.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 19)
        return false;
    try {
        strToFloat(parts[0], layerHeight);
        strToFloat(parts[1], baseTime);
        strToFloat(parts[2], attachTime);
        strToFloat(parts[3], gradualTimeLayer);
        strToFloat(parts[4], lightIntensity);
        strToFloat(parts[5], xAdjust);
        strToFloat(parts[6], yAdjust);
        strToFloat(parts[7], innerOfs);
        strToFloat(parts[8], outerOfs);
        strToFloat(parts[9], fillDensity);
        strToFloat(parts[10], shellThickness);
        strToFloat(parts[11], fillThickness);
        strToBool(parts[12], hollowTouchPlat);
        strToRaftMode(parts[13], raftMode);
        strToBool(parts[14], raftSquared);
        strToFloat(parts[15], raftThickness);
        strToFloat(parts[16], raftMargin);
        strToFloat(parts[17], supportSpace);
        strToBool(parts[18], raftName);
        // The last four fields are read at exactly 23 parts; with any other accepted count they
        // keep their values and the result is still true.
        if (parts.size() == 23) {
            strToBool(parts[19], baseInfillEnable);
            strToFloat(parts[20], baseInfillDensity);
            strToFloat(parts[21], baseInfillThickness);
            strToFloat(parts[22], baseInfillHeight);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
