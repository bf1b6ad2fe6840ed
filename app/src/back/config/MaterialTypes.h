#pragma once

#include "AppTypes.h"

#include <QList>
#include <QMap>
#include <QString>

// One material package of one printer model.
struct MachineMaterial {
    QString machine;       // printer model name
    int id = 0;            // product id of the printer model (280, 271)
    QString type;
    QString factory;       // manufacturer ("customResin" for custom materials)
    QString material;
    QString materialDef;   // user-defined type name of a numbered custom copy
    QString version;       // three dot-separated numbers
    QString svssVersion;
    QString thickness;     // layer thickness text, e.g. 0.05
    QString name;
    QString path;          // package file
};

// Packages of all printer models by product id, in reading order.
struct MaterialParams {
    QMap<int, QList<MachineMaterial>> params;
    void clear() { params.clear(); }
};

// A package as a query answer. isOfficial is the package flag: true for the
// maker's packages, which selects the zip password.
struct MaterialInfo {
    bool isOfficial = false;
    QString name;
    QString path;
};

// Packages keyed by thickness text.
struct MaterialInfos {
    QMap<QString, MaterialInfo> infos;
};

// Pictures of printer models: product id -> picture group -> pictures.
using MachineApplication = QMap<int, QMap<ImgType, QList<MaterialInfo>>>;
