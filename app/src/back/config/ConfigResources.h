#pragma once

// Registers the printer catalogue's pictures (the printers and the example
// pictures of the device panel) with Qt's resource system. This library is
// static, so the program calls it once at start-up; calling it again does no
// harm.
void initConfigResources();
