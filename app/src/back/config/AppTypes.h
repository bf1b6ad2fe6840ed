#pragma once

// Small ids shared by the settings, the printer catalogue and the profiles.

using DMachineId = int;    // printer model id of the catalogue (20, 21)
using DMaterialId = int;   // built-in material id; key of the settings' material table
using SupportSlnId = int;  // built-in support solution id; -1 names a user support profile
using ImgType = int;       // picture group: 0 model, 1 dental, 2 engineering

// Which platform geometry set of a printer applies; stored per machine as int.
enum PlatformSizeType : int {
    PlatformNormal = 0,
    PlatformSmall = 1,
};
