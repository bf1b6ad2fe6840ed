#pragma once

// Registers the service dialogs' images (":/logo", ":/label-logo"); the
// program calls it at start-up. Calling it again does no harm.
void initServiceResources();
