/*
 * Writes the files of a material package into a folder and passes that folder to SliceCfgMgr for
 * packing and unpacking. The profile and the configuration are serialised into memory first and
 * reach the disk through Utils::encryptFile, so a serialising error leaves no half-written file.
 * The save functions do not depend on each other, but the caller has to run them before
 * compressDir. The only state kept here is the path override for the default configuration.
 */
#include "MaterialPackage.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "PathMgr.h"
#include "Utils.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/RefParser.h>
#include <bvcommon/VirtualFile.h>

#include <QFileInfo>

#include <exception>
#include <vector>

namespace MaterialPackage {

namespace {
// Process-wide override, returned by reference so the setter can write to it. A static inside a
// function is built on first use, which avoids depending on the initialisation order of other
// globals.
QString &cfgPathOverride()
{
    static QString path;
    return path;
}

const QString kRefFile = QStringLiteral("default-ref.json");
const QString kInfoFile = QStringLiteral("info.json");
const QString kCfgFile = QStringLiteral("default-dlp.cfg");
const QString kVersion = QStringLiteral("1.0.0");
}

QString defaultCfgPath()
{
    if (!cfgPathOverride().isEmpty())
        return cfgPathOverride();
    return Utils::joinPath(PathMgr::instance()->m_engineDir, kCfgFile);
}

void setDefaultCfgPath(const QString &path)
{
    cfgPathOverride() = path;
}

bool saveRefData(const QString &folder, const bvslicer::ref_config_t *profile)
{
    const QString path = Utils::joinPath(folder, kRefFile);
    // Success here does not mean that the given profile was stored. To replace a profile, the
    // caller has to remove the old file or use a fresh folder.
    if (QFileInfo::exists(path))
        return true;
    std::vector<char> bytes;
    // Without a profile the buffer stays empty and the file is still written from it.
    if (profile) {
        try {
            bvslicer::MemFile mem(bytes);
            mem.open(bvslicer::IVirtualFile::openWrite);
            bvslicer::RefParser().save(&mem, *profile);
            mem.close();
        } catch (const std::exception &) {
            return false;
        }
    }
    return Utils::encryptFile(path, QByteArray(bytes.data(), int(bytes.size())));
}

SliceCfgInfo packageInfo(const QString &machineName, int modelCode, const QString &materialType,
                         const QString &cfgName)
{
    SliceCfgInfo info;
    info.version = kVersion;
    info.svssVersion = kVersion;
    info.machine = machineName;
    info.id = modelCode;
    info.factory = Utils::getCustomManufacturerName();
    info.materialType = materialType;
    info.cfgName = cfgName;
    // The record names its companion files through the same constants that the save functions use,
    // so a renamed file stays consistent with it.
    info.baseCfg = kCfgFile;
    info.extendCfg = kRefFile;
    return info;
}

bool saveInfoData(const QString &folder, const SliceCfgInfo &info)
{
    return SliceCfgMgr().saveInfoJson(Utils::joinPath(folder, kInfoFile), info);
}

void applyPlatform(bvslicer::slicer_config_t &config, DMachineId id)
{
    const DatMachine &m = DataMgr::machine(id);
    // The stored size setting picks one of the machine's platforms; the pixel counts belong to the
    // machine and do not vary with that choice.
    const DatPlatformSize &p = m.platform(ConfigMgr::platformSize(id));
    config.poly2img.sizeX = p.imageX;
    config.poly2img.sizeY = p.imageY;
    config.poly2img.sizeZ = p.imageZ;
    config.poly2img.pixelX = m.resolution[0];
    config.poly2img.pixelY = m.resolution[1];
}

bool saveCfgData(const QString &folder, const std::function<void(bvslicer::slicer_config_t &)> &adjust,
                 DMachineId platformOf)
{
    // A folder opens like a file and reads as nothing, which would pass for
    // a configuration of defaults.
    const QFileInfo source(defaultCfgPath());
    if (!source.isFile() || !source.isReadable())
        return false;
    std::vector<char> bytes;
    try {
        bvslicer::slicer_config_t config;
        bvslicer::ConfigParser parser;
        bvslicer::DiskFile file(defaultCfgPath().toStdString());
        parser.load(&file, config);
        // Runs inside the try block, so a std::exception thrown by the callback also ends in false
        // with nothing written.
        if (adjust)
            adjust(config);
        // Set after adjust, as is the platform below, so the callback cannot override either of
        // them.
        config.printMode = bvslicer::ref;
        if (platformOf != 0)
            applyPlatform(config, platformOf);
        bvslicer::MemFile mem(bytes);
        parser.save(&mem, config);
    } catch (const std::exception &) {
        return false;
    }
    return Utils::encryptFile(Utils::joinPath(folder, kCfgFile), QByteArray(bytes.data(), int(bytes.size())));
}

bool compressDir(const QString &target, const QString &folder)
{
    return SliceCfgMgr().exportSliceCfg(target, folder, true, false);
}

bool unCompressToSpecifiedDir(const QString &package, const QString &folder, SliceCfgInfo &info)
{
    return SliceCfgMgr().importSliceCfg(package, folder, info, false);
}

} // namespace MaterialPackage
