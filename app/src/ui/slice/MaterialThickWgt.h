#pragma once

#include "MaterialPopup.h"

// The layer-thickness popup of the menu bar: the thicknesses of the chosen
// material type, thinnest first for packages and on the 6K model.
class MaterialThickWgt : public MaterialPopup {
    Q_OBJECT
public:
    explicit MaterialThickWgt(QWidget* parent);

    void initListWgt(bool noMark);
    void updateMaterialThickness(bool sizeOnly);

public slots:
    void onManufacturerChanged();
    void onMaterialTypeChanged(bool noHistory);
    void updateThickness_6K(QString name, QString thickness);
    void onItemSelected();

private:
    void rebuild(bool noMark);
};
