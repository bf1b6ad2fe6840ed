#pragma once

#include <QPixmap>
#include <QRadioButton>

// Radio button drawn from four images (normal, checked, hover, disable); the
// whole image is the click area. Qt's radio grouping applies.
class ImgRdoBtn : public QRadioButton {
    Q_OBJECT
public:
    ImgRdoBtn(int width, int height, const QString &normal, const QString &checked,
              const QString &hover, const QString &disable);

    void setChecked(bool checked);
    void setEnabled(bool enabled);
    void setDisabled(bool disabled);

public slots:
    void onToggle(bool checked);

protected:
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void showImage(const QPixmap &image);

    const QPixmap *m_current;
    QPixmap m_normal;
    QPixmap m_checked;
    QPixmap m_hover;
    QPixmap m_disable;
};
