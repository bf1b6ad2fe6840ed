#pragma once

#include "AppTypes.h"
#include "CfgRecords.h"
#include "SlicePrefDLP.h"
#include "SupportPref.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <vector>

struct DatLanguage {
    QString code;
    QString name;
    bool noColon = false;   // false: label texts get a colon appended
};

struct DatMaterialDLP {
    DMaterialId id = 0;
    QString name;
};

// Platform geometry of one platform size, mm.
struct DatPlatformSize {
    float frameX = 0, frameY = 0, frameZ = 0;
    float imageX = 0, imageY = 0, imageZ = 0;
    float recommendedX = 0, recommendedY = 0;
};

// A hole of the build platform (centre x, y and radius, mm); the same three
// floats the scene's platform hole takes.
struct MachinePlatHole {
    float x = 0, y = 0, radius = 0;
};

struct DatDLPSln {
    DMaterialId materialId = 0;
    QVector<SlicePrefDLP> prefs;   // one per layer thickness
};

struct DatSupportSln {
    SupportSlnId id = 0;
    QString name;
    SupportPref pref;
};

struct DatSolution {
    QList<DatDLPSln> dlpSlns;
    QList<DatSupportSln> supportSlns;
};

struct DatMachine {
    DMachineId id = 0;
    QString name;
    QString color;
    bool auxFlag = false;
    bool usbLink = false;
    bool wifiLink = false;
    bool ethernetLink = false;
    int pid = 0;
    int platformSizeCount = 0;
    std::array<DatPlatformSize, 2> platforms{};   // index = PlatformSizeType
    std::array<int, 2> resolution{};              // pixel columns, rows
    std::vector<MachinePlatHole> platHoles;
    std::array<int, 2> smallThumb{};
    std::array<int, 2> normalThumb{};
    int auxType = 0;
    QByteArray fullName;
    QString type;
    QString image;
    std::array<QString, 2> platformMesh;          // index = PlatformSizeType
    QMap<ImgType, QStringList> images;
    DatSolution solution;
    int auxValue = 0;

    // The platform set and mesh of a platform size type (1 the small
    // platform, anything else the normal one).
    const DatPlatformSize& platform(int sizeType) const { return platforms[sizeType == 1 ? 1 : 0]; }
    const QString& platformMeshFile(int sizeType) const { return platformMesh[sizeType == 1 ? 1 : 0]; }
};

// The built-in printer catalogue, filled in code. Lookups throw
// std::runtime_error for an unknown id or name.
class DataMgr {
public:
    DataMgr();

    static DataMgr* instance();

    static DatLanguage& language(const QString& code);
    static DatMachine& machine(int id);
    static DatMaterialDLP& materialDLP(int id);
    static QVector<SlicePrefDLP>& solutionDLP(int machineId, int materialId);
    static SupportPref& solutionSupport(int machineId, int slnId);
    static bool findSolutionDLP(int machineId, const QString& name);
    static bool findSolutionSupport(int machineId, const QString& name);

    void initMakeHoleCfg();
    void initBracketCfg();
    void initExtractShellCfg();
    void initDentalBaseCfg();
    void initFontModelCfg();

    CfgMakeHole m_makeHole;
    CfgBracket m_bracket;
    CfgExtractShell m_extractShell;
    CfgDentalBase m_dentalBase;
    CfgFontModel m_fontModel;
    QList<DatLanguage> m_languages;
    QList<DatMachine> m_machines;
    QList<DatMaterialDLP> m_materialsDLP;
};
