#pragma once
// Registers the images of the printer panels and dialogs with Qt's resource
// system; call once at start-up (again does no harm).
void initPrinterUiResources();
