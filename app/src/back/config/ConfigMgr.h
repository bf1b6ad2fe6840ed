#pragma once

#include "AppTypes.h"
#include "CfgRecords.h"
#include "MaterialTypes.h"
#include "SlicePrefDLP.h"
#include "SupportPref.h"

#include <QHash>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QSettings;

// What the screen-dependent defaults need to know about the screen. The
// source is injectable so tests never depend on the platform's screen.
struct ScreenInfo {
    double logicalDpi = 96;      // of the first screen
    QRect availableGeometry;     // of the primary screen
    int titleBarHeight = 0;      // the style's title-bar height
};

// Owner of the user's settings: one INI file "config" in the user folder.
// Users read and change the public members, then call the group's write
// operation, which rewrites that group and flushes the file. GUI thread only.
class ConfigMgr {
public:
    static constexpr const char* kVersion = "1.2.0";

    ConfigMgr();
    ~ConfigMgr();

    static ConfigMgr* instance();

    // Screen source of the screen-dependent defaults; set it before the
    // first settings access. An empty function restores the platform source.
    static void setScreenSource(std::function<ScreenInfo()> source);
    static ScreenInfo screenInfo();

    static QString defaultLanguage();
    static int defaultFontSize();
    static QRect defaultWindowRect();
    // The rules behind the two screen defaults, for any screen.
    static int fontSizeForDpi(double logicalDpi);
    static QRect windowRectFor(const QRect& available, int titleBarHeight, int fontLevel);

    // Write operations, one group each. Each returns false (and logs the
    // file) when the settings file could not be written; the file then
    // keeps its previous complete content.
    static bool syncGeneral();
    static bool syncHistory();
    static bool syncEngineerModePasswordExpireTime(const QString& text);
    static bool syncSlice(int machineId);
    static bool syncSupportDLP();
    static bool syncMakeHole();
    static bool syncBracket();
    static bool syncExtractShell();
    static bool syncDentalBase();
    static bool syncFontModel();
    static bool syncEraser();
    static bool syncContourLayout();
    static bool syncBoxLayout();
    static void syncSolutionDLP(int machineId, int solutionId, int index);
    static void syncSolutionSupport(int machineId, SupportSlnId id);
    static bool syncMachinePlatformSize(DMachineId id, PlatformSizeType type);

    // Per-machine choices and tables.
    static CfgSlice& slice(int machineId);
    static CfgSupportDLPSln& supportSln(DMachineId machineId);
    static double customSliceHeight(int machineId, int material, int index, const QString& name);
    static QVector<SlicePrefDLP>& solutionDLP(int machineId, int solutionId);
    static SlicePrefDLP& solutionDLP(int machineId, int solutionId, int index);
    static SupportPref& solutionSupport(int machineId, SupportSlnId id);
    static int& platformSize(DMachineId id);
    static void initMachineMaterials();
    static void removeCustomMaterial(int productId, QString name);
    static void removeCustomMaterial_6K(int productId, QString name, QStringList thicknesses);
    static int mixedMaterialId(int first, int second);
    static QStringList fromDoubleVec(const QVector<double>& values);
    static QVector<double> toDoubleVec(const QStringList& texts);

    // Path of the settings file.
    static QString filePath();

    bool resetPending = false;
    QString settingsVersion = QString::fromLatin1(kVersion);
    QString imaginaryVer;
    QString language;
    bool autoCheckUpdate = true;
    bool autoLayout = true;
    bool repairHints = false;
    bool showOpenGLExcept = true;
    bool maximumStartup = true;
    float overhangThresh = 45;
    int fontSize = 0;
    QStringList disabledAds;
    int themeMode = 0;
    int platformType = 0;
    bool engineerMode = false;
    bool autoCheckParamUpdate = true;
    bool discardZLowerPart = true;
    bool moveToBaseAfterCut = true;
    CfgHistory history;
    QMap<int, CfgSlice> slices;
    QMap<DMachineId, CfgSupportDLPSln> supportSlns;
    CfgMakeHole makeHole;
    CfgBracket bracket;
    CfgExtractShell extractShell;
    QHash<int, QHash<int, QVector<SlicePrefDLP>>> solutionsDLP;
    QHash<int, QHash<SupportSlnId, SupportPref>> solutionsSupport;
    CfgDentalBase dentalBase;
    CfgFontModel fontModel;
    CfgEraser eraser;
    CfgAutoLayout contourLayout;
    CfgAutoLayout boxLayout;
    QString engineerModeExpireTime;
    std::unique_ptr<QSettings> settings;
    QMap<DMaterialId, MaterialParams> machineMaterials;
    QMap<DMachineId, int> platformSizes;

private:
    void readGeneral();
    void readHistory();
    void applyClamps();
    void resetFile();
    void readSolutions();
    void readSlice();
    void readSupportDLP();
    void readToolGroups();
    void readPlatformSizes();
    void rebuildCustomMaterials();
    bool flush();
    QSettings& file();
    void writeLayout(const char* group, const CfgAutoLayout& layout);
    void readLayout(const char* group, CfgAutoLayout& layout);
};
