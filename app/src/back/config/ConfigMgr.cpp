/*
 * Loads the program's settings from an INI file into plain members and writes them back one group
 * at a time. The constructor reads everything once; general and history values are read and
 * corrected first, because a version change empties the file before the remaining groups are read.
 * Afterwards callers change the members and call the matching sync function, which writes its
 * group through file() and reports through flush() whether the write succeeded. The slicing and
 * support presets are copied from DataMgr and are not written to the file. Lookups by machine go
 * through maps that create missing entries.
 */
#include "ConfigMgr.h"

#include "CustomSlnMgrDLP.h"
#include "DataMgr.h"
#include "PathMgr.h"
#include "Singleton.h"
#include "Utils.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QtGlobal>

#include <cstdio>
#include <stdexcept>

namespace {

// The function-local static is built on first use, so a source can be set however early the
// program does it. An empty function means that none was set.
std::function<ScreenInfo()>& screenSource()
{
    static std::function<ScreenInfo()> source;
    return source;
}

// Asks Qt for the screen. Without a GUI application or a screen the result is 1920 x 1080 and the
// initial values of ScreenInfo. The resolution comes from the first screen, the usable area from
// the primary one.
ScreenInfo platformScreen()
{
    ScreenInfo info;
    info.availableGeometry = QRect(0, 0, 1920, 1080);
    // The cast gives null both when no application exists and when it is a console one, and the
    // screen queries are then skipped.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui && !QGuiApplication::screens().isEmpty()) {
        info.logicalDpi = QGuiApplication::screens().first()->logicalDotsPerInch();
        if (QScreen* primary = QGuiApplication::primaryScreen())
            info.availableGeometry = primary->availableGeometry();
    }
    // Widget styles belong to QApplication; under a plain QGuiApplication the title bar height
    // keeps its initial value.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::style())
        info.titleBarHeight = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return info;
}

// The printer's own access point when it is not joined to a network.
const char* const kDefaultPrinterAddress = "192.168.4.1";

} // namespace

ConfigMgr* ConfigMgr::instance() { return Singleton<ConfigMgr>::instance(); }

// The constructor uses the screen for its defaults, so a replacement source must be set before the
// first instance() call to affect them. Setting an empty function brings back the platform query.
void ConfigMgr::setScreenSource(std::function<ScreenInfo()> source) { screenSource() = std::move(source); }

// Nothing is cached: each call asks the source again, so a changed screen shows up in the next
// default computed.
ScreenInfo ConfigMgr::screenInfo() { return screenSource() ? screenSource()() : platformScreen(); }

QString ConfigMgr::filePath() { return Utils::joinPath(PathMgr::instance()->m_userDir, "config"); }

ConfigMgr::ConfigMgr()
{
    PathMgr::instance();
    settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    // Every write goes through a temporary file that replaces the settings
    // file only when complete; never fall back to writing in place.
    settings->setAtomicSyncRequired(true);

    // The comparison comes before anything can be rewritten. A missing file yields an empty
    // version, so a first start takes the reset path as well.
    resetPending = settings->value("version").toString() != QLatin1String(kVersion);
    readGeneral();
    readHistory();
    // Must follow both reads, whose values it checks, and precede resetFile(), which writes those
    // values out.
    applyClamps();
    // This step sits between the reads on purpose of order: general and history values are already
    // in memory and survive the reset, while the slice, support, tool, layout and platform size
    // groups below find an empty file and start from defaults.
    if (resetPending)
        resetFile();
    readSolutions();
    readSlice();
    readSupportDLP();
    readToolGroups();
    machineMaterials.clear();
    rebuildCustomMaterials();
    readPlatformSizes();
    // Read after a possible reset, so a version change also empties the expiry time.
    engineerModeExpireTime = settings->value("engineerMode/engineerModeExpireTime", QString()).toString();
}

// Defined here, where QSettings is a complete type, as deleting it through the unique_ptr
// requires.
ConfigMgr::~ConfigMgr() = default;

// --- Screen-dependent defaults ---

int ConfigMgr::fontSizeForDpi(double dpi)
{
    // The limits themselves belong to the lower level: 96 dpi gives 0, 120 and 144 give 1, 192
    // gives 2.
    if (dpi > 144)
        return 2;
    if (dpi > 96)
        return 1;
    return 0;
}

// Picks a preferred size by font level, shrinks it to the screen and centres it. With 1920 x 1040
// available, a title bar of 30 and level 1, the size is 1440 x 980 (1080 limited to 1040 - 60) and
// the position is (240, 30).
QRect ConfigMgr::windowRectFor(const QRect& available, int titleBarHeight, int fontLevel)
{
    static const QSize preferred[] = {{960, 720}, {1440, 1080}, {1920, 1440}};
    // The bound keeps the index inside the table for a level out of range: -1 is used as 0 and 5
    // as 2.
    const QSize p = preferred[qBound(0, fontLevel, 2)];
    const int W = available.width();
    const int H = available.height();
    const int w = qMin(p.width(), W - 16);
    // Two title bar heights are held back because centring puts half of the free space above the
    // rectangle, which leaves at least one height there for the title bar.
    const int h = qMin(p.height(), H - 2 * titleBarHeight);
    return QRect((W - w) / 2, (H - h) / 2, w, h);
}

QString ConfigMgr::defaultLanguage()
{
    // Offers the known language codes together with the system locale name, which has the form
    // en_US, and leaves the choice to matchLanStr.
    QStringList codes;
    for (const DatLanguage& l : DataMgr::instance()->m_languages)
        codes << l.code;
    return Utils::matchLanStr(codes, QString(), QLocale::system().name(), QString());
}

int ConfigMgr::defaultFontSize() { return fontSizeForDpi(screenInfo().logicalDpi); }

QRect ConfigMgr::defaultWindowRect()
{
    // The font level comes from the same screen data, so a high resolution enlarges the text and
    // the default window together.
    const ScreenInfo s = screenInfo();
    return windowRectFor(s.availableGeometry, s.titleBarHeight, defaultFontSize());
}

// --- Reading ---

void ConfigMgr::readGeneral()
{
    QSettings& s = *settings;
    // An INI file keeps keys without a group, such as version, in a section called General; the
    // trailing underscore keeps this group apart from it.
    s.beginGroup("general_");
    imaginaryVer = s.value("imaginaryVer", "1.2.1").toString();
    // C++ evaluates the default argument even when the key exists, so the language table is
    // consulted on every start. The font size and window rectangle defaults query the screen in
    // the same way.
    language = s.value("language", defaultLanguage()).toString();
    autoLayout = s.value("autoLayout", true).toBool();
    autoCheckUpdate = s.value("autoCheckUpdate", true).toBool();
    maximumStartup = s.value("maximumStartup", true).toBool();
    repairHints = s.value("repairHints", false).toBool();
    showOpenGLExcept = s.value("showOpenGLExcept", true).toBool();
    overhangThresh = s.value("overhangThresh", 45.0f).toFloat();
    fontSize = s.value("fontSize", defaultFontSize()).toInt();
    disabledAds = s.value("disabledAds", QStringList()).toStringList();
    themeMode = s.value("themeMode", 0).toInt();
    platformType = s.value("platformType", 0).toInt();
    engineerMode = s.value("engineerMode", false).toBool();
    autoCheckParamUpdate = s.value("autoCheckParamUpdate", true).toBool();
    discardZLowerPart = s.value("discardZLowerPart", true).toBool();
    moveToBaseAfterCut = s.value("moveToBaseAfterCut", true).toBool();
    s.endGroup();
}

void ConfigMgr::readHistory()
{
    QSettings& s = *settings;
    CfgHistory& h = history;
    s.beginGroup("history");
    h.windowRect = s.value("windowRect", defaultWindowRect()).toRect();
    h.loadFileDir = s.value("loadFileDir", PathMgr::instance()->m_documentsDir).toString();
    h.recentFile = s.value("recentFile", QStringList()).toStringList();
    h.connectMode = s.value("connectMode", 0).toInt();
    h.connectUsb = s.value("connectUsb", "Varnel 3D Printer").toString();
    // Address and port share one string, separated by a colon.
    h.connectIpPort = s.value("connectIpPort", QString::fromLatin1(kDefaultPrinterAddress) + ":8899").toString();
    h.machineId = s.value("machineId", 20).toInt();
    h.orthographicView = s.value("orthographicView", false).toBool();
    h.showOutline = s.value("showOutline", false).toBool();
    h.showSliceOutline = s.value("showSliceOutline", true).toBool();
    h.showSteepOverhang = s.value("showSteepOverhang", false).toBool();
    h.showSupportPointsOnly = s.value("showSupportPointsOnly", false).toBool();
    h.autoLayoutSpace = s.value("autoLayoutSpace", 1.0f).toFloat();
    h.autoLayoutOffset = s.value("autoLayoutOffset", 1.0f).toFloat();
    h.autoLayoutCenterHighModel = s.value("autoLayoutCenterHighModel", false).toBool();
    h.matId = s.value("matId", -1).toInt();
    h.manufacturer = s.value("manufacturer", QString()).toString();
    h.materialType = s.value("materialType", QString()).toString();
    h.thickness = s.value("thickness", QString()).toString();
    s.endGroup();
}

// Replaces values outside their range by the default, not by the nearest limit: an overhang angle
// of 61 becomes 45, while 15 and 60 are kept. Other members read so far are left as the file gave
// them.
void ConfigMgr::applyClamps()
{
    // The stored code must equal a table entry exactly; otherwise the language is chosen anew from
    // the system locale.
    bool knownLanguage = false;
    for (const DatLanguage& l : DataMgr::instance()->m_languages)
        knownLanguage = knownLanguage || l.code == language;
    if (!knownLanguage)
        language = defaultLanguage();
    if (overhangThresh < 15 || overhangThresh > 60)
        overhangThresh = 45;
    if (fontSize < 0 || fontSize > 2)
        fontSize = defaultFontSize();
    if (history.connectMode < 0 || history.connectMode > 1)
        history.connectMode = 0;
    bool knownMachine = false;
    for (const DatMachine& m : DataMgr::instance()->m_machines)
        knownMachine = knownMachine || m.id == history.machineId;
    // A printer that is no longer in the catalogue falls back to id 20, the one readSlice() and
    // readSupportDLP() read without requiring a stored choice.
    if (!knownMachine)
        history.machineId = 20;
}

// Rewrites the file for the current version. Only the two members set here return to defaults; the
// other general and history values are written back from memory.
void ConfigMgr::resetFile()
{
    showOpenGLExcept = true;
    history.windowRect = defaultWindowRect();
    settings->clear();
    // Has to come after clear(), which would remove it. The flush in syncGeneral() then puts it on
    // disk.
    settings->setValue("version", QLatin1String(kVersion));
    syncGeneral();
    syncHistory();
}

void ConfigMgr::readSolutions()
{
    // Fills both preset tables from DataMgr alone; no value is taken from the file. They are
    // copies, so changing them leaves the tables in DataMgr as they are.
    settings->beginGroup("solution");
    for (const DatMachine& m : DataMgr::instance()->m_machines)
        for (const DatDLPSln& sln : m.solution.dlpSlns)
            solutionsDLP[m.id][sln.materialId] = sln.prefs;
    settings->endGroup();
    settings->beginGroup("solutionSupport");
    for (const DatMachine& m : DataMgr::instance()->m_machines)
        for (const DatSupportSln& sln : m.solution.supportSlns)
            solutionsSupport[m.id][sln.id] = sln.pref;
    settings->endGroup();
}

void ConfigMgr::readSlice()
{
    // Machine 20 is always read; another machine's choice is read back when
    // the file holds it, so a choice made for it survives a restart.
    const QStringList groups = settings->childGroups();
    for (const DatMachine& m : DataMgr::instance()->m_machines) {
        const QString group = QStringLiteral("slice%1").arg(m.id);
        // A skipped machine gets no entry. When slice() is first asked for it, the entry is
        // created with the initial values of CfgSlice, so preview is off and the solution index is
        // 0, not the true and 1 used below.
        if (m.id != 20 && !groups.contains(group))
            continue;
        CfgSlice& c = slices[m.id];
        QSettings& s = *settings;
        s.beginGroup(group);
        c.previewAfterSlice = s.value("previewAfterSlice", true).toBool();
        c.printAfterSlice = s.value("printAfterSlice", false).toBool();
        // Any stored number other than 0 counts as 1, so a 2 in the file becomes 1.
        c.printSpeedMode = s.value("printSpeedMode", 0).toInt() != 0 ? 1 : 0;
        c.material = s.value("material", 0).toInt();
        c.materialName = s.value("materialName", DataMgr::materialDLP(0).name).toString();
        c.solution = s.value("solution", 1).toInt();
        s.endGroup();
        // The height is worked out again from the chosen profile; the customHeight key that
        // syncSlice() writes is not read back. The material, solution and name must therefore be
        // set first.
        c.customHeight = customSliceHeight(m.id, c.material, c.solution, c.materialName);
    }
}

void ConfigMgr::readSupportDLP()
{
    QSettings& s = *settings;
    s.beginGroup("supportDLP");
    for (const DatMachine& m : DataMgr::instance()->m_machines) {
        const QString id = QString::number(m.id);
        // Machine 20 always; others when their choice was stored.
        if (m.id != 20 && !s.contains("slnId_" + id))
            continue;
        // The defaults below come from the first built-in solution, and first() must not be called
        // on an empty list.
        if (m.solution.supportSlns.isEmpty())
            continue;
        const DatSupportSln& first = m.solution.supportSlns.first();
        // Creates the map entry, and syncSupportDLP() stores every entry it finds. The fallbacks
        // of 1 apply to machines read here; an entry first created by supportSln() starts with the
        // zeros of the struct.
        CfgSupportDLPSln& c = supportSlns[m.id];
        c.slnId = s.value("slnId_" + id, first.id).toInt();
        c.slnName = s.value("slnName_" + id, first.name).toString();
        c.RaftShape = s.value("RaftShape_" + id, 1).toInt();
        c.Density = s.value("Density_" + id, 1).toInt();
        c.Intensity = s.value("Intensity_" + id, 1).toInt();
        c.LiftHeight = s.value("LiftHeight_" + id, 2.0f).toFloat();
    }
    s.endGroup();
}

// Shared by the contour and the box layout, which differ only in the group name. The keys must
// stay the same as in writeLayout().
void ConfigMgr::readLayout(const char* group, CfgAutoLayout& l)
{
    QSettings& s = *settings;
    s.beginGroup(group);
    l.strategy = s.value("strategy", 0).toInt();
    l.space = s.value("space", 1.0f).toFloat();
    l.aOffset = s.value("aOffset", 1.0f).toFloat();
    l.bOffset = s.value("bOffset", 1.0f).toFloat();
    l.cOffset = s.value("cOffset", 1.0f).toFloat();
    l.dOffset = s.value("dOffset", 1.0f).toFloat();
    s.endGroup();
}

// Reads the groups of the editing tools. The defaults for holes, bracket, shell, dental base and
// text come from DataMgr; those for the eraser and the layouts are constants in the code.
void ConfigMgr::readToolGroups()
{
    QSettings& s = *settings;
    const DataMgr* d = DataMgr::instance();

    const CfgMakeHole& mh = d->m_makeHole;
    s.beginGroup("makeHole");
    makeHole.holeShape = s.value("holeShape", mh.holeShape).toInt();
    makeHole.cylinderDiameter = s.value("cylinderDiameter", mh.cylinderDiameter).toDouble();
    makeHole.cylinderLength = s.value("cylinderLength", mh.cylinderLength).toDouble();
    makeHole.cylinderHoleDirection = s.value("cylinderHoleDirection", mh.cylinderHoleDirection).toInt();
    makeHole.cylinderPenetrating = s.value("cylinderPenetrating", mh.cylinderPenetrating).toBool();
    makeHole.cuboidXLength = s.value("cuboidXLength", mh.cuboidXLength).toDouble();
    makeHole.cuboidYLength = s.value("cuboidYLength", mh.cuboidYLength).toDouble();
    makeHole.cuboidZLength = s.value("cuboidZLength", mh.cuboidZLength).toDouble();
    makeHole.cuboidHoleDirection = s.value("cuboidHoleDirection", mh.cuboidHoleDirection).toInt();
    makeHole.cuboidPenetrating = s.value("cuboidPenetrating", mh.cuboidPenetrating).toBool();
    makeHole.coneTopDiameter = s.value("coneTopDiameter", mh.coneTopDiameter).toDouble();
    makeHole.coneBottomDiameter = s.value("coneBottomDiameter", mh.coneBottomDiameter).toDouble();
    makeHole.coneLength = s.value("coneLength", mh.coneLength).toDouble();
    makeHole.coneHoleDirection = s.value("coneHoleDirection", mh.coneHoleDirection).toInt();
    makeHole.conePenetrating = s.value("conePenetrating", mh.conePenetrating).toBool();
    s.endGroup();

    const CfgBracket& br = d->m_bracket;
    s.beginGroup("bracket");
    bracket.platformHeight = s.value("platformHeight", br.platformHeight).toDouble();
    bracket.platformThickness = s.value("platformThickness", br.platformThickness).toDouble();
    bracket.platformShape = s.value("platformShape", br.platformShape).toInt();
    bracket.postDiameter = s.value("postDiameter", br.postDiameter).toDouble();
    bracket.postTopDiameter = s.value("postTopDiameter", br.postTopDiameter).toDouble();
    bracket.postTopHeight = s.value("postTopHeight", br.postTopHeight).toDouble();
    bracket.postBottomDiameter = s.value("postBottomDiameter", br.postBottomDiameter).toDouble();
    bracket.postBottomHeight = s.value("postBottomHeight", br.postBottomHeight).toDouble();
    s.endGroup();

    s.beginGroup("extractShell");
    extractShell.shellThickness = s.value("shellThickness", d->m_extractShell.shellThickness).toDouble();
    extractShell.precision = s.value("precision", d->m_extractShell.precision).toDouble();
    s.endGroup();

    s.beginGroup("dentalBase");
    // Set instead of read, and syncDentalBase() leaves it out too, so each start begins with
    // automatic placement.
    dentalBase.holePosition = 0;
    dentalBase.height = s.value("height", d->m_dentalBase.height).toDouble();
    dentalBase.smooth = s.value("smooth", d->m_dentalBase.smooth).toBool();
    s.endGroup();

    const CfgFontModel& fm = d->m_fontModel;
    s.beginGroup("fontModel");
    fontModel.markMethod = s.value("markMethod", fm.markMethod).toInt();
    fontModel.content = s.value("content", fm.content).toString();
    fontModel.fontHeight = s.value("fontHeight", fm.fontHeight).toFloat();
    fontModel.reliefHeight = s.value("reliefHeight", fm.reliefHeight).toFloat();
    fontModel.reliefType = s.value("reliefType", fm.reliefType).toInt();
    s.endGroup();

    s.beginGroup("eraser");
    // These fallbacks repeat the initial values of CfgEraser; change both together.
    eraser.method = s.value("method", 0).toInt();
    eraser.shape = s.value("shape", 2).toInt();
    eraser.size = s.value("size", 10.0f).toFloat();
    eraser.height = s.value("height", 20.0f).toFloat();
    s.endGroup();

    readLayout("contourLayout", contourLayout);
    readLayout("boxLayout", boxLayout);
}

void ConfigMgr::readPlatformSizes()
{
    QSettings& s = *settings;
    s.beginGroup("platformSize");
    // Every catalogue machine gets an entry, under a key such as ptSize_20; without a stored value
    // it is 0, PlatformNormal.
    for (const DatMachine& m : DataMgr::instance()->m_machines)
        platformSizes[m.id] = s.value(QStringLiteral("ptSize_%1").arg(m.id), 0).toInt();
    s.endGroup();
}

void ConfigMgr::rebuildCustomMaterials()
{
    // Builds the new table on the side and then replaces entry 0 as a whole, so materials that
    // have since been removed do not linger.
    MaterialParams fresh;
    Utils::getCustomMaterialParams(fresh);
    machineMaterials[0] = fresh;
}

// --- Writing ---

bool ConfigMgr::flush()
{
    // sync() writes the pending changes at once, and the status tells whether that worked. On
    // false the members keep the new values although the file has the old ones, so a later sync
    // can try again.
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    qWarning("The settings file %s could not be written; it keeps its previous content.",
             qPrintable(settings->fileName()));
    return false;
}

// Gives the object to write through. Take it before beginGroup(), since a replacement has no group
// open, and do not keep the reference past a failed flush, because the object behind it is then
// exchanged.
QSettings& ConfigMgr::file()
{
    // A settings object keeps its first error; after a failed write the next
    // write starts from a fresh object so that it is judged on its own.
    if (settings->status() != QSettings::NoError) {
        settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
        // The setting belongs to the object, not to the file, so a replacement needs it again.
        settings->setAtomicSyncRequired(true);
    }
    return *settings;
}

bool ConfigMgr::syncGeneral()
{
    // Like the other sync functions, works on the single instance. Callers change the members
    // first and then store the whole group.
    ConfigMgr* c = instance();
    QSettings& s = c->file();
    s.beginGroup("general_");
    s.setValue("imaginaryVer", c->imaginaryVer);
    s.setValue("language", c->language);
    s.setValue("autoLayout", c->autoLayout);
    s.setValue("autoCheckUpdate", c->autoCheckUpdate);
    s.setValue("repairHints", c->repairHints);
    s.setValue("showOpenGLExcept", c->showOpenGLExcept);
    s.setValue("maximumStartup", c->maximumStartup);
    s.setValue("overhangThresh", c->overhangThresh);
    s.setValue("fontSize", c->fontSize);
    s.setValue("disabledAds", c->disabledAds);
    s.setValue("themeMode", c->themeMode);
    s.setValue("platformType", c->platformType);
    s.setValue("engineerMode", c->engineerMode);
    s.setValue("autoCheckParamUpdate", c->autoCheckParamUpdate);
    s.setValue("discardZLowerPart", c->discardZLowerPart);
    s.setValue("moveToBaseAfterCut", c->moveToBaseAfterCut);
    // The settings object lives on between calls; a group left open would be put in front of the
    // keys of the next write.
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncHistory()
{
    ConfigMgr* c = instance();
    const CfgHistory& h = c->history;
    QSettings& s = c->file();
    s.beginGroup("history");
    s.setValue("windowRect", h.windowRect);
    s.setValue("loadFileDir", h.loadFileDir);
    s.setValue("recentFile", h.recentFile);
    s.setValue("connectMode", h.connectMode);
    s.setValue("connectUsb", h.connectUsb);
    s.setValue("connectIpPort", h.connectIpPort);
    s.setValue("machineId", h.machineId);
    s.setValue("orthographicView", h.orthographicView);
    s.setValue("showOutline", h.showOutline);
    s.setValue("showSliceOutline", h.showSliceOutline);
    s.setValue("showSteepOverhang", h.showSteepOverhang);
    s.setValue("showSupportPointsOnly", h.showSupportPointsOnly);
    s.setValue("autoLayoutSpace", h.autoLayoutSpace);
    s.setValue("autoLayoutOffset", h.autoLayoutOffset);
    s.setValue("autoLayoutCenterHighModel", h.autoLayoutCenterHighModel);
    s.setValue("matId", h.matId);
    s.setValue("manufacturer", h.manufacturer);
    s.setValue("materialType", h.materialType);
    s.setValue("thickness", h.thickness);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncEngineerModePasswordExpireTime(const QString& text)
{
    ConfigMgr* c = instance();
    // The slash in the key names the group, so no beginGroup() is needed. The constructor reads
    // the same path.
    c->file().setValue("engineerMode/engineerModeExpireTime", text);
    return c->flush();
}

bool ConfigMgr::syncSlice(int machineId)
{
    ConfigMgr* c = instance();
    // Creates a default entry if the machine has none, so syncing an unused machine stores
    // defaults. Once its group exists in the file, readSlice() restores that machine too.
    const CfgSlice& sl = slice(machineId);
    QSettings& s = c->file();
    s.beginGroup(QStringLiteral("slice%1").arg(machineId));
    s.setValue("previewAfterSlice", sl.previewAfterSlice);
    s.setValue("printAfterSlice", sl.printAfterSlice);
    s.setValue("printSpeedMode", sl.printSpeedMode);
    s.setValue("material", sl.material);
    s.setValue("materialName", sl.materialName);
    s.setValue("solution", sl.solution);
    s.setValue("customHeight", sl.customHeight);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncSupportDLP()
{
    ConfigMgr* c = instance();
    QSettings& s = c->file();
    s.beginGroup("supportDLP");
    // Writes all machines that have an entry, not just the current one. The id is part of the key,
    // as in slnId_21, and the presence of that key makes readSupportDLP() read the machine at the
    // next start.
    for (auto it = c->supportSlns.cbegin(); it != c->supportSlns.cend(); ++it) {
        const QString id = QString::number(it.key());
        const CfgSupportDLPSln& v = it.value();
        s.setValue("slnId_" + id, v.slnId);
        s.setValue("slnName_" + id, v.slnName);
        s.setValue("RaftShape_" + id, v.RaftShape);
        s.setValue("Density_" + id, v.Density);
        s.setValue("Intensity_" + id, v.Intensity);
        s.setValue("LiftHeight_" + id, v.LiftHeight);
    }
    s.endGroup();
    return c->flush();
}

// Stores the sizes of all three shapes whichever one is selected, so switching shapes loses
// nothing. The keys must match those in readToolGroups(); a value under a different key would be
// replaced by its default at the next start.
bool ConfigMgr::syncMakeHole()
{
    ConfigMgr* c = instance();
    const CfgMakeHole& m = c->makeHole;
    QSettings& s = c->file();
    s.beginGroup("makeHole");
    s.setValue("holeShape", m.holeShape);
    s.setValue("cylinderDiameter", m.cylinderDiameter);
    s.setValue("cylinderLength", m.cylinderLength);
    s.setValue("cylinderPenetrating", m.cylinderPenetrating);
    s.setValue("cylinderHoleDirection", m.cylinderHoleDirection);
    s.setValue("cuboidXLength", m.cuboidXLength);
    s.setValue("cuboidYLength", m.cuboidYLength);
    s.setValue("cuboidZLength", m.cuboidZLength);
    s.setValue("cuboidPenetrating", m.cuboidPenetrating);
    s.setValue("cuboidHoleDirection", m.cuboidHoleDirection);
    s.setValue("coneTopDiameter", m.coneTopDiameter);
    s.setValue("coneBottomDiameter", m.coneBottomDiameter);
    s.setValue("coneLength", m.coneLength);
    s.setValue("conePenetrating", m.conePenetrating);
    s.setValue("coneHoleDirection", m.coneHoleDirection);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncBracket()
{
    ConfigMgr* c = instance();
    const CfgBracket& b = c->bracket;
    QSettings& s = c->file();
    s.beginGroup("bracket");
    s.setValue("platformHeight", b.platformHeight);
    s.setValue("platformThickness", b.platformThickness);
    s.setValue("platformShape", b.platformShape);
    s.setValue("postDiameter", b.postDiameter);
    s.setValue("postTopDiameter", b.postTopDiameter);
    s.setValue("postTopHeight", b.postTopHeight);
    s.setValue("postBottomDiameter", b.postBottomDiameter);
    s.setValue("postBottomHeight", b.postBottomHeight);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncExtractShell()
{
    ConfigMgr* c = instance();
    QSettings& s = c->file();
    s.beginGroup("extractShell");
    s.setValue("shellThickness", c->extractShell.shellThickness);
    s.setValue("precision", c->extractShell.precision);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncDentalBase()
{
    ConfigMgr* c = instance();
    QSettings& s = c->file();
    s.beginGroup("dentalBase");
    s.setValue("height", c->dentalBase.height);
    s.setValue("smooth", c->dentalBase.smooth);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncFontModel()
{
    ConfigMgr* c = instance();
    const CfgFontModel& f = c->fontModel;
    QSettings& s = c->file();
    s.beginGroup("fontModel");
    s.setValue("markMethod", f.markMethod);
    // QSettings escapes the text for the INI format, so quotes, commas and line breaks in it come
    // back unchanged.
    s.setValue("content", f.content);
    s.setValue("fontHeight", f.fontHeight);
    s.setValue("reliefHeight", f.reliefHeight);
    s.setValue("reliefType", f.reliefType);
    s.endGroup();
    return c->flush();
}

bool ConfigMgr::syncEraser()
{
    ConfigMgr* c = instance();
    QSettings& s = c->file();
    s.beginGroup("eraser");
    s.setValue("method", c->eraser.method);
    s.setValue("shape", c->eraser.shape);
    s.setValue("size", c->eraser.size);
    s.setValue("height", c->eraser.height);
    s.endGroup();
    return c->flush();
}

// Only hands the values to the settings object. The calling sync function flushes them and returns
// the result.
void ConfigMgr::writeLayout(const char* group, const CfgAutoLayout& l)
{
    QSettings& s = file();
    s.beginGroup(group);
    s.setValue("space", l.space);
    s.setValue("aOffset", l.aOffset);
    s.setValue("bOffset", l.bOffset);
    s.setValue("cOffset", l.cOffset);
    s.setValue("dOffset", l.dOffset);
    s.setValue("strategy", l.strategy);
    s.endGroup();
}

bool ConfigMgr::syncContourLayout()
{
    ConfigMgr* c = instance();
    c->writeLayout("contourLayout", c->contourLayout);
    return c->flush();
}

bool ConfigMgr::syncBoxLayout()
{
    ConfigMgr* c = instance();
    c->writeLayout("boxLayout", c->boxLayout);
    return c->flush();
}

// Presets are not persisted: this function and the next one do nothing, and edits to the tables
// last until the program ends.
void ConfigMgr::syncSolutionDLP(int, int, int) {}

void ConfigMgr::syncSolutionSupport(int, SupportSlnId) {}

bool ConfigMgr::syncMachinePlatformSize(DMachineId id, PlatformSizeType type)
{
    ConfigMgr* c = instance();
    // Memory is updated before the write, so the new size applies to this run even when the result
    // is false.
    c->platformSizes[id] = int(type);
    c->file().setValue(QStringLiteral("platformSize/ptSize_%1").arg(id), int(type));
    return c->flush();
}

// --- Choices and tables ---

CfgSlice& ConfigMgr::slice(int machineId) { return instance()->slices[machineId]; }

// Returns the live entry, which may be changed in place. Asking for an unknown machine creates an
// entry, and the next syncSupportDLP() writes it out.
CfgSupportDLPSln& ConfigMgr::supportSln(DMachineId machineId) { return instance()->supportSlns[machineId]; }

// Looks up the layer height in a user profile found by name when material is -1, otherwise in the
// built-in solution with that id. A negative index, one past the end of the list or an exception
// from the lookup leaves the fallback of 0.05 mm.
double ConfigMgr::customSliceHeight(int machineId, int material, int index, const QString& name)
{
    // Widening the float gives about 0.0500000007, not the double 0.05, so compare heights with a
    // tolerance.
    double height = double(0.05f);
    if (index < 0)
        return height;
    try {
        const QVector<SlicePrefDLP>& list = material == -1 ? CustomSlnMgrDLP::sln(machineId, name)
                                                           : DataMgr::solutionDLP(machineId, material);
        if (index < list.size())
            height = double(list[index].layerHeight);
    } catch (const std::exception&) {
        // The exception stops here, so one stale choice in the file does not abort the loading of
        // all settings.
        std::puts("invalid slice config");
        std::fflush(stdout);
    }
    return height;
}

// Both lookups create what is missing: an unknown machine or solution yields a new empty list, not
// an error.
QVector<SlicePrefDLP>& ConfigMgr::solutionDLP(int machineId, int solutionId)
{
    return instance()->solutionsDLP[machineId][solutionId];
}

SlicePrefDLP& ConfigMgr::solutionDLP(int machineId, int solutionId, int index)
{
    QVector<SlicePrefDLP>& list = solutionDLP(machineId, solutionId);
    // Since the list of an unknown solution is empty, this check also rejects unknown ids: even
    // index 0 then throws.
    if (index < 0 || index >= list.size())
        throw std::out_of_range("invalid layer-thickness index");
    return list[index];
}

SupportPref& ConfigMgr::solutionSupport(int machineId, SupportSlnId id)
{
    // An unknown id is not reported; it gets a newly created preset that stays in the table.
    return instance()->solutionsSupport[machineId][id];
}

// Assigning through the reference changes memory only; syncMachinePlatformSize() also stores the
// value. An unknown machine starts at 0.
int& ConfigMgr::platformSize(DMachineId id) { return instance()->platformSizes[id]; }

// Also drops entry 0 with the custom materials, which rebuildCustomMaterials() fills again.
void ConfigMgr::initMachineMaterials() { instance()->machineMaterials.clear(); }

void ConfigMgr::removeCustomMaterial(int productId, QString name)
{
    const QString folder = PathMgr::instance()->m_sliceProfileDir;
    const QString ext = Utils::getSliceCfgExt().first();
    // A profile is a pair of files sharing this base: product 20 and name Clear give 20_Clear with
    // the profile extension, and 20_Clear_info. Removing a file that does not exist merely returns
    // false, which is ignored.
    const QString base = QString::number(productId) + QLatin1Char('_') + name;
    QFile::remove(Utils::joinPath(folder, base + QLatin1Char('.') + ext));
    QFile::remove(Utils::joinPath(folder, base + QStringLiteral("_info")));
    // Comes after the deletions so that the rebuilt table is made from what is left.
    instance()->rebuildCustomMaterials();
}

// Variant with one pair of files for each thickness. An empty list deletes nothing but still
// rebuilds the table.
void ConfigMgr::removeCustomMaterial_6K(int productId, QString name, QStringList thicknesses)
{
    const QString folder = PathMgr::instance()->m_sliceProfileDir;
    const QString ext = Utils::getSliceCfgExt().first();
    for (const QString& t : thicknesses) {
        QString base = QString::number(productId) + QLatin1Char('_') + name + QLatin1Char('_') + t;
        // A thickness containing a hyphen has a marker in its file name: for 0.05-0.1 the base
        // ends in _0.05-0.1_#Rename#. Without it the names would not match and the files would
        // stay.
        if (t.contains(QLatin1Char('-')))
            base += QStringLiteral("_#Rename#");
        QFile::remove(Utils::joinPath(folder, base + QLatin1Char('.') + ext));
        QFile::remove(Utils::joinPath(folder, base + QStringLiteral("_info")));
    }
    instance()->rebuildCustomMaterials();
}

// Packs two ids into one, the first in the upper bits: 1 and 2 give 65536 + 2 = 65538, while 2 and
// 1 give 131073. The result is unique while second lies in 0 to 65535, and first must stay below
// 32768 to fit a 32-bit int.
int ConfigMgr::mixedMaterialId(int first, int second) { return (first << 16) + second; }

QStringList ConfigMgr::fromDoubleVec(const QVector<double>& values)
{
    QStringList texts;
    for (double v : values)
        texts << QString::number(v, 'g', 6);
    return texts;
}

QVector<double> ConfigMgr::toDoubleVec(const QStringList& texts)
{
    QVector<double> values;
    // Parses with float precision, so 0.05 becomes about 0.0500000007. Text that is not a number
    // gives 0 and keeps its place, so the result is as long as the input.
    for (const QString& t : texts)
        values << double(t.toFloat());
    return values;
}
