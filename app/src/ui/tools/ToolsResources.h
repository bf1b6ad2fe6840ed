#pragma once

// Compiles the tool column's images in; the program calls it once.
void initToolsResources();
