#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QVBoxLayout>

#include "MainTitleBar.h"

// The frameless, resizable top-level frame of the main window: a one-pixel
// outline, the title bar, moving by the title bar and resizing by a
// three-pixel band at the edges and corners.
class MainDlg : public QDialog {
    Q_OBJECT
public:
    MainDlg(QWidget* parent, Qt::WindowFlags flags);

    void setWindowTitle(const QString& title) { QWidget::setWindowTitle(title); }
    MainTitleBar* titleBar() { return &m_titleBar; }
    QVBoxLayout* frameLayout() { return &m_layout; }

    // Frame sections for a window of size `size`; points in window coordinates.
    static bool isInFrameSection(const QPoint& p, Qt::WindowFrameSection section, const QSize& size);
    static Qt::WindowFrameSection edgeSection(const QPoint& p, const QSize& size);
    static Qt::CursorShape cursorFor(Qt::WindowFrameSection section);
    bool isInFrameSection(const QPoint& p, Qt::WindowFrameSection section) const;
    Qt::WindowFrameSection getEdgeSection(const QPoint& p) const;
    void setCursorStyle(const QPoint& p);

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // Return and Enter that no control took end here: a main window has no
    // default button to press.
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override { QDialog::resizeEvent(e); }

private:
    bool m_moving = false;
    bool m_resizing = false;
    bool m_restored = false;
    int m_pressWidth = 0;
    QPoint m_pressPoint;
    QRect m_pressGeometry;
    Qt::WindowFrameSection m_pressSection = Qt::NoSection;
    MainTitleBar m_titleBar;
    QVBoxLayout m_layout;
};
