// Saving and removing custom materials (engineer mode).

#include "SliceCfgMgr.h"

#include "CustomMaterialFiles.h"
#include "FolderNames.h"
#include "Utils.h"

#include <cstdio>

namespace Files = CustomMaterialFiles;

namespace {

// Ends the stored name of a numbered copy, and on the 6K path also that of a first entry whose
// thickness contains a hyphen. Later saves rebuild the old name with this suffix to find the
// entry, so changing it would orphan entries already stored.
const QString kRename = QStringLiteral("_#Rename#");
// Goes into the keys of each saved entry and is used again by removeStored for its lookup, so both
// sides have to share one value.
const QString kVersion = QStringLiteral("1.0.0");

// Builds the base name of an entry: 7, "Resin" and "50" give "7_Resin_50", and without the last
// argument "7_Resin". The test is for null, not empty, so an empty but non-null b still adds its
// underscore.
QString joined(int pid, const QString& a, const QString& b = QString())
{
    QString base = QString::number(pid) + QLatin1Char('_') + a;
    if (!b.isNull())
        base += QLatin1Char('_') + b;
    return base;
}

QString withoutStar(QString name)
{
    if (name.endsWith(QLatin1Char('*')))
        name.chop(1);
    return name;
}

// The material type of the dialog's name; a numbered copy ("Resin-2*")
// loses its asterisk and names its type by the part before the last hyphen.
QString splitCopyName(QString& materialName, const MaterialNameInfo& info)
{
    QString type = materialName;
    if (info.isCopy && materialName.endsWith(QLatin1Char('*'))) {
        // The last hyphen is the one before the copy number, so hyphens within the type survive:
        // "Tough-Resin-2*" gives the type "Tough-Resin" and leaves "Tough-Resin-2" in
        // materialName.
        const int hyphen = materialName.lastIndexOf(QLatin1Char('-'));
        if (hyphen >= 0)
            type = materialName.left(hyphen);
        materialName.chop(1);
    }
    return type;
}

bool storeOrSay(const QString& src, const QString& base, const Files::Keys& keys, bool replace)
{
    if (Files::store(src, base, keys, replace))
        return true;
    std::printf("Copy svss file failed!\n");
    std::fflush(stdout);
    return false;
}

// Removes the entry stored under an earlier name once the new one is in
// place; the new entry is never the one removed.
bool dropOld(const QString& oldBase, const QString& newBase, bool& replaced)
{
    // An empty oldBase means there was no earlier entry, and replaced stays false. Otherwise it
    // becomes true even when nothing is deleted, because the old name equals the new one or would
    // leave the folder; only a failed removal returns false.
    if (oldBase.isEmpty())
        return true;
    if (oldBase != newBase && FolderNames::staysInFolder(oldBase) && !Files::removeEntry(oldBase)) {
        std::printf("Remove svss file failed!\n");
        std::fflush(stdout);
        return false;
    }
    replaced = true;
    return true;
}

// The answer comes from the table, not from a look into the folder, which is why saving and
// removing finish with rebuildTable.
QStringList customTypes(int pid)
{
    QStringList types;
    Utils::getMaterialTypes(pid, Utils::getCustomManufacturerName(), Files::table(), types, true);
    return types;
}

} // namespace

// A type the table already lists keeps its entry, and this material is stored under its own name.
// Otherwise the material becomes the first entry of its type, takes the plain type name and gives
// up its earlier one. With pid 7 and the copy "Resin-2*", a known "Resin" leads to
// "7_Resin-2_#Rename#", an unknown one to "7_Resin".
bool SliceCfgMgr::saveCustomMaterial(int pid, const QString& machineName, QString materialName,
                                     const QString& packagePath, const MaterialNameInfo& info, bool& replaced, bool)
{
    replaced = false;
    const QString type = splitCopyName(materialName, info);
    // Both strings become part of file names, so both are checked before anything is stored or
    // removed.
    if (!FolderNames::staysInFolder(materialName) || !FolderNames::staysInFolder(type))
        return false;

    if (customTypes(pid).contains(type)) {
        const QString base = joined(pid, materialName) + (info.isCopy ? kRename : QString());
        const QString* def = info.isCopy ? &materialName : nullptr;
        if (!storeOrSay(packagePath, base, Files::entryKeys(machineName, pid, type, def, kVersion, type, base), true))
            return false;
    } else {
        // Stays empty when there is nothing to give up: the material is no copy and was not both
        // renamed and stored before. For a copy, info.name may still carry the asterisk, which
        // stored names do not have.
        QString oldBase;
        if (info.isCopy)
            oldBase = joined(pid, withoutStar(info.name)) + kRename;
        else if (info.wasRenamed && info.saved)
            oldBase = joined(pid, info.name);
        const QString base = joined(pid, type);
        if (!storeOrSay(packagePath, base, Files::entryKeys(machineName, pid, type, nullptr, kVersion, type, base),
                        true))
            return false;
        // The old entry goes only after the new one has been stored, so a failed store leaves the
        // material under its earlier name.
        if (!dropOld(oldBase, base, replaced))
            return false;
    }
    Files::rebuildTable();
    return true;
}

// Follows the same two cases as saveCustomMaterial, but with the thickness as part of each name,
// so one material can have several entries side by side.
bool SliceCfgMgr::saveCustomMaterial_6K(int pid, const QString& machineName, QString materialName, QString thickness,
                                        const QString& packagePath, const MaterialNameInfo& info, bool& replaced, bool)
{
    replaced = false;
    const QString type = splitCopyName(materialName, info);
    if (!FolderNames::staysInFolder(materialName) || !FolderNames::staysInFolder(type)
        || !FolderNames::staysInFolder(thickness))
        return false;
    // Used only for the first entry of a type: with pid 7, thickness "50" is stored as
    // "7_Resin_50" and "50-2" as "7_Resin_50-2_#Rename#". For a type already listed, the suffix
    // depends on isCopy instead.
    const bool numbered = thickness.contains(QLatin1Char('-'));

    if (customTypes(pid).contains(type)) {
        const QString base = joined(pid, materialName, thickness) + (info.isCopy ? kRename : QString());
        MaterialInfos newest;
        Utils::getNewestMaterisls(pid, Utils::getCustomManufacturerName(), materialName, Files::table(), newest,
                                  true);
        const QString empty = QLatin1String("");
        // Becomes the replace argument of the store, so replacing is requested only when the table
        // already lists this thickness for the material. The other saves always request it.
        const bool known = newest.infos.contains(thickness);
        if (!storeOrSay(packagePath, base, Files::entryKeys(machineName, pid, type, &empty, kVersion, thickness, base),
                        known))
            return false;
    } else {
        QString oldBase;
        if (info.isCopy)
            oldBase = joined(pid, withoutStar(info.name), thickness) + kRename;
        else if (info.wasRenamed && info.saved)
            oldBase = joined(pid, info.name, thickness) + (numbered ? kRename : QString());
        const QString base = joined(pid, type, thickness) + (numbered ? kRename : QString());
        if (!storeOrSay(packagePath, base,
                        Files::entryKeys(machineName, pid, type, nullptr, kVersion, thickness, base), true))
            return false;
        if (!dropOld(oldBase, base, replaced))
            return false;
    }
    Files::rebuildTable();
    return true;
}

namespace {

// Shared by both remove functions. A null thickness removes every entry found for the material,
// otherwise only the one with that key. Finding no match is still a success.
bool removeStored(int pid, QString& materialName, const QString* thickness, const MaterialNameInfo& info)
{
    // A material that was never stored has no files to remove, and its name is returned unchanged,
    // asterisk included.
    if (!info.saved)
        return true;
    if (info.isCopy && materialName.endsWith(QLatin1Char('*')))
        materialName.chop(1);
    MaterialInfos entries;
    Utils::getMaterials(pid, Utils::getCustomManufacturerName(), materialName, kVersion, Files::table(), entries,
                        true);
    for (auto it = entries.infos.cbegin(); it != entries.infos.cend(); ++it) {
        if (thickness && it.key() != *thickness)
            continue;
        if (!Files::removeRecorded(it.value()))
            return false;
    }
    Files::rebuildTable();
    return true;
}

} // namespace

bool SliceCfgMgr::removeCustomMaterial(int pid, const QString&, QString& materialName, const MaterialNameInfo& info)
{
    // No thickness is given, so all entries of the material go.
    return removeStored(pid, materialName, nullptr, info);
}

bool SliceCfgMgr::removeCustomMaterial_6K(int pid, const QString&, QString& materialName, QString thickness,
                                          const MaterialNameInfo& info)
{
    // Points at this function's own copy of the thickness, which lives until removeStored returns.
    return removeStored(pid, materialName, &thickness, info);
}
