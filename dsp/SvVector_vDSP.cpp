/*
 * Both routines keep the caller's *phase across calls, so consecutive blocks behave as one
 * continuous stream.
 */
#include "dsp/SvVector_vDSP.h"

#include "dsp/SvAccelerate.h"

int SvSampleUp_32f(const float* in, int inLength, float* out, int* outLength, int factor, int* phase)
{
    // A negative phase compares as a huge unsigned number and stops the routine too.
    if (in == nullptr || out == nullptr || outLength == nullptr || phase == nullptr || factor < 1
        || static_cast<unsigned>(*phase) >= static_cast<unsigned>(factor) || inLength < 0)
        return -1;
    const int length = inLength * factor;
    *outLength = length;
    vDSP_vclr(out, 1, static_cast<vDSP_Length>(length));
    const int p = *phase;
    for (int i = 0; i < inLength; ++i)
        out[p + i * factor] = in[i];
    *phase = (p + length) % factor;
    return 0;
}

int SvSampleDown_32f(const float* in, int inLength, float* out, int* outLength, int factor, int* phase)
{
    if (in == nullptr || out == nullptr || outLength == nullptr || phase == nullptr || factor < 1 || inLength < 1
        || static_cast<unsigned>(*phase) >= static_cast<unsigned>(factor))
        return -1;
    const int p = *phase;
    // Counts the indices p, p + factor, .. below inLength: inLength 10, factor 4, phase 1 gives
    // (10 + 2) / 4 = 3 outputs from indices 1, 5 and 9, and the next phase is (1 + 10) % 4 = 3.
    const int length = (inLength + factor - 1 - p) / factor;
    *outLength = length;
    for (int i = 0; i < length; ++i)
        out[i] = in[p + i * factor];
    *phase = (p + inLength) % factor;
    return 0;
}
