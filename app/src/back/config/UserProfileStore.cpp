/*
 * Names profile files and reads their header, registering each file under its machine and profile
 * name.
 */
#include "UserProfileStore.h"

#include "Utils.h"

#include <QSettings>

namespace UserProfileStore {

QString encodeName(const QString& name)
{
    static const QString kReplaced = QStringLiteral("\\/:*?\"<>|") + QChar(0);
    QString out;
    for (QChar c : name) {
        // The character's decimal code takes its place: "a/b" becomes "a47b".
        if (kReplaced.contains(c))
            out += QString::number(c.unicode());
        else
            out += c;
    }
    return out;
}

QString fileName(const QString& folder, DMachineId id, const QString& name, const QString& suffix)
{
    return Utils::joinPath(folder, QString::number(id) + QLatin1Char('_') + encodeName(name) + suffix);
}

void readHeader(QSettings& ini, const QString& path, const char* nameKey, FileMap& files, DMachineId& id,
                QString& name)
{
    id = ini.value("machineId", 20).toInt();
    // The stored name is preferred because the file name is encoded; the fallback keeps the
    // machine prefix, as in "20_a47b".
    name = ini.value(QLatin1String(nameKey), QFileInfo(path).completeBaseName()).toString();
    files[id][name] = path;
}

} // namespace UserProfileStore
