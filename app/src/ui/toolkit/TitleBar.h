#pragma once

#include "ImgPushBtn.h"

#include <QLabel>
#include <QPainterPath>
#include <QWidget>

// Title strip of a titled dialog: the window title, a maximise/restore
// button and a close button. Dragging it moves the window; dragging a
// maximised window restores it under the pointer. Installed by TitleDlg as
// the dialog's event filter, it mirrors the window title and state.
class TitleBar : public QWidget {
public:
    TitleBar(int radius, QWidget *parent);
    ~TitleBar() override;

    void updateWindowFlags();
    void updateFontSize(int level);
    void updateRoundPath();

    QLabel *titleLabel() { return &m_title; }
    ImgPushBtn *closeButton() { return &m_closeBtn; }
    ImgPushBtn *maxButton() { return &m_maxBtn; }
    bool isDragging() const { return m_pressed; }
    const QPainterPath &backgroundPath() const { return m_path; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // Accessible names and tool tips of the window buttons.
    void nameButtons(bool maximized);

    void onControl(QObject *source);

    bool m_pressed = false;
    int m_pressWidth = 0;
    int m_radius;
    QLabel m_title;
    ImgPushBtn m_closeBtn;
    ImgPushBtn m_maxBtn;
    QPoint m_dragOffset;
    QPainterPath m_path;
};
