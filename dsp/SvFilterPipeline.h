#pragma once

#include "dsp/SvIIRFilter.h"

// Runs a chain of up to sixteen direct-form filters (orders 1 to 4) as a pipeline of SIMD lanes.
//
// A direct-form recursion is bound by its latency (each output waits for the previous one), so a
// chain of them run filter by filter leaves most of the processor idle. Here filter l works on chunk
// k - l of the buffer while filter 0 works on chunk k: the filters become independent and run side
// by side, one per lane of one or two 8-wide double vectors. Between two filters a hook may transform the
// chunk in place (a tube stage, say); it runs on whole chunks, before the next filter takes them.
//
// Every lane computes exactly what SvIIRFilter_vDSP computes (double precision, left-to-right sum,
// the 1e-18 flush, float samples and input history); lower orders are padded with zero
// coefficients, which adds only zeros that the flush turns back into +0. For finite input the
// result and the stored filter state are bit for bit those of the filter-by-filter path.
//
// The object holds the chunk rows (about 32 KB) so that processing allocates nothing.
class SvFilterPipeline
{
public:
    static constexpr int maxLanes = 16;
    static constexpr int maxOrder = 4;
    static constexpr int maxChunk = 256;

    SvFilterPipeline();

    // In place on n samples; must act on each sample alone (its result may not depend on where the
    // chunk boundaries fall).
    using Hook = void (*)(float* samples, int n, void* context);

    struct Lane
    {
        SvIIRFilter* filter = nullptr;
        Hook before = nullptr; // applied to this filter's input
        void* context = nullptr;
    };

    // True when every filter is a direct form of order 1 to 4 and numLanes is 1 to 16: then x has
    // passed every hook and filter in order. False: nothing was touched (use the plain path).
    bool run(float* x, int n, const Lane* lanes, int numLanes);

    // The same with a cascade of four second-order sections before the lanes and another after them
    // (its input first passes outputHook), all in the one loop: the oversampled road of an amplifier
    // model from the interpolation lowpass to the decimation lowpass. Each cascade computes what
    // vDSP_biquad computes on this platform, bit for bit (the evaluation order is found out once by
    // comparison with vDSP_biquad itself); where that does not hold it returns false and touches nothing.
    bool runWithCascades(float* x, int n, SvIIRFilter* inputCascade, const Lane* lanes, int numLanes,
                         Hook outputHook, void* outputContext, SvIIRFilter* outputCascade);

    // Whether runWithCascades can work on this platform.
    static bool cascadesSupported();

    // Chunk length used for a buffer of n samples through numLanes lanes (0: too short, the plain
    // path runs it all).
    static int chunkLengthFor(int n, int numLanes = 1);

private:
    bool runImpl(float* x, int n, SvIIRFilter* inputCascade, const Lane* lanes, int numLanes, Hook outputHook,
                 void* outputContext, SvIIRFilter* outputCascade);

    // Two buffers of chunk rows; a row is [.. 7: lane-0 input | 8..15: lane outputs] of 16 floats
    // for up to eight lanes, [.. 15 | 16..31] of 32 floats (and chunks of at most maxChunk / 2) for more.
    alignas(64) float rows[2][maxChunk * 16] {};
    float spacer[40] {}; // keeps column off a 4 KiB multiple from rows (no false store-load aliasing)
    alignas(64) float column[maxChunk] {};
    alignas(64) float zeros[maxChunk] {};
};
