#pragma once

#include "AppTypes.h"
#include "CustomMaterialStore.h"
#include "FileAsk.h"
#include "DataMgr.h"
#include "DlgPlacement.h"
#include "SectionRules.h"
#include "SliceCfgMgr.h"
#include "TitleDlg.h"

#include <bvcommon/RefParser.h>

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ComboBox;
class ParamTblWgt;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QWidget;

using RefProfiles = std::vector<std::unique_ptr<bvslicer::ref_config_t>>;

// Expert editor of exposure profiles: for one printer model and one custom
// material it shows the profile's image block (size calibration,
// anti-aliasing, contour compensation), which the editors write straight
// into the profile, and its layer-range sections in the parameter table with
// the editors of one section above it. Built once by its owner and run
// modally with exec(); every exec starts from the stored materials of the
// current machine.
//
// Controls carry object names (e.g. "firstLiftDistance", "rowAdd",
// "paramTable") so that tests and the owner can find them.
class EngineerModeDlg : public TitleDlg {
    Q_OBJECT
public:
    // Where the materials of a machine come from: fills names (in list
    // order) and one profile per name.
    using MaterialSource = std::function<void(DMachineId, QStringList &names, RefProfiles &profiles)>;

    explicit EngineerModeDlg(QWidget *parent = nullptr);
    ~EngineerModeDlg() override;

    int exec() override;
    void initialize();
    void setWndPos();
    void translate() override;
    void setBtnState();
    void reloadShowData(int index);
    void intValue();
    void initPrintModeValue(bool fill);
    void setPicPix(int level);
    DatMachine getCurSelectMachineInfo() const;
    static QFrame *createLineWidget(double width, double height);
    static void batchSetStyleSheet(const QString &styleSheet, const QList<QPushButton *> &buttons);

    // Sections of the current profile.
    void packageTableData(bvslicer::ref_dlp_section_t *section) const;
    void backFillData(const bvslicer::ref_section_t &section);
    void reloadPrintModeLayout();
    void mergeDataItem(const int &count);
    void spanColTitle(int row, int column, int rowSpan, int columnSpan, const QString &text);
    static double removeUnit(const QString &text);
    bool verifyDataLegality(bvslicer::ref_dlp_section_t *section, bool isModify);
    bool judgeLayerRepeat(int first, int last, bool isModify) const;
    bool verifyIntervalContinuity() const;
    static bool verifyIntervalContinuity(const RefSections &sections);
    static bool verifyFirstLayerLegality(const RefSections &sections);

    // Materials: the source used by initialize() and on a printer change
    // (default: the stored custom materials, updateMaterialCmb);
    // setMaterials() replaces the list and the profiles at once and shows the
    // first material.
    void setMaterialSource(MaterialSource source);
    void setMaterials(const QStringList &names, RefProfiles profiles);
    void recordMaterialModify();

    // Custom materials of the printer list's printer, from the store: the
    // default material source.
    void updateMaterialCmb(DMachineId id);
    bool importMainScreenMaterial(int index, bool fromStore);
    QString findSvssFilePath(int index);
    QString getMaterialInfo(const QString &name);
    bool loadSingleSvssFile(const QString &path, bool fromStore);
    void addMaterial(bool isNew, QString name);
    void modifyMaterial(bool isFirst, QString name);
    bool existMaterialName(const QString &name) const;
    QString renameMaterialName(const QString &name) const;
    void onRemoveMaterial(const QString &name);

    // Material packages of the current material.
    QString packageData(const QString &target);
    bool saveRefData(const QString &folder, const bvslicer::ref_config_t &profile);
    bool saveInfoData(const QString &folder);
    bool saveCfgData(const QString &folder);
    bool compressDir(const QString &target, const QString &folder);
    bool unCompressToSpecifiedDir(const QString &package, const QString &folder, SliceCfgInfo &info);

    // The custom-material store (default: SliceCfgMgr and the settings'
    // table) and the file questions (default: Qt's file dialogs).
    void setCustomMaterialStore(std::shared_ptr<CustomMaterialStore> store);
    CustomMaterialStore &customMaterialStore() const { return *m_store; }
    void setFileAsk(FileAsk ask) { m_fileAsk = std::move(ask); }
    ComboBox *materialList() const { return m_materialList; }

    // Where the current machine id comes from (default: the settings'
    // history) and the screen the dialog sizes itself by (default: the
    // primary screen).
    void setMachineIdSource(std::function<DMachineId()> source);
    void setScreenSource(std::function<DlgScreen()> source);

    // State, read by material editing and by tests.
    const RefProfiles &materialProfiles() const { return m_profiles; }
    bvslicer::ref_config_t *currentProfile() const;
    int currentMaterialIndex() const { return m_curMaterial; }
    int selectedTablePair() const { return m_selectedPair; }
    const QStringList &modifiedNames() const { return m_modifiedNames; }
    QMap<QString, MaterialNameInfo> &nameTable() { return m_nameTable; }
    ParamTblWgt *table() const { return m_table; }

public slots:
    // Re-lays the dialog out after its contents changed (queued by
    // onFontSizeChanged through Utils::needAdjustSize).
    void adjustSize();
    void onFontSizeChanged(int level);
    void onPlatformSizeChanged();

    void onDeviceChanged(int index);
    void onCurrentDeviceChanged(int index);
    void onCurrentMaterialChanged(int index);
    void syncModifySizeLayoutData(double value);
    void onCheckBoxStateChanged(int state);

    void onPressTblRow(int row);
    void onRemoveTblItemBtnClicked();
    void onAddRowData();
    void onModifyRowData();
    void onQDoubleSpinBoxValueChanged(double value);
    void onThicknessValueChanged(int index);
    void onToTheEndBtnClicked(bool clicked);
    void onLimitFirstLiftDistance(double value);
    void onLimitSecondLiftDistance(double value);
    void onLimitFirstDecDistance(double value);
    void onLimitSecondDecDistance(double value);
    void onLimitFirstLiftSpeed(double value);
    void onLimitSecondLiftSpeed(double value);
    void onLimitFirstDecSpeed(double value);
    void onLimitSecondDecSpeed(double value);

protected slots:
    // Material editing and packages.
    virtual void onAddMaterialBtnClicked();
    virtual void onRemoveMaterialBtnClicked();
    virtual void onModifyMaterialBtnClicked();
    virtual void onSaveMaterialBtnClicked();
    virtual void exportFile();
    virtual void importFile();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void createTable();
    void initTableHeader();
    void fitColumnsToTexts();
    void fillPrinterList();
    void reloadSizeLayoutData(const bvslicer::ref_image_t &image);
    void reloadMaterials(DMachineId id);
    void applyLinkedLimits();
    bool confirmDiscard();
    bool chineseUi() const;
    DMachineId currentPrinterId(bool *ok) const;

    // Controls (children of the dialog).
    QWidget *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_materialLabel = nullptr;
    ComboBox *m_materialList = nullptr;
    QPushButton *m_addMaterialBtn = nullptr;
    QPushButton *m_modifyMaterialBtn = nullptr;
    QPushButton *m_removeMaterialBtn = nullptr;
    QPushButton *m_saveMaterialBtn = nullptr;
    QPushButton *m_importBtn = nullptr;
    QPushButton *m_exportBtn = nullptr;
    QLabel *m_printerLabel = nullptr;
    ComboBox *m_printerList = nullptr;
    QLabel *m_resolutionLabel = nullptr;
    QLabel *m_resolutionValue = nullptr;
    QLabel *m_volumeLabel = nullptr;
    QLabel *m_volumeValue = nullptr;

    QLabel *m_calibrationTitle = nullptr;
    QLabel *m_xCalLabel = nullptr;
    QDoubleSpinBox *m_xCal = nullptr;
    QLabel *m_yCalLabel = nullptr;
    QDoubleSpinBox *m_yCal = nullptr;
    QLabel *m_imageCompTitle = nullptr;
    QCheckBox *m_antiAliasing = nullptr;
    QLabel *m_zCompTitle = nullptr;
    QLabel *m_contourTitle = nullptr;
    QLabel *m_contourLabel = nullptr;
    QDoubleSpinBox *m_contour = nullptr;

    QLabel *m_picLabel = nullptr;
    QLabel *m_printModeLabel = nullptr;
    ComboBox *m_printModeList = nullptr;
    QLabel *m_startLayerLabel = nullptr;
    QSpinBox *m_startLayer = nullptr;
    QLabel *m_endLayerLabel = nullptr;
    QSpinBox *m_endLayer = nullptr;
    QPushButton *m_toTheEndBtn = nullptr;
    QButtonGroup *m_toTheEndGroup = nullptr;
    QLabel *m_thicknessLabel = nullptr;
    ComboBox *m_thicknessList = nullptr;

    QLabel *m_waitBeforeLiftTitle = nullptr;
    QDoubleSpinBox *m_waitBeforeLift = nullptr;
    QLabel *m_firstLiftTitle = nullptr;
    QLabel *m_firstLiftDistLabel = nullptr;
    QDoubleSpinBox *m_firstLiftDist = nullptr;
    QLabel *m_firstLiftSpeedLabel = nullptr;
    QDoubleSpinBox *m_firstLiftSpeed = nullptr;
    QLabel *m_secondLiftTitle = nullptr;
    QLabel *m_secondLiftDistLabel = nullptr;
    QDoubleSpinBox *m_secondLiftDist = nullptr;
    QLabel *m_secondLiftSpeedLabel = nullptr;
    QDoubleSpinBox *m_secondLiftSpeed = nullptr;
    QLabel *m_waitAfterLiftTitle = nullptr;
    QDoubleSpinBox *m_waitAfterLift = nullptr;
    QLabel *m_firstDescentTitle = nullptr;
    QLabel *m_firstDescentDistLabel = nullptr;
    QDoubleSpinBox *m_firstDescentDist = nullptr;
    QLabel *m_firstDescentSpeedLabel = nullptr;
    QDoubleSpinBox *m_firstDescentSpeed = nullptr;
    QLabel *m_secondDescentTitle = nullptr;
    QLabel *m_secondDescentHint = nullptr;
    QLabel *m_secondDescentDistLabel = nullptr;
    QDoubleSpinBox *m_secondDescentDist = nullptr;
    QLabel *m_secondDescentSpeedLabel = nullptr;
    QDoubleSpinBox *m_secondDescentSpeed = nullptr;
    QLabel *m_waitAfterDescentTitle = nullptr;
    QDoubleSpinBox *m_waitAfterDescent = nullptr;
    QLabel *m_projectionTitle = nullptr;
    QLabel *m_projectionTimeLabel = nullptr;
    QDoubleSpinBox *m_projectionTime = nullptr;
    QLabel *m_strengthLabel = nullptr;
    QSpinBox *m_strength = nullptr;
    QList<QLabel *> m_arrows;

    QPushButton *m_rowAdd = nullptr;
    QPushButton *m_rowModify = nullptr;
    QPushButton *m_rowRemove = nullptr;
    ParamTblWgt *m_table = nullptr;

    // State.
    RefProfiles m_profiles;
    int m_curMaterial = 0;
    int m_selectedPair = -1;
    QMap<QString, MaterialNameInfo> m_nameTable;
    QStringList m_modifiedNames;
    bool m_closeConfirmed = false;

    MaterialSource m_materialSource;
    std::shared_ptr<CustomMaterialStore> m_store = std::make_shared<CustomMaterialStore>();
    FileAsk m_fileAsk = FileAsk::standard();
    std::function<DMachineId()> m_machineIdSource;
    std::function<DlgScreen()> m_screenSource;
};
