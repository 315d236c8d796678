#include "dsp/PartitionedConvolver.h"

#include "dsp/PartitionedConvolverFft.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#define CONVOLVER_KERNEL_NS convolverBaselineKernels
#include "dsp/ConvolverKernels.h"
#undef CONVOLVER_KERNEL_NS

#if defined(__x86_64__) || defined(__i386__)
// PartitionedConvolverAvx2.cpp
void convolverAvx2HeadFir(const float* h, int taps, const float* x, float* y, int n);
void convolverAvx2MultiplyAccumulate(const float* const* H, const float* const* X, int count, int stride, float* y,
                                     int k0, int k1);
#endif

namespace
{
using HeadFir = void (*)(const float*, int, const float*, float*, int);
using MultiplyAccumulate = void (*)(const float* const*, const float* const*, int, int, float*, int, int);

void baselineHeadFir(const float* h, int taps, const float* x, float* y, int n)
{
    convolverBaselineKernels::headFir(h, taps, x, y, n);
}

void baselineMultiplyAccumulate(const float* const* H, const float* const* X, int count, int stride, float* y, int k0,
                                int k1)
{
    convolverBaselineKernels::multiplyAccumulate(H, X, count, stride, y, k0, k1);
}

bool useAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

struct Kernels
{
    HeadFir headFir = baselineHeadFir;
    MultiplyAccumulate multiplyAccumulate = baselineMultiplyAccumulate;
};

Kernels pickKernels()
{
    Kernels k;
#if defined(__x86_64__) || defined(__i386__)
    if (useAvx2())
    {
        k.headFir = convolverAvx2HeadFir;
        k.multiplyAccumulate = convolverAvx2MultiplyAccumulate;
    }
#endif
    return k;
}

using convolverFft::alignedZeroed;

// 64-byte aligned, not initialised, released with std::free.
void* alignedUnfilled(size_t floats)
{
    const size_t bytes = ((std::max<size_t>(floats, 1) * sizeof(float) + 63) / 64) * 64;
    void* p = std::aligned_alloc(64, bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Epochs of every convolver's states, never handed out twice (a convolver built where a freed
// one was is not taken for it).
std::atomic<std::uint64_t> epochs { 0 };

// Taps hashed between two looks at the stop check.
constexpr int hashChunk = 1 << 16;

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}
} // namespace

struct PartitionedConvolver::Buffer
{
    float* data = nullptr;
    size_t size = 0;
    explicit Buffer(size_t n) : data(static_cast<float*>(alignedZeroed(n))), size(n) {}
    // Left as the allocator gives it, for a buffer the build fills piece by piece: a large one
    // then takes its memory from the system only as each piece is written, between two looks at
    // the stop check, instead of all at once before the first.
    struct Unfilled
    {
    };
    Buffer(size_t n, Unfilled) : data(static_cast<float*>(alignedUnfilled(n))), size(n) {}
    ~Buffer() { std::free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    void clear() noexcept { std::memset(data, 0, size * sizeof(float)); }
    void copyFrom(const Buffer& o) noexcept { std::memcpy(data, o.data, std::min(size, o.size) * sizeof(float)); }
};

// One partition size: `count` partitions of `size` taps from `offset` on.
struct PartitionedConvolver::Level
{
    int size = 0;      // B
    int offset = 0;    // S: first tap
    int count = 0;
    int stride = 0;    // floats of one half (re or im) of a stored spectrum: B + 1 rounded up to 16
    int slots = 1;     // 64-sample steps per period of B samples
    int chunks = 1;    // parts of the products, one per step
    int binsPerChunk = 0;
    std::unique_ptr<convolverFft::Fft> fft; // of 2B points
    std::unique_ptr<Buffer> spectraH; // count spectra of the response's partitions
    std::unique_ptr<Buffer> spectraX; // the last count input spectra, by period index modulo count
    // The first period whose input spectrum was computed since the convolver was built, reset or
    // placed on its clock: the slots of older periods hold spectra of input that came before (or
    // nothing), and the products leave them out, as the silence they stand for adds nothing.
    std::uint64_t firstPeriod = 1;
    std::unique_ptr<Buffer> sum;      // the products' sum of the running period
    std::unique_ptr<Buffer> complexScratch;
    std::unique_ptr<Buffer> timeScratch;
    std::vector<const float*> h, x; // partition pointers for the products

    int items() const { return chunks + 2; }
    // The partitions whose input spectrum (of period - i) counts in the products of `period`.
    int termsAt(std::uint64_t period) const
    {
        if (period < firstPeriod)
            return 0;
        return static_cast<int>(std::min<std::uint64_t>(period - firstPeriod + 1, static_cast<std::uint64_t>(count)));
    }
    float* spectrumX(std::uint64_t period) const
    {
        return spectraX->data + static_cast<size_t>(period % static_cast<std::uint64_t>(count)) * 2 * static_cast<size_t>(stride);
    }
};

std::unique_ptr<PartitionedConvolver> PartitionedConvolver::create(const float* ir, int irLength,
                                                                   const StopCheck& shouldStop)
{
    if (ir == nullptr || irLength < 1)
        return nullptr;

    std::unique_ptr<PartitionedConvolver> c(new PartitionedConvolver());
    c->length = irLength;
    c->headTaps = std::min(irLength, headSize);
    c->head = std::make_unique<Buffer>(static_cast<size_t>(headSize));
    std::memcpy(c->head->data, ir, static_cast<size_t>(c->headTaps) * sizeof(float));

    std::uint64_t hash = 1469598103934665603ull;
    for (int from = 0; from < irLength; from += hashChunk)
    {
        if (shouldStop && shouldStop())
            return nullptr;
        const int to = std::min(irLength, from + hashChunk);
        for (int i = from; i < to; ++i)
        {
            std::uint32_t bits;
            std::memcpy(&bits, ir + i, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    }
    c->responseHash = hash ^ static_cast<std::uint64_t>(irLength);

    // Partition sizes: 64 from tap 64, then each size from twice its own length on.
    int largest = headSize;
    long start = headSize;
    for (int size = headSize; start < irLength; size *= growth)
    {
        const long end = size * growth <= maxPartition ? std::min<long>(irLength, 2L * size * growth) : irLength;
        auto level = std::make_unique<Level>();
        level->size = size;
        level->offset = static_cast<int>(start);
        level->count = static_cast<int>((end - start + size - 1) / size);
        level->stride = ((size + 1 + 15) / 16) * 16;
        level->slots = size / headSize;
        level->chunks = level->slots >= 3 ? level->slots - 2 : 1;
        level->binsPerChunk = (((level->stride + level->chunks - 1) / level->chunks + 15) / 16) * 16;
        level->fft = std::make_unique<convolverFft::Fft>(2 * size);
        const size_t spectrumFloats = 2 * static_cast<size_t>(level->stride);
        // A near-cap response's largest size holds some 1,000 spectra (33 MB each for the
        // response and the input): both are filled one partition at a time below.
        const size_t spectraFloats = spectrumFloats * static_cast<size_t>(level->count);
        level->spectraH = std::make_unique<Buffer>(spectraFloats, Buffer::Unfilled {});
        level->spectraX = std::make_unique<Buffer>(spectraFloats, Buffer::Unfilled {});
        level->sum = std::make_unique<Buffer>(spectrumFloats);
        level->complexScratch = std::make_unique<Buffer>(convolverFft::Fft::spectrumFloats(2 * size));
        level->timeScratch = std::make_unique<Buffer>(2 * static_cast<size_t>(size));
        level->h.resize(static_cast<size_t>(level->count));
        level->x.resize(static_cast<size_t>(level->count));

        // Spectra of the partitions, with the inverse FFT's gain (2B, or 1 where it normalises)
        // divided out.
        const float scale = 1.0f / level->fft->inverseGain();
        float* spectrum = level->complexScratch->data;
        for (int p = 0; p < level->count; ++p)
        {
            if (shouldStop && shouldStop())
                return nullptr;
            float* t = level->timeScratch->data;
            std::memset(t, 0, 2 * static_cast<size_t>(size) * sizeof(float));
            const long from = start + static_cast<long>(p) * size;
            const long to = std::min<long>(irLength, from + size);
            for (long i = from; i < to; ++i)
                t[i - from] = ir[i] * scale;
            level->fft->forward(t, spectrum);
            float* H = level->spectraH->data + spectrumFloats * static_cast<size_t>(p);
            std::memset(H, 0, spectrumFloats * sizeof(float)); // the bins past B up to the stride stay 0
            for (int k = 0; k <= size; ++k)
            {
                H[k] = spectrum[2 * k];
                H[level->stride + k] = spectrum[2 * k + 1];
            }
            level->h[static_cast<size_t>(p)] = H;
            // The input spectra are read only once computed; touched here, their memory is taken
            // now, not by the audio thread when it first computes them.
            float* X = level->spectraX->data + spectrumFloats * static_cast<size_t>(p);
            std::memset(X, 0, spectrumFloats * sizeof(float));
        }
        level->timeScratch->clear();
        level->complexScratch->clear();

        largest = size;
        start += static_cast<long>(level->count) * size;
        c->levels.push_back(std::move(level));
    }

    c->ringSize = nextPowerOfTwo(std::max(4 * largest, 2 * headSize));
    c->history = std::make_unique<Buffer>(2 * static_cast<size_t>(c->ringSize) + 64);
    c->output = std::make_unique<Buffer>(static_cast<size_t>(c->ringSize));
    static const Kernels k = pickKernels(); // the machine does not change while we run
    c->headFir = k.headFir;
    c->multiplyAccumulate = k.multiplyAccumulate;
    c->newEpoch();
    return c;
}

PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::runLevelItem(Level& level, int item, std::uint64_t cycleStart) noexcept
{
    const int B = level.size;
    const std::uint64_t period = cycleStart / static_cast<std::uint64_t>(B);
    const auto mask = static_cast<std::uint64_t>(ringSize - 1);
    float* spectrum = level.complexScratch->data;
    const int stride = level.stride;

    if (item == 0)
    {
        // Input spectrum of the window [cycleStart - 2B, cycleStart) (overlap-save).
        const auto from = (cycleStart + static_cast<std::uint64_t>(ringSize) - 2 * static_cast<std::uint64_t>(B)) & mask;
        level.fft->forward(history->data + from, spectrum);
        float* X = level.spectrumX(period);
        for (int k = 0; k <= B; ++k)
        {
            X[k] = spectrum[2 * k];
            X[stride + k] = spectrum[2 * k + 1];
        }
    }
    else if (item == level.items() - 1)
    {
        const float* Y = level.sum->data;
        for (int k = 0; k <= B; ++k)
        {
            spectrum[2 * k] = Y[k];
            spectrum[2 * k + 1] = Y[stride + k];
        }
        const float* t = level.fft->inverse(spectrum, level.timeScratch->data);
        // The second half is the partitions' output for [cycleStart + S - B, cycleStart + S).
        const std::uint64_t first = cycleStart + static_cast<std::uint64_t>(level.offset - B);
        float* out = output->data;
        for (int j = 0; j < B; ++j)
            out[(first + static_cast<std::uint64_t>(j)) & mask] += t[B + j];
    }
    else
    {
        const int k0 = (item - 1) * level.binsPerChunk;
        const int k1 = std::min(stride, k0 + level.binsPerChunk);
        if (k0 >= k1)
            return;
        // Partition i meets the input spectrum of period - i: only those computed since firstPeriod
        // count (none at all stores silence). Leaving out a zero product changes no bit of the sum.
        const int terms = level.termsAt(period);
        for (int i = 0; i < terms; ++i)
            level.x[static_cast<size_t>(i)] = level.spectrumX(period + static_cast<std::uint64_t>(level.count - i));
        multiplyAccumulate(level.h.data(), level.x.data(), terms, stride, level.sum->data, k0, k1);
    }
}

void PartitionedConvolver::step() noexcept
{
    const std::uint64_t stepIndex = time / headSize;
    for (auto& levelPtr : levels)
    {
        Level& level = *levelPtr;
        const auto slots = static_cast<std::uint64_t>(level.slots);
        const std::uint64_t phase = stepIndex % slots;
        const std::uint64_t cycleStart = time - phase * headSize;
        // The period that starts at 0 only sees the silence before the first sample.
        if (cycleStart == 0)
            continue;
        if (level.slots < 3)
        {
            if (phase != 0)
                continue;
            for (int item = 0; item < level.items(); ++item)
                runLevelItem(level, item, cycleStart);
        }
        else if (static_cast<int>(phase) < level.items())
        {
            runLevelItem(level, static_cast<int>(phase), cycleStart);
        }
    }
}

void PartitionedConvolver::process(const float* in, float* out, int numSamples) noexcept
{
    const auto mask = static_cast<std::uint64_t>(ringSize - 1);
    float* hist = history->data;
    float* pending = output->data;
    alignas(64) float y[headSize + 16];
    followed = nullptr; // its own spectra are no longer those it followed

    while (numSamples > 0)
    {
        const int pos = static_cast<int>(time & mask);
        const int m = std::min(numSamples, headSize - static_cast<int>(time % headSize));
        for (int i = 0; i < m; ++i)
        {
            hist[pos + i] = in[i];
            hist[pos + i + ringSize] = in[i];
        }
        headFir(head->data, headTaps, hist + ringSize + pos, y, m);
        for (int i = 0; i < m; ++i)
        {
            out[i] = y[i] + pending[pos + i];
            pending[pos + i] = 0.0f;
        }
        time += static_cast<std::uint64_t>(m);
        in += m;
        out += m;
        numSamples -= m;
        if (time % headSize == 0)
            step();
    }
}

void PartitionedConvolver::reset() noexcept
{
    // The history (2R + 64 floats), the pending output (R) and one spectrum a size: with R at most
    // 4 x 4096, some 200 kB whatever the response's length. The input spectra, as long as the
    // response, stay where they are: startAt marks them all as older than the convolver's start.
    history->clear();
    output->clear();
    for (auto& level : levels)
        level->sum->clear();
    startAt(0);
}

void PartitionedConvolver::startAt(std::uint64_t sampleTime) noexcept
{
    time = sampleTime;
    // Run up to sampleTime, the convolver would have computed the spectrum of the period that
    // starts at or before it (its step has run); the next one is computed from here on.
    for (auto& level : levels)
        level->firstPeriod = sampleTime / static_cast<std::uint64_t>(level->size) + 1;
    newEpoch();
}

void PartitionedConvolver::newEpoch() noexcept
{
    epoch = epochs.fetch_add(1, std::memory_order_relaxed) + 1;
    followed = nullptr;
}

bool PartitionedConvolver::hasSameResponse(const PartitionedConvolver& other) const noexcept
{
    return length == other.length && responseHash == other.responseHash && levels.size() == other.levels.size()
           && ringSize == other.ringSize;
}

bool PartitionedConvolver::followsSpectraOf(const PartitionedConvolver& other) const noexcept
{
    return followed == &other && other.epoch == followedEpoch && other.time == followedTime;
}

bool PartitionedConvolver::assumeStateOf(const PartitionedConvolver& other) noexcept
{
    if (&other == this || !hasSameResponse(other) || time != other.time)
        return false;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i]->firstPeriod != other.levels[i]->firstPeriod)
            return false;
    followed = &other;
    followedEpoch = other.epoch;
    followedTime = other.time;
    return true;
}

void PartitionedConvolver::followSpectraOf(const PartitionedConvolver& other) noexcept
{
    if (followed != &other || other.epoch != followedEpoch || other.time < followedTime)
    {
        followed = nullptr;
        return;
    }
    for (size_t i = 0; i < levels.size(); ++i)
    {
        Level& to = *levels[i];
        const Level& from = *other.levels[i];
        const auto size = static_cast<std::uint64_t>(from.size);
        const auto count = static_cast<std::uint64_t>(from.count);
        // The spectrum of period p is computed when the clock reaches p x size (p >= 1): those
        // of the periods begun in (followedTime, other.time]. Of more than count, the slots hold
        // only the last count.
        const std::uint64_t last = other.time / size;
        std::uint64_t first = std::max(followedTime / size + 1, from.firstPeriod);
        if (last >= count)
            first = std::max(first, last - count + 1);
        const size_t spectrumFloats = 2 * static_cast<size_t>(from.stride);
        for (std::uint64_t p = first; p <= last; ++p)
            std::memcpy(to.spectrumX(p), from.spectrumX(p), spectrumFloats * sizeof(float));
    }
    followedTime = other.time;
}

void PartitionedConvolver::copyStateFrom(const PartitionedConvolver& other) noexcept
{
    if (&other == this || !hasSameResponse(other))
        return;
    // A follower holds every input spectrum the other uses already.
    const bool spectraHeld = followsSpectraOf(other);
    history->copyFrom(*other.history);
    output->copyFrom(*other.output);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        Level& to = *levels[i];
        const Level& from = *other.levels[i];
        if (!spectraHeld)
        {
            // Only the spectra the other's products still take: those computed since its start, at
            // most the last count. Right after a reset that is none, however long the response.
            const std::uint64_t last = other.time / static_cast<std::uint64_t>(from.size);
            const int spectra = from.termsAt(last);
            const size_t spectrumFloats = 2 * static_cast<size_t>(from.stride);
            for (int k = 0; k < spectra; ++k)
            {
                const std::uint64_t period = last - static_cast<std::uint64_t>(k);
                std::memcpy(to.spectrumX(period), from.spectrumX(period), spectrumFloats * sizeof(float));
            }
        }
        to.firstPeriod = from.firstPeriod;
        to.sum->copyFrom(*from.sum);
    }
    time = other.time;
    newEpoch();
    // Alike now: it follows the other from here.
    followed = &other;
    followedEpoch = other.epoch;
    followedTime = other.time;
}
