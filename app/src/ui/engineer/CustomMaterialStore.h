#pragma once

#include "MaterialTypes.h"
#include "SliceCfgMgr.h"

#include <QString>

#include <functional>

// The custom-material store as the engineer-mode dialogs use it: the
// catalogue of stored custom materials and saving and removing one. The
// default forwards to SliceCfgMgr and the settings' table of custom
// materials; the program's loader manager takes its place once it exists
// (it also announces the changes to the rest of the program, see the
// notify hooks).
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

    // Called after a successful save or removal (the loader manager's
    // customMaterialReplaced / customMaterialLoaded / customMaterialRemoved
    // signals); empty by default.
    std::function<void(int modelCode, const QString &oldName, const QString &newName, bool replaced)> onSaved;
    std::function<void(int modelCode, const QString &name, const QString &thickness)> onRemoved;
};
