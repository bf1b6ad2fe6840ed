/*
 * Turns a material choice into a slicing profile in one pass on the caller's thread: check the
 * choice, find its package, unpack it, decrypt and parse the files inside, then adjust the result
 * to the machine. The class keeps no state of its own; data moves through the unpack folder and
 * the output argument. That folder has to be empty beforehand, which removeTempFiles helps with
 * but load does not do itself. Machine numbers 20 and 21 take their own branches for exposure
 * data, image size and print mode.
 */
#include "MaterialProfileLoader.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "SliceCfgMgr.h"
#include "Utils.h"

#include <bvcommon/VirtualFile.h>

#include <QDir>
#include <QFile>

#include <exception>

MaterialInfos MaterialProfileLoader::materialInfo(const MaterialChoice& choice)
{
    MaterialInfos infos;
    // An incomplete choice ends here with an empty result, before manufacturerId -1 could be used
    // as an index below.
    if (choice.manufacturerId == -1 || choice.manufacturer.isEmpty() || choice.materialType.isEmpty())
        return infos;
    const int pid = DataMgr::machine(choice.machineId).pid;
    const MaterialParams params = ConfigMgr::instance()->machineMaterials[choice.manufacturerId];
    Utils::getNewestMaterisls(pid, choice.manufacturer, choice.materialType, params, infos,
                              choice.manufacturerId == 0);
    return infos;
}

bool MaterialProfileLoader::unCompressToSpecifiedDir(const QString& package, const QString& folder, bool flag)
{
    return SliceCfgMgr().importSliceCfg(package, folder, flag);
}

bool MaterialProfileLoader::removeTempFiles(const QString& unpackDir)
{
    // Sub-folders count as content in the first test but are not removed: a folder holding only
    // sub-folders passes the loop untouched and still gives true.
    const QDir dir(unpackDir);
    if (dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        return true;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!QFile::remove(dir.filePath(name)))
            return false;
    return true;
}

bool MaterialProfileLoader::checkSliceValid(const MaterialChoice& c)
{
    // Stricter than the test in materialInfo, which works without a thickness because it returns
    // the packages of all thicknesses.
    return c.manufacturerId != -1 && !c.manufacturer.isEmpty() && !c.materialType.isEmpty()
        && !c.thickness.isEmpty();
}

bool MaterialProfileLoader::load(const MaterialChoice& choice, const QString& unpackDir, MaterialProfile& profile)
{
    if (!checkSliceValid(choice))
        return false;
    try {
        QString package;
        bool flag = false;
        const MaterialInfos infos = materialInfo(choice);
        for (auto it = infos.infos.cbegin(); it != infos.infos.cend(); ++it) {
            if (it.key() == choice.thickness) {
                package = it.value().path;
                // The official mark travels with the path, because unpacking needs it to treat the
                // package correctly.
                flag = it.value().isOfficial;
                break;
            }
        }
        if (package.isEmpty())
            return false;  // no package of the newest version for this thickness
        const QString cfgPath = Utils::joinPath(unpackDir, "default-dlp.cfg");
        const QString refPath = Utils::joinPath(unpackDir, "default-ref.json");
        if (!unCompressToSpecifiedDir(package, unpackDir, flag))
            return false;

        QByteArray cfgBytes, refBytes;
        Utils::decryptFileToBytes(cfgBytes, cfgPath, false);
        Utils::decryptFileToBytes(refBytes, refPath, false);
        const int machineId = choice.machineId;
        // Machine 21 gets by without exposure data; for every other machine an empty reference
        // file fails the load.
        if (cfgBytes.isEmpty() || (machineId != 21 && refBytes.isEmpty()))
            return false;

        // Everything is gathered in a separate object and assigned in the last step, so an early
        // return or an exception from a parser cannot leave the caller with half a profile.
        MaterialProfile fresh;
        bvslicer::MemFile cfgFile(cfgBytes.constData(), cfgBytes.size());
        bvslicer::ConfigParser().load(&cfgFile, fresh.config);
        if (machineId == 20) {
            bvslicer::MemFile refFile(refBytes.constData(), refBytes.size());
            bvslicer::RefParser().load(&refFile, fresh.ref);
        }
        fresh.config.printMode = bvslicer::ref;

        const DatMachine& machine = DataMgr::machine(machineId);
        if (machineId == 20 || machineId == 21) {
            const DatPlatformSize& p = machine.platform(ConfigMgr::platformSize(machineId));
            fresh.config.poly2img.sizeX = p.imageX;
            fresh.config.poly2img.sizeY = p.imageY;
            fresh.config.poly2img.sizeZ = p.imageZ;
            fresh.config.poly2img.pixelX = machine.resolution[0];
            fresh.config.poly2img.pixelY = machine.resolution[1];
        }
        fresh.configPath = unpackDir;
        fresh.config.dlpBaseParam.color = machine.color.toUtf8().toStdString();
        // Must follow the general assignment of printMode above, which would otherwise overwrite
        // dlpBase.
        if (machineId == 21) {
            fresh.mode = 1;
            fresh.config.printMode = bvslicer::dlpBase;
        }
        fresh.materialName = choice.materialType;
        // Replaces whatever intensity the parsed sections carried; null sections are passed over.
        if (machineId == 20)
            for (const auto& section : fresh.ref.sections)
                if (section)
                    section->projector.lightIntensity = 7500;
        profile = fresh;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
