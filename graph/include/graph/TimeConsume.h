#pragma once

#include <cstdint>

namespace graph {

typedef int32_t PrinterType;

struct TimeParam {
    int32_t attachLayer = 0;   // bottom layers
    int32_t buildinLayer = 0;  // transition layers after the bottom ones
    float layerHeight = 0.0f;  // mm
    float attachTime = 0.0f;   // s per bottom layer
    float baseTime = 0.0f;     // s per normal layer
    int32_t printMode = 0;
};

// Print-time estimate in seconds: a motor time per layer plus exposure, long
// for the bottom layers and ramping down over the transition layers.
class TimeConsume {
public:
    static float calcTimeConsume(int layers, PrinterType type, const TimeParam& param);
    static float getTimeConsume(int layers, const TimeParam& param, float a, float b);
    static float getLayerMotorTime(float height);
};

}  // namespace graph
