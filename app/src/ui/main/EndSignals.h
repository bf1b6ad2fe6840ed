#pragma once

#include <QObject>

class QSocketNotifier;

// The requests to end that come as signals: SIGTERM (what a desktop session
// sends at logout or shutdown), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal went away). While an object of this class lives, they no longer
// end the process by their default action; each is announced by received()
// on the GUI thread, from the event loop, also from a nested one (a modal
// dialog's).
//
// The signal handler only writes the signal's number into a pipe, which is
// safe in a handler; everything else happens when the event loop reads it.
// One object at a time; its destruction gives the signals back their default
// action.
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

    // Whether the handlers are in place.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
