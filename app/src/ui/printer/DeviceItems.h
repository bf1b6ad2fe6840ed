/*
 * Declares row widgets that hold their labels as direct members and fetch live values by
 * connection id instead of storing them. Owners steer a row through its setters, while connection
 * signals arrive at the public slots, which ignore other ids. The label accessors return pointers
 * to members, valid only as long as the row lives.
 */
#pragma once
// The rows of the device panel: the device table's rows (column header,
// connected printer, remembered printer) and the found-printer rows, with
// their small helper widgets and the delegate that passes the hover state on.
#include "PanelRules.h"

#include <QLabel>
#include <QStyledItemDelegate>
#include <QWidget>

class ImgPushBtn;
class QListWidget;

// A table cell that holds a picture or, in the header row, a text, and scales the picture with the
// font size.
class IconLabel : public QWidget {
public:
    explicit IconLabel(QWidget* parent = nullptr);
    void setPixmap(const QPixmap& pixmap);
    void setText(const QString& text);
    void updateFontSize(float scale);
    QLabel* label() { return &m_label; }

private:
    QLabel m_label;
};

// Wraps the image button so that the table column can be widened without stretching the picture,
// and forwards its click as a signal.
class UpdateFirmwareBtn : public QWidget {
    Q_OBJECT
public:
    UpdateFirmwareBtn(int width, int height, const QString& normal, const QString& press,
                      const QString& hover, const QString& disable, QWidget* parent = nullptr);
    void setEnabled(bool enabled);
    bool isButtonEnabled() const;
    ImgPushBtn* button() { return m_btn; }

signals:
    void clickedUpdateBtn();

private:
    // Created by the constructor and deleted with this widget as its child.
    ImgPushBtn* m_btn;
};

// A picture with a centred caption below it; both are set once, in the constructor.
class ModelImgWgt : public QWidget {
public:
    ModelImgWgt(const QString& imagePath, const QString& caption, QWidget* parent = nullptr);
    QLabel* caption() { return &m_caption; }

private:
    QLabel m_picture;
    QLabel m_caption;
};

// One class serves all three kinds of table row so that they share layout and column widths. The
// connection id picks the role at construction; it decides whether the header label or the update
// button is shown.
class DeviceItemWgt : public QWidget {
    Q_OBJECT
public:
    // Header (id -1) or connected printer (id >= 0).
    DeviceItemWgt(int connectId, QWidget* parent = nullptr);
    // Remembered printer (the panel passes id -2); the record stays the panel's.
    DeviceItemWgt(const QString& sn, ConnectedMacInfo* info, int connectId, QWidget* parent = nullptr);

    int connectionId() const { return m_connectId; }
    void setConnectId(int id, bool update);
    MachineStatus machineStatus() const { return m_status; }
    void setMachineStatus(MachineStatus status);
    // Empty for the header. A connected row takes it from the printer's data, a remembered row
    // from the constructor's argument.
    QString getMacSN() const { return m_sn; }
    void updatePrinterStatus();
    void updatePrinterName(const QString& name, const QString& model);
    static QString getPrintHours(float seconds) { return printHoursText(seconds); }
    void translate();
    void updateFontSize(int level);

    QLabel* nameLabel() { return &m_name; }
    QLabel* bindLabel() { return &m_bind; }
    QLabel* printTimeLabel() { return &m_printTime; }
    QLabel* firmwareLabel() { return &m_firmware; }
    QLabel* statusLabel() { return &m_status_; }
    IconLabel* iconCell() { return &m_icon; }
    UpdateFirmwareBtn* updateButton() { return &m_update; }

public slots:
    void onDatInfoUpdated(int id);
    void onDatTaskStatusChanged(int id);
    void onUpdateFirmware();

protected:
    void changeEvent(QEvent* e) override;

private:
    void initWidget();
    void initConnectedItemWgt();
    void initUnConnectedItemWgt();
    void setupLayout();
    void connectEvent();
    void construct();

    IconLabel m_icon;
    QLabel m_name;
    QLabel m_bind;
    QLabel m_printTime;
    QLabel m_firmware;
    QLabel m_status_;
    // Stands in the update button's column; only one of the two is shown in a row.
    QLabel m_updateHeader;
    UpdateFirmwareBtn m_update;
    int m_connectId;
    // Stays Unconnected in header and remembered rows unless setMachineStatus changes it;
    // construction sets it to Connected for other ids.
    MachineStatus m_status = Unconnected;
    QString m_sn;
    QString m_fullName; // the name before eliding
    // Not owned, and null unless the second constructor supplied it.
    ConnectedMacInfo* m_info = nullptr;
};

// One printer found by a scan.
struct MachineInfo {
    // Path the picture is loaded from when the row is built.
    QString icon;
    QString name;
    QString ip;
    QString port;
    // The row's own view of the printer, kept apart from the state the printer reports.
    MachineStatus status = Unconnected;
};

// Copies the scan result it is given, so the caller's record may go away. The row starts with
// connection id 0, which means nothing until the status says connected.
class MachineItemWgt : public QWidget {
    Q_OBJECT
public:
    MachineItemWgt(int index, const MachineInfo& info, QWidget* parent = nullptr);

    int index() const { return m_index; }
    int connectId() const { return m_connectId; }
    // Does not redraw; the new id takes effect at the next status update.
    void setConnectId(int id) { m_connectId = id; }
    MachineStatus machineStatus() const { return m_info.status; }
    void setMachineStatus(MachineStatus status);
    QString machineName() const { return m_info.name; }
    void setMachineName(const QString& name);
    QString machineIcon() const { return m_info.icon; }
    bool isSelected() const { return m_selected; }
    void setSelection(bool selected);
    bool isHovered() const { return m_hovered; }
    void setHoverd(bool hovered);
    bool isBusy() const;
    void updateStatus();
    void updateStyleSheet();
    void updateFontSize(int level);

    QLabel* nameLabel() { return &m_name; }
    QLabel* addressLabel() { return &m_address; }
    QLabel* statusLabel() { return &m_status; }

public slots:
    void onDatTaskStatusChanged(int id);

protected:
    void changeEvent(QEvent* e) override;

private:
    void setupLayout();
    void initWidget();

    QLabel m_icon;
    QLabel m_name;
    QLabel m_address;
    QLabel m_status;
    MachineInfo m_info;
    bool m_selected = false;
    bool m_hovered = false;
    // Given by the creator and not changed by the row, even if its place in the list changes.
    int m_index;
    int m_connectId = 0;
};

// Passes the list's hover state to the row widgets, which cover the items and choose their own
// text colours.
class MachineItemOthDelegate : public QStyledItemDelegate {
public:
    explicit MachineItemOthDelegate(QListWidget* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Also the delegate's parent, so it outlives the delegate.
    QListWidget* m_list;
};
