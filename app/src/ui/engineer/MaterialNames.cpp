/*
 * Checks and adjusts material names, treating a trailing star in the list as a mark and not as
 * part of the name.
 */
#include "MaterialNames.h"

#include "EngineerTexts.h"
#include "FolderNames.h"

#include <QSet>

namespace MaterialNames {

QString withoutStar(const QString &name)
{
    return name.endsWith(QLatin1Char('*')) ? name.left(name.size() - 1) : name;
}

bool existMaterialName(const QString &name, const QStringList &listed)
{
    for (const QString &l : listed)
        if (withoutStar(l) == name)
            return true;
    return false;
}

TextId refusal(const QString &name, const QStringList &listed)
{
    // Tested first because the list is compared without stars: with "A*" listed, a typed "A*"
    // would not count as a duplicate.
    if (name.endsWith(QLatin1Char('*')))
        return EngineerText::kNameEndsWithStar;
    if (existMaterialName(name, listed))
        return EngineerText::kDuplicateMaterialName;
    if (!FolderNames::staysInFolder(name))
        return EngineerText::kInvalidMaterialName;
    return -1;
}

QString renameMaterialName(const QString &name, const QStringList &listed)
{
    if (listed.isEmpty())
        return name;
    QSet<QString> taken;
    for (const QString &l : listed)
        taken.insert(withoutStar(l));
    QString candidate = name;
    // Numbers are tried upwards from 1, so with "A" and "A-1*" listed, "A" becomes "A-2".
    for (int i = 1; taken.contains(candidate); ++i)
        candidate = QStringLiteral("%1-%2").arg(name).arg(i);
    return candidate;
}

bool usablePackageName(const QString &materialType)
{
    return FolderNames::staysInFolder(withoutStar(materialType));
}

} // namespace MaterialNames
