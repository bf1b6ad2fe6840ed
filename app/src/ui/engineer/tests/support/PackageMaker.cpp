/*
 * Packs crafted info, engine configuration and exposure profile into one package file. makePackage
 * writes the parts into a temporary folder and exports that folder; refJson and cfgText produce
 * bytes a test can pass in as ref and cfg.
 */
#include "PackageMaker.h"

#include "support/SectionFixtures.h"
#include "SliceCfgMgr.h"
#include "Utils.h"

#include <bvcommon/VirtualFile.h>

#include <QTemporaryDir>

#include <vector>

bool makePackage(const QString &path, const SliceCfgInfo &info, const QByteArray &cfg, const QByteArray &ref)
{
    QTemporaryDir dir;
    SliceCfgMgr mgr;
    // Null and empty differ here: QByteArray() skips the file, while an empty but non-null array
    // is still written.
    if (!ref.isNull() && !Utils::encryptFile(dir.filePath("default-ref.json"), ref))
        return false;
    if (!mgr.saveInfoJson(dir.filePath("info.json"), info))
        return false;
    if (!cfg.isNull() && !Utils::encryptFile(dir.filePath("default-dlp.cfg"), cfg))
        return false;
    return mgr.exportSliceCfg(path, dir.path(), true, false);
}

QByteArray refJson(std::initializer_list<std::pair<int, int>> ranges, double adjustX)
{
    bvslicer::ref_config_t profile;
    profile.image.adjustX = adjustX;
    profile.image.adjustY = 100.0;
    profile.sections = sectionList(std::vector<std::pair<int, int>>(ranges));
    std::vector<char> bytes;
    bvslicer::MemFile mem(bytes);
    mem.open(bvslicer::IVirtualFile::openWrite);
    bvslicer::RefParser().save(&mem, profile);
    // The constructor copies the bytes, so the result outlives the local vector.
    return QByteArray(bytes.data(), int(bytes.size()));
}

QByteArray cfgText(double layerHeightMm, double baseTimeS)
{
    return QStringLiteral("layerHeight = %1\nprintMode = ref\n[dlpBaseParam]\nbaseTime = %2\nattachTime = 20\n"
                          "gradualTimeLayerCnt = 2\n[poly2img]\nadjustX = 100.2\nadjustY = 100.2\n")
        .arg(layerHeightMm)
        .arg(baseTimeS)
        .toUtf8();
}
