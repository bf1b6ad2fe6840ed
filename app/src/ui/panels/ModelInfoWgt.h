#pragma once

#include "AppTypes.h"

#include <QWidget>

class ImgPushBtn;
class ModelItemWgt;
class QLabel;
class QListWidget;

// The left panel of the main window: the models of the plate, one row each,
// and the job summary (printer, material, print size, layer thickness,
// estimated time, resin volume). The rows are rebuilt from the scene when
// the set of models changes and re-read when the picked set changes.
class ModelInfoWgt : public QWidget {
    Q_OBJECT
public:
    explicit ModelInfoWgt(QWidget *parent);

    void setEnabled(bool enabled);
    void translate();

    QListWidget *modelList() const { return m_modelList; }
    ModelItemWgt *row(int i) const;
    ImgPushBtn *selectAllButton() const { return m_selectAllBtn; }
    ImgPushBtn *removeButton() const { return m_removeBtn; }
    QLabel *listLabel() const { return m_listLabel; }
    QLabel *machineLabel() const { return m_machineLabel; }
    QLabel *materialLabel() const { return m_materialLabel; }
    QLabel *printSizeLabel() const { return m_printSizeLabel; }
    QLabel *thicknessLabel() const { return m_thicknessLabel; }
    QLabel *timeLabel() const { return m_timeLabel; }
    QLabel *volumeLabel() const { return m_volumeLabel; }

public slots:
    void onSelectAll();
    void onDelete();
    void onModelCountChanged();
    void onPickedModelChanged();
    void onItemSelectionChanged(bool selected, QObject *origin);
    void syncFiles();
    void updateVolume();
    void updatePrintTime();
    void updateWidgetState();
    void onFontSizeChanged(int level);
    void onMachineIdChanged(DMachineId id);
    void onPlatformSizeChanged(DMachineId id);
    void onMaterialTypeChanged();
    void onMaterialThicknessChanged();
    void updateListLabel(int count);
    // Queued after a font-size change (Utils::needAdjustSize).
    void adjustSize() { QWidget::adjustSize(); }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showPrintSize(DMachineId id);

    QLabel *m_listLabel;
    ImgPushBtn *m_selectAllBtn;
    ImgPushBtn *m_removeBtn;
    QListWidget *m_modelList;
    QLabel *m_infoLabel;
    QLabel *m_icons[6];
    QLabel *m_machineLabel;
    QLabel *m_materialLabel;
    QLabel *m_printSizeLabel;
    QLabel *m_thicknessLabel;
    QLabel *m_timeLabel;
    QLabel *m_volumeLabel;
};
