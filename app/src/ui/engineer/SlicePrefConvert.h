#pragma once

#include "SlicePrefDLP.h"

#include <QString>

namespace bvslicer {
struct slicer_config_t;
}

// Conversions between the older slice-settings dialog's values of one layer
// thickness and the engine's INI configuration. Lengths in mm, times in s.

// Copies the configuration's values that the dialog edits into pref; every
// other field of pref keeps its value.
void cfgToPref(const bvslicer::slicer_config_t &config, SlicePrefDLP &pref);

// Writes pref into config, leaving every value it does not own as loaded.
// supportTipMm is the largest support tip of the scene (0 without supports).
void savePrefToCfg(bvslicer::slicer_config_t &config, const SlicePrefDLP &pref, float supportTipMm = 0.0f);

// What the dialog's edit fields hold, in their own units (percent for the
// density, the full outline compensation in mm).
struct SliceEditValues {
    double normalExposure = 0;   // s
    double baseExposure = 0;     // s
    double gradientLayers = 0;
    double xAdjust = 0;          // %
    double yAdjust = 0;          // %
    double outline = 0;          // mm, both offsets together
    bool bottomGrid = false;
    double density = 0;          // %
    double lineWidth = 0;        // mm
    double bottomThickness = 0;  // mm
};

// The edit fields of a record.
SliceEditValues prefToEditValues(const SlicePrefDLP &pref);

// The record the edit fields describe for a shown thickness ("50um",
// "50um-2*"): record defaults for everything the fields do not hold.
SlicePrefDLP inputDataToPref(const SliceEditValues &values, const QString &thicknessText);
