#pragma once

// Enable states of the four selector buttons of the menu bar: a printer
// before a manufacturer, a manufacturer before a material type, a type
// before a layer thickness.
struct CascadeEnables {
    bool device = true;
    bool manufacturer = false;
    bool material = false;
    bool thickness = false;
};

// printerChosen: a printer id other than -1; hasMaterials: the printer has
// custom or installed materials; manufacturerChosen: id not -1 and a name;
// typeChosen: a material type.
CascadeEnables cascadeEnables(bool printerChosen, bool hasMaterials, bool manufacturerChosen, bool typeChosen);

#include <QString>
#include <QStringList>

#include <functional>

// The last material choice kept in the settings' history.
struct RememberedChoice {
    int printerId = -1;
    int manufacturerId = -1;
    QString manufacturer;
    QString type;
    QString thickness;
};

// What is offered now for the current printer: the manufacturer names of a
// catalogue entry (empty when the entry has no materials for the printer),
// the material types of a manufacturer and the thickness texts of a type.
struct MaterialOffer {
    std::function<QStringList(int manufacturerId)> manufacturers;
    std::function<QStringList(int manufacturerId, const QString& manufacturer)> types;
    std::function<QStringList(int manufacturerId, const QString& manufacturer, const QString& type)> thicknesses;
};

// How many levels of the remembered choice still match, level by level from
// the manufacturer: 0 none, 1 manufacturer, 2 and type, 3 and thickness.
int matchedLevels(const RememberedChoice& history, int currentPrinterId, const MaterialOffer& offer);
