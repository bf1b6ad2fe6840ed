#pragma once

#include <QAbstractButton>
#include <QPixmap>

// Push button drawn from four images (normal, press, hover, disable), each a
// resource or file path; an empty or unknown path gives a null image. The
// images are drawn scaled to the button's fixed size. An image has no text a
// screen reader could read: the button's tool tip names it, unless a name
// was given of its own.
class ImgPushBtn : public QAbstractButton {
public:
    ImgPushBtn(int width, int height, const QString &normal, const QString &press,
               const QString &hover, const QString &disable);

    void setEnabled(bool enabled);
    void setDisabled(bool disabled);
    // Reloads the four images; the button keeps showing the same slot.
    void resetImage(const QString &normal, const QString &press,
                    const QString &hover, const QString &disable);

protected:
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void showImage(const QPixmap &image);

    const QPixmap *m_current;
    QString m_nameFromTip;  // the accessible name last taken from the tool tip
    QPixmap m_normal;
    QPixmap m_press;
    QPixmap m_hover;
    QPixmap m_disable;
};
