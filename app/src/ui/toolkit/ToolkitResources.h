#pragma once

// Registers the toolkit's images (message-box icons, frame, button and
// control images) with Qt's resource system. The toolkit is a static
// library, so the program calls this once at start-up, before the first
// widget is built; calling it again does no harm.
void initToolkitResources();
