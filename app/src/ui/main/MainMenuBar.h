#pragma once

#include <QButtonGroup>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

class ImgPushBtn;
class QAction;

// The tool bar under the title bar: the File, Settings and Help menus, the
// import, save, undo and redo buttons, the printer and material selectors
// and the four user-interface modes.
class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    explicit MainMenuBar(QWidget* parent = nullptr);

    void addFileAction(QAction* action);
    void addHelpAction(QAction* action);
    void setEnabled(bool enabled);
    void setAllEnabled(bool enabled);
    void updateWidgetStatus();
    void updateMaterialMenu() {}
    void hideButtonWidgets() {}
    void translate();

    QPushButton* deviceButton() { return &m_device; }
    QPushButton* manufacturerButton() { return &m_manufacturer; }
    QPushButton* materialButton() { return &m_material; }
    QPushButton* thicknessButton() { return &m_thickness; }
    QPushButton* modeButton(int mode) { return m_modes[mode]; }

public slots:
    void updateButtonWidgetPos() {}
    void updateMaterial(bool fromTranslate);
    void onMachineIdChanged();
    void onManufacturerChanged();
    void onMaterialTypeChanged();
    void onMaterialThickChanged();
    void onFontSizeChanged(int level);
    void onCustomMaterialLoaded();

public:
    void updateParamHistory(bool clearIfUnmatched);
    void clearMaterialMenu();

signals:
    void settingClicked();
    void importClicked();
    void saveClicked();
    void undoClicked();
    void redoClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void onEditGroup(QAbstractButton* button);
    bool hasMaterials() const;
    void applyCascade();

    QPushButton m_file;
    QMenu m_fileMenu;
    QPushButton m_setting;
    QPushButton m_help;
    QMenu m_helpMenu;
    ImgPushBtn* m_import;
    ImgPushBtn* m_save;
    ImgPushBtn* m_undo;
    ImgPushBtn* m_redo;
    QPushButton m_device;
    QPushButton m_manufacturer;
    QPushButton m_material;
    QPushButton m_thickness;
    QButtonGroup m_modeGroup;
    QPushButton* m_modes[4];
};
