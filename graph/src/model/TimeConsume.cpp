/*
 * Adds up the time of a layered print in closed form: motor time for each layer, attachTime for
 * the first attachLayer layers, then a linear ramp down over buildinLayer layers to baseTime.
 */
#include "graph/TimeConsume.h"

namespace graph {

namespace {

float motorTime(PrinterType type, int printMode)
{
    switch (type) {
    case 1:
        return printMode == 1 ? 3.4296198f : 6.36084f;
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
        return 7.8f;
    case 5:
        return 11.400001f;
    default:
        return 10.7f;
    }
}

// Everything is 32-bit float arithmetic, evaluated in the written order.
float total(int n, float motor, const TimeParam& p)
{
    const float fn = static_cast<float>(n);
    float t = motor * fn;
    const int bottom = p.attachLayer;
    const int ramp = p.buildinLayer;
    if (bottom >= n)
        return t + fn * p.attachTime;
    t += static_cast<float>(bottom) * p.attachTime;
    const int r = n - bottom;
    const float fr = static_cast<float>(r);
    // Without a ramp the division below would be by zero.
    if (ramp <= 0)
        return t + p.baseTime * fr;
    const float fT = static_cast<float>(ramp);
    const float step = (p.attachTime - p.baseTime) / fT;
    if (r <= ramp) {
        const float bracket = step * static_cast<float>(r + 1) * fr * 0.5f + p.baseTime * fr;
        return t + bracket;
    }
    // Sum of the ramp's surcharges over baseTime. With attachTime 10, baseTime 2 and 4 ramp
    // layers, step is 2 and the sum 2 * 5 * 4 * 0.5 = 20, which is 8 + 6 + 4 + 2.
    t += step * static_cast<float>(ramp + 1) * fT * 0.5f;
    return t + p.baseTime * fr;
}

}  // namespace

float TimeConsume::calcTimeConsume(int layers, PrinterType type, const TimeParam& param)
{
    return total(layers, motorTime(type, param.printMode), param);
}

float TimeConsume::getTimeConsume(int layers, const TimeParam& param, float a, float b)
{
    return total(layers, a + b, param);
}

float TimeConsume::getLayerMotorTime(float height)
{
    float t = ((20.0f - height) * 1000.0f - 450.00003f - 3033.3333f - 1500.0f - 3033.3333f) / 10000.0f;
    // Heights above about 11.98 would make t negative; with the clamp the result never falls below
    // about 11.45.
    if (t < 0.0f)
        t = 0.0f;
    return t + 9.987861f + 0.46666667f + 0.9997982f;
}

}  // namespace graph
