#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// Records of the settings file. Each member bears the name of its key.

// Remembered working state (group "history").
struct CfgHistory {
    QRect windowRect;
    QString loadFileDir;
    QStringList recentFile;
    int connectMode = 0;             // 0 USB, 1 network
    QString connectUsb;
    QString connectIpPort;           // address:port
    int machineId = 20;
    bool orthographicView = false;
    bool showOutline = false;
    bool showSliceOutline = true;
    bool showSteepOverhang = false;
    bool showSupportPointsOnly = false;
    float autoLayoutSpace = 1.0f;    // mm
    float autoLayoutOffset = 1.0f;   // mm
    bool autoLayoutCenterHighModel = false;
    int matId = -1;                  // chosen manufacturer id, -1 none
    QString manufacturer;
    QString materialType;
    QString thickness;
};

// Per-machine slicing choice (group "slice%1").
struct CfgSlice {
    bool previewAfterSlice = false;
    bool printAfterSlice = false;
    int printSpeedMode = 0;
    int material = 0;                // built-in solution id, -1 for a user profile
    QString materialName;
    int solution = 0;                // layer-thickness index
    double customHeight = 0;         // mm
};

// Per-machine support choice (group "supportDLP", keys end in _<machine id>).
struct CfgSupportDLPSln {
    int slnId = 0;                   // built-in support solution, -1 a user profile
    QString slnName;
    int RaftShape = 0;               // 0, 1 or 2
    int Density = 0;                 // 0..2
    int Intensity = 0;               // 0..2
    float LiftHeight = 0.0f;         // mm
};

// Drain holes (group "makeHole"). Shapes: 0 cylinder, 1 cuboid, 2 cone.
struct CfgMakeHole {
    int holeShape = 0;
    double cylinderDiameter = 1.0;
    double cylinderLength = 3.0;
    bool cylinderPenetrating = false;
    int cylinderHoleDirection = 0;
    double cuboidXLength = 1.0;
    double cuboidYLength = 1.0;
    double cuboidZLength = 3.0;
    bool cuboidPenetrating = false;
    int cuboidHoleDirection = 0;
    double coneTopDiameter = 1.0;
    double coneBottomDiameter = 1.3;
    double coneLength = 3.0;
    bool conePenetrating = false;
    int coneHoleDirection = 0;
};

struct CfgBracket {
    double platformHeight = 48.0;
    double platformThickness = 2.0;
    int platformShape = 1;
    double postDiameter = 3.0;
    double postTopDiameter = 25.0;
    double postTopHeight = 4.0;
    double postBottomDiameter = 6.0;
    double postBottomHeight = 4.0;
};

struct CfgExtractShell {
    double shellThickness = 2.5;
    double precision = double(0.2f);
};

struct CfgDentalBase {
    double height = 10.0;
    int holePosition = 0;            // 0 auto, 1 top, 2 bottom; never stored
    bool smooth = true;
};

struct CfgFontModel {
    int markMethod = 0;
    QString content = QStringLiteral("Brenthaval");
    float fontHeight = 3.0f;
    float reliefHeight = 0.5f;
    int reliefType = 0;              // 0 embossed, 1 debossed
};

struct CfgEraser {
    int method = 0;
    int shape = 2;
    float size = 10.0f;
    float height = 20.0f;
};

struct CfgAutoLayout {
    float space = 1.0f;
    float aOffset = 1.0f;
    float bOffset = 1.0f;
    float cOffset = 1.0f;
    float dOffset = 1.0f;
    int strategy = 0;
};
