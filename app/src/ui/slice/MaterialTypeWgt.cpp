/*
 * Lists the material types of the chosen manufacturer, stores the clicked one in UiStateMgr and
 * deletes custom ones. Signals about loaded, removed and replaced custom materials lead back to a
 * rebuild from the records. The handlers first decide whether the current choice still exists,
 * empty it if not, and rebuild with noMark set in that case. When the last custom record goes
 * while custom is chosen, manufacturer and type are both emptied and the popup hides.
 */
#include "MaterialTypeWgt.h"

#include "ConfigMgr.h"
#include "LoadDlgMgr.h"
#include "MainWndPtr.h"
#include "MaterialMenuWgt.h"
#include "MaterialTypes.h"
#include "MsgDlg.h"
#include "SliceTexts.h"
#include "UiStateMgr.h"
#include "Utils.h"

MaterialTypeWgt::MaterialTypeWgt(QWidget* parent) : MaterialPopup(parent)
{
    initListWgt(true);
    sizeForCurrentLevel();
    UiStateMgr* s = UiStateMgr::instance();
    connect(s, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject*) { onFontSizeChanged(level); });
    connect(s, &UiStateMgr::manufacturerChanged, this, &MaterialTypeWgt::onManufacturerChanged);
    LoadDlgMgr* load = LoadDlgMgr::instance();
    connect(load, &LoadDlgMgr::customMaterialLoaded, this, &MaterialTypeWgt::onCustomMaterialSaved);
    connect(load, &LoadDlgMgr::customMaterialRemoved, this, &MaterialTypeWgt::updateMaterial);
    connect(load, &LoadDlgMgr::customMaterialRemoved_6K, this, &MaterialTypeWgt::updateMaterial_6K);
    connect(load, &LoadDlgMgr::customMaterialReplaced, this, &MaterialTypeWgt::onReplaceMaterial);
}

void MaterialTypeWgt::initListWgt(bool noMark)
{
    clearRows();
    const UiStateMgr* s = UiStateMgr::instance();
    const int pid = currentProductId();
    if (pid == -1 || s->m_manufacturer.id == -1 || s->m_manufacturer.name.isEmpty())
        return;
    const bool custom = s->m_manufacturer.id == 0;
    QVector<QStringList> lists;
    Utils::getMaterialRealTypes(pid, s->m_manufacturer.name, records(s->m_manufacturer.id), lists, custom);
    // The first list holds the plain types and the second the edited ones; further lists are not
    // shown.
    for (int l = 0; l < lists.size() && l < 2; ++l) {
        for (const QString& text : lists[l]) {
            if (text.isEmpty())
                continue;
            // Every row is passed as deletable, but the row itself shows the button only for id 0,
            // so package types cannot be deleted here.
            MaterialMenuWgt* row =
                addRow(text, s->m_manufacturer.id, true, l == 1, !noMark && text == s->m_materialType);
            connect(row, &MaterialMenuWgt::emitSelected, this, &MaterialTypeWgt::onItemSelected);
            connect(row, &MaterialMenuWgt::emitDelete, this, &MaterialTypeWgt::onMaterialTypeRemoved);
        }
    }
}

void MaterialTypeWgt::rebuild(bool noMark)
{
    initListWgt(noMark);
    sizeForCurrentLevel();
}

void MaterialTypeWgt::updateMaterialType(bool sizeOnly)
{
    markCurrent(UiStateMgr::instance()->m_materialType, sizeOnly);
}

void MaterialTypeWgt::onManufacturerChanged() { rebuild(true); }

void MaterialTypeWgt::onCustomMaterialSaved()
{
    UiStateMgr* s = UiStateMgr::instance();
    s->setMaterialThickness(s->m_thickness, false);
    rebuild(false);
}

// Returns true when the custom choice had no records left and was emptied. The removal handlers
// call it first and stop on true, as the type they would compare with is gone.
bool MaterialTypeWgt::dropEmptyCustomChoice()
{
    UiStateMgr* s = UiStateMgr::instance();
    if (hasCustomMaterials() || s->m_manufacturer.id != 0)
        return false;
    s->setManufacturer(ManufacturerInfo(), false);
    s->setMaterialType(QString(), false);
    hide();
    return true;
}

void MaterialTypeWgt::updateMaterial(QString name)
{
    if (dropEmptyCustomChoice())
        return;
    UiStateMgr* s = UiStateMgr::instance();
    // The name alone is not enough: a package type may be called the same, so the manufacturer
    // must be the custom one.
    if (name == s->m_materialType && s->m_manufacturer.id == 0) {
        s->setMaterialType(QString(), false);
        rebuild(true);
        return;
    }
    onCustomMaterialSaved();
    hide();
}

void MaterialTypeWgt::updateMaterial_6K(QString name, QString thickness)
{
    if (dropEmptyCustomChoice())
        return;
    const UiStateMgr* s = UiStateMgr::instance();
    if (s->m_manufacturer.id != 0)
        return;
    // The custom list is the one shown: a material whose last thickness went
    // leaves it at once, whether or not it is the one in use.
    rebuild(name == s->m_materialType && thickness == s->m_thickness);
}

void MaterialTypeWgt::onReplaceMaterial(QString oldName, QString newName)
{
    // The asterisk is only a display mark for edited types, so "Resin*" has to become "Resin"
    // before it can match the stored type.
    if (oldName.endsWith('*'))
        oldName.chop(1);
    UiStateMgr* s = UiStateMgr::instance();
    if (oldName == s->m_materialType) {
        s->setMaterialType(newName, false);
        rebuild(false);
    } else {
        onCustomMaterialSaved();
    }
}

void MaterialTypeWgt::onItemSelected()
{
    auto* row = qobject_cast<MaterialMenuWgt*>(sender());
    if (!row)
        return;
    if (!markChosen(row, true))
        return;
    UiStateMgr* s = UiStateMgr::instance();
    // The state is written only for a different type, so picking the current one again does not
    // reset what depends on it.
    if (row->text() != s->m_materialType)
        s->setMaterialType(row->text(), false);
    hide();
}

void MaterialTypeWgt::onMaterialTypeRemoved()
{
    auto* row = qobject_cast<MaterialMenuWgt*>(sender());
    if (!row)
        return;
    // Copied at the start, because a rebuild clears the list together with the row that sent the
    // signal.
    const QString name = row->text();
    // Edited types are stored under a key with a suffix: "Resin" becomes "Resin_#Rename#". The
    // removal needs this key, while the comparison with the current type further down uses the
    // plain name.
    const QString key = row->isEdited() ? name + QStringLiteral("_#Rename#") : name;
    const int pid = currentProductId();
    if (pid == 271) {
        const QString text = sliceText("Are you sure to delete all layer thickness of the material: %1?").arg(key);
        // Any answer other than 0 cancels before something is removed.
        if (MsgDlg::question(MainWndPtr::s_ptr, sliceText("Tips"), text) != 0)
            return;
        MaterialInfos infos;
        // On this product the records are removed by thickness, so the existing thicknesses are
        // collected first and handed over together.
        Utils::getNewestMaterisls(271, Utils::getCustomManufacturerName(), key, records(0), infos, true);
        ConfigMgr::removeCustomMaterial_6K(271, key, infos.infos.keys());
    } else {
        ConfigMgr::removeCustomMaterial(pid, key);
    }
    UiStateMgr* s = UiStateMgr::instance();
    // Tested after the removal, so it sees the remaining records. With none left, the whole custom
    // choice is emptied.
    if (!hasCustomMaterials()) {
        s->setManufacturer(ManufacturerInfo(), false);
        s->setMaterialType(QString(), false);
        hide();
    } else if (name != s->m_materialType) {
        // Another type was deleted, so the current one keeps its mark and the popup closes.
        rebuild(false);
        hide();
    } else {
        // The deleted type was the current one: the choice is emptied and the popup is left open
        // without a mark, ready for a new pick.
        s->setMaterialType(QString(), false);
        rebuild(true);
    }
}
