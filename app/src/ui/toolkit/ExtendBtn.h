#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>

// The tall handle between the side panel and the 3D view. Its owner flips the
// extended state on every click; the button only shows it.
class ExtendBtn : public QAbstractButton {
public:
    explicit ExtendBtn(QWidget *parent);

    void setExtended(bool extended);
    bool isExtended() const { return m_extended; }
    void updateState();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void loadImages(const QString &base);

    bool m_extended = false;
    bool m_hovered = false;
    QLabel m_icon;
    QPixmap m_normal;
    QPixmap m_press;
    QPixmap m_hover;
    QPixmap m_disable;
    QString m_bgColor;
};
