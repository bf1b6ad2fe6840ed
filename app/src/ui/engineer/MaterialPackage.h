#pragma once

#include "AppTypes.h"
#include "SliceCfgMgr.h"

#include <QString>

#include <functional>

namespace bvslicer {
struct ref_config_t;
struct slicer_config_t;
}

// The three files of a material package as the engineer-mode dialogs write
// them into a folder ("default-ref.json", "info.json", "default-dlp.cfg"),
// and the packing and unpacking of that folder. Every function returns false
// on failure and throws nothing.
namespace MaterialPackage {

// The program's default engine configuration ("default-dlp.cfg" in the
// engine folder); tests point it elsewhere (an empty path restores it).
QString defaultCfgPath();
void setDefaultCfgPath(const QString &path);

// Writes the exposure profile (null: empty content) in the file envelope;
// an existing file is left as it is.
bool saveRefData(const QString &folder, const bvslicer::ref_config_t *profile);

// The package record of a custom material of a printer model.
SliceCfgInfo packageInfo(const QString &machineName, int modelCode, const QString &materialType,
                         const QString &cfgName);
bool saveInfoData(const QString &folder, const SliceCfgInfo &info);

// Loads the default configuration, lets adjust change it, sets the print
// mode "ref" and, for a machine id other than 0, the machine's platform size
// and pixels; writes the result in the file envelope. False when the default
// cannot be read or the file not written: a package must never go out
// without its configuration.
bool saveCfgData(const QString &folder, const std::function<void(bvslicer::slicer_config_t &)> &adjust,
                 DMachineId platformOf);

// The image size and pixels of a machine's stored platform size.
void applyPlatform(bvslicer::slicer_config_t &config, DMachineId id);

bool compressDir(const QString &target, const QString &folder);
bool unCompressToSpecifiedDir(const QString &package, const QString &folder, SliceCfgInfo &info);

} // namespace MaterialPackage
