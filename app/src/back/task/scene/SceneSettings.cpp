/*
 * Answers the scene code's questions about printers, paths and remembered choices from the
 * configuration, data and path managers, and writes a few choices back. Lookups by machine id that
 * can throw are caught here, so callers get a default or empty value instead of an exception. The
 * largest part turns the printer's slicing choice into a slicer configuration: it settles the
 * layer thickness, finds the record with that thickness and copies its values over.
 */
#include "SceneSettings.h"

#include "ConfigMgr.h"
#include "CustomSlnMgrDLP.h"
#include "DataMgr.h"
#include "PathMgr.h"
#include "SliceCfgMgr.h"
#include "TextMgr.h"
#include "Utils.h"

#include "bvcommon/ConfigParser.h"

#include <cmath>
#include <exception>

namespace sceneSettings {

// Only the first platform size is used. valid is set after both the machine and its platform were
// fetched, so a lookup that throws returns the Machine as it was constructed.
Machine machine(int machineId)
{
    Machine m;
    try {
        const DatMachine& d = DataMgr::machine(machineId);
        const DatPlatformSize& p = d.platforms[0];
        m.valid = true;
        m.pid = d.pid;
        m.color = d.color;
        m.width = p.frameX;
        m.depth = p.frameY;
        m.height = p.frameZ;
        m.recommendX = p.recommendedX;
        m.recommendY = p.recommendedY;
        for (const MachinePlatHole& h : d.platHoles)
            m.holes.push_back({h.x, h.y, h.radius});
        m.smallThumb = d.smallThumb;
        m.normalThumb = d.normalThumb;
    } catch (const std::exception&) {
    }
    return m;
}

int rememberedMachineId()
{
    return ConfigMgr::instance()->history.machineId;
}

QString rememberedMaterialType()
{
    return ConfigMgr::instance()->history.materialType;
}

// An empty path means there is no mesh to load: the platform type is not 1, the printer names no
// file for its platform size, or the lookup threw.
QString platformMeshPath(int machineId)
{
    if (ConfigMgr::instance()->platformType != 1)
        return QString();
    try {
        const DatMachine& d = DataMgr::machine(machineId);
        const QString& name = d.platformMeshFile(ConfigMgr::platformSize(machineId));
        if (name.isEmpty())
            return QString();
        return Utils::joinPath(PathMgr::instance()->m_modelDir, name);
    } catch (const std::exception&) {
        return QString();
    }
}

QString pinMeshPath()
{
    return Utils::joinPath(PathMgr::instance()->m_modelDir, "drawingpin.stl");
}

QString booleanModulePath()
{
    return PathMgr::instance()->m_booleanModulePath;
}

int graphPrinterType(int machineId)
{
    return Utils::graphPrinterType(machineId);
}

bool autoLayout() { return ConfigMgr::instance()->autoLayout; }
void setAutoLayout(bool on) { ConfigMgr::instance()->autoLayout = on; }
bool discardZLowerPart() { return ConfigMgr::instance()->discardZLowerPart; }
bool moveToBaseAfterCut() { return ConfigMgr::instance()->moveToBaseAfterCut; }
// The setter changes only the history held by ConfigMgr; syncHistory is a separate call, which
// LoadDlgMgr::getSaveFileName makes right after it.
QString loadFileDir() { return ConfigMgr::instance()->history.loadFileDir; }
void setLoadFileDir(const QString& dir) { ConfigMgr::instance()->history.loadFileDir = dir; }
void syncHistory() { ConfigMgr::syncHistory(); }

QString sliceProductDir() { return PathMgr::instance()->m_sliceProductDir; }
QString engineDir() { return PathMgr::instance()->m_engineDir; }
QString enginePath() { return PathMgr::instance()->m_enginePath; }
QString threeMfReaderPath() { return PathMgr::instance()->m_threeMfReaderPath; }
QString programDir() { return PathMgr::instance()->m_appDir; }
QString tempDir() { return PathMgr::instance()->m_tempDir; }

namespace {

// The thickness records of the printer's slicing choice: the user profile of
// that name, or the built-in solution. Empty when neither exists.
QVector<SlicePrefDLP> sliceRecords(int machineId, const CfgSlice& cfg)
{
    // With an empty result applySliceProfile still works: it uses the custom height or 0.05 and
    // copies no record.
    try {
        if (cfg.material == -1)
            return CustomSlnMgrDLP::sln(machineId, cfg.materialName);
        return ConfigMgr::solutionDLP(machineId, cfg.material);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Changes config in place. When no record has the chosen thickness, as can happen with a custom
// height, only layerHeight and the fields after the loop are set, and the rest keeps what the
// caller put there.
void applySliceProfile(int machineId, bvslicer::slicer_config_t& config, float maxTipSize)
{
    const CfgSlice cfg = ConfigMgr::slice(machineId);
    const QVector<SlicePrefDLP> records = sliceRecords(machineId, cfg);
    // The chosen layer thickness: a custom height when one is set, else the
    // record of the chosen index.
    double thickness = 0.05;
    if (cfg.customHeight > 0)
        thickness = cfg.customHeight;
    else if (cfg.solution >= 0 && cfg.solution < records.size())
        thickness = records.at(cfg.solution).layerHeight;
    const float T = float(thickness);
    config.layerHeight = T;
    for (const SlicePrefDLP& r : records) {
        // Thicknesses are compared with a tolerance because a float widened to double rarely
        // equals the decimal value: 0.05f differs slightly from 0.05. The first match wins, since
        // the loop ends with break.
        if (std::fabs(double(r.layerHeight) - thickness) >= 0.0001)
            continue;
        const float L = r.layerHeight;
        config.precision = 0.02f;
        // Offsets that are practically zero switch the correction off. Each offset is halved: 0.1
        // in the record becomes 0.05 in the config.
        config.dimension.enable = std::fabs(r.innerOfs) > 0.000001f || std::fabs(r.outerOfs) > 0.000001f;
        config.dimension.innerOfs = r.innerOfs * 0.5f;
        config.dimension.outerOfs = r.outerOfs * 0.5f;
        config.dlpBaseParam.baseTime = r.baseTime;
        config.dlpBaseParam.attachTime = r.attachTime;
        // Adding half a layer before the cut to int rounds to the nearest layer count: a raft of
        // 0.31 at 0.05 gives 0.335 / 0.05 = 6.7, so 6 layers.
        config.dlpBaseParam.attachLayerCnt = int((0.5f * L + r.raftThickness) / L);
        config.poly2img.adjustX = r.xAdjust;
        config.poly2img.adjustY = r.yAdjust;
        config.dlpBaseParam.lightIntensityRatio = r.lightIntensity;
        config.dlpBaseParam.gradualTimeLayerCnt = int(r.gradualTimeLayer);
        // A density of 1 or more means a solid body, so no infill is switched on.
        config.infill.enable = r.fillDensity < 1.0f;
        config.infill.density = r.fillDensity;
        // Rounded up, so the solid layers are never thinner than asked: 0.12 at 0.05 gives 2.4, so
        // 3 layers. The bottom gets the same count.
        config.infill.topSolidCnt = int(std::ceil(r.shellThickness / L));
        config.infill.bottomSolidCnt = config.infill.topSolidCnt;
        config.infill.shellThickness = r.fillThickness;
        config.infill.infillThickness = r.fillThickness;
        config.infill.hollowTouchPlat = r.hollowTouchPlat;
        config.raft.thickness = r.raftThickness;
        config.raft.margin = r.raftMargin;
        config.supportSpace.space = r.supportSpace;
        config.supportSpace.tipTopHeight = maxTipSize;
        config.raftName.enable = false;
        config.bottomHoleInfill.enable = r.baseInfillEnable;
        config.bottomHoleInfill.density = r.baseInfillDensity;
        config.bottomHoleInfill.infillThickness = r.baseInfillThickness;
        // Rounds to the nearest count like attachLayerCnt, but divides by the chosen thickness T
        // instead of the record's own.
        config.bottomHoleInfill.layerCnt = int((0.5f * T + r.baseInfillHeight) / T);
        break;
    }
    // Set whether or not a record matched, so the raft stays disabled even though its thickness
    // and margin may have been filled in above.
    config.raft.enable = false;
    config.raft.bevelEdge = false;
    config.raft.squareOutline = false;
    config.dlpBaseParam.printMode = cfg.printSpeedMode;
}

// A user profile's name is returned as the user wrote it; a built-in name goes through TextMgr
// under "material".
QString sliceMaterialName(int machineId)
{
    const CfgSlice cfg = ConfigMgr::slice(machineId);
    if (cfg.material == -1)
        return cfg.materialName;
    return TextMgr::ts("material", cfg.materialName);
}

// Entry 0 is emptied and filled again before the files are imported, so nothing from an earlier
// call stays in it.
void importCustomMaterial(const QStringList& files)
{
    MaterialParams& custom = ConfigMgr::instance()->machineMaterials[0];
    custom.clear();
    Utils::getCustomMaterialParams(custom);
    SliceCfgMgr().importCustomMaterial(files);
}

}  // namespace sceneSettings
