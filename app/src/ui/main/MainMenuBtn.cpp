/*
 * Keeps a button's icon, text colour and fill in step with its state. Mouse, enable, toggle and
 * setter calls all end in updateState(), which asks menuBtnLook() for the look, swaps the label's
 * pixmap and stores the fill colour; paintEvent() then draws only that stored colour. Pictures are
 * scaled to the icon size in force when setIcon() runs, so setIconSize() belongs before it.
 */
#include "MainMenuBtn.h"

#include "MenuBarRules.h"
#include "Style.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

MainMenuBtn::MainMenuBtn(int radius, bool horizontal, QWidget* parent)
    : QAbstractButton(parent)
    , m_radius(radius)
    , m_layout(QBoxLayout::LeftToRight, this)
{
    m_icon.hide();
    m_layout.setContentsMargins(6, 2, 6, 2);
    m_layout.setSpacing(0);
    m_layout.addWidget(&m_icon, 0, horizontal ? Qt::AlignVCenter : Qt::AlignHCenter);
    m_layout.addWidget(&m_text);
    m_icon.setFixedSize(32, 32);
    setHorizontal(horizontal);
    // A button group or a parent may change the state behind the
    // non-virtual setters; the look follows in every case.
    connect(this, &QAbstractButton::toggled, this, [this] { updateState(); });
    updateState();
}

void MainMenuBtn::setHorizontal(bool horizontal)
{
    // Only direction and text flow change here; the icon's alignment in the layout stays as the
    // constructor set it.
    m_text.setAlignment(horizontal ? Qt::AlignVCenter : Qt::AlignCenter);
    m_text.setWordWrap(!horizontal);
    m_icon.setScaledContents(true);
    m_layout.setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void MainMenuBtn::setIconSize(int w, int h)
{
    // Pictures loaded earlier keep their pixels; the label stretches them because its contents are
    // scaled.
    m_icon.setFixedSize(w, h);
}

void MainMenuBtn::setIcon(const QString& normal, const QString& pressed, const QString& hover,
                          const QString& disabled)
{
    m_icon.show();
    setIconPixmap(&m_normal, normal);
    setIconPixmap(&m_pressed, pressed);
    setIconPixmap(&m_hover, hover);
    setIconPixmap(&m_disabled, disabled);
    updateState();
}

void MainMenuBtn::setIconPixmap(QPixmap* pixmap, const QString& path)
{
    // An empty path clears the slot, so no picture from an earlier setIcon() call lingers.
    if (path.isEmpty()) {
        *pixmap = QPixmap();
        return;
    }
    *pixmap = QPixmap(path);
    // A 64x48 picture becomes 32x32 at the default size, without keeping its proportions. One that
    // failed to load stays null.
    if (!pixmap->isNull() && pixmap->size() != m_icon.size())
        *pixmap = pixmap->scaled(m_icon.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void MainMenuBtn::setText(const QString& text)
{
    m_text.setText(text);
    // The base text stays empty (see the header): the label names the button.
    setAccessibleName(text);
}

void MainMenuBtn::setChecked(bool checked)
{
    QAbstractButton::setChecked(checked);
    updateState();
}

void MainMenuBtn::setEnabled(bool enabled)
{
    QAbstractButton::setEnabled(enabled);
    updateState();
}

void MainMenuBtn::updateState()
{
    const QPixmap* pixmap = &m_normal;
    QString textStyle = Style::labelStyle();
    // isDown() gives a button that is not checkable the pressed look too, for as long as it is
    // held.
    switch (menuBtnLook(isEnabled(), isChecked() || isDown(), m_hovered)) {
    case MenuBtnLook::Disabled:
        pixmap = &m_disabled;
        m_background = Style::mainBGDisableColor();
        break;
    case MenuBtnLook::Pressed:
        pixmap = &m_pressed;
        m_background = Style::mainBGPressColor();
        textStyle = ".QLabel { color: #ffffff;}";
        break;
    case MenuBtnLook::Hovered:
        pixmap = &m_hover;
        m_background = Style::mainBGHoverColor();
        break;
    case MenuBtnLook::Normal:
        m_background = Style::mainBGColor();
        break;
    }
    m_icon.setPixmap(*pixmap);
    // Setting a style sheet makes Qt restyle the label even if the text is equal, and hovering
    // comes here often.
    if (m_text.styleSheet() != textStyle)
        m_text.setStyleSheet(textStyle);
    // The normal picture alone decides this, so the layout does not jump between looks.
    m_icon.setVisible(!m_normal.isNull());
    update();
}

void MainMenuBtn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(m_background));
    p.drawRoundedRect(rect(), m_radius, m_radius, Qt::AbsoluteSize);
}

void MainMenuBtn::enterEvent(QEvent* e)
{
    if (isEnabled()) {
        m_hovered = true;
        updateState();
    }
    QAbstractButton::enterEvent(e);
}

void MainMenuBtn::leaveEvent(QEvent* e)
{
    if (isEnabled()) {
        m_hovered = false;
        updateState();
    }
    QAbstractButton::leaveEvent(e);
}

void MainMenuBtn::mouseMoveEvent(QMouseEvent* e)
{
    // A held mouse button grabs the pointer, so positions outside, such as x = -1, arrive here
    // before any leave event.
    if (!QRect(0, 0, width(), height()).contains(e->pos())) {
        m_hovered = false;
        updateState();
    }
    QAbstractButton::mouseMoveEvent(e);
}

void MainMenuBtn::mousePressEvent(QMouseEvent* e)
{
    // The base class sets the down state that updateState() reads, so it goes first.
    QAbstractButton::mousePressEvent(e);
    updateState();
}

void MainMenuBtn::mouseReleaseEvent(QMouseEvent* e)
{
    // Here the base class clears the down state and toggles a checkable button before the look is
    // chosen.
    QAbstractButton::mouseReleaseEvent(e);
    updateState();
}

void MainMenuBtn::changeEvent(QEvent* e)
{
    // Disabling a parent disables the button without its own setter.
    if (e->type() == QEvent::EnabledChange)
        updateState();
    QAbstractButton::changeEvent(e);
}
