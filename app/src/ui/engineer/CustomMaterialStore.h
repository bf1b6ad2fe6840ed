#pragma once

#include "MaterialTypes.h"
#include "SliceCfgMgr.h"

#include <QString>

// The custom-material store as the engineer-mode dialogs use it: the
// catalogue of stored custom materials and saving and removing one. This
// base forwards to SliceCfgMgr and the settings' table of custom materials
// and tells nobody; the main window gives the dialogs the store that goes
// through the loader manager, whose signals keep the material menus in step.
class CustomMaterialStore {
public:
    virtual ~CustomMaterialStore() = default;

    // The custom-material records by model code.
    virtual MaterialParams params() const;

    virtual bool saveCustomMaterial(int modelCode, const QString &machineName, const QString &name,
                                    const QString &packagePath, const MaterialNameInfo &info);
    virtual bool saveCustomMaterial_6K(int modelCode, const QString &machineName, const QString &name,
                                       const QString &thickness, const QString &packagePath,
                                       const MaterialNameInfo &info);
    virtual bool removeCustomMaterial(int modelCode, const QString &machineName, const QString &name,
                                      const MaterialNameInfo &info);
    virtual bool removeCustomMaterial_6K(int modelCode, const QString &machineName, const QString &name,
                                         const QString &thickness, const MaterialNameInfo &info);
};
