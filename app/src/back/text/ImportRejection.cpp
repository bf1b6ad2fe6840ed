/*
 * Names a single chosen file, but refuses several as a group.
 */
#include "ImportRejection.h"

#include "TextMgr.h"

QString importRejectionText(const QStringList& chosen)
{
    if (chosen.size() == 1)
        return TextMgr::text(443) + QLatin1Char(' ') + chosen.front();
    return TextMgr::text(444);
}
