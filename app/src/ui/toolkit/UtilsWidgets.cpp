// The widget and layout members of Utils; the rest of the class lives with
// the settings library, which has no widgets.
#include "Utils.h"

#include "Style.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QWidget>

// The argument list must end with a null QLabel pointer, the only thing that stops the loop.
void Utils::alignWgts(QLabel *first, ...)
{
    QVector<QLabel *> labels;
    va_list args;
    va_start(args, first);
    for (QLabel *label = first; label; label = va_arg(args, QLabel *))
        labels.append(label);
    va_end(args);
    alignWgts(labels);
}

void Utils::alignWgts(const QVector<QLabel *> &labels)
{
    if (labels.isEmpty())
        return;
    int width = 0;
    // The widest text sets the width for all, plus 4 pixels: texts 40 and 61 wide give every label
    // 65. Each label is measured in its own font, so fonts and texts must be set before the call.
    for (QLabel *label : labels)
        width = qMax(width, QFontMetrics(label->font()).boundingRect(label->text()).width() + 4);
    for (QLabel *label : labels)
        label->setFixedWidth(width);
}

// Installs a layout on parent, which must not have one yet, and returns the inner one, so what the
// caller adds lands inside the frame.
QBoxLayout *Utils::makeFrame(QWidget *parent, QBoxLayout::Direction direction)
{
    auto *outer = new QBoxLayout(direction, parent);
    auto *frame = new QFrame;
    frame->setFrameStyle(QFrame::StyledPanel);
    outer->addWidget(frame);
    return new QBoxLayout(direction, frame);
}

// The layout has no parent yet; the caller must place it.
QBoxLayout *Utils::newCenterWgtsLayout(QWidget *widget, QBoxLayout::Direction direction)
{
    auto *layout = new QBoxLayout(direction);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(widget);
    return layout;
}

namespace {
QFrame *lineWidget(QFrame::Shape shape)
{
    auto *line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Raised);
    if (shape == QFrame::HLine)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("QFrame{border: 0px;background: %1;}").arg(Style::titleLineColor()));
    return line;
}
}

QFrame *Utils::createHLineWidget()
{
    return lineWidget(QFrame::HLine);
}

QFrame *Utils::createVLineWidget()
{
    return lineWidget(QFrame::VLine);
}

void Utils::setLabelImage(QLabel &label, const QString &imagePath)
{
    label.setScaledContents(true);
    label.setPixmap(QPixmap(imagePath));
}

QString Utils::elidedText(const QString &text, int width, const QFontMetrics &metrics)
{
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// Runs adjustSize from the event loop, after the current handler has finished. The method is
// looked up by name, so Qt's meta-object system must know it.
void Utils::needAdjustSize(QObject *object)
{
    QMetaObject::invokeMethod(object, "adjustSize", Qt::QueuedConnection);
}

void Utils::clearFocus(QWidget *widget)
{
    // A disabled widget is left alone, since the last step would enable it.
    if (!widget || !widget->isEnabled())
        return;
    widget->setEnabled(false);
    widget->clearFocus();
    widget->setEnabled(true);
}
