#pragma once

// The state's calls into the scene façade and the slicing assistant. They
// live in a source file of their own because the scene library's headers and
// the settings' headers cannot meet in one source file (both define a
// support preference record).

#include "engine/EngineTypes.h"

#include <vector>

class UiStateMgr;

namespace uiStateScene {

// Frame and recommended size of one platform geometry set, mm.
struct Frame {
    float x = 0, y = 0, z = 0;
    float recommendX = 0, recommendY = 0;
};

// A platform hole: centre and radius, mm.
struct Hole {
    float x = 0, y = 0, radius = 0;
};

void setFrameSize(const Frame& frame);
void setPlatHoles(const std::vector<Hole>& holes);
void updatePlatformModel();
void setDraggingMode(int mode);
void enableFacetPick(bool on);
int renderMode();
void resetPreviewedHole();
void setHighlightType(int type);
void clearPickedSupports();

// The machine's base slicing profile from the slicing assistant.
bool getBaseProfile(engine::SliceProfile& profile);

// Makes the scene façade read the printer, material type, cut settings and
// printable type from state; null, or a state that is not the installed
// one, for uninstall.
void install(UiStateMgr* state);
void uninstall(UiStateMgr* state);

// Registers the value types of the state's signals for queued connections
// and signal spies.
void registerMetaTypes();

}  // namespace uiStateScene
