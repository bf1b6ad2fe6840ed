/*
 * Draws the drop-down box's rows and reshapes Qt's own popup so that it looks frameless and lines
 * up under the box. The constructor sets up the delegate, the popup frame's flags and an event
 * filter on that frame; the fixed-size setters then rebuild the style sheet from the height before
 * they pass the size to Qt. When the list opens, Qt places the popup first and showPopup() moves
 * it afterwards.
 */
#include "ComboBox.h"

#include "Compositing.h"
#include "Style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

void ItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    // The base paint is not called, so a row shows just its background and its display text; an
    // icon or check mark in the model does not appear.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(option.rect), 4, 4, Qt::AbsoluteSize);
    painter->setRenderHint(QPainter::Antialiasing);
    path = path.simplified();
    painter->fillPath(path, QColor(selected ? Style::mainBGPressColor() : Style::windowBGColor()));
    painter->setPen(QColor(selected ? QStringLiteral("#ffffff") : QStringLiteral("#333333")));
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // With NoRole the text takes the painter's pen set above, not a palette colour. Passing true
    // for enabled draws disabled rows like the others.
    style->drawItemText(painter, option.rect, int(option.displayAlignment), option.palette, true, text,
                        QPalette::NoRole);
    painter->restore();
}

ComboBox::ComboBox(const QString &textColor, const QString &highlightColor)
    : m_textColor(textColor)
    , m_highlightColor(highlightColor)
{
    updateStyleSheet(32);
    setItemDelegate(new ItemDelegate);
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QWidget *frame = popupFrame();
    // Without a compositor the translucent margin would show black, so the frame stays opaque
    // there.
    if (windowsComposited())
        frame->setAttribute(Qt::WA_TranslucentBackground);
    // Changing the window flags hides a widget, which does no harm here because the popup has not
    // been shown yet.
    frame->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    frame->installEventFilter(this);

    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);

    // Qt's popup frame keeps spacers for its scroll arrows; without them the
    // list fills the frame.
    if (QLayout *layout = frame->layout()) {
        // spacerItem() gives null for the items that are not spacers, such as the list itself, so
        // these keep their size.
        for (int i = 0; i < layout->count(); ++i) {
            if (QSpacerItem *spacer = layout->itemAt(i)->spacerItem())
                spacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        }
        // A spacer changed after it was added takes effect once its layout is invalidated.
        layout->invalidate();
    }
}

// Qt wraps the view in a container widget, and view() creates both on demand, so this works before
// the popup was first opened.
QWidget *ComboBox::popupFrame() const
{
    return view()->parentWidget();
}

void ComboBox::updateStyleSheet(int heightPx)
{
    setStyleSheet(Style::comboBoxStyle(heightPx));
}

// QWidget's size setters are not virtual: a call through a QWidget or QComboBox pointer changes
// the size but leaves the style sheet at the old height.
void ComboBox::setFixedHeight(int h)
{
    updateStyleSheet(h);
    QComboBox::setFixedHeight(h);
}

void ComboBox::setFixedSize(const QSize &size)
{
    updateStyleSheet(size.height());
    QComboBox::setFixedSize(size);
}

void ComboBox::setFixedSize(int w, int h)
{
    updateStyleSheet(h);
    QComboBox::setFixedSize(w, h);
}

bool ComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel event that reaches the frame ends here instead of being handled by Qt's container.
    if (watched == popupFrame() && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::showPopup()
{
    // Qt computes its own position and size in this call, so the adjustments must follow it. For a
    // box 32 px high the popup's top lands 34 px below the box's top; its height stays as Qt chose
    // it.
    QComboBox::showPopup();
    QWidget *frame = popupFrame();
    frame->move(mapToGlobal(QPoint(0, height() + 2)));
    frame->resize(width(), frame->height());
}
