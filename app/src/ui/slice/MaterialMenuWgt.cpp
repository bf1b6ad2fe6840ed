/*
 * Draws one selectable row and turns mouse events into signals for the popup that owns it. Hover,
 * press and selection are kept as flags, and updateStyleSheet derives the check mark from them
 * after each change. The row does not select itself on a click: it emits emitSelected, and the
 * popup answers through setSelected. Sizes and the elided caption follow the font level.
 */
#include "MaterialMenuWgt.h"

#include "UiStateMgr.h"
#include "Utils.h"

#include <QHBoxLayout>
#include <QMouseEvent>

MaterialMenuWgt::MaterialMenuWgt(QString text, DMaterialId id, bool deletable, bool edited, QWidget* parent)
    : QWidget(parent),
      m_delete(22, 32, QStringLiteral(":/model-remove"), QStringLiteral(":/model-removePress"),
               QStringLiteral(":/model-removeHover"), QString()),
      m_deletable(deletable),
      m_materialId(id),
      m_text(text),
      m_edited(edited)
{
    m_name.setFixedWidth(180);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    layout->addWidget(&m_check);
    layout->addWidget(&m_name);
    // Only a deletable row with id 0 gets the button; other rows reserve 22 pixels in its place.
    if (m_deletable && m_materialId == 0) {
        layout->addWidget(&m_delete);
    } else {
        layout->addSpacing(22);
        m_delete.setVisible(false);
    }
    layout->addStretch();
    connect(&m_delete, &QAbstractButton::clicked, this, &MaterialMenuWgt::onDel);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this,
            [this](int level, QObject*) { onFontSizeChanged(level); });
    // Queued, so the caption is filled in once the event loop runs. The call finds the method by
    // name, so it must remain a slot taking an int.
    QMetaObject::invokeMethod(this, "onFontSizeChanged", Qt::QueuedConnection,
                              Q_ARG(int, UiStateMgr::instance()->m_fontSize));
}

void MaterialMenuWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    setFixedHeight(h);
    m_delete.setFixedSize(int(22 * s), h);
    const QString shown = m_edited ? m_text + QLatin1Char('*') : m_text;
    const bool withDelete = m_materialId == 0 && m_deletable;
    // At scale 1 a row without a button gets 190 + 22 = 212 pixels for the name, and the text is
    // elided at 200. The button's width must therefore be set first.
    m_name.setFixedWidth(withDelete ? 180 : 190 + m_delete.width());
    m_name.setText(QFontMetrics(m_name.font()).elidedText(shown, Qt::ElideRight, m_name.width() - 12));
}

void MaterialMenuWgt::setSelected(bool selected)
{
    m_selected = selected;
    m_pressed = false;
    updateStyleSheet();
}

void MaterialMenuWgt::updateStyleSheet()
{
    QString sheet;
    // The order sets the priority: pressed beats hovered, and both show a mark only on a selected
    // row.
    if (m_pressed && m_selected)
        sheet = QStringLiteral("QLabel{image:url(:/menu-checkedPress)}");
    else if (m_hovered && m_selected)
        sheet = QStringLiteral("QLabel{image:url(:/menu-checkedHover)}");
    else if (m_hovered)
        sheet = QStringLiteral("QLabel{image:none}");
    else if (m_selected)
        sheet = QStringLiteral("QLabel{image:url(:/menu-checked)}");
    else
        sheet = QStringLiteral("QLabel{image:none}");
    m_check.setStyleSheet(sheet);
    update();
}

void MaterialMenuWgt::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        updateStyleSheet();
    }
    QWidget::mousePressEvent(e);
}

void MaterialMenuWgt::mouseReleaseEvent(QMouseEvent* e)
{
    emit emitSelected();
    QWidget::mouseReleaseEvent(e);
}

void MaterialMenuWgt::enterEvent(QEvent* e)
{
    m_hovered = true;
    updateStyleSheet();
    QWidget::enterEvent(e);
}

void MaterialMenuWgt::leaveEvent(QEvent* e)
{
    m_hovered = false;
    updateStyleSheet();
    QWidget::leaveEvent(e);
}
