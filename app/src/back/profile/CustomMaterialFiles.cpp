/*
 * Keeps packages and their companion files paired in the slice profile folder. store() stages a
 * package, renames it into place and then writes the companion, undoing the swap if that fails;
 * the two remove functions delete the package before the companion. None of them updates the table
 * in the settings, so rebuildTable() has to run before table() shows a change.
 */
#include "CustomMaterialFiles.h"

#include "ConfigMgr.h"
#include "FolderNames.h"
#include "PathMgr.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace CustomMaterialFiles {

namespace {

const QString kInfoSuffix = QStringLiteral("_info");

QString ext() { return Utils::getSliceCfgExt().first(); }

// Writes keys into the companion; false when the file could not be written.
bool writeCompanion(const QString& path, const Keys& keys)
{
    // QSettings merges with the file that is already there, so keys not listed here survive.
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    for (const auto& k : keys)
        ini.setValue(k.first, k.second);
    // Writes now rather than in the destructor; otherwise status() would be read before a write
    // error could show.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool renameOver(const QString& from, const QString& to)
{
    // std::rename replaces an existing target in one step, whereas QFile::rename refuses to. Both
    // names must be on one file system, which is why the temporary files are made in folder().
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

QString folder() { return PathMgr::instance()->m_sliceProfileDir; }

QString packagePath(const QString& base) { return Utils::joinPath(folder(), base + QLatin1Char('.') + ext()); }

QString companionPath(const QString& base) { return Utils::joinPath(folder(), base + kInfoSuffix); }

Keys entryKeys(const QString& machine, int pid, const QString& material, const QString* materialDef,
               const QString& version, const QString& thickness, const QString& base)
{
    const QString custom = Utils::getCustomManufacturerName();
    Keys keys{{"machine", machine}, {"id", pid}, {"type", custom}, {"factory", custom}, {"material", material}};
    // Null leaves the key out, while an empty string still writes it.
    if (materialDef)
        keys.append({"materialDef", *materialDef});
    keys.append({"version", version});
    keys.append(overwriteKeys(thickness, base));
    return keys;
}

Keys overwriteKeys(const QString& thickness, const QString& base)
{
    return {{"thickness", thickness},
            {"path", packagePath(base)},
            {"name", base + QLatin1Char('.') + ext()}};
}

bool store(const QString& src, const QString& base, const Keys& keys, bool replace)
{
    const QString target = packagePath(base);
    const QString companion = companionPath(base);
    // Noted before anything changes, since the undo below depends on what existed at the start.
    const bool hadPackage = QFileInfo::exists(target);
    if (hadPackage && !replace)
        return false;

    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The source is read completely before the target is touched, so src may even be the stored
    // package itself.
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;

    // Staged beside the target (hidden, so no catalogue reads it), then
    // renamed over it in one step.
    // It reaches the disk before the rename, so that a power cut cannot
    // leave an empty file under the package's name, and it keeps the
    // permissions of the package it replaces.
    QTemporaryFile staged(Utils::joinPath(folder(), QStringLiteral(".store-XXXXXX")));
    if (!staged.open() || staged.write(bytes) != bytes.size() || !staged.flush() || fsync(staged.handle()) != 0)
        return false;
    if (hadPackage)
        staged.setPermissions(QFile::permissions(target));
    // A copy of the former package for the undo. It deletes itself on return unless it has been
    // renamed back.
    QTemporaryFile backup(Utils::joinPath(folder(), QStringLiteral(".keep-XXXXXX")));
    if (hadPackage) {
        QFile old(target);
        if (!backup.open() || !old.open(QIODevice::ReadOnly))
            return false;
        const QByteArray kept = old.readAll();
        if (backup.write(kept) != kept.size() || !backup.flush())
            return false;
    }
    // Has to be asked before writeCompanion(), which may create the file.
    const bool hadCompanion = QFileInfo::exists(companion);
    staged.close();
    if (!renameOver(staged.fileName(), target))
        return false;
    // The staged name no longer exists after the rename, so the destructor has nothing to remove.
    staged.setAutoRemove(false);

    if (writeCompanion(companion, keys))
        return true;
    if (hadPackage) {
        backup.close();
        if (renameOver(backup.fileName(), target))
            backup.setAutoRemove(false);
    } else {
        QFile::remove(target);
        // A companion that was there before the call is kept; one that this call created goes with
        // the new package.
        if (!hadCompanion)
            QFile::remove(companion);
    }
    return false;
}

bool removeEntry(const QString& base)
{
    const QString package = packagePath(base);
    const QString companion = companionPath(base);
    // A missing file counts as removed, so a repeated call returns true. If the package cannot be
    // deleted, the companion is left with it.
    if (QFileInfo::exists(package) && !QFile::remove(package))
        return false;
    if (QFileInfo::exists(companion) && !QFile::remove(companion))
        return false;
    return true;
}

bool removeRecorded(const MaterialInfo& entry)
{
    QString package;
    const QFileInfo recorded(entry.path);
    // The folders are compared as cleaned text, without resolving links. For a path "/old/B.svss"
    // outside the folder, the entry's name is used instead, so "B.svss" inside the folder is what
    // gets deleted.
    if (FolderNames::staysInFolder(recorded.fileName())
        && QDir::cleanPath(recorded.absolutePath()) == QDir::cleanPath(QFileInfo(folder()).absoluteFilePath()))
        package = recorded.fileName();
    else if (FolderNames::staysInFolder(entry.name))
        package = entry.name;
    else
        return true; // nothing of this entry can lie inside the folder
    const QString path = Utils::joinPath(folder(), package);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    // Cuts at the last dot: "PLA.v2.svss" gives "PLA.v2" and the companion "PLA.v2_info". A name
    // without a dot is used whole.
    const int dot = package.lastIndexOf(QLatin1Char('.'));
    const QString companion = companionPath(dot < 0 ? package : package.left(dot));
    if (QFileInfo::exists(companion) && !QFile::remove(companion))
        return false;
    return true;
}

void rebuildTable()
{
    // Filled from an empty object and then assigned, so entries whose files are gone disappear
    // from slot 0.
    MaterialParams fresh;
    Utils::getCustomMaterialParams(fresh);
    ConfigMgr::instance()->machineMaterials[0] = fresh;
}

MaterialParams table() { return ConfigMgr::instance()->machineMaterials.value(0); }

} // namespace CustomMaterialFiles
