#pragma once

#include <QObject>

class QSocketNotifier;

// The requests to end that come as signals: SIGTERM (what a desktop session
// sends at logout or shutdown), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal went away). Once install() ran, they no longer end the process by
// their default action: until an object of this class exists, one ends the
// process at once with status 0 (the program is still starting, nothing can
// be lost); while an object lives, each is announced by received() on the
// GUI thread, from the event loop, also from a nested one (a modal
// dialog's).
//
// A signal the program was started with ignored (nohup ignores SIGHUP, a
// shell's background job SIGINT) stays ignored: whoever started the program
// asked for that.
//
// The signal handler only writes the signal's number into a pipe, which is
// safe in a handler; everything else happens when the event loop reads it.
// One object at a time; its destruction gives the signals back the action
// they had before install().
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

    // Puts the handlers in place, for the signals not ignored; needs no Qt
    // object, so the program runs it first thing. A second call does
    // nothing. False when there is no pipe: the signals keep their actions.
    static bool install();

    // Whether the handlers are in place.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
