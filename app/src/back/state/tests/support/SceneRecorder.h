#pragma once
// The scene façade over the scene library's own managers, with the scene and
// edit calls the state makes written to a log. Kept free of the scene
// library's headers so that tests may also include the settings' headers.

#include <QString>
#include <QStringList>

#include <functional>

namespace sceneRecorder {

// Makes an OpenGL 2.1 context current, builds the façade over the real
// managers and installs it as the process's façade. False without OpenGL.
// Only the first call acts.
bool setUp();

// Calls in order, e.g. "setFrameSize 197 122 200 197 122".
QStringList log();
void clearLog();
void append(const QString& entry);
// Text appended to each "setPlatformModel" entry, to show what else had
// happened when the platform mesh was loaded.
void setPlatformNote(std::function<QString()> note);

// What the scene and edit managers hold now.
int draggingMode();
bool facetPickEnabled();
void setRenderMode(int mode);

}  // namespace sceneRecorder
