/*
 * Lists the layer thicknesses for the chosen manufacturer and material type and stores the clicked
 * one in UiStateMgr. It sits at the end of a chain: a new manufacturer or type invalidates the
 * thickness, so those changes rebuild the list without a mark. Removing a custom thickness
 * rebuilds it too, and keeps the mark if another one was in use.
 */
#include "MaterialThickWgt.h"

#include "LoadDlgMgr.h"
#include "MaterialMenuWgt.h"
#include "MaterialTypes.h"
#include "SliceRules.h"
#include "UiStateMgr.h"
#include "Utils.h"

MaterialThickWgt::MaterialThickWgt(QWidget* parent) : MaterialPopup(parent)
{
    initListWgt(true);
    sizeForCurrentLevel();
    UiStateMgr* s = UiStateMgr::instance();
    connect(s, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject*) { onFontSizeChanged(level); });
    connect(s, &UiStateMgr::manufacturerChanged, this, &MaterialThickWgt::onManufacturerChanged);
    connect(s, &UiStateMgr::materialTypeChanged, this, &MaterialThickWgt::onMaterialTypeChanged);
    connect(LoadDlgMgr::instance(), &LoadDlgMgr::customMaterialRemoved_6K, this,
            &MaterialThickWgt::updateThickness_6K);
}

void MaterialThickWgt::initListWgt(bool noMark)
{
    clearRows();
    const UiStateMgr* s = UiStateMgr::instance();
    const int pid = currentProductId();
    // A thickness has meaning only for a complete choice; until then the popup remains empty.
    if (pid == -1 || s->m_manufacturer.id == -1 || s->m_manufacturer.name.isEmpty() || s->m_materialType.isEmpty())
        return;
    const DMaterialId id = s->m_manufacturer.id;
    MaterialInfos infos;
    Utils::getNewestMaterisls(pid, s->m_manufacturer.name, s->m_materialType, records(id), infos, id == 0);
    const QStringList texts = infos.infos.keys();
    QStringList rows;
    if (id == 1)
        rows = sliceRules::packageThicknessRows(texts);
    else if (pid == 271)
        rows = sliceRules::customThicknessRows6K(texts);
    else
        rows = texts;
    for (const QString& text : rows) {
        // Only custom rows of product 271 count as edited, recognised by a hyphen in the text; a
        // hyphen in a package row has no such effect.
        const bool edited = id != 1 && pid == 271 && text.contains('-');
        MaterialMenuWgt* row = addRow(text, id, false, edited, !noMark && text == s->m_thickness);
        connect(row, &MaterialMenuWgt::emitSelected, this, &MaterialThickWgt::onItemSelected);
    }
}

void MaterialThickWgt::rebuild(bool noMark)
{
    initListWgt(noMark);
    sizeForCurrentLevel();
}

void MaterialThickWgt::updateMaterialThickness(bool sizeOnly)
{
    markCurrent(UiStateMgr::instance()->m_thickness, sizeOnly);
}

void MaterialThickWgt::onManufacturerChanged() { rebuild(true); }

void MaterialThickWgt::onMaterialTypeChanged(bool noHistory)
{
    // The old type's thickness is emptied before the rebuild, and noHistory is passed on so that
    // both changes are treated alike.
    UiStateMgr::instance()->setMaterialThickness(QString(), noHistory);
    rebuild(true);
}

void MaterialThickWgt::updateThickness_6K(QString name, QString thickness)
{
    UiStateMgr* s = UiStateMgr::instance();
    // The removal concerns custom records, so the list shown is affected only if custom is chosen
    // and the type matches.
    if (name != s->m_materialType || s->m_manufacturer.id != 0)
        return;
    // If the thickness in use was removed, the choice is emptied too; otherwise the state would
    // name a row that is gone.
    if (thickness == s->m_thickness) {
        s->setMaterialThickness(QString(), false);
        rebuild(true);
    } else {
        rebuild(false);
    }
}

void MaterialThickWgt::onItemSelected()
{
    auto* row = qobject_cast<MaterialMenuWgt*>(sender());
    if (!row)
        return;
    if (!markChosen(row, true))
        return;
    UiStateMgr* s = UiStateMgr::instance();
    if (row->text() != s->m_thickness)
        s->setMaterialThickness(row->text(), false);
    hide();
}
