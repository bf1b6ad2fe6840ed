#pragma once

#include "OverlayWgt.h"

#include <QPushButton>

// Chooses the face the picked models stand on: their largest flat face, or
// a face the user clicks. Everything done while it is open becomes one undo
// step when it closes; Reset returns every model to where it stood.
class SelectBaseWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit SelectBaseWgt(QWidget *parent);

    void translate() override;
    QPushButton *maxPlaneButton() { return &m_maxPlane; }
    QPushButton *manualButton() { return &m_manual; }
    QPushButton *resetButton() { return &m_reset; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);
    void onMaxSurface();
    void onMinProjFace();
    void onFastPrint();
    void onManualToggled(bool on);
    void onReset();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void connectEvent();
    void manualOff();

    QPushButton m_maxPlane;
    QPushButton m_minProjection;
    QPushButton m_fastest;
    QPushButton m_manual;
    QPushButton m_reset;
    int m_savedEditMode = 0;
};
