/*
 * Polls every 100 ms for an open popup, notes its class name and first menu entry, then closes it
 * so the popup's event loop returns.
 */
#include "support/PopupWatch.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

PopupWatch::PopupWatch()
{
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            m_opened = popup->metaObject()->className();
            if (auto* menu = qobject_cast<QMenu*>(popup))
                m_opened += " " + menu->actions().value(0)->text();
            popup->close();
        }
    });
    m_timer.start();
}
