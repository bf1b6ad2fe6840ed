#pragma once

// Waits, at most ms milliseconds each, for the process-wide worker threads
// that outlived the close sequence's bounded waits, so that none is still
// running when its owner is destroyed at process exit. Returns the number
// of threads still running afterwards.
int finishWorkers(int ms);
