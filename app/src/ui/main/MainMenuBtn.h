#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>

// A menu-bar button drawn as a rounded, filled rectangle with an icon and a
// text, beside each other (the selectors) or stacked (the mode buttons).
// The fill, icon and text colour follow disabled, checked or pressed,
// hovered and normal, in that order.
class MainMenuBtn : public QAbstractButton {
public:
    MainMenuBtn(int radius, bool horizontal, QWidget* parent = nullptr);

    void setHorizontal(bool horizontal);
    void setIconSize(int w, int h);
    // Resource paths of the normal, pressed, hover and disabled icon.
    void setIcon(const QString& normal, const QString& pressed, const QString& hover, const QString& disabled);
    void setIconPixmap(QPixmap* pixmap, const QString& path);
    // The text label's text; the base button's own text stays empty, so a
    // "&" in a manufacturer's name makes no keyboard shortcut.
    void setText(const QString& text);
    QString text() const { return m_text.text(); }
    int iconWidth() const { return m_icon.width(); }
    void setChecked(bool checked);
    void setEnabled(bool enabled);
    void updateState();

    QLabel* iconLabel() { return &m_icon; }
    QLabel* textLabel() { return &m_text; }
    QString backgroundColor() const { return m_background; }
    QPixmap shownPixmap() const { return m_icon.pixmap(Qt::ReturnByValue); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool m_hovered = false;
    int m_radius;
    QLabel m_icon;
    QLabel m_text;
    QBoxLayout m_layout;
    QPixmap m_normal;
    QPixmap m_pressed;
    QPixmap m_hover;
    QPixmap m_disabled;
    QString m_background;
};
