#pragma once

// The program's end, once the user has decided to close: the window and the
// scene are being torn down and nobody is left to answer a question. From
// then on nothing a worker thread reports may reach the user interface: the
// queued calls its signals post to objects of the GUI thread (a task's end
// or progress, a loaded model, a printer's or a download's answer) are
// dropped instead of delivered, including those posted before the close and
// not yet delivered, and message boxes no longer open.
//
// Workers themselves are not stopped here; the close sequence does that with
// its bounded waits.
namespace closinggate {

// GUI thread, once the close is decided; a second call does nothing.
void begin();
// Whether begin() ran; any thread.
bool closing();

}  // namespace closinggate
