/*
 * Forwards saving and removing custom materials to a SliceCfgMgr made afresh for each call, so the
 * store holds no state of its own. The 6K calls accept model code 271 and return false for others
 * before anything is touched.
 */
#include "CustomMaterialStore.h"

#include "ConfigMgr.h"

MaterialParams CustomMaterialStore::params() const
{
    // value() gives a default-constructed result when there is no entry 0.
    return ConfigMgr::instance()->machineMaterials.value(0);
}

bool CustomMaterialStore::saveCustomMaterial(int modelCode, const QString &machineName, const QString &name,
                                             const QString &packagePath, const MaterialNameInfo &info)
{
    // The call needs somewhere to put this flag; it is dropped here, and callers get success or
    // failure alone.
    bool replaced = false;
    return SliceCfgMgr().saveCustomMaterial(modelCode, machineName, name, packagePath, info, replaced);
}

bool CustomMaterialStore::saveCustomMaterial_6K(int modelCode, const QString &machineName, const QString &name,
                                                const QString &thickness, const QString &packagePath,
                                                const MaterialNameInfo &info)
{
    if (modelCode != 271)
        return false;
    bool replaced = false;
    return SliceCfgMgr().saveCustomMaterial_6K(modelCode, machineName, name, thickness, packagePath, info, replaced);
}

bool CustomMaterialStore::removeCustomMaterial(int modelCode, const QString &machineName, const QString &name,
                                               const MaterialNameInfo &info)
{
    // A copy, so the caller's name stays as it was whatever the call does to its argument.
    QString n = name;
    return SliceCfgMgr().removeCustomMaterial(modelCode, machineName, n, info);
}

bool CustomMaterialStore::removeCustomMaterial_6K(int modelCode, const QString &machineName, const QString &name,
                                                  const QString &thickness, const MaterialNameInfo &info)
{
    if (modelCode != 271)
        return false;
    QString n = name;
    return SliceCfgMgr().removeCustomMaterial_6K(modelCode, machineName, n, thickness, info);
}
