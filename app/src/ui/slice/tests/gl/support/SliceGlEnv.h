#pragma once
// The process of a slice-panel test: the panels' test process (private HOME,
// an OpenGL context made current as in the 3D view, the scene façade, the
// shared state and the task thread sharing that context) with the slice
// module's images.

#include "support/PanelsGlEnv.h"

// False when no OpenGL context could be made. Only the first call acts.
bool sliceGlSetUp();
