#include "dsp/IRCabProcessor.h"

#include "dsp/AudioFileFrames.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/SvAccelerate.h"
#include "dsp/SvIIRFilter_vDSP.h"
#include "processor/SorvaneUtils.h"
#include "processor/Trubaxon.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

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
// Step of the hi-cut fade weight: the float nearest to 1/20000.
constexpr float hiCutFadeStep = 4.99999987e-05f;

// Resampling ratios (file rate / prepared rate) beyond this are refused by the loader: the
// resampler would buffer and filter more than a million input samples for each output sample.
constexpr double maxResampleRatio = 1.0e6;

// Samples of a response on the loader's way from the file to the convolver. Allocated without
// zeroing: each stage fills them chunk by chunk, so a large buffer takes its memory from the
// system as it is written, between two looks at the stop check, not all at once before them.
template <typename T>
struct UnfilledAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Samples = std::vector<float, UnfilledAllocator<float>>;

// Samples a stage handles between two looks at the stop check (about a millisecond of work).
constexpr size_t workChunk = 1 << 16;

// work(begin, end) over [0, n) in chunks of `chunk` (workChunk unless given), asking shouldStop
// (when there is one) before each. False when it said stop.
template <typename Work>
bool inChunks(size_t n, const PartitionedConvolver::StopCheck& shouldStop, Work&& work, size_t chunk = workChunk)
{
    for (size_t begin = 0; begin < n; begin += chunk)
    {
        if (shouldStop && shouldStop())
            return false;
        work(begin, std::min(n, begin + chunk));
    }
    return true;
}

// The file's first channel at the prepared rate, as JUCE's convolution resamples an impulse
// response (its resampling source, the length rounded), but never longer than maxLength. The
// resampler streams, so running it in chunks gives the same samples as one call. False when
// shouldStop said stop.
bool resampleResponse(const Samples& source, double sourceRate, double rate, int maxLength,
                      const PartitionedConvolver::StopCheck& shouldStop, Samples& taps)
{
    if (sourceRate == rate)
    {
        taps.resize(std::min(source.size(), static_cast<size_t>(maxLength)));
        return inChunks(taps.size(), shouldStop, [&](size_t begin, size_t end) {
            std::copy(source.data() + begin, source.data() + end, taps.data() + begin);
        });
    }
    const double factor = sourceRate / rate;
    const double exactLength = std::max(1.0, static_cast<double>(source.size()) / factor);
    const int finalSize = exactLength >= static_cast<double>(maxLength) ? maxLength : juce::roundToInt(exactLength);

    // The resampler buffers the input of one call: factor x the output asked for. Asking for
    // pieces of workChunk / factor output samples keeps that buffer (and the work between two
    // looks at the stop check) at about workChunk input samples, whatever rate the file claims;
    // asking for workChunk outputs of a file claiming a rate of 2 GHz would make it 10 GB.
    const auto outputPiece = factor > 1.0
                                 ? static_cast<size_t>(std::max(1.0, std::floor(static_cast<double>(workChunk) / factor)))
                                 : workChunk;

    // The resampler reads the source where it is (it only reads it) and writes where the taps go.
    float* sourceChannel = const_cast<float*>(source.data());
    juce::AudioBuffer<float> original(&sourceChannel, 1, static_cast<int>(source.size()));
    juce::MemoryAudioSource memorySource(original, false);
    juce::ResamplingAudioSource resamplingSource(&memorySource, false, 1);
    resamplingSource.setResamplingRatio(factor);
    resamplingSource.prepareToPlay(static_cast<int>(outputPiece), sourceRate);

    taps.resize(static_cast<size_t>(finalSize));
    float* tapsChannel = taps.data();
    juce::AudioBuffer<float> result(&tapsChannel, 1, finalSize);
    return inChunks(
        taps.size(), shouldStop,
        [&](size_t begin, size_t end) {
            resamplingSource.getNextAudioBlock({ &result, static_cast<int>(begin), static_cast<int>(end - begin) });
        },
        outputPiece);
}

// JUCE's normalisation of an impulse response, 0.125 / sqrt(energy), with the energy summed in
// double: in float one sample of 1e30 overflows it and the factor becomes 0 (a silent cabinet).
// In double no float response can overflow it (4M taps of the largest float sum to about 5e83),
// so a non-finite energy means a NaN or infinite tap: false, and the response is no usable one.
// False as well when shouldStop said stop.
bool normaliseResponse(Samples& taps, const PartitionedConvolver::StopCheck& shouldStop)
{
    double energy = 0.0;
    if (!inChunks(taps.size(), shouldStop, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                energy += static_cast<double>(taps[i]) * static_cast<double>(taps[i]);
        }))
        return false;
    if (!std::isfinite(energy))
        return false;
    // Applied in double: for a response near the float limit the factor itself is below the
    // smallest normal float.
    const double factor = energy < 1e-8 ? 1.0 : 0.125 / std::sqrt(energy);
    return inChunks(taps.size(), shouldStop, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            taps[i] = static_cast<float>(static_cast<double>(taps[i]) * factor);
    });
}

// A response far beyond full scale, brought to a peak of 1 when it is resampled: the resampler's
// filter would overflow near the float limit, and the normalisation makes the scale irrelevant.
// `scaled` stays empty for anything else (every response a 16- or 24-bit file holds), which is
// resampled as it is. False when shouldStop said stop.
bool scaleForResampling(const Samples& source, double sourceRate, double rate,
                        const PartitionedConvolver::StopCheck& shouldStop, Samples& scaled)
{
    constexpr double headroomLimit = 1.0e30;
    scaled.clear();
    if (sourceRate == rate)
        return true;
    double peak = 0.0;
    if (!inChunks(source.size(), shouldStop, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                peak = std::max(peak, std::abs(static_cast<double>(source[i])));
        }))
        return false;
    if (!(peak > headroomLimit))
        return true;
    scaled.resize(source.size());
    return inChunks(source.size(), shouldStop, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            scaled[i] = static_cast<float>(static_cast<double>(source[i]) / peak);
    });
}

// Reads the first channel's first `frames` frames in chunks. With `keep`, frame i lands at
// dest[i]; without, every chunk lands at dest, which then needs room for one chunk only (to check
// a file without keeping it). False when a read fails, when `shouldStop` says so between chunks,
// or when a sample is a NaN or an infinity: such a response has no usable normalisation, and
// every output sample would carry it.
constexpr int readChunk = 1 << 16;
bool readFiniteFirstChannel(juce::AudioFormatReader& reader, juce::int64 frames, float* dest, bool keep,
                            const PartitionedConvolver::StopCheck& shouldStop)
{
    for (juce::int64 done = 0; done < frames; done += readChunk)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;
        float* chunk = keep ? dest + done : dest;
        float* channels[1] = { chunk };
        const int n = static_cast<int>(std::min<juce::int64>(readChunk, frames - done));
        if (!reader.read(channels, 1, done, n))
            return false;
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(chunk[i]))
                return false;
    }
    return true;
}
} // namespace

// One convolution engine: the response read from a file, at the rate it was built for.
struct IRCabProcessor::Engine
{
    Samples source;  // the file's first channel, at its own rate
    double sourceRate = 0.0;
    double rate = 0.0;
    std::uint32_t generation = 0;
    std::unique_ptr<PartitionedConvolver> convolver;

    // Asked between the chunks of each stage of a build; true gives the build up.
    using StopCheck = std::function<bool(BuildStage)>;

    // Null when the response is empty or no usable one, or when `shouldStop` gave the build up;
    // allocates (loader thread or prepareToPlay only).
    static std::unique_ptr<Engine> build(Samples source, double sourceRate, double rate, std::uint32_t generation,
                                         const StopCheck& shouldStop = nullptr)
    {
        if (source.empty() || !(sourceRate > 0.0) || !(rate > 0.0) || !std::isfinite(sourceRate)
            || sourceRate / rate > maxResampleRatio)
            return nullptr;
        const auto stageCheck = [&shouldStop](BuildStage stage) -> PartitionedConvolver::StopCheck {
            if (!shouldStop)
                return nullptr;
            return [&shouldStop, stage] { return shouldStop(stage); };
        };
        const auto resampling = stageCheck(BuildStage::resampling);
        Samples scaled, taps;
        if (!scaleForResampling(source, sourceRate, rate, resampling, scaled))
            return nullptr;
        if (!resampleResponse(scaled.empty() ? source : scaled, sourceRate, rate, maxResponseLength, resampling, taps))
            return nullptr;
        scaled = Samples();
        if (!normaliseResponse(taps, stageCheck(BuildStage::normalising)))
            return nullptr;
        auto engine = std::make_unique<Engine>();
        engine->convolver = PartitionedConvolver::create(taps.data(), static_cast<int>(taps.size()),
                                                         stageCheck(BuildStage::partitioning));
        if (engine->convolver == nullptr)
            return nullptr;
        engine->source = std::move(source);
        engine->sourceRate = sourceRate;
        engine->rate = rate;
        engine->generation = generation;
        return engine;
    }
};

// Polls for load requests every 10 ms (as JUCE's convolution loader does), builds engines and
// frees the ones the audio thread is done with.
class IRCabProcessor::Loader : public juce::Thread
{
public:
    explicit Loader(IRCabProcessor& o) : juce::Thread("Trubaxon cabinet loader"), owner(o) {}
    void run() override
    {
        while (!threadShouldExit())
        {
            owner.freeRetired();
            owner.loaderServe();
            owner.loaderRound.signal();
            wait(10);
        }
    }

private:
    IRCabProcessor& owner;
};

std::atomic<IRCabProcessor::BuildObserver> IRCabProcessor::buildObserver { nullptr };

IRCabProcessor::IRCabProcessor()
{
    SvIIRFilter::createFilter(hiCutFilters[0], 2, true);
    SvIIRFilter::createFilter(hiCutFilters[1], 2, true);
    formatManager.registerBasicFormats();
    loaderFormatManager.registerBasicFormats();
    fadeScratch = std::make_unique<float[]>(2 * fadeChunk);
    loader = std::make_unique<Loader>(*this);
    loader->startThread();
}

IRCabProcessor::~IRCabProcessor()
{
    // The loader asks for the exit request before it opens a file, between the chunks of the read,
    // of the resampling and of the normalisation, and before each partition of the set-up: this
    // waits for the chunk or the partition under way, and for the loader to free what it built of
    // the response. Then the engines are freed here.
    loader->stopThread(-1);
    loader.reset();
    delete readyEngine.exchange(nullptr);
    for (auto& slot : retired)
        delete slot.exchange(nullptr);
    delete limbo;
}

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

void IRCabProcessor::publishHandOver(std::uint32_t kind) noexcept
{
    auto latest = handOver.load(std::memory_order_relaxed);
    while (!handOver.compare_exchange_weak(latest, (((latest >> 2) + 1) << 2) | kind, std::memory_order_acq_rel))
    {
    }
}

void IRCabProcessor::clearFile()
{
    {
        const juce::ScopedLock lock(irFileLock);
        irFile = juce::File();
    }
    irLoaded.store(false, std::memory_order_release);
    irTakenOver.store(false, std::memory_order_release);
    irActive.store(false, std::memory_order_release);
    publishHandOver(handOverClear);
}

juce::File IRCabProcessor::getFile() const
{
    const juce::ScopedLock lock(irFileLock);
    return irFile;
}

int IRCabProcessor::setFileName(int slot, const juce::String& path)
{
    if (slot != 0)
        return statusNoSuchSlot;

    if (Trubaxon::isBlankIRPath(path))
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
        frames = framesToLoad(*reader, size);
        rate = reader->sampleRate;
        // Floating-point samples may be NaN or infinite, which the loader refuses; read them here
        // as well, so the caller hears of it now with 3 instead of a load that fails unseen.
        // At most maxFileBytes, on this thread like the header: a few milliseconds.
        if (frames >= 1 && rate > 0.0 && reader->usesFloatingPointData)
        {
            std::vector<float> chunk(static_cast<size_t>(std::min<juce::int64>(frames, readChunk)));
            if (!readFiniteFirstChannel(*reader, frames, chunk.data(), false, nullptr))
            {
                clearFile();
                return statusNoAudio;
            }
        }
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
    }
    // irActive is what the cabinet reports; the audio keeps the running response until a block
    // starts the new load.
    irLoaded.store(false, std::memory_order_release);
    irTakenOver.store(false, std::memory_order_release);
    irActive.store(false, std::memory_order_release);
    publishHandOver(handOverLoad);
    return statusOk;
}

juce::int64 IRCabProcessor::framesToLoad(const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    return std::min(AudioFileFrames::framesTheSizeHolds(reader, fileSize), maxFileFrames);
}

bool IRCabProcessor::isLoadSuperseded(std::uint32_t generation, const juce::File& file) const
{
    if (requestedGeneration.load(std::memory_order_acquire) != generation)
        return true;
    // Cleared, or another file accepted (whose load will start from the next block): this
    // response will not be taken over either way. A block takes this lock only offline, through
    // setFileName, and holds it no longer than it takes to set the file.
    const juce::ScopedLock lock(irFileLock);
    return irFile != file;
}

IRCabProcessor::LoadEnd IRCabProcessor::loadEngine(const juce::File& file, double rate, std::uint32_t generation,
                                                   std::unique_ptr<Engine>& engine)
{
    // Asked before the file is opened, between the chunks of the read, and between the chunks of
    // each stage of the build: whoever ends the loader thread, and a load that is no longer the
    // one requested, wait for one chunk (or one partition) at most.
    bool stopped = false;
    const auto shouldStop = [&](BuildStage stage) {
        const bool stop = loader->threadShouldExit() || isLoadSuperseded(generation, file);
        if (auto* observer = buildObserver.load(std::memory_order_acquire))
            observer(stage, stop);
        stopped = stopped || stop;
        return stop;
    };
    const PartitionedConvolver::StopCheck readingStop = [&] { return shouldStop(BuildStage::reading); };

    if (readingStop())
        return LoadEnd::stopped;
    const auto fileSize = file.getSize();
    if (!file.existsAsFile() || fileSize < 1 || fileSize > maxFileBytes)
        return LoadEnd::failed;
    std::unique_ptr<juce::AudioFormatReader> reader(loaderFormatManager.createReaderFor(file));
    if (reader == nullptr || reader->numChannels < 1)
        return LoadEnd::failed;
    const auto frames = framesToLoad(*reader, fileSize);
    const double sourceRate = reader->sampleRate;
    if (frames < 1 || !(sourceRate > 0.0))
        return LoadEnd::failed;

    Samples source(static_cast<size_t>(frames));
    const bool read = readFiniteFirstChannel(*reader, frames, source.data(), true, readingStop);
    reader.reset();
    if (stopped)
        return LoadEnd::stopped;
    // A file removed while it was read may still read whole from the open handle, or may not:
    // either way it went before its response was taken, like a file gone before the read.
    if (!file.existsAsFile())
        return LoadEnd::gone;
    if (!read)
        return LoadEnd::failed;

    engine = Engine::build(std::move(source), sourceRate, rate, generation, shouldStop);
    if (stopped)
    {
        engine.reset();
        return LoadEnd::stopped;
    }
    return engine != nullptr ? LoadEnd::built : LoadEnd::failed;
}

void IRCabProcessor::loaderServe()
{
    const auto generation = requestedGeneration.load(std::memory_order_acquire);
    if (generation == servedGeneration)
        return;
    servedGeneration = generation;
    const double rate = requestedRate.load(std::memory_order_acquire);

    juce::File file;
    {
        const juce::ScopedLock lock(irFileLock);
        file = irFile;
    }

    // The block that starts a load does not look at the file system: whether the file is still
    // there is found out here, and reported with the load's number.
    LoadEnd end = LoadEnd::gone;
    std::unique_ptr<Engine> engine;
    if (file.existsAsFile())
    {
        try
        {
            end = loadEngine(file, rate, generation, engine);
        }
        catch (...)
        {
            engine.reset();
            end = LoadEnd::failed;
        }
        // One removed between the look above and the open fails the open: gone as well.
        if (end == LoadEnd::failed && !file.existsAsFile())
            end = LoadEnd::gone;
    }

    switch (end)
    {
    case LoadEnd::built:
        // A newer request meanwhile: this one is served by the next round.
        delete readyEngine.exchange(engine.release(), std::memory_order_acq_rel);
        return;
    case LoadEnd::stopped:
        // The thread ends, or the load is no longer the one requested: nobody waits for its outcome.
        return;
    case LoadEnd::gone:
        goneGeneration.store(generation, std::memory_order_release);
        failedGeneration.store(generation, std::memory_order_release);
        return;
    case LoadEnd::failed:
        failedGeneration.store(generation, std::memory_order_release);
        return;
    }
}

void IRCabProcessor::freeRetired()
{
    for (auto& slot : retired)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

bool IRCabProcessor::retire(Engine* engine) noexcept
{
    if (engine == nullptr)
        return true;
    for (auto& slot : retired)
    {
        Engine* expected = nullptr;
        if (slot.compare_exchange_strong(expected, engine, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

bool IRCabProcessor::hasIRLoadFailed() const noexcept
{
    const auto requested = requestedGeneration.load(std::memory_order_acquire);
    return requested != 0 && failedGeneration.load(std::memory_order_acquire) == requested
           && !irLoaded.load(std::memory_order_acquire);
}

void IRCabProcessor::prepareToPlay(double sampleRate, int /*blockSize*/, float* knobs, float** /*work*/)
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

    // No block runs now: engines may be built and freed here. A load in flight is superseded by
    // the one the next block starts (or fails the rate test when the rate changed).
    delete readyEngine.exchange(nullptr, std::memory_order_acq_rel);
    waiting.reset();
    holdsEngine.store(false, std::memory_order_release);
    delete limbo;
    limbo = nullptr;
    previous.reset();
    fadeCountdown = 0;
    fadeSteps = static_cast<int>(std::floor(engineFadeSeconds * sampleRate));

    // The running response carries on at the new rate until the reload has built its engine.
    if (current != nullptr && current->rate != sampleRate)
    {
        try
        {
            current = Engine::build(current->source, current->sourceRate, sampleRate, 0);
        }
        catch (...)
        {
            current.reset();
        }
    }
    convolutionClock = 0;
    if (current != nullptr)
    {
        current->generation = 0;
        current->convolver->reset();
    }
    wantedGeneration = 0;
    loadedResponseLength.store(current != nullptr ? current->convolver->getLength() : 0, std::memory_order_release);

    convolving = false;
    twinGate = TwinGate::free;
    irLoaded.store(false, std::memory_order_release);
    irTakenOver.store(false, std::memory_order_release);
    irActive.store(false, std::memory_order_release);
    // Not the audio thread: the file may be looked at here. A file held is loaded again by the
    // next block (a word no hand-over carries is marked taken); a missing one, or a clear not yet
    // applied, leaves nothing due.
    const juce::ScopedLock lock(irFileLock);
    const auto latest = handOver.load(std::memory_order_acquire);
    const bool reload = (latest & handOverKindMask) == handOverLoad && irFile.existsAsFile();
    handOverTaken.store(reload ? (latest | handOverKindMask) : latest, std::memory_order_release);
}

void IRCabProcessor::reset(float* knobs)
{
    if (preparedRate <= 0.0)
        return;
    const float knob = knobs != nullptr ? knobs[0] : 0.0f;
    for (auto& filter : hiCutFilters)
    {
        InitFilterHiCut(filter.get(), preparedRate, knob);
        filter->restart();
    }
    hiCutCommitted = knob;
    hiCutPending = knob;
    hiCutActiveSlot = 0;
    hiCutFadeCounter = 0;
    hiCutFading = false;

    // The engines start again on this cabinet's clock, as after a prepare; one built meanwhile is
    // started on it when taken over.
    convolutionClock = 0;
    for (auto* engine : { current.get(), previous.get() })
        if (engine != nullptr)
            engine->convolver->reset();
}

bool IRCabProcessor::isWaitingEngineCurrent() const noexcept
{
    return waiting != nullptr && wantedGeneration != 0 && waiting->generation == wantedGeneration
           && waiting->rate == preparedRate;
}

void IRCabProcessor::collectReadyEngine() noexcept
{
    if (limbo != nullptr && retire(limbo))
        limbo = nullptr;
    // A stale engine (its load superseded, cleared, or prepared away) goes to the loader to be freed.
    if (waiting != nullptr && !isWaitingEngineCurrent() && limbo == nullptr)
    {
        limbo = waiting.release();
        if (retire(limbo))
            limbo = nullptr;
    }
    if (waiting == nullptr && limbo == nullptr && readyEngine.load(std::memory_order_relaxed) != nullptr)
    {
        waiting.reset(readyEngine.exchange(nullptr, std::memory_order_acq_rel));
        if (waiting != nullptr && !isWaitingEngineCurrent())
        {
            limbo = waiting.release();
            if (retire(limbo))
                limbo = nullptr;
        }
    }
    holdsEngine.store(waiting != nullptr, std::memory_order_release);
}

IRCabProcessor::DueChanges IRCabProcessor::dueChanges() noexcept
{
    collectReadyEngine();
    DueChanges due;
    const auto latest = handOver.load(std::memory_order_acquire);
    if (latest != handOverTaken.load(std::memory_order_relaxed))
    {
        // A hand-over supersedes whatever the last load left: its engine goes stale.
        due.handOver = latest;
        due.clear = (latest & handOverKindMask) == handOverClear;
        due.start = (latest & handOverKindMask) == handOverLoad;
        return due;
    }
    if (wantedGeneration == 0)
        return due;
    due.takeOver = isWaitingEngineCurrent() && fadeCountdown == 0 && limbo == nullptr;
    due.gone = !due.takeOver && goneGeneration.load(std::memory_order_acquire) == wantedGeneration
               && appliedGone != wantedGeneration;
    return due;
}

CabProcessor::TwinChange IRCabProcessor::prepareTwinChange()
{
    noted = dueChanges();
    twinGate = TwinGate::noted;
    if (noted.clear || noted.start)
        return TwinChange::start;
    if (noted.takeOver)
        return TwinChange::takeOver;
    if (noted.gone)
        return TwinChange::gone;
    const auto wanted = wantedGeneration;
    if (wanted == 0)
        return TwinChange::none;
    if (isWaitingEngineCurrent())
        return TwinChange::busy; // built, waiting for the cross-fade to end
    if (failedGeneration.load(std::memory_order_acquire) == wanted)
        return TwinChange::failed;
    if (current != nullptr && current->generation == wanted)
        return TwinChange::none;
    return TwinChange::busy; // in flight
}

void IRCabProcessor::startPendingLoad(std::uint32_t word)
{
    // Lowered before the hand-over is taken, so no reader sees the old engine reported for the new file.
    irLoaded.store(false, std::memory_order_release);
    irTakenOver.store(false, std::memory_order_release);
    handOverTaken.store(word, std::memory_order_release);
    // No lock and no look at the file: the loader reads irFile itself, checks it, and reports a
    // file gone meanwhile with the load's number. The request only carries a number and the rate.
    requestedRate.store(preparedRate, std::memory_order_release);
    wantedGeneration = requestedGeneration.fetch_add(1, std::memory_order_acq_rel) + 1;
    convolving = true;
    irActive.store(true, std::memory_order_release);
}

void IRCabProcessor::applyClear(std::uint32_t word)
{
    handOverTaken.store(word, std::memory_order_release);
    convolving = false;
    wantedGeneration = 0; // a load still in flight is not taken over
}

void IRCabProcessor::takeWaitingEngine()
{
    if (!isWaitingEngineCurrent() || fadeCountdown > 0 || limbo != nullptr)
        return;

    // The running engine (or the dry signal before the first) fades out over 50 ms.
    limbo = previous.release();
    previous = std::move(current);
    current = std::move(waiting);
    holdsEngine.store(false, std::memory_order_release);
    // Its partitions' work is scheduled by this cabinet's clock, not by when the loader finished, so
    // the rounding of its output does not depend on the loader's timing.
    current->convolver->startAt(convolutionClock);
    loadedResponseLength.store(current->convolver->getLength(), std::memory_order_release);
    if (fadeSteps > 0)
    {
        fadeCountdown = fadeSteps;
        fadeValue = 1.0f;
        fadeStep = -1.0f / static_cast<float>(fadeSteps);
    }
    else
    {
        limbo = previous.release();
    }
}

void IRCabProcessor::runConvolution(float* buffer, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(numSamples - done, fadeChunk);
        float* block = buffer + done;
        if (fadeCountdown > 0)
        {
            // previous x s + current x (1 - s), s falling linearly from 1 to 0.
            float* old = fadeScratch.get();
            float* weight = fadeScratch.get() + fadeChunk;
            if (previous != nullptr)
                previous->convolver->process(block, old, n);
            else
                std::copy(block, block + n, old);
            for (int i = 0; i < n; ++i)
            {
                if (fadeCountdown > 0)
                {
                    --fadeCountdown;
                    fadeValue = fadeCountdown > 0 ? fadeValue + fadeStep : 0.0f;
                }
                weight[i] = fadeValue;
            }
            if (current != nullptr)
                current->convolver->process(block, block, n);
            for (int i = 0; i < n; ++i)
                block[i] = block[i] * (1.0f - weight[i]) + old[i] * weight[i];
            if (fadeCountdown == 0)
            {
                limbo = previous.release();
                if (retire(limbo))
                    limbo = nullptr;
            }
        }
        else if (current != nullptr)
        {
            current->convolver->process(block, block, n);
        }
        done += n;
    }

    convolutionClock += static_cast<std::uint64_t>(numSamples);

    const float gain = irGain;
    vDSP_vsmul(buffer, 1, &gain, buffer, 1, static_cast<vDSP_Length>(numSamples));

    const bool runsWanted = current != nullptr && current->generation == wantedGeneration;
    irTakenOver.store(runsWanted, std::memory_order_release);
    irLoaded.store(fadeCountdown == 0 && runsWanted, std::memory_order_release);
}

void IRCabProcessor::processBlock(float* buffer, double sampleRate, int numSamples, bool* switches, float* knobs,
                                  float** work)
{
    const auto gate = twinGate;
    twinGate = TwinGate::free; // one block only
    if (numSamples <= 0 || buffer == nullptr || switches == nullptr)
        return;

    if (switches[0])
    {
        // Alone, whatever is due; paired with a twin, what prepareTwinChange noted, when allowed.
        const DueChanges due = gate == TwinGate::free ? dueChanges() : gate == TwinGate::noted ? noted : DueChanges {};
        // A load started by this block is taken over from a later block, never within this one:
        // the audio before the new response then does not hang on how quickly the loader thread
        // happened to finish. A started load makes any engine built for an older one stale.
        if (due.clear || due.start)
        {
            applyHandOver(due);
        }
        else if (due.takeOver)
        {
            takeWaitingEngine();
        }
        else if (due.gone)
        {
            // The file was not there when the loader came to it: dry, as if found gone at once.
            appliedGone = wantedGeneration;
            convolving = false;
            irActive.store(false, std::memory_order_release);
        }
        if (convolving)
            runConvolution(buffer, numSamples);
    }

    if (switches[1] && knobs != nullptr)
        processHiCut(buffer, sampleRate, numSamples, knobs[0], work);
}

bool IRCabProcessor::hasDueHandOver() const
{
    return handOver.load(std::memory_order_acquire) != handOverTaken.load(std::memory_order_relaxed);
}

void IRCabProcessor::startDueHandOver()
{
    // What the next block would do with the hand-over; it then finds nothing due but the take-over.
    applyHandOver(dueChanges());
}

void IRCabProcessor::applyHandOver(const DueChanges& due)
{
    if (due.clear)
        applyClear(due.handOver);
    if (due.start)
        startPendingLoad(due.handOver);
}

bool IRCabProcessor::awaitStartedLoad(double deadlineMs)
{
    // The load wanted is built and waits for the block (with no stale engine left to retire
    // first), runs already, or has failed (a file found gone included): the block's change no
    // longer depends on the loader.
    const auto settled = [this] {
        collectReadyEngine();
        const auto wanted = wantedGeneration;
        if (wanted == 0 || (current != nullptr && current->generation == wanted))
            return true;
        if (isWaitingEngineCurrent())
            return limbo == nullptr;
        return failedGeneration.load(std::memory_order_acquire) == wanted;
    };
    while (!settled())
    {
        // A newer hand-over makes the loader drop this load: the next block starts that one.
        if (hasDueHandOver())
            return true;
        const double left = deadlineMs - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;
        // The loader polls every 10 ms; woken, it serves the request (or frees a retire slot) now.
        loader->notify();
        loaderRound.wait(static_cast<int>(std::ceil(std::min(left, 10.0))));
    }
    return true;
}

bool IRCabProcessor::isLoadIdle() const noexcept
{
    if (handOver.load(std::memory_order_acquire) != handOverTaken.load(std::memory_order_relaxed)
        || readyEngine.load(std::memory_order_acquire) != nullptr || waiting != nullptr)
        return false;
    if (fadeCountdown > 0 || previous != nullptr)
        return false;
    const auto wanted = wantedGeneration;
    if (wanted == 0 || (current != nullptr && current->generation == wanted))
        return true;
    // A failed load is settled; one whose file was gone once its silence is applied.
    return failedGeneration.load(std::memory_order_acquire) == wanted
           && (goneGeneration.load(std::memory_order_acquire) != wanted || appliedGone == wanted);
}

const IRCabProcessor* IRCabProcessor::stateSource(const CabProcessor& otherModel) const
{
    const auto* other = dynamic_cast<const IRCabProcessor*>(&otherModel);
    if (other == nullptr || other == this)
        return other;

    // The processing state can be taken over only between the same running response, outside an
    // engine cross-fade. Load bookkeeping (pending flag, file, generation, loader, a load in
    // flight) stays each instance's own: the receiver finishes or starts its own loads.
    if (fadeCountdown > 0 || previous != nullptr || other->fadeCountdown > 0 || other->previous != nullptr)
        return nullptr;
    if ((current == nullptr) != (other->current == nullptr))
        return nullptr;
    if (current != nullptr
        && (current->rate != other->current->rate || !current->convolver->hasSameResponse(*other->current->convolver)))
        return nullptr;
    // Two settled instances, one convolving and one not, would not give the same output; while
    // either is between a file change and its load, the difference is the load's to settle.
    if (convolving != other->convolving && isLoadIdle() && other->isLoadIdle())
        return nullptr;
    // Hi-cut: designs, delay lines and fade, whatever knob value either has seen.
    for (int i = 0; i < 2; ++i)
        if (hiCutFilters[i] == nullptr || other->hiCutFilters[i] == nullptr
            || !hiCutFilters[i]->canCopyStateFrom(*other->hiCutFilters[i]))
            return nullptr;
    return other;
}

void IRCabProcessor::copyHiCutFrom(const IRCabProcessor& other) noexcept
{
    for (int i = 0; i < 2; ++i)
        hiCutFilters[i]->copyStateFrom(*other.hiCutFilters[i]);
    hiCutCommitted = other.hiCutCommitted;
    hiCutPending = other.hiCutPending;
    hiCutActiveSlot = other.hiCutActiveSlot;
    hiCutFadeCounter = other.hiCutFadeCounter;
    hiCutFading = other.hiCutFading;
}

bool IRCabProcessor::takeStateFrom(const CabProcessor& otherModel, bool alreadyAlike)
{
    // Everything is checked before anything is copied, so that a refusal leaves this instance as
    // it was.
    const auto* other = stateSource(otherModel);
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    copyHiCutFrom(*other);
    // Two convolvers said to hold the same state (and whose clocks agree) need no copy: this one
    // follows the other's from here. Otherwise the copy, which takes no input spectrum when this
    // convolver followed the other's.
    if (current != nullptr
        && !(alreadyAlike && current->convolver->assumeStateOf(*other->current->convolver)))
        current->convolver->copyStateFrom(*other->current->convolver);
    convolutionClock = other->convolutionClock;
    return true;
}

bool IRCabProcessor::copyStateFrom(const CabProcessor& otherModel)
{
    return takeStateFrom(otherModel, false);
}

bool IRCabProcessor::beginTwinShare(const CabProcessor& twin)
{
    return takeStateFrom(twin, true);
}

void IRCabProcessor::followTwinBlock(const CabProcessor& twin)
{
    // No engine changes while the two share (canStandInForTwin); should one have, the convolver's
    // own check breaks the following off and copyStateFrom copies the spectra in use.
    const auto* other = dynamic_cast<const IRCabProcessor*>(&twin);
    if (other != nullptr && other != this && current != nullptr && other->current != nullptr)
        current->convolver->followSpectraOf(*other->current->convolver);
}

void IRCabProcessor::processHiCut(float* buffer, double sampleRate, int numSamples, float knob, float** work)
{
    SvIIRFilter* active = hiCutFilters[hiCutActiveSlot].get();
    SvIIRFilter* other = hiCutFilters[1 - hiCutActiveSlot].get();

    // A NaN or an infinity in the input would stay in a filter's histories for good, and the
    // hi-cut would give NaN from then on, whatever comes later: a filter that took one starts
    // again from rest after the block. One test of its few histories per block.
    const auto restartOnNonFinite = [this] {
        hiCutFilters[0]->restartIfNotFinite();
        hiCutFilters[1]->restartIfNotFinite();
    };

    // Steady, or a fade paused because the knob is back on the committed value.
    if (knob == hiCutCommitted)
    {
        active->applyIIRFilter(buffer, numSamples);
        restartOnNonFinite();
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
    restartOnNonFinite();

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
