#pragma once

#include "MaterialPopup.h"

// The material-type popup of the menu bar: the types of the chosen
// manufacturer; custom types carry a delete button and edited custom types
// a "*".
class MaterialTypeWgt : public MaterialPopup {
    Q_OBJECT
public:
    explicit MaterialTypeWgt(QWidget* parent);

    void initListWgt(bool noMark);
    void updateMaterialType(bool sizeOnly);

public slots:
    void onManufacturerChanged();
    void onCustomMaterialSaved();
    void updateMaterial(QString name);
    void updateMaterial_6K(QString name, QString thickness);
    void onReplaceMaterial(QString oldName, QString newName);
    void onItemSelected();
    void onMaterialTypeRemoved();

private:
    // No custom material is left while the custom manufacturer is chosen:
    // back to no manufacturer and no type. True when that happened.
    bool dropEmptyCustomChoice();
    void rebuild(bool noMark);
};
