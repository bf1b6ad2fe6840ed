#pragma once

#include <QString>

#include <functional>

class QWidget;

// The application object of a toolkit test program: made on first call, with
// HOME and TMPDIR in a private temporary folder (the settings and text table
// must not touch the user's files), the toolkit's images registered and the
// font-size level fixed at the middle level.
void ensureToolkitApp();

// Sets the font-size level the toolkit reads (and makes the test the
// level's source again).
void setTestFontLevel(int level);

// Runs action on the first modal dialog that opens, from the event loop of
// that dialog; gives up after about timeoutMs. Returns at once.
void onNextModal(std::function<void(QWidget *)> action, int timeoutMs = 5000);

// Saves a grab of the widget (as it is on screen, shadow margin included) to
// /tmp/<name>.png for a look by eye.
void saveShot(QWidget *widget, const QString &name);
