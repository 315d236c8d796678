#pragma once

#include "dsp/CircuitAmpProcessor.h"
#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/ZumetProcessor.h"
#include "dsp/SvIIRFilter_vDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace amptest
{
// A circuit model by its name: "Zumet", "Kelvo", else Ostra.
inline std::unique_ptr<CircuitAmpProcessor> makeCircuit(const std::string& name)
{
    if (name == "Zumet")
        return std::make_unique<ZumetProcessor>();
    if (name == "Kelvo")
        return std::make_unique<KelvoProcessor>();
    return std::make_unique<OstraProcessor>();
}

using cd = std::complex<double>;

// Five work buffers of twelve blocks, as the processor lends them.
struct WorkBuffers
{
    explicit WorkBuffers(int blockSize)
    {
        for (auto& b : storage)
            b.assign(static_cast<size_t>(12 * blockSize + 16), 0.0f);
        for (int i = 0; i < 5; ++i)
            ptrs[i] = storage[static_cast<size_t>(i)].data();
    }
    std::vector<float> storage[5];
    float* ptrs[5] {};
};

// Response of a digital filter b/a (order+1 values each) at ω radians per sample.
inline cd digitalResponse(const double* b, const double* a, int order, double w)
{
    cd num = 0.0, den = 0.0;
    for (int k = 0; k <= order; ++k)
    {
        const cd zk = std::polar(1.0, -w * k);
        num += b[k] * zk;
        den += a[k] * zk;
    }
    return num / den;
}

// Response of a direct-form SvIIRFilter at f Hz for the given sampling rate (from its coefficients).
inline cd directFormResponse(SvIIRFilter* f, double freq, double rate)
{
    const auto& s = static_cast<SvIIRFilter_vDSP*>(f)->getState();
    return digitalResponse(s.coeffs.get(), s.coeffs.get() + s.order + 1, s.order, 2.0 * M_PI * freq / rate);
}

// num(s)/den(s), ascending powers, at s = jω.
inline cd analogResponse(const std::vector<double>& beta, const std::vector<double>& alpha, double omega)
{
    cd num = 0.0, den = 0.0, s = cd(0.0, omega), p = 1.0;
    for (size_t k = 0; k < beta.size(); ++k, p *= s)
        num += beta[k] * p;
    p = 1.0;
    for (size_t k = 0; k < alpha.size(); ++k, p *= s)
        den += alpha[k] * p;
    return num / den;
}

// The analog frequency a digital frequency stands for under the bilinear transform (no prewarping).
inline double warpedOmega(double freq, double rate) { return 2.0 * rate * std::tan(M_PI * freq / rate); }

// A form-A tube stage evaluated in double precision, as a reference for the single-precision code.
inline double formA(const CircuitAmpProcessor::FormA& c, double x)
{
    return (c.p * std::exp(c.k1 * x) + c.q) / (std::exp(c.k2 * x) + c.r) + c.y0;
}

inline double dB(double x) { return 20.0 * std::log10(x); }
inline double dB(cd h) { return dB(std::abs(h)); }

// Response of coefficients b0..bN, a0..aN (as the designs return them) at f Hz.
template <size_t M>
cd digitalResponse(const std::array<double, M>& c, double f, double rate)
{
    constexpr int order = static_cast<int>(M / 2) - 1;
    return digitalResponse(c.data(), c.data() + order + 1, order, 2.0 * M_PI * f / rate);
}

// The bilinear transform without prewarping maps f to the analog frequency (2/T) tan(pi f T).
inline double warped(double f, double rate) { return warpedOmega(f, rate); }

// Coefficients of high-order designs at high rates lose the low-order analog terms to rounding,
// which shows as a small relative error at low frequencies only.
inline double relTolerance(double f) { return f < 1000.0 ? 3e-4 : 1e-6; }

// A circuit model prepared at a rate and block size, fed one block of a sine at a time.
template <class Model, size_t NumKnobs>
struct ModelRun
{
    ModelRun(double rate, int block, std::array<float, NumKnobs> k)
        : sampleRate(rate), blockSize(block), knobs(k), buffers(block)
    {
        model.prepareToPlay(sampleRate, blockSize, true, knobs.data(), work);
    }
    // Processes one block of a sine (amplitude 0 gives silence); returns the block's peak.
    float block(float amplitude, double freq = 440.0)
    {
        buffer.resize(static_cast<size_t>(blockSize));
        for (int i = 0; i < blockSize; ++i, ++t)
            buffer[static_cast<size_t>(i)] =
                amplitude * static_cast<float>(std::sin(2.0 * M_PI * freq * static_cast<double>(t) / sampleRate));
        model.processBlock(buffer.data(), sampleRate, blockSize, true, knobs.data(), work);
        float peak = 0.0f;
        for (float y : buffer)
            peak = std::max(peak, std::abs(y));
        return peak;
    }
    double sampleRate;
    int blockSize;
    std::array<float, NumKnobs> knobs;
    WorkBuffers buffers;
    float** work = buffers.ptrs;
    Model model;
    std::vector<float> buffer;
    long t = 0;
};
// Runs blocks of a sine through loud and of silence through quiet (two runs with the same knob
// history); returns the largest sample difference between them over these blocks.
template <class Run>
float runLoudAndQuiet(Run& loud, Run& quiet, int blocks)
{
    float diff = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        loud.block(1.0f);
        quiet.block(0.0f);
        for (size_t i = 0; i < loud.buffer.size(); ++i)
            diff = std::max(diff, std::abs(loud.buffer[i] - quiet.buffer[i]));
    }
    return diff;
}
// Same knob history for a loud sine and for silence (knobs 0 and 1 at 0.7, output at 1): after 10
// blocks `knob` goes to 0, then settleBlocks more blocks run; returns the largest difference between
// the two outputs over the 4 blocks after that (what of the sine still passes).
template <class Run>
float loudQuietDifferenceAfterZeroing(int knob, int settleBlocks)
{
    const std::array<float, 7> knobs { 0.7f, 0.7f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };
    Run loud(48000.0, 512, knobs), quiet(48000.0, 512, knobs);
    runLoudAndQuiet(loud, quiet, 10);
    loud.knobs[static_cast<size_t>(knob)] = 0.0f;
    quiet.knobs[static_cast<size_t>(knob)] = 0.0f;
    runLoudAndQuiet(loud, quiet, settleBlocks);
    return runLoudAndQuiet(loud, quiet, 4);
}

// The fused chain (the default) and the plain one give the same bits for 40 blocks of a 220 Hz sine
// at 48 kHz, with turnKnobs(knobs, b) moving knobs at blocks 5 and 20 (cross-fades on the way).
template <class Run, class TurnKnobs>
void expectFusedChainMatchesPlain(TurnKnobs turnKnobs)
{
    const std::array<float, 7> knobs { 0.6f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    Run fused(48000.0, 300, knobs), plain(48000.0, 300, knobs);
    plain.model.setFusedChain(false);
    // Both prepared twice, so that the resampling cascades have run the same silence.
    plain.model.prepareToPlay(48000.0, 300, true, plain.knobs.data(), plain.work);
    fused.model.prepareToPlay(48000.0, 300, true, fused.knobs.data(), fused.work);
    for (int b = 0; b < 40; ++b)
    {
        if (b == 5 || b == 20)
        {
            turnKnobs(fused.knobs, b);
            turnKnobs(plain.knobs, b);
        }
        fused.block(0.8f, 220.0);
        plain.block(0.8f, 220.0);
        ASSERT_EQ(fused.buffer, plain.buffer) << "block " << b;
    }
}

// At every common rate and two block sizes, with every knob at an extreme: a loud 110 Hz sine then
// silence stays finite, free of denormals and bounded, and is heard.
template <class Run>
void expectFiniteBoundedAndDenormalFreeAtEveryRate()
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int blockSize : { 64, 512 })
        {
            Run run(rate, blockSize, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
            run.knobs = { 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f };
            const int blocks = static_cast<int>(0.4 * rate / blockSize);
            float peak = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                peak = std::max(peak, run.block(b < blocks / 2 ? 1.0f : 0.0f, 110.0));
                for (float y : run.buffer)
                {
                    ASSERT_TRUE(std::isfinite(y)) << rate;
                    ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << rate;
                }
            }
            EXPECT_GT(peak, 0.01f) << rate;
            EXPECT_LT(peak, 40.0f) << rate;
        }
}
} // namespace amptest
