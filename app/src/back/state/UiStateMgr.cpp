/*
 * Carries out changes to the shared state and passes them on to the scene, the settings and the
 * listeners. Scene calls go through uiStateScene, while other modules pull the current values
 * through callbacks that instance() installs once the object exists. The three material setters
 * fill the choice; choiceOf() hands it to MaterialProfileLoader, and the result lands in
 * m_sliceProfile. Those callbacks hold a pointer to the state, so they must be uninstalled before
 * it is destroyed.
 */
#include "UiStateMgr.h"

#include "ConfigMgr.h"
#include "CurrentMachine.h"
#include "DataMgr.h"
#include "FontLevel.h"
#include "MaterialProfileLoader.h"
#include "MultiSendMgr.h"
#include "PathMgr.h"
#include "Singleton.h"
#include "SupportSlnAid.h"
#include "UiStateScene.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// The compared setters: stores value and emits changed(value, extra...)
// unless the field already holds it.
template <class Field, class Value, class Signal, class... Extra>
void storeAndNotify(UiStateMgr& mgr, Field& field, const Value& value, Signal changed, Extra... extra)
{
    // The field is stored before the signal goes out, so a slot that reads the public member sees
    // the new value. Extra carries the source for those signals that have one.
    if (value == field)
        return;
    field = value;
    emit (mgr.*changed)(value, extra...);
}

// The unpack folder holds decrypted material profiles: only its owner may
// enter it. It lies in this instance's work folder, which goes with the
// instance however it ends (a killed one's at the next start).
std::unique_ptr<QTemporaryDir> makeUnpackDir()
{
    const QString work = PathMgr::instance()->workDir();
    const QString pattern = QDir(work.isEmpty() ? QDir::tempPath() : work).filePath(QStringLiteral("unpack-XXXXXX"));
    // An invalid folder is returned as well; unpackDir() later turns it into an empty path.
    auto dir = std::make_unique<QTemporaryDir>(pattern);
    if (dir->isValid())
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// The process-wide state is never destroyed, so its unpack folder would
// outlive the program; this removes it when the process ends normally.
void removeUnpackDirAtExit()
{
    // Asking first keeps the exit handler from creating a state just to clean up after it.
    if (!Singleton<UiStateMgr>::exists())
        return;
    const QString dir = Singleton<UiStateMgr>::instance()->unpackDir();
    if (!dir.isEmpty())
        QDir(dir).removeRecursively();
}

// A snapshot of the five fields at the time of the call, so the setters must have stored their
// values before it is taken.
MaterialChoice choiceOf(const UiStateMgr& s)
{
    MaterialChoice c;
    c.manufacturerId = s.m_manufacturer.id;
    c.manufacturer = s.m_manufacturer.name;
    c.materialType = s.m_materialType;
    c.thickness = s.m_thickness;
    c.machineId = s.m_machineId;
    return c;
}

// Reads the history at each call, so the multi-printer sender follows later changes even without a
// state.
DMachineId historyMachine() { return ConfigMgr::instance()->history.machineId; }

}  // namespace

// Fields are set directly and no signal is sent. The catalogue lookup throws for an unknown id, so
// an unknown printer in the history ends the construction.
UiStateMgr::UiStateMgr() : m_unpackDir(makeUnpackDir())
{
    uiStateScene::registerMetaTypes();
    ConfigMgr* config = ConfigMgr::instance();
    m_fontSize = config->fontSize;
    m_themeMode = config->themeMode;
    m_machineId = config->history.machineId;
    m_machine = &DataMgr::machine(m_machineId);
}

UiStateMgr::~UiStateMgr()
{
    uninstallSources();
}

UiStateMgr* UiStateMgr::instance()
{
    // Must be asked before instance(), which creates the object. It is true only for the creating
    // call, so the sources and the exit handler are installed once.
    const bool first = !Singleton<UiStateMgr>::exists();
    UiStateMgr* state = Singleton<UiStateMgr>::instance();
    if (first) {
        state->installSources();
        std::atexit(removeUnpackDirAtExit);
    }
    return state;
}

void UiStateMgr::installSources()
{
    // The callbacks read the members each time they are called, so the setters need not push new
    // values to these modules.
    setFontLevelSource([this] { return m_fontSize; });
    SupportSlnAid::setCurrentMachineSource([this] { return m_machineId; });
    CurrentMachine::setSource([this] { return m_machineId; });
    MultiSendMgr::setCurrentMachineSource([this] { return m_machineId; });
    uiStateScene::install(this);
    m_sourcesInstalled = true;
}

void UiStateMgr::uninstallSources()
{
    // A state that never installed its sources must not clear those of another one.
    if (!m_sourcesInstalled)
        return;
    setFontLevelSource({});
    SupportSlnAid::setCurrentMachineSource({});
    CurrentMachine::setSource({});
    // The sender gets a function that reads the history, where the other three get an empty one.
    MultiSendMgr::setCurrentMachineSource(historyMachine);
    uiStateScene::uninstall(this);
    m_sourcesInstalled = false;
}

int UiStateMgr::draggingModeFor(ModelEditMode mode)
{
    switch (mode) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 3;
    case 4: return 5;
    default: return 0;
    }
}

// ---- compared setters ----

void UiStateMgr::setCutKeepPartsPos(bool keepPos, QObject* source)
{
    storeAndNotify(*this, m_cutKeepPartsPos, keepPos, &UiStateMgr::cutKeepPartsPosChanged, source);
}

void UiStateMgr::setRotateSnap(bool snap, QObject* source)
{
    storeAndNotify(*this, m_rotateSnap, snap, &UiStateMgr::rotateSnapChanged, source);
}

void UiStateMgr::setFontSize(FontSize size, QObject* source)
{
    storeAndNotify(*this, m_fontSize, size, &UiStateMgr::fontSizeChanged, source);
}

void UiStateMgr::setModelEditMode(ModelEditMode mode, QObject* source)
{
    // Written out because the scene has to change between the store and the signal: for tool 2 the
    // scene is already in dragging mode 4 when listeners run.
    if (mode == m_modelEditMode)
        return;
    m_modelEditMode = mode;
    uiStateScene::setDraggingMode(draggingModeFor(mode));
    emit modelEditModeChanged(mode, source);
}

void UiStateMgr::setModelRotateMode(ModelRotateMode mode, QObject* source)
{
    // Picking is decided before the new mode is stored and only when the mode changes. Mode 1 with
    // render mode 0 turns it on; any other pair turns it off.
    if (mode == m_modelRotateMode)
        return;
    // Single faces can be picked only on the plain model view.
    uiStateScene::enableFacetPick(mode == 1 && uiStateScene::renderMode() == 0);
    m_modelRotateMode = mode;
    emit modelRotateModeChanged(mode, source);
}

void UiStateMgr::setModelCutDir(ModelCutDir dir, QObject* source)
{
    storeAndNotify(*this, m_modelCutDir, dir, &UiStateMgr::modelCutDirChanged, source);
}

void UiStateMgr::setModelCutMode(ModelCutMode mode, QObject* source)
{
    storeAndNotify(*this, m_modelCutMode, mode, &UiStateMgr::modelCutModeChanged, source);
}

void UiStateMgr::setUiMode(UiMode mode)
{
    if (mode == m_uiMode)
        return;
    // Kept because the signal carries both modes: going from 0 to 4 emits (4, 0).
    const UiMode last = m_uiMode;
    m_uiMode = mode;
    emit uiModeChanged(mode, last);
}

void UiStateMgr::setMakeHoleMode(MakeHoleMode mode, QObject* source)
{
    if (mode == m_makeHoleMode)
        return;
    // The modes differ here, so this means leaving mode 0: 0 to 2 drops the preview, 2 to 0 does
    // not.
    if (m_makeHoleMode == 0)
        uiStateScene::resetPreviewedHole();
    m_makeHoleMode = mode;
    emit makeHoleModeChanged(mode, source);
}

void UiStateMgr::setPrintableType(graph::PrintableType type)
{
    // Also reached from the scene façade's view of the state; the comparison keeps a repeated type
    // from being announced again.
    storeAndNotify(*this, m_printableType, type, &UiStateMgr::printableTypeChanged);
}

void UiStateMgr::setThemeMode(ThemeMode mode)
{
    storeAndNotify(*this, m_themeMode, mode, &UiStateMgr::themeModeChanged);
}

// ---- printer ----

void UiStateMgr::setMachineId(DMachineId id, QObject* source)
{
    if (id == m_machineId)
        return;
    // The catalogue lookup throws for an unknown id, before anything changes.
    const DatMachine& machine = DataMgr::machine(id);
    // The settings hold a size type per printer; it picks the geometry set used for the frame.
    const DatPlatformSize& platform = machine.platform(ConfigMgr::platformSize(id));

    uiStateScene::Frame frame;
    frame.x = platform.frameX;
    frame.y = platform.frameY;
    frame.z = platform.frameZ;
    frame.recommendX = platform.recommendedX;
    frame.recommendY = platform.recommendedY;
    uiStateScene::setFrameSize(frame);

    // The list is passed on even when empty, so a printer without holes replaces the previous
    // printer's holes.
    std::vector<uiStateScene::Hole> holes;
    holes.reserve(machine.platHoles.size());
    for (const MachinePlatHole& h : machine.platHoles)
        holes.push_back({h.x, h.y, h.radius});
    uiStateScene::setPlatHoles(holes);

    // Saved before the signal, so listeners that read the settings already find the new printer.
    ConfigMgr::instance()->history.machineId = id;
    ConfigMgr::syncHistory();

    // The id and the record must change together. The record is held by reference because
    // m_machine points at the catalogue's own entry; a local copy would leave it dangling.
    const DMachineId last = m_machineId;
    m_machineId = id;
    m_machine = &machine;
    // The façade reads the new printer from this state.
    uiStateScene::updatePlatformModel();
    emit machineIdChanged(id, last, source);
}

void UiStateMgr::setPlatformSize(DMachineId id, PlatformSizeType type, QObject* source)
{
    // The printer may be another than the current one; m_machineId and m_machine stay as they are.
    ConfigMgr::syncMachinePlatformSize(id, type);
    emit platformSizeChanged(id, source);
}

// ---- material choice ----

void UiStateMgr::setManufacturer(ManufacturerInfo info, bool history)
{
    // The signal goes out before the history is written, so a slot sees the new manufacturer here
    // but still the old one in the settings.
    m_manufacturer = info;
    emit manufacturerChanged();
    if (!history) {
        CfgHistory& h = ConfigMgr::instance()->history;
        h.matId = info.id;
        h.manufacturer = info.name;
        ConfigMgr::syncHistory();
    }
}

void UiStateMgr::setMaterialType(QString type, bool history)
{
    m_materialType = type;
    // Passes history on, so listeners can tell a restored choice from a new one.
    emit materialTypeChanged(history);
    if (!history) {
        ConfigMgr::instance()->history.materialType = type;
        ConfigMgr::syncHistory();
    }
}

void UiStateMgr::setMaterialThickness(QString thickness, bool history)
{
    m_thickness = thickness;
    // Builds the profile from manufacturer, type and thickness together, which is why the
    // thickness is set last. The result is not passed on; a listener can tell from the material
    // name in m_sliceProfile, which is empty when nothing was loaded.
    uncompressSliceProfile();
    emit materialThicknessChanged();
    if (!history) {
        ConfigMgr::instance()->history.thickness = thickness;
        ConfigMgr::syncHistory();
    }
}

// ---- further operations ----

void UiStateMgr::setEngineerModeVisible(bool visible)
{
    m_engineerModeVisible = visible;
    emit engineerModeChanged(visible);
}

void UiStateMgr::setRefreshConnectedMachine() { emit refreshConnectedMachine(); }

// Only stores the list; no signal follows.
void UiStateMgr::setCurConnectIds(const std::vector<int>& ids) { m_connectIds = ids; }

void UiStateMgr::resetHighlightType(UiMode mode)
{
    // Mode 6 is the one case that keeps the picked supports; mode 4 and the others clear them.
    if (mode == 4) {
        uiStateScene::setHighlightType(1);
        uiStateScene::clearPickedSupports();
    } else if (mode == 6) {
        uiStateScene::setHighlightType(3);
    } else {
        uiStateScene::setHighlightType(0);
        uiStateScene::clearPickedSupports();
    }
}

void UiStateMgr::emitSliceHeightChanged(float height) { emit sliceHeightChanged(height); }

// ---- current material profile ----

bool UiStateMgr::uncompressSliceProfile()
{
    // The empty name marks the profile as not loaded. Clearing it first covers each early return
    // below, although the other fields keep their old values then.
    m_sliceProfile.materialName.clear();
    removeTempFiles();
    const QString dir = unpackDir();
    if (dir.isEmpty())
        return false;
    MaterialProfile loaded;
    if (!MaterialProfileLoader::load(choiceOf(*this), dir, loaded))
        return false;

    // Built aside and assigned in one step. The base profile comes first so that the five values
    // from the package win over it.
    engine::SliceProfile fresh;
    uiStateScene::getBaseProfile(fresh);   // a missing default leaves the base fields empty
    fresh.configPath = loaded.configPath;
    fresh.withSupports = loaded.mode;
    fresh.materialName = loaded.materialName;
    fresh.config = loaded.config;
    fresh.ref = loaded.ref;
    m_sliceProfile = fresh;
    return true;
}

bool UiStateMgr::clearSliceProfile()
{
    // The other fields stay, and the result is true even if a file could not be removed.
    m_sliceProfile.materialName.clear();
    removeTempFiles();
    return true;
}

bool UiStateMgr::checkSliceValid() const { return MaterialProfileLoader::checkSliceValid(choiceOf(*this)); }

MaterialInfos UiStateMgr::getMaterialInfo() const { return MaterialProfileLoader::materialInfo(choiceOf(*this)); }

bool UiStateMgr::unCompressToSpecifiedDir(const QString& package, const QString& folder, bool flag)
{
    return MaterialProfileLoader::unCompressToSpecifiedDir(package, folder, flag);
}

bool UiStateMgr::removeTempFiles()
{
    const QString dir = unpackDir();
    // Without a folder there is nothing to remove, which counts as success.
    return dir.isEmpty() || MaterialProfileLoader::removeTempFiles(dir);
}

QString UiStateMgr::unpackDir() const
{
    return m_unpackDir && m_unpackDir->isValid() ? m_unpackDir->path() : QString();
}
