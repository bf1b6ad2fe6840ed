#pragma once

// Layer arithmetic of the layer range slider, in millimetres.
namespace layerRange {

// Steps needed to reach topMm, rounded up; never negative.
int stepCount(float topMm, float stepMm);
// The upper clipping height for slider position v: v steps, at most topMm;
// half a step below zero at position 0, so nothing at all is drawn there.
float clipHeight(int v, float topMm, float stepMm);

}  // namespace layerRange
