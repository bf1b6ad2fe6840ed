/*
 * Builds the summary texts from plain numbers, keeping no state.
 */
#include "ModelListTexts.h"

#include "Utils.h"

namespace modelListTexts {

QString printTime(uint64_t seconds)
{
    // Adding 59 before the whole division rounds up: 3540 s gives 3599 and "59min", 3541 s gives
    // 3600 and "1h0min", and 0 stays "0min".
    const uint64_t t = seconds + 59;
    const uint64_t minutes = (t / 60) % 60;
    const uint64_t hours = t / 3600;
    if (t < 3600)
        return QStringLiteral("%1min").arg(minutes);
    return QStringLiteral("%1h%2min").arg(hours).arg(minutes);
}

QString volume(float mm3, const QString &unit)
{
    return QStringLiteral("%1 %2").arg(Utils::toString(mm3 * 0.001f, 2), unit);
}

QString printSize(double x, double y, double z, const QString &unit)
{
    return QStringLiteral("%1x%2x%3%4").arg(x, 0, 'g', -1).arg(y, 0, 'g', -1).arg(z, 0, 'g', -1).arg(unit);
}

QString listTitle(const QString &title, int count)
{
    return QStringLiteral("%1 (%2)").arg(title).arg(count);
}

}  // namespace modelListTexts
