#pragma once

#include "EditModeLease.h"
#include "OverlayWgt.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>

#include <vector>

// Side panel of the plane cut. A plane button puts a cut plane perpendicular
// to its axis through the centre of the picked models; the position boxes
// move it, the rotation boxes tilt it, Cut hands the picked models to the cut
// assistant. A change of the pick replaces the plane by a fresh one, or
// closes the panel when the new pick cannot be cut.
class TaskBase;
class CutWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit CutWgt(QWidget *parent);
    ~CutWgt() override;

    void translate() override;
    // Whether the picked models can be cut now (needs an active plane).
    bool canCut() const;

    QPushButton *planeButton(int axis) { return &m_plane[axis - 1]; }  // axis 1 X, 2 Y, 3 Z
    QDoubleSpinBox *positionBox(int i) { return &m_pos[i]; }            // 0 X, 1 Y, 2 Z
    QDoubleSpinBox *rotationBox(int i) { return &m_rot[i]; }
    QCheckBox *moveCheck() { return &m_moveToBase; }
    QPushButton *cutButton() { return &m_cut; }
    float appliedAngle(int i) const { return m_applied[i]; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);

private slots:
    void onGenerateCutPlane();
    void onCut();
    void onCutPosChanged();
    void onRotateX(double value);
    void onRotateY(double value);
    void onRotateZ(double value);
    void onUpdateCutPos();
    void onPickedModelChanged();
    void onTaskFinished(TaskBase *task);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void initWgt();
    void connectEvent();
    void updateWgt();
    void rotate(int axis, double value);
    int selectedPlane() const;

    QPushButton m_plane[3];
    QLabel m_moveLabel;
    QLabel m_posAxis[3];
    NumberBox m_pos[3];
    QLabel m_rotateLabel;
    QLabel m_rotAxis[3];
    NumberBox m_rot[3];
    QCheckBox m_moveToBase;
    QPushButton m_cut;
    float m_applied[3] = {0, 0, 0};
    bool m_guard = false;
    EditModeLease m_editMode;
    // The models handed to the running cut, to tell whether it cut any.
    std::vector<const void *> m_cutModels;
};
