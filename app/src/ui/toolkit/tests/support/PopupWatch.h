#pragma once

#include <QString>
#include <QTimer>

// While it lives, closes every popup that opens (a menu runs its own event
// loop and would hold the test) and remembers what it was: the popup's class
// and, for a menu, its first entry. opened() is empty when none opened.
class PopupWatch {
public:
    PopupWatch();
    QString opened() const { return m_opened; }

private:
    QString m_opened;
    QTimer m_timer;
};
