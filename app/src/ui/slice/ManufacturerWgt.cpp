/*
 * Fills a popup with manufacturer names and writes the clicked one to UiStateMgr. The list is
 * rebuilt from the stored records whenever the material type changes or custom records go, and is
 * then sized again, because the height depends on the row count. Each row carries the id that a
 * click copies into the shared state: 1 for package manufacturers, 0 for the custom entry.
 */
#include "ManufacturerWgt.h"

#include "LoadDlgMgr.h"
#include "MaterialMenuWgt.h"
#include "MaterialTypes.h"
#include "SliceTexts.h"
#include "UiStateMgr.h"
#include "Utils.h"

ManufacturerWgt::ManufacturerWgt(QWidget* parent) : MaterialPopup(parent)
{
    initListWgt();
    sizeForCurrentLevel();
    UiStateMgr* s = UiStateMgr::instance();
    connect(s, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject*) { onFontSizeChanged(level); });
    connect(s, &UiStateMgr::materialTypeChanged, this, [this](bool) { onManufacturerChanged(); });
    LoadDlgMgr* load = LoadDlgMgr::instance();
    connect(load, &LoadDlgMgr::customMaterialRemoved, this, &ManufacturerWgt::updateMaterial);
    connect(load, &LoadDlgMgr::customMaterialRemoved_6K, this,
            [this](QString, QString) { onManufacturerChanged(); });
}

void ManufacturerWgt::initListWgt()
{
    clearRows();
    const int pid = currentProductId();
    if (pid == -1)
        return;
    const UiStateMgr* s = UiStateMgr::instance();
    QStringList names;
    Utils::getFactorys(pid, records(1), names);
    for (const QString& name : names) {
        MaterialMenuWgt* row = addRow(name, 1, false, false, name == s->m_manufacturer.name);
        connect(row, &MaterialMenuWgt::emitSelected, this, &ManufacturerWgt::onItemSelected);
    }
    // This row is marked by id, not by name, because its caption is a translated text that differs
    // from the stored manufacturer name.
    if (hasCustomMaterials()) {
        MaterialMenuWgt* row = addRow(sliceText("Custom Resin"), 0, false, false, s->m_manufacturer.id == 0);
        connect(row, &MaterialMenuWgt::emitSelected, this, &ManufacturerWgt::onItemSelected);
    }
}

void ManufacturerWgt::updateManufacturer(bool, bool keepList)
{
    if (!keepList)
        initListWgt();
    sizeForCurrentLevel();
}

void ManufacturerWgt::onManufacturerChanged()
{
    initListWgt();
    sizeForCurrentLevel();
}

void ManufacturerWgt::updateMaterial(QString)
{
    // Acts only when the last custom record is gone and custom is not the current choice; the row
    // for custom materials then disappears.
    if (!hasCustomMaterials() && UiStateMgr::instance()->m_manufacturer.id != 0)
        onManufacturerChanged();
}

void ManufacturerWgt::onItemSelected()
{
    auto* row = qobject_cast<MaterialMenuWgt*>(sender());
    if (!row)
        return;
    if (!markChosen(row, false))
        return;
    UiStateMgr* s = UiStateMgr::instance();
    // The caption is mapped back to the stored custom name, so the comparison and the state do not
    // depend on the language.
    const QString name =
        row->text() == sliceText("Custom Resin") ? Utils::getCustomManufacturerName() : row->text();
    if (name != s->m_manufacturer.name) {
        ManufacturerInfo info;
        info.id = row->materialId();
        info.name = name;
        s->setManufacturer(info, false);
        // The material type belonged to the previous manufacturer, so it is emptied along with the
        // change.
        s->setMaterialType(QString(), false);
    }
    hide();
}

void ManufacturerWgt::showEvent(QShowEvent* e) { ShadowDlg::showEvent(e); }

void ManufacturerWgt::hideEvent(QHideEvent* e)
{
    m_list.clearFocus();
    ShadowDlg::hideEvent(e);
}
