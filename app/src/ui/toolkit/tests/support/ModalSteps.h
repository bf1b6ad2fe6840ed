#pragma once

// Steps run inside a modal dialog's own event loop, for tests that open a
// dialog the way a user does (a click that ends in exec()).

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Runs steps inside the modal loop of the dialog T that open() starts, then
// closes it if the steps left it open. False when no such dialog came up.
template <class T>
bool whileModal(const std::function<void()>& open, const std::function<void(T&)>& steps)
{
    bool ran = false;
    int tries = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dlg = qobject_cast<T*>(modal);
        if (!dlg || !dlg->isVisible()) {
            if (++tries > 200) {
                poll.stop();
                if (auto* other = qobject_cast<QDialog*>(modal))
                    other->reject();
            }
            return;
        }
        poll.stop();
        ran = true;
        steps(*dlg);
        // Through QDialog: some dialogs keep their reject() protected.
        if (dlg->isVisible())
            static_cast<QDialog*>(dlg)->reject();
    });
    poll.start(20);
    open();
    return ran;
}
