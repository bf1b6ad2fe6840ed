#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The program's version, written as the first line of "ui.log".
constexpr const char* kProgramVersion = "1.2.1";

// Whether a Qt message is the shader-link report that lists no errors.
bool isDroppedMessage(const QString& text);

// The Qt message handler: every message but the dropped one is written as
// one line, its type and context ignored, unbuffered to standard error, so a
// fatal one (no display, a refused start) is seen wherever the program was
// started before Qt aborts, and, once standard output goes to the log, to
// the log too.
void onShowMsg(QtMsgType type, const QMessageLogContext& context, const QString& text);

// "ui.log" in the program's temporary folder.
QString logFilePath();

// Redirects standard output into the given file (truncated, unbuffered) and
// writes the version line; announces the path on the old output first.
// False, with the output left where it was, when the file cannot be opened.
bool reopenPrintf(const QString& path);
bool reopenPrintf();
