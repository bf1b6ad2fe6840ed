#pragma once

#include "MaterialPopup.h"

// The manufacturer popup of the menu bar: the manufacturers of the current
// printer's material packages and, when the user has custom materials for
// it, "Custom Resin".
class ManufacturerWgt : public MaterialPopup {
    Q_OBJECT
public:
    explicit ManufacturerWgt(QWidget* parent);

    void initListWgt();
    void updateManufacturer(bool, bool keepList);

public slots:
    void onManufacturerChanged();
    void updateMaterial(QString name);
    void onItemSelected();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
