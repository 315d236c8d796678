#pragma once

// Zero-stuffing upsampler and decimator of the amplifier models; they do no filtering (the models
// filter before and after them). The phase is the caller's and carries over between blocks.
// Both return 0 when they did their work and -1 when a guard stopped them (nothing written).

// out[phase + i·factor] = in[i], zeros elsewhere; *outLength = inLength·factor.
int SvSampleUp_32f(const float* in, int inLength, float* out, int* outLength, int factor, int* phase);

// out[i] = in[phase + i·factor]; *outLength = (inLength + factor - 1 - phase) / factor.
int SvSampleDown_32f(const float* in, int inLength, float* out, int* outLength, int factor, int* phase);
