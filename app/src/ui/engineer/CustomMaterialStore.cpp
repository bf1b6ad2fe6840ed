#include "CustomMaterialStore.h"

#include "ConfigMgr.h"

MaterialParams CustomMaterialStore::params() const
{
    return ConfigMgr::instance()->machineMaterials.value(0);
}

bool CustomMaterialStore::saveCustomMaterial(int modelCode, const QString &machineName, const QString &name,
                                             const QString &packagePath, const MaterialNameInfo &info)
{
    bool replaced = false;
    if (!SliceCfgMgr().saveCustomMaterial(modelCode, machineName, name, packagePath, info, replaced))
        return false;
    if (onSaved)
        onSaved(modelCode, info.name, name, replaced);
    return true;
}

bool CustomMaterialStore::saveCustomMaterial_6K(int modelCode, const QString &machineName, const QString &name,
                                                const QString &thickness, const QString &packagePath,
                                                const MaterialNameInfo &info)
{
    if (modelCode != 271)
        return false;
    bool replaced = false;
    if (!SliceCfgMgr().saveCustomMaterial_6K(modelCode, machineName, name, thickness, packagePath, info, replaced))
        return false;
    if (onSaved)
        onSaved(modelCode, info.name, name, replaced);
    return true;
}

bool CustomMaterialStore::removeCustomMaterial(int modelCode, const QString &machineName, const QString &name,
                                               const MaterialNameInfo &info)
{
    QString n = name;
    if (!SliceCfgMgr().removeCustomMaterial(modelCode, machineName, n, info))
        return false;
    if (onRemoved)
        onRemoved(modelCode, name, QString());
    return true;
}

bool CustomMaterialStore::removeCustomMaterial_6K(int modelCode, const QString &machineName, const QString &name,
                                                  const QString &thickness, const MaterialNameInfo &info)
{
    if (modelCode != 271)
        return false;
    QString n = name;
    if (!SliceCfgMgr().removeCustomMaterial_6K(modelCode, machineName, n, thickness, info))
        return false;
    if (onRemoved)
        onRemoved(modelCode, name, thickness);
    return true;
}
