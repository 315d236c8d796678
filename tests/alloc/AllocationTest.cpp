// Counts heap allocations made by the audio path. The global allocation functions (operator new
// and delete, and the C allocator underneath, which JUCE's buffers and the aligned work buffers
// use) are replaced for this binary; only calls made on a thread while its counting flag is set
// are counted.

#include "dsp/IRCabProcessor.h"
#include "dsp/ZumetProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"
#include "tests/IRCabTestSupport.h"
#include "tests/ProcessorRigSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

// glibc's own allocator entry points: the replacements below count and then forward to them.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool countingOnThisThread = false;
std::atomic<int> allocationsCounted { 0 };
std::atomic<int> releasesCounted { 0 };

inline void countAllocation()
{
    if (countingOnThisThread)
        allocationsCounted.fetch_add(1, std::memory_order_relaxed);
}

// While a cap is set, on every thread: the largest request is recorded, and one above the cap
// fails as it would on a machine without that much memory (instead of taking gigabytes here).
std::atomic<std::size_t> requestCap { 0 };
std::atomic<std::size_t> largestRequest { 0 };

inline bool admit(std::size_t size)
{
    if (requestCap.load(std::memory_order_relaxed) == 0)
        return true;
    auto largest = largestRequest.load(std::memory_order_relaxed);
    while (size > largest && !largestRequest.compare_exchange_weak(largest, size, std::memory_order_relaxed))
    {
    }
    return size <= requestCap.load(std::memory_order_relaxed);
}

struct CappedRequests
{
    explicit CappedRequests(std::size_t cap)
    {
        largestRequest.store(0);
        requestCap.store(cap);
    }
    ~CappedRequests() { requestCap.store(0); }
    static std::size_t largest() { return largestRequest.load(); }
};

inline void countRelease(void* p)
{
    if (countingOnThisThread && p != nullptr)
        releasesCounted.fetch_add(1, std::memory_order_relaxed);
}

struct Counting
{
    Counting() { countingOnThisThread = true; }
    ~Counting() { countingOnThisThread = false; }
};

bool isPowerOfTwo(std::size_t a)
{
    return a != 0 && (a & (a - 1)) == 0;
}
} // namespace

extern "C"
{
void* malloc(std::size_t size) noexcept
{
    countAllocation();
    if (!admit(size))
        return nullptr;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    if (!admit(count * size))
        return nullptr;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    countAllocation();
    if (!admit(size))
        return nullptr;
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    if (!admit(size))
        return nullptr;
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    if (!admit(size))
        return nullptr;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    if (!admit(size))
        return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept
{
    countRelease(p);
    __libc_free(p);
}
}

// operator new and delete go through the counted C allocator.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
namespace
{
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    const auto a = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return aligned_alloc(a, (size + a - 1) / a * a);
}
} // namespace
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned(size, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

TEST(AudioPathAllocation, CountingSeesAllocationsOnThisThreadOnly)
{
    allocationsCounted = 0;
    releasesCounted = 0;
    {
        Counting counting;
        auto* v = new std::vector<float>(16);
        delete v;
        std::free(std::malloc(8));
        void* aligned = nullptr;
        ASSERT_EQ(posix_memalign(&aligned, 64, 100), 0);
        std::free(aligned);
    }
    std::thread([] { delete new int(1); }).join(); // another thread: not counted
    EXPECT_EQ(allocationsCounted.load(), 4); // the vector, its storage, malloc, posix_memalign
    EXPECT_EQ(releasesCounted.load(), 4);
}

TEST(AudioPathAllocation, ZumetProcessBlockAllocatesNothing)
{
    constexpr int blockSize = 512;
    std::vector<std::vector<float>> storage(5, std::vector<float>(12 * blockSize));
    float* work[5];
    for (int i = 0; i < 5; ++i)
        work[i] = storage[static_cast<size_t>(i)].data();
    ZumetProcessor model;
    float knobs[] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    model.prepareToPlay(44100.0, blockSize, true, knobs, work);

    // Steady blocks, fades of both groups, an output ramp, short blocks, a new sample rate.
    struct Step { float volume, bass, output; int length; double rate; };
    const Step steps[] { { 0.5f, 0.5f, 0.5f, 512, 44100 }, { 0.9f, 0.5f, 0.5f, 512, 44100 },
                         { 0.9f, 0.2f, 0.8f, 512, 44100 }, { 0.9f, 0.2f, 0.8f, 512, 44100 },
                         { 0.9f, 0.2f, 0.8f, 64, 44100 }, { 0.9f, 0.2f, 0.8f, 1, 44100 },
                         { 0.1f, 0.7f, 0.3f, 333, 44100 }, { 0.1f, 0.7f, 0.3f, 512, 96000 },
                         { 0.1f, 0.7f, 0.3f, 512, 96000 } };
    std::vector<float> buffer(blockSize);
    int offset = 0;
    allocationsCounted = 0;
    for (const auto& s : steps)
    {
        for (int i = 0; i < s.length; ++i)
            buffer[static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(offset + i));
        offset += s.length;
        float k[] { s.volume, s.bass, 0.5f, 0.5f, s.output };
        Counting counting;
        model.processBlock(buffer.data(), s.rate, s.length, true, k, work);
    }
    EXPECT_EQ(allocationsCounted.load(), 0);
}

// The whole processor, stereo at 48 kHz in blocks of 512, with our default impulse response loaded
// on every channel and both cabinet switches on. For every amplifier model the factory builds:
// steady blocks, knob fades, a hi-cut fade, the input-level ramp, mute, shorter blocks, model
// changes to every other model and back, and channel changes. Only processBlock is counted (the
// parameter changes are the host's and happen between blocks).
namespace
{
constexpr double wholeRate = 48000.0;
constexpr int wholeBlock = 512;

struct ProcessorRig
{
    std::vector<IRCabProcessor*> irCabs;
    std::unique_ptr<TorlinAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, 4 * wholeBlock };
    juce::MidiBuffer midi;
    double phase = 0.0;

    static juce::File defaultResponse()
    {
        return juce::File(TRUBAXON_RESOURCES_DIR).getChildFile("ir/Trubaxon Default Cab.wav");
    }

    explicit ProcessorRig(const juce::File& ir = defaultResponse())
    {
        processor = makeFactoryProcessor(irCabs);
        for (int c = 0; c < 3; ++c)
        {
            set(processor->parameterIds.cabButtonIds[c][0], 1.0f);
            set(processor->parameterIds.cabButtonIds[c][1], 1.0f);
            processor->setCabFileName(c, ir.getFullPathName());
        }
        processor->setPlayConfigDetails(2, 2, wholeRate, wholeBlock);
        processor->prepareToPlay(wholeRate, wholeBlock);
    }

    void set(const juce::String& id, float raw)
    {
        auto* p = processor->parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    }

    // Fills a guitar-level signal (outside the count) and renders one counted block. Both inputs
    // carry the same samples (so channel 1 takes channel 0's output) until inputsDiffer is set.
    void block(int n)
    {
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                buffer.setSample(c, j, 0.4f * static_cast<float>(std::sin((c == 1 && inputsDiffer ? 1.5 : 1.0) * (phase + 0.03 * j))));
        phase += 0.03 * n;
        const auto sharedBefore = processor->getSharedCabBlocks();
        {
            Counting counting;
            processor->processBlock(buffer, midi);
        }
        cabShared = processor->getSharedCabBlocks() > sharedBefore;
    }

    // Channel 1's cabinet needs no file of its own while it stands in for channel 0's.
    bool irLoaded() const
    {
        for (size_t i = 0; i < irCabs.size(); ++i)
            if (irCabs[i]->isIRLoadPending() || !irCabs[i]->isIRLoaded())
                if (!(i == 1 && cabShared))
                    return false;
        return true;
    }

    bool inputsDiffer = false;
    bool cabShared = false;

    // Renders (counted) until both cabinets run the loaded impulse response, as a host's audio
    // thread keeps running while the loader thread works.
    bool waitForImpulseResponse()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!irLoaded() && std::chrono::steady_clock::now() < deadline)
        {
            block(wholeBlock);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return irLoaded();
    }
};

struct Counted
{
    int allocations;
    int releases;
};

Counted countDuring(const std::function<void()>& run)
{
    allocationsCounted = 0;
    releasesCounted = 0;
    run();
    return { allocationsCounted.load(), releasesCounted.load() };
}

// A host's change between blocks (not counted), then blocks of one size rendered (counted).
struct HostStep
{
    const char* name;
    std::function<void()> hostChange;
    int blocks;
    int blockSize;
};

// Runs the steps in order, each one's blocks allocating and releasing nothing; returns all the
// allocations and releases counted.
int expectStepsAllocateNothing(ProcessorRig& rig, const std::vector<HostStep>& steps)
{
    int total = 0;
    for (const auto& step : steps)
    {
        step.hostChange();
        const auto counted = countDuring([&] {
            for (int b = 0; b < step.blocks; ++b)
                rig.block(step.blockSize);
        });
        EXPECT_EQ(counted.allocations, 0) << step.name;
        EXPECT_EQ(counted.releases, 0) << step.name;
        total += counted.allocations + counted.releases;
    }
    return total;
}
} // namespace

class WholeProcessorAllocation : public ::testing::TestWithParam<int>
{
};

TEST_P(WholeProcessorAllocation, SteadyStateAllocatesNothing)
{
    const int model = GetParam();
    ProcessorRig rig;
    ASSERT_EQ(rig.irCabs.size(), 2u);
    auto& p = *rig.processor;
    const auto& ids = p.parameterIds;
    rig.set(ids.selectedAmpIds[0], static_cast<float>(model));
    rig.set("channel", 0.0f);

    // Starting the load and the convolution's own engine change-over happen here, counted
    // separately from the steady state below.
    const auto loading = countDuring([&] { ASSERT_TRUE(rig.waitForImpulseResponse()); });
    for (int b = 0; b < 8; ++b)
        rig.block(wholeBlock);

    std::vector<HostStep> steps {
        { "steady", [] {}, 20, wholeBlock },
        { "amplifier knob fades", [&] { for (int k = 0; k < 7; ++k) rig.set(ids.ampSliderIds[0][k], 0.1f + 0.1f * k); }, 20, wholeBlock },
        { "hi-cut fade", [&] { rig.set(ids.cabSliderIds[0], 0.9f); }, 50, wholeBlock },
        { "hi-cut moved during its fade", [&] { rig.set(ids.cabSliderIds[0], 0.2f); }, 5, wholeBlock },
        { "hi-cut moved again", [&] { rig.set(ids.cabSliderIds[0], 0.6f); }, 90, wholeBlock },
        { "input level ramp", [&] { rig.set("inlevel", 0.9f); }, 3, wholeBlock },
        { "mute on and off", [&] { rig.set("mute", 1.0f); }, 2, wholeBlock },
        { "unmuted", [&] { rig.set("mute", 0.0f); }, 2, wholeBlock },
        { "shorter blocks", [] {}, 20, 100 },
        { "one-sample blocks", [] {}, 50, 1 },
        { "hi-cut off", [&] { rig.set(ids.cabButtonIds[0][1], 0.0f); }, 3, wholeBlock },
        { "hi-cut on", [&] { rig.set(ids.cabButtonIds[0][1], 1.0f); }, 3, wholeBlock },
    };
    for (int other = 0; other < TorlinAudioProcessor::numAmpModels; ++other)
    {
        if (other == model)
            continue;
        steps.push_back({ "model change", [&rig, &ids, other] { rig.set(ids.selectedAmpIds[0], static_cast<float>(other)); }, 5, wholeBlock });
        steps.push_back({ "model change back", [&rig, &ids, model] { rig.set(ids.selectedAmpIds[0], static_cast<float>(model)); }, 5, wholeBlock });
        steps.push_back({ "model change abandoned", [&rig, &ids, other] { rig.set(ids.selectedAmpIds[0], static_cast<float>(other)); }, 1, wholeBlock });
        steps.push_back({ "model change undone", [&rig, &ids, model] { rig.set(ids.selectedAmpIds[0], static_cast<float>(model)); }, 5, wholeBlock });
    }
    // Channel 1's instances take channel 0's state over (they had stood in for it until now).
    steps.push_back({ "inputs start to differ", [&rig] { rig.inputsDiffer = true; }, 3, wholeBlock });
    steps.push_back({ "model change with different inputs", [&rig, &ids, model] { rig.set(ids.selectedAmpIds[0], static_cast<float>((model + 1) % TorlinAudioProcessor::numAmpModels)); }, 5, wholeBlock });

    const int total = expectStepsAllocateNothing(rig, steps);

    // A channel change hands the new channel's impulse response to the cabinets again (on the
    // host's thread); the audio thread then starts its load and changes engines.
    const auto channelChange = countDuring([&] {
        rig.set("channel", 1.0f);
        ASSERT_TRUE(rig.waitForImpulseResponse());
        for (int b = 0; b < 10; ++b)
            rig.block(wholeBlock);
        rig.set("channel", 0.0f);
        ASSERT_TRUE(rig.waitForImpulseResponse());
        for (int b = 0; b < 10; ++b)
            rig.block(wholeBlock);
    });
    EXPECT_EQ(channelChange.allocations, 0) << "channel changes";
    EXPECT_EQ(channelChange.releases, 0) << "channel changes";

    std::cout << "[ alloc    ] model " << model << ": IR load " << loading.allocations << " allocations / "
              << loading.releases << " releases; steady steps " << total << "; channel changes "
              << channelChange.allocations << " / " << channelChange.releases << std::endl;
    EXPECT_EQ(loading.allocations, 0) << "starting the impulse-response load";
    EXPECT_EQ(loading.releases, 0) << "starting the impulse-response load";
}

INSTANTIATE_TEST_SUITE_P(EveryModel, WholeProcessorAllocation,
                         ::testing::Range(0, TorlinAudioProcessor::numAmpModels),
                         [](const ::testing::TestParamInfo<int>& model) {
                             return "model" + std::to_string(model.param);
                         });

// The one allocation the audio path is allowed: a block longer than the size the host announced
// reallocates the work buffers once; blocks of that size allocate nothing afterwards.
TEST(WholeProcessorAllocation, LongerBlockReallocatesOnceOnly)
{
    ProcessorRig rig;
    ASSERT_TRUE(rig.waitForImpulseResponse());
    const auto first = countDuring([&] { rig.block(3 * wholeBlock); });
    EXPECT_EQ(first.allocations, 7); // the seven work buffers
    EXPECT_EQ(first.releases, 7);
    const auto after = countDuring([&] {
        for (int b = 0; b < 20; ++b)
            rig.block(3 * wholeBlock);
    });
    EXPECT_EQ(after.allocations, 0);
    EXPECT_EQ(after.releases, 0);
}

// The default response (7,200 taps) ends before the 4096-sample partitions, which start at tap
// 8192 and run the 8192-point transforms: a response of 40,000 taps runs them as well, over their
// whole period, at several block sizes and through a hi-cut fade.
TEST(WholeProcessorAllocation, LongResponseRunsItsLargestPartitionsWithoutAllocating)
{
    constexpr int taps = 40000;
    const juce::TemporaryFile scratch(".wav");
    {
        juce::AudioBuffer<float> response(1, taps);
        for (int i = 0; i < taps; ++i)
            response.setSample(0, i, 0.5f * static_cast<float>(std::sin(0.37 * i) * std::exp(-i / 12000.0)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(scratch.getFile()), wholeRate, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(response, 0, taps));
    }

    ProcessorRig rig(scratch.getFile());
    const auto loading = countDuring([&] { ASSERT_TRUE(rig.waitForImpulseResponse()); });
    EXPECT_EQ(loading.allocations, 0) << "starting the impulse-response load";
    EXPECT_EQ(loading.releases, 0) << "starting the impulse-response load";
    ASSERT_EQ(rig.irCabs[0]->getLoadedResponseLength(), taps);

    const std::vector<HostStep> steps {
        { "blocks of 512 past the response's end", [] {}, 2 * taps / wholeBlock, wholeBlock },
        { "blocks of 100", [] {}, 2 * 8192 / 100, 100 },
        { "one-sample blocks over a whole largest period", [] {}, 2 * 4096, 1 },
        { "hi-cut fade", [&] { rig.set(rig.processor->parameterIds.cabSliderIds[0], 0.9f); }, 50, wholeBlock },
        { "inputs differ", [&] { rig.inputsDiffer = true; }, 2 * taps / wholeBlock, wholeBlock },
    };
    expectStepsAllocateNothing(rig, steps);
}

// A host that automates "channel" delivers the change on its audio thread, inside the block, as
// JUCE's VST3 and LV2 wrappers do: the parameter's notification and the listener call, with
// everything they set off, allocate and release nothing there; the blocks that follow take the
// new channel's file up without allocating either. Channels A, B and C hold the default response,
// so each switch hands a file over again.
TEST(WholeProcessorAllocation, ChannelChangeOnTheAudioThreadAllocatesNothing)
{
    ProcessorRig rig;
    ASSERT_TRUE(rig.waitForImpulseResponse());
    auto& p = *rig.processor;
    auto* channel = p.parameterState.getParameter("channel");
    const std::vector<std::pair<const char*, std::function<void(int)>>> ways {
        { "through the parameter, as the wrappers do",
          [channel](int c) { channel->setValueNotifyingHost(channel->convertTo0to1(static_cast<float>(c))); } },
        // With the id as the wrapper hands it over: a String made beforehand.
        { "the listener call itself", [&p, id = juce::String("channel")](int c) { p.parameterChanged(id, static_cast<float>(c)); } },
    };
    int next = 1;
    for (const auto& [name, change] : ways)
        for (int round = 0; round < 3; ++round, next = (next + 1) % 3)
        {
            const auto counted = countDuring([&, &change = change] {
                Counting counting;
                change(next);
            });
            EXPECT_EQ(counted.allocations, 0) << name;
            EXPECT_EQ(counted.releases, 0) << name;
            EXPECT_EQ(p.selectedChannel.load(), next) << name;
            const auto blocks = countDuring([&] {
                rig.block(wholeBlock);
                // The hand-over thread hands the file to the cabinets meanwhile.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (p.isChannelHandOverPending() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_TRUE(rig.waitForImpulseResponse()) << name;
            });
            EXPECT_EQ(blocks.allocations, 0) << name;
            EXPECT_EQ(blocks.releases, 0) << name;
        }
}

// Every one of the 36 parameters, changed inside a block as JUCE's VST3 and LV2 wrappers change
// it (the parameter's notification and the processor's listener call on the audio thread): the
// change, and the blocks that follow it, allocate and release nothing. Each is moved across its
// range, so a switch flips, a selector picks another model or channel and a knob moves.
TEST(WholeProcessorAllocation, EveryParameterChangedOnTheAudioThreadAllocatesNothing)
{
    ProcessorRig rig;
    ASSERT_TRUE(rig.waitForImpulseResponse());
    auto& p = *rig.processor;
    const auto params = p.getParameters();
    ASSERT_EQ(params.size(), 36);
    for (int round = 0; round < 2; ++round)
        for (auto* param : params)
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&>(*param).paramID;
            const float before = param->getValue();
            const float target = before < 0.5f ? 0.9f : 0.1f;
            const auto change = countDuring([&] {
                Counting counting;
                param->setValueNotifyingHost(target);
            });
            EXPECT_EQ(change.allocations, 0) << id << " (round " << round << ")";
            EXPECT_EQ(change.releases, 0) << id << " (round " << round << ")";
            EXPECT_NE(param->getValue(), before) << id << " did not move";
            const auto after = countDuring([&] {
                for (int b = 0; b < 3; ++b)
                    rig.block(wholeBlock);
            });
            EXPECT_EQ(after.allocations, 0) << "blocks after " << id;
            EXPECT_EQ(after.releases, 0) << "blocks after " << id;
        }
}

// A host's reset may come on its audio thread: the reset itself, for the knobs of the last prepare
// (each model takes its prepared state back) and for knobs moved since (each model designs and
// settles itself), and the blocks after it, allocate and release nothing, during a model change
// included. The cabinets keep their responses: no load follows.
TEST(WholeProcessorAllocation, HostResetAllocatesNothing)
{
    ProcessorRig rig;
    ASSERT_TRUE(rig.waitForImpulseResponse());
    auto& p = *rig.processor;
    const auto responseLength = rig.irCabs[0]->getLoadedResponseLength();
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "knobs as prepared", [] {} },
        { "knobs moved", [&rig] { rig.set("A-ampslider0", 0.9f); rig.set("A-cabslider0", 0.1f); } },
        { "during a model change", [&rig] { rig.set("A-selectedamp", 3.0f); rig.block(wholeBlock); } },
    };
    for (const auto& [name, before] : cases)
    {
        before();
        const auto reset = countDuring([&] {
            Counting counting;
            p.reset();
        });
        EXPECT_EQ(reset.allocations, 0) << name;
        EXPECT_EQ(reset.releases, 0) << name;
        const auto after = countDuring([&] {
            for (int b = 0; b < 5; ++b)
                rig.block(wholeBlock);
        });
        EXPECT_EQ(after.allocations, 0) << "blocks after the reset, " << name;
        EXPECT_EQ(after.releases, 0) << "blocks after the reset, " << name;
        EXPECT_TRUE(rig.irLoaded()) << name;
        EXPECT_EQ(rig.irCabs[0]->getLoadedResponseLength(), responseLength) << name;
    }
}

// A file's header may claim any rate up to 2^31 - 1 Hz; the loader resamples it to the host rate
// (to a response a few taps long). The resampler buffers the input of each piece it is asked for,
// so the pieces must shrink as the ratio grows: a piece of the usual length at 2 GHz asked for
// over 10 GB at once. Every request of the whole load stays small, the load completes, and the
// response has the length the ratio gives (frames x host rate / file rate, rounded, at least one).
TEST(LoaderAllocation, AFileClaimingAnExtremeRateLoadsWithSmallRequests)
{
    struct Case
    {
        int fileRate;
        double hostRate;
        int frames;
        int taps;
    };
    const Case cases[] {
        { 2147483647, 48000.0, 1000, 1 },      // the largest rate a WAV header holds
        { 2147483647, 8000.0, 1000, 1 },       // ... at a low host rate: a ratio of 268,435
        { 1000000000, 44100.0, 100000, 4 },    // 4.41 taps
        { 96000, 48000.0, 200000, 100000 },    // an ordinary downsampling
    };
    IRCabTestSupport::TempDir tmp("trubaxon-alloc-rate");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz at " << c.hostRate << " Hz");
        std::vector<float> samples(static_cast<size_t>(c.frames));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(std::sin(0.7 * static_cast<double>(i)) * std::exp(-1e-4 * static_cast<double>(i)));
        const auto file = IRCabTestSupport::writeFloatWav(tmp.file(juce::String(c.fileRate) + ".wav"), samples, c.fileRate);

        IRCabTestSupport::Rig rig;
        rig.prepare(c.hostRate, 512);
        constexpr std::size_t cap = std::size_t { 64 } << 20;
        {
            const CappedRequests capped(cap);
            ASSERT_EQ(rig.cab.setFileName(0, file.getFullPathName()), 0);
            rig.process(std::vector<float>(512, 0.0f));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!rig.cab.isIRLoaded() && !rig.cab.hasIRLoadFailed() && std::chrono::steady_clock::now() < deadline)
            {
                rig.process(std::vector<float>(512, 0.0f));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_LE(CappedRequests::largest(), cap);
        }
        EXPECT_FALSE(rig.cab.hasIRLoadFailed());
        ASSERT_TRUE(rig.cab.isIRLoaded());
        EXPECT_EQ(rig.cab.getLoadedResponseLength(), c.taps);
    }
}
