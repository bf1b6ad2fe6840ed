/*
 * Turns printer data into list rows and keeps them current. A device row plays one of three roles,
 * told apart by its connection id: -1 is the column header, -2 a remembered printer, 0 and up a
 * connected one. Both its constructors run the same setup, after which signals of the shared
 * MultiComMgr refresh the row whose id matches. Found-printer rows follow the status signal too,
 * but hold a status of their own that decides whether MultiComMgr is asked at all. Hover reaches
 * them through the list's delegate while the list paints.
 */
#include "DeviceItems.h"

#include "DataMgr.h"
#include "FontLevel.h"
#include "ImgPushBtn.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

// An exception from the lookup becomes an empty name, so the row is still built, with a blank
// model line.
QString modelName(int machineId)
{
    try {
        return DataMgr::machine(machineId).name;
    } catch (const std::exception&) {
        return {};
    }
}

// Falls back to an empty path, which loads as a null pixmap and leaves the icon cell without a
// picture.
QString iconOfMachine(int machineId)
{
    try {
        return Utils::machineIconById(machineId);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// ------------------------------------------------------------ IconLabel

IconLabel::IconLabel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(&m_label);
}

void IconLabel::setPixmap(const QPixmap& pixmap)
{
    // Scaled contents let updateFontSize enlarge the picture by resizing the label alone; the
    // stored pixmap keeps its original size.
    m_label.setScaledContents(true);
    m_label.setPixmap(pixmap);
    m_label.setFixedSize(pixmap.size());
}

void IconLabel::setText(const QString& text)
{
    m_label.setText(text);
}

// Scales from the stored pixmap's own size, not the label's present one, so repeated calls do not
// add up: a picture 40 wide at scale 1.5 gives 60 however often this runs.
void IconLabel::updateFontSize(float scale)
{
    const QPixmap pmv = m_label.pixmap(Qt::ReturnByValue); const QPixmap* pm = &pmv;
    // A cell without a picture (a connection not found) keeps its size.
    if (pm && !pm->isNull())
        m_label.setFixedSize(int(std::lround(pm->width() * scale)), int(std::lround(pm->height() * scale)));
    // Same formula as the header's icon column in DeviceItemWgt::updateFontSize; they must change
    // together or the columns shift.
    setFixedWidth(int(60 * scale));
}

// ------------------------------------------------------------ UpdateFirmwareBtn

UpdateFirmwareBtn::UpdateFirmwareBtn(int width, int height, const QString& normal, const QString& press,
                                     const QString& hover, const QString& disable, QWidget* parent)
    : QWidget(parent), m_btn(new ImgPushBtn(width, height, normal, press, hover, disable))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The button was created without a parent; adding it to this widget's layout makes the widget
    // its owner.
    layout->addWidget(m_btn, 0, Qt::AlignVCenter);
    connect(m_btn, &QAbstractButton::clicked, this, &UpdateFirmwareBtn::clickedUpdateBtn);
}

// Hides QWidget::setEnabled, which is not virtual. Only the inner button is switched, so ask
// isButtonEnabled for the state, not isEnabled.
void UpdateFirmwareBtn::setEnabled(bool enabled)
{
    m_btn->setEnabled(enabled);
}

bool UpdateFirmwareBtn::isButtonEnabled() const
{
    return m_btn->isEnabled();
}

// ------------------------------------------------------------ ModelImgWgt

ModelImgWgt::ModelImgWgt(const QString& imagePath, const QString& caption, QWidget* parent) : QWidget(parent)
{
    const QPixmap pm(imagePath);
    m_picture.setPixmap(pm);
    // A picture that failed to load leaves the label's size free instead of fixing it at zero.
    if (!pm.isNull())
        m_picture.setFixedSize(pm.size());
    m_caption.setText(caption);
    m_caption.setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(&m_picture);
    layout->addWidget(&m_caption);
}

// ------------------------------------------------------------ DeviceItemWgt

DeviceItemWgt::DeviceItemWgt(int connectId, QWidget* parent)
    : QWidget(parent),
      m_update(26, 26, ":/upgrade", ":/upgrade_press", ":/upgrade_hover", ":/upgrade_disable"),
      m_connectId(connectId)
{
    construct();
}

// The record is read only during construction, to fill the cells; later changes to it do not show
// in this row.
DeviceItemWgt::DeviceItemWgt(const QString& sn, ConnectedMacInfo* info, int connectId, QWidget* parent)
    : QWidget(parent),
      m_update(26, 26, ":/upgrade", ":/upgrade_press", ":/upgrade_hover", ":/upgrade_disable"),
      m_connectId(connectId), m_sn(sn), m_info(info)
{
    construct();
}

// The order matters: initWidget sets the status that translate then turns into text, and
// updateFontSize comes last because it fits the finished name into the final column width.
void DeviceItemWgt::construct()
{
    // Printer names, firmware and serial numbers come from the printers or
    // a file: never read them as rich text.
    for (QLabel* l : {&m_name, &m_bind, &m_printTime, &m_firmware, &m_status_})
        l->setTextFormat(Qt::PlainText);
    setupLayout();
    connectEvent();
    initWidget();
    translate();
    updateFontSize(currentFontLevel());
}

void DeviceItemWgt::setupLayout()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(&m_icon);
    layout->addSpacing(15);
    layout->addWidget(&m_name);
    layout->addSpacing(10);
    layout->addWidget(&m_bind);
    layout->addSpacing(10);
    layout->addWidget(&m_printTime);
    layout->addSpacing(20);
    layout->addWidget(&m_firmware);
    layout->addSpacing(20);
    layout->addWidget(&m_status_);
    layout->addSpacing(10);
    layout->addWidget(&m_updateHeader);
    layout->addWidget(&m_update);
}

// These signals arrive for every connection, so each row's slots compare the id with their own
// before touching a cell.
void DeviceItemWgt::connectEvent()
{
    MultiComMgr* reg = MultiComMgr::instance();
    connect(reg, &MultiComMgr::datInfoUpdated, this, &DeviceItemWgt::onDatInfoUpdated);
    connect(reg, &MultiComMgr::datStatusUpdated, this, &DeviceItemWgt::onDatTaskStatusChanged);
    connect(&m_update, &UpdateFirmwareBtn::clickedUpdateBtn, this, &DeviceItemWgt::onUpdateFirmware);
}

void DeviceItemWgt::initWidget()
{
    for (QLabel* l : {&m_name, &m_bind, &m_printTime, &m_firmware, &m_status_})
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header shows a text label where the other rows have the update button.
    if (m_connectId == -1) {
        m_update.hide();
        m_updateHeader.show();
        m_updateHeader.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    m_updateHeader.hide();
    m_update.show();
    if (m_connectId == -2) {
        m_update.setEnabled(false);
        initUnConnectedItemWgt();
    } else {
        // Must be set before the cells are filled: updatePrinterStatus would otherwise take the
        // row for unconnected, write that text and disable the update button.
        m_status = Connected;
        initConnectedItemWgt();
    }
}

void DeviceItemWgt::initConnectedItemWgt()
{
    ComConnectionInfo info;
    MultiComMgr* reg = MultiComMgr::instance();
    // Serves as a check that the connection still exists; the info itself is not used. Without a
    // connection the picture and serial number stay empty.
    if (!reg->getConnectionInfo(m_connectId, info))
        return;
    const ComDat& dat = reg->dat(m_connectId);
    m_icon.setPixmap(QPixmap(iconOfMachine(dat.info.machineId)));
    m_sn = dat.info.serialNumber;
    m_update.setEnabled(dat.info.updateFlag);
    updatePrinterStatus();
    onDatInfoUpdated(m_connectId);
}

void DeviceItemWgt::initUnConnectedItemWgt()
{
    if (!m_info)
        return;
    m_icon.setPixmap(QPixmap(iconOfMachine(m_info->machineId)));
    updatePrinterName(m_info->macName, modelName(m_info->machineId));
    m_bind.setText(m_info->bindUser);
    m_printTime.setText(m_info->printTime);
    m_firmware.setText(m_info->firmware);
    m_status_.setText(uiText("Off-line"));
}

// Without update only the id changes and the cells keep their old texts. With it, name, model,
// firmware and print time are reloaded, but not the icon, serial number or status; a negative id
// reloads nothing.
void DeviceItemWgt::setConnectId(int id, bool update)
{
    m_connectId = id;
    if (update)
        onDatInfoUpdated(id);
}

void DeviceItemWgt::setMachineStatus(MachineStatus status)
{
    m_status = status;
    updatePrinterStatus();
}

void DeviceItemWgt::updatePrinterStatus()
{
    // In the header this label holds the column title, which must not be overwritten.
    if (m_connectId == -1)
        return;
    // Tested before MultiComMgr is asked, so a remembered row, whose id -2 names no connection, is
    // not looked up while its status is Unconnected.
    if (m_status == Unconnected) {
        m_status_.setText(uiText("Unconnected"));
        m_update.setEnabled(false);
        return;
    }
    const ComDat& dat = MultiComMgr::instance()->dat(m_connectId);
    // With a status other than Connected or Unconnected the button keeps its last state, while the
    // text still follows the printer.
    if (m_status == Connected)
        m_update.setEnabled(dat.info.updateFlag);
    m_status_.setText(uiText(deviceStatusSource(dat.status.state)));
}

// Shows the name, shortened to the label's present width, above the model. The full name is kept
// so that a later width change can fit it afresh.
void DeviceItemWgt::updatePrinterName(const QString& name, const QString& model)
{
    m_fullName = name;
    const QString elided = m_name.fontMetrics().elidedText(name, Qt::ElideRight, m_name.width());
    // Passing both texts in one arg call keeps a printer name that contains "%2" from being filled
    // in with the model.
    m_name.setText(QStringLiteral("%1\n%2").arg(elided, model));
    // The labels' plain text format does not cover tooltips, where Qt guesses the format, so the
    // name is converted first. A name that fits clears any earlier tooltip.
    m_name.setToolTip(elided != name ? plainForTooltip(name) : QString());
}

void DeviceItemWgt::onDatInfoUpdated(int id)
{
    // The second test keeps header and remembered rows out even when setConnectId passes their own
    // negative id.
    if (id != m_connectId || id < 0)
        return;
    const ComDat& dat = MultiComMgr::instance()->dat(id);
    updatePrinterName(dat.info.machineName, modelName(dat.info.machineId));
    m_firmware.setText(dat.info.firmware);
    m_printTime.setText(getPrintHours(dat.info.printerTime));
}

void DeviceItemWgt::onDatTaskStatusChanged(int id)
{
    if (id == m_connectId && id >= 0)
        updatePrinterStatus();
}

// Only tells the user to update at the printer; nothing is sent to it. The name is fetched at the
// click, so a renamed printer appears under its current name.
void DeviceItemWgt::onUpdateFirmware()
{
    const QString name = MultiComMgr::instance()->dat(m_connectId).info.machineName;
    // The conversion to plain text runs after the name is inserted, so it covers the name as well
    // as the sentence.
    MsgDlg::complete(MainWndPtr::s_ptr, uiText("Update Firmware"),
                     plainForMessage(uiText("Please update firmware on the %1 printer.").arg(name)));
}

void DeviceItemWgt::translate()
{
    if (m_connectId == -1) {
        m_icon.setText(uiText("Device"));
        m_name.setText(QStringLiteral("%1\n%2").arg(uiText("Printer Name"), uiText("Device Type")));
        m_bind.setText(QStringLiteral("%1\n%2").arg(uiText("Bind Or Not"), uiText("Bound User")));
        m_printTime.setText(uiText("Total Print Time"));
        m_firmware.setText(uiText("Firmware Version"));
        m_status_.setText(uiText("Status"));
        m_updateHeader.setText(uiText("Update Firmware"));
    } else if (m_connectId == -2) {
        // Written directly, since updatePrinterStatus would show a remembered printer as
        // "Unconnected" rather than "Off-line".
        m_bind.setText(uiText("Not Bound"));
        m_status_.setText(uiText("Off-line"));
    } else {
        m_bind.setText(uiText("Not Bound"));
        updatePrinterStatus();
    }
}

void DeviceItemWgt::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        translate();
    QWidget::changeEvent(e);
}

// Sets the same column widths in header and printer rows, which is what lines the table up. At
// scale 1.5 the name column is 180 wide in both, while the header is 75 high and a printer row 90.
void DeviceItemWgt::updateFontSize(int level)
{
    const float s = float(Utils::fontScaleFactor(level));
    if (m_connectId == -1) {
        m_icon.setFixedWidth(int(60 * s));
        m_updateHeader.setFixedWidth(int(140 * s));
        setFixedHeight(int(10 * s) + 60);
    } else {
        m_icon.updateFontSize(s);
        m_update.setFixedWidth(int(140 * s));
        setFixedHeight(int(60 * s));
    }
    m_name.setFixedWidth(int(120 * s));
    m_bind.setFixedWidth(int(100 * s));
    m_printTime.setFixedWidth(int(130 * s));
    m_firmware.setFixedWidth(int(140 * s));
    m_status_.setFixedWidth(int(110 * s));
    adjustSize();
    // The header's name cell holds two column titles, not a name and model, so it is not
    // shortened.
    if (m_connectId == -1)
        return;
    // Re-fit from the full name, so a wider column shows more of it.
    const QString text = m_name.text();
    // The model is not stored, so it is taken back from the label's second line: "Foo" over "Bar"
    // has its break at index 3 and yields "Bar".
    const int br = text.indexOf('\n');
    const QString model = br < 0 ? QString() : text.mid(br + 1);
    // With neither a stored name nor a line break the cell was never filled, and it stays empty.
    if (!m_fullName.isEmpty() || br >= 0)
        updatePrinterName(m_fullName.isEmpty() ? text.left(br) : m_fullName, model);
}

// ------------------------------------------------------------ MachineItemWgt

MachineItemWgt::MachineItemWgt(int index, const MachineInfo& info, QWidget* parent)
    : QWidget(parent), m_info(info), m_index(index)
{
    for (QLabel* l : {&m_name, &m_address, &m_status})
        l->setTextFormat(Qt::PlainText);
    setupLayout();
    initWidget();
    // Follows initWidget because it scales the pixmap loaded there.
    updateFontSize(currentFontLevel());
    connect(MultiComMgr::instance(), &MultiComMgr::datStatusUpdated, this, &MachineItemWgt::onDatTaskStatusChanged);
}

void MachineItemWgt::setupLayout()
{
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(4);
    text->addWidget(&m_name);
    text->addWidget(&m_address);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(&m_icon);
    row->addLayout(text);
    // The stretch takes up the spare width and pushes the status to the right edge.
    row->addStretch(1);
    row->addWidget(&m_status);
}

void MachineItemWgt::initWidget()
{
    const QPixmap pm(m_info.icon);
    m_icon.setScaledContents(true);
    m_icon.setPixmap(pm);
    m_icon.setFixedSize(pm.size());
    m_name.setText(m_info.name);
    m_name.setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // Either part is enough to show the line: an empty ip with port 80 gives ":80". With both
    // empty the label is hidden.
    if (!m_info.ip.isEmpty() || !m_info.port.isEmpty()) {
        m_address.setText(QStringLiteral("%1:%2").arg(m_info.ip, m_info.port));
        m_address.setStyleSheet("color: #8C8C8C;");
        m_address.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_address.show();
    } else {
        m_address.hide();
    }
    updateStatus();
}

// For a status other than Unconnected or Occupied the text is looked up by connection id, so call
// setConnectId first.
void MachineItemWgt::setMachineStatus(MachineStatus status)
{
    m_info.status = status;
    updateStatus();
}

void MachineItemWgt::setMachineName(const QString& name)
{
    m_info.name = name;
    m_name.setText(name);
}

void MachineItemWgt::setSelection(bool selected)
{
    m_selected = selected;
    updateStyleSheet();
}

void MachineItemWgt::setHoverd(bool hovered)
{
    // The delegate calls this on every paint. Setting a style sheet causes another repaint, so
    // without this test painting would keep triggering itself.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateStyleSheet();
}

// An unconnected or occupied row has no connection of this program behind it and is answered
// without a lookup.
bool MachineItemWgt::isBusy() const
{
    if (m_info.status == Unconnected || m_info.status == Occupied)
        return false;
    return isBusyStatus(MultiComMgr::instance()->dat(m_connectId).status.state);
}

// The row's own Occupied and Unconnected take precedence; only other statuses show the state
// reported by the printer.
void MachineItemWgt::updateStatus()
{
    if (m_info.status == Occupied)
        m_status.setText(uiText("Occupied"));
    else if (m_info.status == Unconnected)
        m_status.setText(uiText("Unconnected"));
    else
        m_status.setText(uiText(machineStatusSource(MultiComMgr::instance()->dat(m_connectId).status.state)));
}

void MachineItemWgt::updateStyleSheet()
{
    const bool light = m_selected || m_hovered;
    setStyleSheet(light ? "color: white;" : "color: #333333;");
    // The address label has a style sheet of its own, which wins over the row's, so its colour
    // must be switched separately. Name and status inherit theirs from the row.
    m_address.setStyleSheet(light ? "color: white;" : "color: #8C8C8C;");
}

void MachineItemWgt::updateFontSize(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const QPixmap pmv = m_icon.pixmap(Qt::ReturnByValue); const QPixmap* pm = &pmv;
    if (pm && !pm->isNull())
        m_icon.setFixedSize(int(std::lround(pm->width() * s)), int(std::lround(pm->height() * s)));
    setFixedHeight(int(50 * s));
}

void MachineItemWgt::onDatTaskStatusChanged(int id)
{
    // An unconnected row still has id 0 and may match a real connection; updateStatus checks the
    // row's status first, so its text does not change.
    if (id == m_connectId)
        updateStatus();
}

void MachineItemWgt::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        updateStatus();
    QWidget::changeEvent(e);
}

// ------------------------------------------------------------ delegate

MachineItemOthDelegate::MachineItemOthDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

void MachineItemOthDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    // The row widget learns of the hover only from the paint option. Rows holding another kind of
    // widget, or none, make the cast null and are skipped.
    if (auto* row = qobject_cast<MachineItemWgt*>(m_list->itemWidget(m_list->item(index.row()))))
        row->setHoverd(option.state & QStyle::State_MouseOver);
    // The base class still paints the item's background and selection beneath the row widget.
    QStyledItemDelegate::paint(painter, option, index);
}
