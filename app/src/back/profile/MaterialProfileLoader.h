#pragma once

#include "AppTypes.h"
#include "MaterialTypes.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/RefParser.h>

#include <QString>

// The chosen material: manufacturer (-1 none, 0 the user's own materials,
// 1 the maker's packages), material type and layer thickness, on a machine.
struct MaterialChoice {
    int manufacturerId = -1;
    QString manufacturer;
    QString materialType;
    QString thickness;
    DMachineId machineId = 20;
};

// What a material package contributes to the current slicing profile; the
// holder of the profile copies these fields over the machine's base profile.
struct MaterialProfile {
    QString configPath;        // the unpack folder
    int mode = 1;
    QString materialName;      // empty: no material profile loaded
    bvslicer::slicer_config_t config;
    bvslicer::ref_config_t ref;
};

// Builds the current material profile from the newest installed package of
// the chosen material and thickness. GUI thread only; nothing is shown or
// thrown, every failure is a false result.
class MaterialProfileLoader {
public:
    // Unpacks the package into unpackDir (which the caller has emptied) and
    // reads its slicing configuration and exposure profile into profile. On
    // false, profile is unchanged.
    static bool load(const MaterialChoice& choice, const QString& unpackDir, MaterialProfile& profile);

    // The packages of the choice's newest version, keyed by thickness.
    static MaterialInfos materialInfo(const MaterialChoice& choice);
    static bool unCompressToSpecifiedDir(const QString& package, const QString& folder, bool flag);
    // Removes the files directly inside the folder; false at the first file
    // that cannot be removed.
    static bool removeTempFiles(const QString& unpackDir);
    static bool checkSliceValid(const MaterialChoice& choice);
};
