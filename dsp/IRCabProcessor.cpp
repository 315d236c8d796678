#include "dsp/IRCabProcessor.h"

#include "dsp/SvAccelerate.h"
#include "processor/Trubaxon.h"

#include <algorithm>
#include <cmath>

const double IRCabProcessor::hiCutTable[hiCutRows][6] = {
    // D1,          D2,           P1,          P2,           N1,           N2
    { 1.494373e-05, 8.643646e-05, 2.230728e-09, 3.293486e-09, 1.064383e-09, 2.208027e-10 },
    { 1.446168e-05, 8.364818e-05, 2.089131e-09, 3.084431e-09, 9.968209e-10, 2.067871e-10 },
    { 1.399517e-05, 8.094986e-05, 1.956522e-09, 2.888645e-09, 9.335472e-10, 1.936612e-10 },
    { 1.354371e-05, 7.833857e-05, 1.832331e-09, 2.705286e-09, 8.742898e-10, 1.813685e-10 },
    { 1.310682e-05, 7.581152e-05, 1.716023e-09, 2.533567e-09, 8.187937e-10, 1.69856e-10 },
    { 1.268402e-05, 7.336599e-05, 1.607097e-09, 2.372747e-09, 7.668204e-10, 1.590743e-10 },
    { 1.227486e-05, 7.099934e-05, 1.505086e-09, 2.222136e-09, 7.18146e-10, 1.48977e-10 },
    { 1.187889e-05, 6.870904e-05, 1.40955e-09, 2.081085e-09, 6.725613e-10, 1.395206e-10 },
    { 1.14957e-05, 6.649262e-05, 1.320078e-09, 1.948987e-09, 6.298701e-10, 1.306644e-10 },
    { 1.112487e-05, 6.43477e-05, 1.236285e-09, 1.825274e-09, 5.898888e-10, 1.223704e-10 },
    { 1.076601e-05, 6.227196e-05, 1.157811e-09, 1.709413e-09, 5.524453e-10, 1.146029e-10 },
    { 1.041872e-05, 6.026319e-05, 1.084319e-09, 1.600907e-09, 5.173785e-10, 1.073284e-10 },
    { 1.008263e-05, 5.831922e-05, 1.015491e-09, 1.499289e-09, 4.845376e-10, 1.005157e-10 },
    { 9.757383e-06, 5.643795e-05, 9.51032e-10, 1.404121e-09, 4.537813e-10, 9.41354e-11 },
    { 9.442629e-06, 5.461737e-05, 8.906647e-10, 1.314993e-09, 4.249773e-10, 8.81601e-11 },
    { 9.138028e-06, 5.285552e-05, 8.341293e-10, 1.231524e-09, 3.980016e-10, 8.256409e-11 },
    { 8.843253e-06, 5.115051e-05, 7.811825e-10, 1.153352e-09, 3.727383e-10, 7.732329e-11 },
    { 8.557987e-06, 4.950049e-05, 7.315965e-10, 1.080142e-09, 3.490785e-10, 7.241515e-11 },
    { 8.281923e-06, 4.79037e-05, 6.85158e-10, 1.01158e-09, 3.269206e-10, 6.781856e-11 },
    { 8.014764e-06, 4.635842e-05, 6.416672e-10, 9.473691e-10, 3.061691e-10, 6.351374e-11 },
};

namespace
{
// Length of the convolution's own cross-fade when it moves to a new engine (JUCE: 50 ms).
constexpr double engineFadeSeconds = 0.05;

// Step of the hi-cut fade weight: the float nearest to 1/20000.
constexpr float hiCutFadeStep = 4.99999987e-05f;

// The engine length the convolution builds from a file of `frames` frames at `fileRate`
// when prepared at `rate` (its resampler's rounding).
int engineSizeFor(juce::int64 frames, double fileRate, double rate)
{
    if (frames < 1 || fileRate <= 0.0 || rate <= 0.0)
        return -1;
    if (fileRate == rate)
        return static_cast<int>(frames);
    return juce::roundToInt(std::max(1.0, static_cast<double>(frames) / (fileRate / rate)));
}
} // namespace

IRCabProcessor::IRCabProcessor()
{
    SvIIRFilter::createFilter(hiCutFilters[0], 2, true);
    SvIIRFilter::createFilter(hiCutFilters[1], 2, true);
    formatManager.registerBasicFormats();
}

IRCabProcessor::~IRCabProcessor() = default;

int IRCabProcessor::hiCutRowForKnob(float knob)
{
    // A NaN knob counts as 0 (the comparison below is false for it).
    const float k = knob > 0.0f ? std::min(knob, 1.0f) : 0.0f;
    const int row = static_cast<int>(std::floor((k + 1e-6f) * 20.0f));
    return std::clamp(row, 0, hiCutRows - 1);
}

void IRCabProcessor::InitFilterHiCut(SvIIRFilter* filter, double sampleRate, float knob)
{
    if (filter == nullptr || !(sampleRate > 0.0))
        return;

    const double* row = hiCutTable[hiCutRowForKnob(knob)];
    const double T = 1.0 / sampleRate;
    const double T2 = T * T;
    constexpr double M = 0.0; // the numerator's s coefficient, 0 in every row

    // Bilinear transform s = (2/T)(1 - 1/z)/(1 + 1/z) without prewarping, multiplied through by T^2.
    double coeffs[12];
    for (int j = 0; j < 2; ++j)
    {
        const double D = row[j], P = row[2 + j], N = row[4 + j];
        double* c = coeffs + 6 * j;
        c[0] = 4.0 * N + 2.0 * M * T + T2;
        c[1] = -8.0 * N + 2.0 * T2;
        c[2] = 4.0 * N - 2.0 * M * T + T2;
        c[3] = 4.0 * P + 2.0 * D * T + T2;
        c[4] = -8.0 * P + 2.0 * T2;
        c[5] = 4.0 * P - 2.0 * D * T + T2;
    }
    filter->setCoeffIIRFilter(coeffs);
}

void IRCabProcessor::clearFile()
{
    {
        const juce::ScopedLock lock(irFileLock);
        irFile = juce::File();
        irFileFrames = 0;
        irFileRate = 0.0;
    }
    irLoaded.store(false, std::memory_order_release);
    irLoadPending.store(false, std::memory_order_release);
    irActive.store(false, std::memory_order_release);
}

int IRCabProcessor::setFileName(int slot, const juce::String& path)
{
    if (slot != 0)
        return statusNoSuchSlot;

    if (path.trim().isEmpty())
    {
        clearFile();
        return statusOk;
    }

    if (!Trubaxon::isValidIRFileFullPathName(path))
    {
        clearFile();
        return statusBadPath;
    }

    const juce::File file(path);
    if (!file.exists() || file.isDirectory())
    {
        clearFile();
        return statusBadPath;
    }

    const auto size = file.getSize();
    if (size < 1)
    {
        clearFile();
        return statusNoAudio;
    }
    if (size > maxFileBytes)
    {
        clearFile();
        return statusTooLarge;
    }

    juce::int64 frames = 0;
    double rate = 0.0;
    try
    {
        const std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(file));
        if (reader == nullptr)
        {
            clearFile();
            return statusNoAudio;
        }
        frames = reader->lengthInSamples;
        rate = reader->sampleRate;
    }
    catch (...)
    {
        clearFile();
        return statusNoAudio;
    }

    // A NaN rate fails this test as well.
    if (!(rate > 0.0) || frames < 1)
    {
        clearFile();
        return statusNoAudio;
    }

    {
        const juce::ScopedLock lock(irFileLock);
        irFile = file;
        irFileFrames = frames;
        irFileRate = rate;
    }
    irLoaded.store(false, std::memory_order_release);
    irActive.store(false, std::memory_order_release);
    irLoadPending.store(true, std::memory_order_release);
    return statusOk;
}

void IRCabProcessor::prepareToPlay(double sampleRate, int blockSize, float* knobs, float** /*work*/)
{
    const float knob = knobs != nullptr ? knobs[0] : 0.0f;
    InitFilterHiCut(hiCutFilters[0].get(), sampleRate, knob);
    InitFilterHiCut(hiCutFilters[1].get(), sampleRate, knob);
    hiCutCommitted = knob;
    hiCutPending = knob;
    hiCutActiveSlot = 0;
    hiCutFadeCounter = 0;
    hiCutFading = false;

    preparedRate = sampleRate;
    preparedBlockSize = std::max(1, blockSize);
    convolution.prepare({ sampleRate, static_cast<juce::uint32>(preparedBlockSize), 1 });

    irLoaded.store(false, std::memory_order_release);
    irActive.store(false, std::memory_order_release);
    const juce::ScopedLock lock(irFileLock);
    irLoadPending.store(irFile.existsAsFile(), std::memory_order_release);
}

void IRCabProcessor::startPendingLoad()
{
    if (!irLoadPending.load(std::memory_order_acquire))
        return;
    // Lowered before the flag is taken, so no reader sees the old engine reported for the new file.
    irLoaded.store(false, std::memory_order_release);
    if (!irLoadPending.exchange(false, std::memory_order_acq_rel))
        return;

    // The audio thread never waits: when setFileName holds the lock it is replacing the file
    // right now, so the flag is raised again and the next block tries once more.
    const juce::ScopedTryLock lock(irFileLock);
    if (!lock.isLocked())
    {
        irLoadPending.store(true, std::memory_order_release);
        return;
    }

    // The load is queued while the lock is held, so the audio thread never holds the last
    // reference to a path string (dropping it would free memory here).
    if (irFile.existsAsFile())
    {
        expectedEngineSize = engineSizeFor(irFileFrames, irFileRate, preparedRate);
        loadedEngineSamples = 0;
        convolution.loadImpulseResponse(irFile, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no,
                                        0, juce::dsp::Convolution::Normalise::yes);
        irActive.store(true, std::memory_order_release);
    }
    else
    {
        irActive.store(false, std::memory_order_release);
    }
}

void IRCabProcessor::trackLoadedEngine(int numSamples)
{
    if (irLoaded.load(std::memory_order_relaxed) || convolution.getCurrentIRSize() != expectedEngineSize)
        return;
    loadedEngineSamples += numSamples;
    if (loadedEngineSamples >= static_cast<int>(std::floor(engineFadeSeconds * preparedRate)))
        irLoaded.store(true, std::memory_order_release);
}

void IRCabProcessor::runConvolution(float* buffer, int numSamples)
{
    // The convolution's scratch buffers hold one prepared block; a longer host block goes in pieces.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(numSamples - done, preparedBlockSize);
        float* channels[1] = { buffer + done };
        juce::dsp::AudioBlock<float> block(channels, 1, static_cast<size_t>(n));
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));
        trackLoadedEngine(n);
        done += n;
    }
    const float gain = irGain;
    vDSP_vsmul(buffer, 1, &gain, buffer, 1, static_cast<vDSP_Length>(numSamples));
}

void IRCabProcessor::processBlock(float* buffer, double sampleRate, int numSamples, bool* switches, float* knobs,
                                  float** work)
{
    if (numSamples <= 0 || buffer == nullptr || switches == nullptr)
        return;

    if (switches[0])
    {
        startPendingLoad();
        if (irActive.load(std::memory_order_acquire) && preparedBlockSize > 0)
            runConvolution(buffer, numSamples);
    }

    if (switches[1] && knobs != nullptr)
        processHiCut(buffer, sampleRate, numSamples, knobs[0], work);
}

void IRCabProcessor::processHiCut(float* buffer, double sampleRate, int numSamples, float knob, float** work)
{
    SvIIRFilter* active = hiCutFilters[hiCutActiveSlot].get();
    SvIIRFilter* other = hiCutFilters[1 - hiCutActiveSlot].get();

    // Steady, or a fade paused because the knob is back on the committed value.
    if (knob == hiCutCommitted)
    {
        active->applyIIRFilter(buffer, numSamples);
        return;
    }

    if (!hiCutFading)
    {
        // A knob that moves during a fade waits for it to end; the fade goes on towards hiCutPending.
        InitFilterHiCut(other, sampleRate, knob);
        hiCutPending = knob;
        hiCutFadeCounter = 0;
        hiCutFading = true;
    }

    float* fadeIn = work != nullptr ? work[3] : nullptr;   // weight of the new filter
    float* fadeOut = work != nullptr ? work[2] : nullptr;  // weight of the old filter
    float* oldOut = work != nullptr ? work[4] : nullptr;   // the old filter's output
    const bool haveScratch = fadeIn != nullptr && fadeOut != nullptr && oldOut != nullptr;
    const auto n = static_cast<vDSP_Length>(numSamples);

    // Without scratch buffers there is nothing to mix into: the new filter sounds alone.
    if (haveScratch)
        active->applyIIRFilter(buffer, oldOut, numSamples);
    other->applyIIRFilter(buffer, numSamples);

    const int c = hiCutFadeCounter;
    int m = numSamples;
    if (c + numSamples <= hiCutFadeLength - 1)
    {
        hiCutFadeCounter = c + numSamples;
    }
    else
    {
        // The fade ends in this block: after its first m samples the new filter sounds alone.
        if (haveScratch)
        {
            const float one = 1.0f;
            vDSP_vfill(&one, fadeIn, 1, n);
            vDSP_vclr(fadeOut, 1, n);
        }
        m = hiCutFadeLength - c;
        hiCutFadeCounter = 0;
        hiCutActiveSlot = 1 - hiCutActiveSlot;
        hiCutCommitted = hiCutPending;
        hiCutFading = false;
    }

    if (!haveScratch)
        return;

    const float start = static_cast<float>(c) / static_cast<float>(hiCutFadeLength);
    const float step = hiCutFadeStep;
    const float one = 1.0f;
    vDSP_vramp(&start, &step, fadeIn, 1, static_cast<vDSP_Length>(m));
    vDSP_vneg(fadeIn, 1, fadeOut, 1, static_cast<vDSP_Length>(m));
    vDSP_vsadd(fadeOut, 1, &one, fadeOut, 1, static_cast<vDSP_Length>(m));

    vDSP_vmul(fadeIn, 1, buffer, 1, buffer, 1, n);
    vDSP_vma(fadeOut, 1, oldOut, 1, buffer, 1, buffer, 1, n);
}
