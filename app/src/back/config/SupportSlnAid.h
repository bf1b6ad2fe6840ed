#pragma once

#include "AppTypes.h"
#include "CfgRecords.h"
#include "SupportPref.h"

#include <functional>

// Which support preferences apply now for the current printer: the expert
// choice (a built-in solution or a user support profile) or the normal-mode
// preset made from the stored raft shape, density, strength and lift height.
// GUI thread only.
class SupportSlnAid {
public:
    static inline bool expertMode = false;

    static CfgSupportDLPSln& currentSupportSlnCfg();
    static bool syncCurrentSupportSlnCfg();
    // Throws std::runtime_error "invalid profile name" when the choice names
    // a user support profile that does not exist.
    static SupportPref& currentSupportExpertSln();
    static SupportPref currentSupportNormalSln();
    static SupportPref currentSupportSln();
    static void setExpertMode(bool on);

    // The preset for one support choice.
    static SupportPref normalSln(const CfgSupportDLPSln& choice);

    // The current machine comes from the shared user-interface state; until
    // that registers its source, the machine of the settings' history is used.
    static void setCurrentMachineSource(std::function<DMachineId()> source);
    static DMachineId currentMachine();
};
