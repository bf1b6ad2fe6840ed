/*
 * Turns service text into one rich-text paragraph whose line height follows the font level.
 */
#include "ServiceText.h"

#include <QtGlobal>

namespace ServiceText {

int lineHeight(int fontLevel)
{
    static const int kFontPx[3] = {12, 16, 21};
    // Level 2 gives 21 * 3 / 2 = 31, rounded down; other levels are clamped.
    return kFontPx[qBound(0, fontLevel, 2)] * 3 / 2;
}

QString plainTextMarkup(const QString& text, int fontLevel)
{
    QString body = text.toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn the breaks into visible text.
    body.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return QStringLiteral("<p style='line-height:%1px'>%2</p>").arg(lineHeight(fontLevel)).arg(body);
}

} // namespace ServiceText
