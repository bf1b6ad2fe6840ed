#pragma once

#include <functional>

class QObject;

// The program's end, once the close is decided: the window and the scene are
// being torn down and nobody is left to answer a question. From then on
// nothing a worker reports may open a window: the connections from the
// workers' managers (tasks, scene, printers, downloads) to the window and the
// other widgets, registered with cutAtClose, are cut, and message boxes no
// longer open. The back end's own receivers (the abort bookkeeping, the
// slicing assistant) keep their reports to the end. Everything else on the
// GUI thread goes on as usual: timers, also those of zero delay, Qt's own
// queued calls and the window's teardown.
//
// A result a worker posted before the close and not yet delivered still
// reaches its receiver; a receiver that would open a window other than a
// message box checks closing() first.
//
// Workers themselves are not stopped here; the close sequence does that with
// its bounded waits.
namespace closinggate {

// GUI thread, once the close is decided; a second call does nothing. Cuts
// the registered connections, then runs the registered close actions.
void begin();
// Whether begin() ran; any thread.
bool closing();

// GUI thread: every connection from source to receiver or to any object
// below it (its children, theirs, ...), and to any widget, is cut when the
// close begins; the connections to the back end's objects stay. A source or
// receiver destroyed before is forgotten.
void cutAtClose(QObject* source, QObject* receiver);
// GUI thread: runs action when the close begins, while context still lives;
// a nested wait that only a worker's answer would end uses it to end at the
// close instead. Runs action at once when the close has begun already.
void atClose(QObject* context, std::function<void()> action);

}  // namespace closinggate
