#pragma once

// Registers the editing panels' images with Qt's resource system. The panels
// are a static library, so the program calls this once at start-up, before
// the first panel is built; calling it again does no harm.
void initPanelsResources();
