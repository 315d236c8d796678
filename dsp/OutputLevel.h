#pragma once

#include "dsp/SvAccelerate.h"

#include <algorithm>

// The output-level stage every amplifier model ends with: a cubic taper of the knob times the
// model's multiplier, ramped across one block whenever the knob moved.
class OutputLevel
{
public:
    static float taper(float knob)
    {
        const float x = std::clamp(knob, 0.0f, 1.0f);
        return ((1.0868f * x) * x) * x + ((-0.5092f * x) * x) + 0.4224f * x;
    }

    void reset(float knob) { committed = knob; }
    float getCommitted() const { return committed; }

    // buffer *= gain; the ramp (when the knob moved) is written into rampBuffer.
    void process(float* buffer, int numSamples, float multiplier, float knob, float* rampBuffer)
    {
        if (numSamples <= 0)
            return;
        if (!(knob == committed)) // a NaN on either side counts as a change
        {
            const float start = multiplier * taper(committed);
            const float step = (multiplier * (taper(knob) - taper(committed))) / static_cast<float>(numSamples);
            if (buffer != nullptr && rampBuffer != nullptr)
            {
                vDSP_vramp(&start, &step, rampBuffer, 1, static_cast<vDSP_Length>(numSamples));
                vDSP_vmul(buffer, 1, rampBuffer, 1, buffer, 1, static_cast<vDSP_Length>(numSamples));
            }
            committed = knob;
        }
        else if (buffer != nullptr)
        {
            const float gain = multiplier * taper(knob);
            vDSP_vsmul(buffer, 1, &gain, buffer, 1, static_cast<vDSP_Length>(numSamples));
        }
    }

private:
    float committed = 0.0f;
};
