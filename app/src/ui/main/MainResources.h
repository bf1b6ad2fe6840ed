#pragma once

// Registers the main window's images with Qt's resource system; the library
// is static, so the program calls this once before the first widget.
void initMainResources();
