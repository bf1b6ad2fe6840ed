#pragma once

#include "AppTypes.h"
#include "CustomMaterialStore.h"
#include "FileAsk.h"
#include "SlicePrefConvert.h"
#include "SlicePrefDLP.h"
#include "TitleDlg.h"

#include <QMap>

#include <functional>
#include <memory>

class ComboBox;
struct DatMachine;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace bvslicer {
struct slicer_config_t;
}

// Values of one material by thickness label ("50um", "50um-1").
using ThickParam = QMap<QString, SlicePrefDLP>;

// The slice settings of custom resins for the printer model that uses plain
// slicing values (machine 21): one set of values per material and layer
// thickness, kept in material packages. Built once by its owner and run
// modally; every showing starts again from the stored materials.
//
// Controls carry object names (e.g. "materialList", "normalExposure",
// "addThickness") so that tests and the owner can find them.
class SliceSettingOldDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit SliceSettingOldDlg(QWidget *parent = nullptr);
    ~SliceSettingOldDlg() override;

    void translate() override;
    void updateMaterialCmb(DMachineId id);
    void paramEditState(bool enabled);
    void updateEditValue(const SlicePrefDLP &pref);
    void setBtnState();
    SlicePrefDLP inputDataToPref() const;
    void cfgToPref(const bvslicer::slicer_config_t &config);
    void savePrefToCfg(bvslicer::slicer_config_t &config, const SlicePrefDLP &pref) const;

    // Custom materials and packages.
    void addMaterial(bool isNew, QString name);
    void onRemoveMaterial(const QString &material, const QString &thickness);
    bool existMaterialName(const QString &name) const;
    bool loadSingleSvssFile(const QString &path, bool fromStore);
    bool loadSingleSvssFile2(const QString &path, const QString &thickness);
    QString packageData(const QString &target);

    // The store (default: SliceCfgMgr and the settings' table), the file
    // questions (default: Qt's file dialogs) and the scene's largest support
    // tip in mm (default: none).
    void setCustomMaterialStore(std::shared_ptr<CustomMaterialStore> store);
    void setFileAsk(FileAsk ask) { m_fileAsk = std::move(ask); }
    void setSupportTipSource(std::function<float()> source) { m_supportTip = std::move(source); }

    const SlicePrefDLP &currentValues() const { return m_current; }
    const SlicePrefDLP &defaultValues() const { return m_default; }
    const QMap<QString, ThickParam> &thicknessTable() const { return m_thickTable; }
    QMap<QString, QMap<QString, MaterialNameInfo>> &nameTable() { return m_nameTable; }

public slots:
    void onFontSizeChanged(int level);
    void onDeviceNameChanged(int index);
    void onMaterialNameChanged(int index);
    void onLayerHeightChanged(int index);
    void onAdd();
    void onRemove();
    void onSave();
    void onImport();
    void onExport();
    void onAddLayerHeight();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initWidget();
    void initEditValue();
    void setupLayout();
    void connectEvent();
    void refreshThicknessList(const QString &material);
    SliceEditValues editValues() const;
    bool saveRefData(const QString &folder);
    bool saveInfoData(const QString &folder);
    bool saveCfgData(const QString &folder, const SlicePrefDLP &pref);
    const DatMachine &machine() const;

    QLabel *m_printerLabel = nullptr;
    ComboBox *m_printerList = nullptr;
    QLabel *m_materialLabel = nullptr;
    ComboBox *m_materialList = nullptr;
    QLabel *m_thicknessLabel = nullptr;
    ComboBox *m_thicknessList = nullptr;
    QPushButton *m_addBtn = nullptr;
    QPushButton *m_removeBtn = nullptr;
    QPushButton *m_saveBtn = nullptr;
    QPushButton *m_importBtn = nullptr;
    QPushButton *m_exportBtn = nullptr;
    QPushButton *m_addThickBtn = nullptr;
    QLabel *m_resolutionLabel = nullptr;
    QLabel *m_resolutionValue = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_sizeValue = nullptr;

    QLabel *m_exposureTitle = nullptr;
    QLabel *m_normalLabel = nullptr;
    QDoubleSpinBox *m_normal = nullptr;
    QLabel *m_baseLabel = nullptr;
    QDoubleSpinBox *m_base = nullptr;
    QLabel *m_gradientLabel = nullptr;
    QDoubleSpinBox *m_gradient = nullptr;
    QLabel *m_sizeTitle = nullptr;
    QLabel *m_xAdjustLabel = nullptr;
    QDoubleSpinBox *m_xAdjust = nullptr;
    QLabel *m_yAdjustLabel = nullptr;
    QDoubleSpinBox *m_yAdjust = nullptr;
    QLabel *m_outlineLabel = nullptr;
    QDoubleSpinBox *m_outline = nullptr;
    QLabel *m_infillTitle = nullptr;
    QLabel *m_gridLabel = nullptr;
    ComboBox *m_grid = nullptr;
    QLabel *m_densityLabel = nullptr;
    QDoubleSpinBox *m_density = nullptr;
    QLabel *m_lineWidthLabel = nullptr;
    QDoubleSpinBox *m_lineWidth = nullptr;
    QLabel *m_bottomLabel = nullptr;
    QDoubleSpinBox *m_bottom = nullptr;

    SlicePrefDLP m_current;
    SlicePrefDLP m_default;
    QMap<QString, ThickParam> m_thickTable;
    QMap<QString, QMap<QString, MaterialNameInfo>> m_nameTable;

    std::shared_ptr<CustomMaterialStore> m_store = std::make_shared<CustomMaterialStore>();
    FileAsk m_fileAsk = FileAsk::standard();
    std::function<float()> m_supportTip;
};
