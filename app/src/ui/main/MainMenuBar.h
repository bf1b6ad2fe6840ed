#pragma once

#include <QButtonGroup>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class DeviceWgt;
class ImgPushBtn;
class MainMenuBtn;
class QAction;
class ShadowDlg;

// The three material popups of the selectors (manufacturer, material type,
// layer thickness) and the calls the bar makes on them: rebuild or only
// resize the manufacturer list, re-mark or only resize the other two.
struct MaterialPopupSet {
    ShadowDlg* manufacturer = nullptr;
    ShadowDlg* type = nullptr;
    ShadowDlg* thickness = nullptr;
    std::function<void(bool keepList)> updateManufacturer;
    std::function<void(bool sizeOnly)> updateMaterialType;
    std::function<void(bool sizeOnly)> updateMaterialThickness;
};

// The tool bar under the title bar. Row 1: the File, Settings and Help
// menus and the import, save, undo and redo buttons. Row 2: the printer,
// manufacturer, material and layer-thickness selectors and the demo-part
// button, each opening a floating popup. The four user-interface modes
// float over the middle of the bar.
class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    struct DlgInfo {
        bool alignLeft = true;       // popup's left edge at the button's, else right edges meet
        QPointer<ShadowDlg> widget;  // not owned; a mounted popup may go first
    };

    explicit MainMenuBar(QWidget* parent = nullptr);
    ~MainMenuBar() override;

    void addFileAction(QAction* action);
    void addHelpAction(QAction* action);
    void setEnabled(bool enabled);
    void setAllEnabled(bool enabled);
    void updateWidgetStatus();
    void updateMaterialMenu();
    void hideButtonWidgets();
    void translate();
    // The demo-part library and the material popups are made by the
    // editing and slice panels; the bar shows, places and hides them like
    // its own printer panel. Their Qt parent (the main window) owns them.
    void setDemoPartWidget(ShadowDlg* popup);
    void setMaterialPopups(const MaterialPopupSet& popups);

    MainMenuBtn* deviceButton() { return m_device; }
    MainMenuBtn* manufacturerButton() { return m_manufacturer; }
    MainMenuBtn* materialButton() { return m_material; }
    MainMenuBtn* thicknessButton() { return m_thickness; }
    MainMenuBtn* demoPartButton() { return m_demoPart; }
    MainMenuBtn* modeButton(int mode) { return m_modes[mode]; }
    QWidget* modeContainer() { return &m_modeContainer; }
    QPushButton* fileButton() { return &m_file; }
    QPushButton* settingButton() { return &m_setting; }
    QMenu* fileMenu() { return &m_fileMenu; }
    QMenu* helpMenu() { return &m_helpMenu; }
    ImgPushBtn* importButton() { return m_import; }
    ImgPushBtn* saveButton() { return m_save; }
    ImgPushBtn* undoButton() { return m_undo; }
    ImgPushBtn* redoButton() { return m_redo; }
    DeviceWgt* deviceWgt() { return m_deviceWgt.get(); }
    ShadowDlg* popupOf(MainMenuBtn* button) const;

public slots:
    void updateEditWgtPos();
    void updateButtonWidgetPos();
    void updateWidgetWidth();
    void updateMaterial(bool fromTranslate);
    void onMachineIdChanged();
    void onManufacturerChanged();
    void onMaterialTypeChanged();
    void onMaterialThickChanged();
    void onFontSizeChanged(int level);
    void onCustomMaterialLoaded();
    void onButtonClicked();

public:
    void updateDeviceName();
    void updateParamHistory(bool clearIfUnmatched);
    void clearMaterialMenu();

signals:
    void settingClicked();
    void importClicked();
    void saveClicked();
    void undoClicked();
    void redoClicked();

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void onEditGroup(QAbstractButton* button);
    bool hasMaterials() const;
    QString elided(MainMenuBtn* button, const QString& text) const;
    void mountPopup(MainMenuBtn* button, ShadowDlg* popup);
    void markTypeAndThickness(bool type, bool thickness);

    QPushButton m_file;
    QMenu m_fileMenu;
    QPushButton m_setting;
    QPushButton m_help;
    QMenu m_helpMenu;
    ImgPushBtn* m_import;
    ImgPushBtn* m_save;
    ImgPushBtn* m_undo;
    ImgPushBtn* m_redo;
    MainMenuBtn* m_device;
    MainMenuBtn* m_manufacturer;
    MainMenuBtn* m_material;
    MainMenuBtn* m_demoPart;
    MainMenuBtn* m_thickness;
    QWidget* m_row1 = nullptr;
    QWidget* m_row2 = nullptr;
    QLayout* m_rows = nullptr;   // the two rows, stacked
    QWidget m_modeContainer;
    QButtonGroup m_modeGroup;
    MainMenuBtn* m_modes[4];
    std::unique_ptr<DeviceWgt> m_deviceWgt;
    MaterialPopupSet m_materialPopups;
    std::map<MainMenuBtn*, DlgInfo> m_popups;
};

// One call that gives the bar the slice panels' three material popups:
//   mountMaterialPopups(bar, new ManufacturerWgt(w), new MaterialTypeWgt(w),
//                       new MaterialThickWgt(w));
template <class Manufacturer, class Type, class Thickness>
void mountMaterialPopups(MainMenuBar& bar, Manufacturer* manufacturer, Type* type, Thickness* thickness)
{
    MaterialPopupSet set;
    set.manufacturer = manufacturer;
    set.type = type;
    set.thickness = thickness;
    set.updateManufacturer = [manufacturer](bool keepList) { manufacturer->updateManufacturer(false, keepList); };
    set.updateMaterialType = [type](bool sizeOnly) { type->updateMaterialType(sizeOnly); };
    set.updateMaterialThickness = [thickness](bool sizeOnly) { thickness->updateMaterialThickness(sizeOnly); };
    bar.setMaterialPopups(set);
}
