#pragma once

#include <QObject>

// Application-wide event filter: under languages other than English and
// Chinese a plain tooltip is shown as black rich text, so it stays readable on
// the tooltip background of the style sheet. Never consumes an event.
class TooltipEventFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;
};
