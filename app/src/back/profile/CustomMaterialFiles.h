#pragma once

#include "MaterialTypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// The files of custom materials in the folder "slice_profile": B.svss, an
// exact copy of a package, and its companion B_info. Shared by the save and
// the import of custom materials.
namespace CustomMaterialFiles {

using Keys = QList<QPair<QString, QVariant>>;

QString folder();
QString packagePath(const QString& base);
QString companionPath(const QString& base);

// Stores the package src under base and sets keys in its companion, whose
// other keys stay. With replace false an existing package of that name makes
// it fail. The package is copied to a temporary name and renamed over the
// stored one; when the companion cannot be written the stored package of
// before comes back (or the new one goes) and the result is false.
bool store(const QString& src, const QString& base, const Keys& keys, bool replace);

// The companion keys every store writes, in their order.
Keys entryKeys(const QString& machine, int pid, const QString& material, const QString* materialDef,
               const QString& version, const QString& thickness, const QString& base);
// Only "thickness", "path" and "name": an overwrite that keeps the rest.
Keys overwriteKeys(const QString& thickness, const QString& base);

// Deletes B.svss, then B_info; false when one exists and stays.
bool removeEntry(const QString& base);

// Deletes the package of a table entry and its companion, both only inside
// the folder: a recorded path that points elsewhere is replaced by the
// recorded file name. False when a file exists and stays.
bool removeRecorded(const MaterialInfo& entry);

// Empties the settings' custom-material table and reads the folder again.
void rebuildTable();
// A copy of the custom-material table.
MaterialParams table();

} // namespace CustomMaterialFiles
