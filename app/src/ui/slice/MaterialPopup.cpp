/*
 * Supplies the list handling that the material popups build on. A derived popup clears the rows,
 * adds new ones from the records of the current product and then sizes itself, in that order,
 * since the height is computed from the row count. Each row is a widget laid over a list item, so
 * the check mark of the widget and the selection of the item are two separate states. Printer,
 * font level and records come from shared singletons.
 */
#include "MaterialPopup.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "MainWndPtr.h"
#include "MaterialMenuWgt.h"
#include "MaterialTypes.h"
#include "SliceRules.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QScrollBar>

#include <limits>

MaterialPopup::MaterialPopup(QWidget* parent) : ShadowDlg(parent, 10, 8, Qt::WindowFlags())
{
    // Without a frame the list's height is exactly its rows.
    m_list.setFrameShape(QFrame::NoFrame);
    m_list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list.setStyleSheet(QStringLiteral(
        "QListWidget{background-color:#ffffff}"
        "QListWidget::item{color: black;background-color: #ffffff;}"
        "QListWidget::item:hover{color: white;background-color: #1a4672ba;}"
        "QListWidget::item:selected:hover{color: white;background-color: #1a4672ba;}"
        "QListWidget::item:selected:focus{color: white;background-color: #4672ba;}"));
    mainLayout()->setContentsMargins(4, 4, 4, 4);
    mainLayout()->addWidget(&m_list);
}

MaterialPopup::~MaterialPopup()
{
    // Clearing must not send list signals while the object is being destroyed.
    m_list.blockSignals(true);
    m_list.clear();
}

MaterialMenuWgt* MaterialPopup::row(int i) const
{
    return qobject_cast<MaterialMenuWgt*>(m_list.itemWidget(m_list.item(i)));
}

int MaterialPopup::currentProductId()
{
    const UiStateMgr* s = UiStateMgr::instance();
    if (s->m_machineId == -1)
        return -1;
    if (s->m_machine)
        return s->m_machine->pid;
    // Used while a machine id is set but its record is not there: id 21 gives 271, any other id
    // 280.
    return s->m_machineId == 21 ? 271 : 280;
}

bool MaterialPopup::hasCustomMaterials()
{
    // Index 0 holds the custom records. A product without an entry yields an empty list, so the
    // answer is then false.
    return !ConfigMgr::instance()->machineMaterials[0].params.value(currentProductId()).isEmpty();
}

MaterialParams MaterialPopup::records(DMaterialId id)
{
    return ConfigMgr::instance()->machineMaterials[id == 0 ? 0 : 1];
}

MaterialMenuWgt* MaterialPopup::addRow(const QString& text, DMaterialId id, bool deletable, bool edited,
                                       bool marked)
{
    const double s = Utils::fontScaleFactor(UiStateMgr::instance()->m_fontSize);
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(ShadowDlg::width(), int(32 * s)));
    auto* row = new MaterialMenuWgt(text, id, deletable, edited);
    // The row is a widget over an empty item: both carry the name a screen
    // reader lists.
    item->setData(Qt::AccessibleTextRole, text);
    row->setAccessibleName(text);
    // The item has to be in the list before a widget can be set on it. The list then owns both, so
    // clearing it also disposes of the row widgets.
    m_list.addItem(item);
    m_list.setItemWidget(item, row);
    if (marked)
        row->setSelected(true);
    return row;
}

void MaterialPopup::clearRows() { m_list.clear(); }

void MaterialPopup::unmarkOthers(MaterialMenuWgt* keep, bool clearSelection)
{
    for (int i = 0; i < m_list.count(); ++i) {
        if (MaterialMenuWgt* r = row(i); r && r != keep)
            r->setSelected(false);
        if (clearSelection)
            m_list.item(i)->setSelected(false);
    }
}

bool MaterialPopup::markChosen(MaterialMenuWgt* row, bool clearSelection)
{
    // Read before the next line overwrites it. Marking the row again is still useful, because
    // setSelected also ends its pressed look.
    const bool wasMarked = row->isSelected();
    row->setSelected(true);
    if (wasMarked) {
        if (QListWidgetItem* item = m_list.currentItem())
            item->setSelected(false);
        hide();
        return false;
    }
    unmarkOthers(row, clearSelection);
    return true;
}

void MaterialPopup::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const double r = 32 * s;
    // The product is cut to whole pixels, as in addRow: a scale of 1.25 gives 40, a scale of 1.1
    // gives 35.
    for (int i = 0; i < m_list.count(); ++i)
        m_list.item(i)->setSizeHint(QSize(ShadowDlg::width(), int(r)));
    // Without a main window a huge height stands in, so the window sets no practical limit.
    const int mainHeight = MainWndPtr::s_ptr ? MainWndPtr::s_ptr->height() : std::numeric_limits<int>::max() / 2;
    const int h = sliceRules::popupListHeight(m_list.count(), s, mainHeight);
    m_list.setFixedHeight(h);
    // Taken from the list's height, so the list must be fixed first.
    ShadowDlg::setFixedHeight(m_list.height() + 9);
}

void MaterialPopup::sizeForCurrentLevel() { onFontSizeChanged(UiStateMgr::instance()->m_fontSize); }

void MaterialPopup::markCurrent(const QString& current, bool sizeOnly)
{
    if (!sizeOnly)
        for (int i = 0; i < m_list.count(); ++i)
            if (MaterialMenuWgt* r = row(i))
                r->setSelected(r->text() == current);
    sizeForCurrentLevel();
}
