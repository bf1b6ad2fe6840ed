#pragma once

#include "AppTypes.h"
#include "ComboBox.h"
#include "SupportPref.h"
#include "SupportProfileRules.h"
#include "TitleDlg.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVariantList>

#include <functional>
#include <map>

class QSettings;

// The "Support Settings" dialog: lists the current printer's user support
// profiles and built-in support solutions, chooses one of them as the
// printer's support profile, and creates, edits, saves, renames, deletes,
// imports and exports user profiles. Built-in profiles are shown read-only.
// The tool column builds one with the main window as parent and runs it with
// exec(); typeListChanged() tells the support generation panel to rebuild
// its own list.
class SupportSettingDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit SupportSettingDlg(QWidget* parent);

    void translate() override;

    // Where the file dialogs of Export and Import take their answer from;
    // tests replace them. Export: the file to write ("" cancels). Import:
    // the chosen files.
    using ExportPathSource = std::function<QString(QWidget* parent, const QString& caption, const QString& file,
                                                   const QString& filter)>;
    using ImportPathSource = std::function<QStringList(QWidget* parent, const QString& caption,
                                                       const QString& folder, const QString& filter)>;
    static void setExportPathSource(ExportPathSource source);
    static void setImportPathSource(ImportPathSource source);
    static ExportPathSource exportPathSource();
    static ImportPathSource importPathSource();

    static const std::map<int, QString> circleDigits;

    // The buttons' operations.
    void onNewBtnClicked();
    void onRenameBtnClicked();
    void onSaveBtnClicked();
    void onDeleteBtnClicked();
    void onImportBtnClicked();
    void onExportBtnClicked();
    void onExportAllBtnClicked();
    void onMachineIdChanged(int newId, int oldId);

    bool exportConfig(const QString& path, bool all);
    bool importConfig(const QString& path);

    // Parts for tests and the tool column.
    enum Button { New, Rename, Save, Delete, Import, Export, ExportAll };
    QPushButton* button(Button b);
    ComboBox* typeCombo() { return &m_typeCombo; }
    ComboBox* styleCombo() { return &m_styleCombo; }
    QDoubleSpinBox* overhang() { return &m_overhang; }
    QDoubleSpinBox* tipSize() { return &m_tipSize; }
    QSpinBox* tipAngle() { return &m_tipAngle; }
    QDoubleSpinBox* space() { return &m_space; }
    QDoubleSpinBox* postSize() { return &m_postSize; }
    QDoubleSpinBox* baseHeight() { return &m_baseHeight; }
    QDoubleSpinBox* baseSize() { return &m_baseSize; }
    QCheckBox* tipBall() { return &m_tipBall; }
    QDoubleSpinBox* tipBallSize() { return &m_tipBallSize; }
    QCheckBox* linkPosts() { return &m_linkPosts; }
    QCheckBox* yConnection() { return &m_yConnection; }
    QList<QWidget*> editors();
    const SupportPref& savedPref() const { return m_savedPref; }
    const SupportPref& editPref() const { return m_editPref; }
    const QMap<QString, int>& profileMap() const { return m_counters.map(); }

public slots:
    // Queued after a text or size change, once the layout has the new hints.
    void adjustSize() { TitleDlg::adjustSize(); }

signals:
    void typeListChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void onFontSizeChanged(int level);
    void onTypeIndexChanged();
    void updateProfile(SupportSlnId id, const QString& name);
    void rebuildProfileMap();
    void translateProfile();
    void updateConfig(const SupportPref& pref);
    void blockWidgetSignals(bool block);
    void setParamEditEnabled(bool enabled);
    void saveOrNotIfChanged();
    bool saveConfig(bool showMessage);
    bool saveConfig(DMachineId machine);
    bool saveConfig(DMachineId machine, SupportSlnId id, const QString& name);
    void copyCurPref();
    void updateCurPref();
    void updateSaveBtnState();
    // After a pillar or support point edit: the point no wider than the
    // pillar, the ball no smaller than the point.
    void applyLimits();
    void onEdited();
    void showStylePicture(int index);
    void exportProfiles(bool all);
    bool importProfile(QSettings& settings, const QString& name);
    static QString profileName(QSettings& settings, const QString& group);
    QString itemName(int index) const;
    int itemId(int index) const;
    int insertUserItem(const QString& name);
    QString askProfileName(const QString& title, const QString& initial, bool* accepted);

    QPushButton m_newBtn;
    QPushButton m_renameBtn;
    QPushButton m_saveBtn;
    QPushButton m_deleteBtn;
    QPushButton m_importBtn;
    QPushButton m_exportBtn;
    QPushButton m_exportAllBtn;
    QLabel m_typeLabel;
    ComboBox m_typeCombo;
    QLabel m_illustration;
    QLabel m_stylePicture;
    QLabel m_overhangLabel;
    NumberBox m_overhang;
    QLabel m_tipSizeLabel;
    NumberBox m_tipSize;
    QLabel m_tipAngleLabel;
    QSpinBox m_tipAngle;
    QLabel m_spaceLabel;
    NumberBox m_space;
    QLabel m_postSizeLabel;
    NumberBox m_postSize;
    QLabel m_baseHeightLabel;
    NumberBox m_baseHeight;
    QLabel m_baseSizeLabel;
    NumberBox m_baseSize;
    QLabel m_tipBallLabel;
    QCheckBox m_tipBall;
    QLabel m_tipBallSizeLabel;
    NumberBox m_tipBallSize;
    QLabel m_linkPostsLabel;
    QCheckBox m_linkPosts;
    QLabel m_yConnectionLabel;
    QCheckBox m_yConnection;
    QLabel m_styleLabel;
    ComboBox m_styleCombo;
    QPixmap m_stylePictures[3];
    QVariantList m_lastTypeData;
    supportProfile::NameCounters m_counters;
    SupportPref m_savedPref;
    SupportPref m_editPref;
};
