#pragma once

#include <functional>

class MainWindow;

// The desktop program from start to end, as main runs it: message handler,
// application object, log redirection, OpenGL check, main window, files of
// the command line, event loop and the workers' shutdown.
//
// started, when given, runs once the main window is shown and the files of
// the command line are loaded, before the event loop; a harness that drives
// the program as built starts from there. An exception it throws counts as
// a fatal start-up failure.
//
// Returns the event loop's result, or 1 after a fatal exception, so that a
// failed start is never taken for a clean run.
int runProgram(int& argc, char** argv, const std::function<void(MainWindow&)>& started = {});
