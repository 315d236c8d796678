// The processor driven the way hosts drive it: one thread renders blocks of varying length while
// other threads automate every parameter, save and restore the state chunk, load and save presets
// and hand over impulse-response files, and the host re-prepares at other sample rates and bus
// layouts between blocks. Prepare and render are serialised through the processor's callback
// lock, as the plug-in wrappers do; everything else runs freely. Run under the thread sanitizer
// this also checks that none of it races.

#include "dsp/IRCabProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorActions.h"
#include "processor/PresetXmlSerializer.h"
#include "processor/Trubaxon.h"
#include "tests/IRCabTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Output magnitude no model may exceed for inputs within +-1 at any knob setting.
constexpr float outputBound = 100.0f;
constexpr int largestHostBlock = 4096;

juce::File dataDir()
{
    return juce::File(TRUBAXON_TEST_DATA_DIR);
}

juce::File writeImpulseResponse(const juce::File& file, double rate, int channels, int length, unsigned seed)
{
    juce::AudioBuffer<float> ir(channels, length);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample(c, i, dist(gen) * std::exp(-static_cast<float>(i) / (0.005f * static_cast<float>(rate))));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, static_cast<unsigned>(channels), 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(ir, 0, length);
    return file;
}

// A scratch folder with impulse responses the IR thread hands over: good files at other rates
// and channel counts, and every kind of path the cabinet rejects. Besides these, which any
// channel may hold, each channel has files of its own that only it is ever given, so that a file
// carried from one channel into another shows.
struct IRFiles
{
    juce::TemporaryFile folderName { "stress-ir" };
    juce::File folder = folderName.getFile();
    std::vector<juce::String> paths;
    std::vector<juce::String> channelPaths[3];

    IRFiles()
    {
        folder.createDirectory();
        paths.push_back(writeImpulseResponse(folder.getChildFile("ir48.wav"), 48000.0, 1, 2400, 1).getFullPathName());
        paths.push_back(writeImpulseResponse(folder.getChildFile("ir44.wav"), 44100.0, 1, 4410, 2).getFullPathName());
        paths.push_back(writeImpulseResponse(folder.getChildFile("ir96-stereo.wav"), 96000.0, 2, 9600, 3)
                            .getFullPathName());
        paths.push_back(juce::File(TRUBAXON_RESOURCES_DIR).getChildFile("ir/Trubaxon Default Cab.wav").getFullPathName());
        paths.push_back({});                                                        // clears
        paths.push_back("   ");                                                     // clears
        paths.push_back("relative/ir.wav");                                          // 1
        paths.push_back(folder.getChildFile("missing.wav").getFullPathName());      // 1
        paths.push_back(folder.getFullPathName());                                  // 1: a folder
        paths.push_back(dataDir().getChildFile("ir/text.wav").getFullPathName());    // 3
        paths.push_back(dataDir().getChildFile("ir/header-only.wav").getFullPathName()); // 3
        const char* const letters[] { "A", "B", "C" };
        for (int c = 0; c < 3; ++c)
        {
            const juce::String letter { letters[c] };
            auto& own = channelPaths[c];
            own.push_back(writeImpulseResponse(folder.getChildFile(letter + "-ir48.wav"), 48000.0, 1, 1200 + 300 * c,
                                               static_cast<unsigned>(10 + c))
                              .getFullPathName());
            own.push_back(writeImpulseResponse(folder.getChildFile(letter + "-ir44.wav"), 44100.0, 1, 900 + 200 * c,
                                               static_cast<unsigned>(20 + c))
                              .getFullPathName());
            own.push_back(folder.getChildFile(letter + "-missing.wav").getFullPathName()); // 1
        }
    }

    // A path channel c may be given: one of its own, or one any channel may hold.
    const juce::String& forChannel(int c, unsigned pick) const
    {
        const auto& own = channelPaths[c];
        const auto i = pick % (own.size() + paths.size());
        return i < own.size() ? own[i] : paths[i - own.size()];
    }

    // True when channel c holds a file only another channel is ever given.
    bool belongsElsewhere(int c, const juce::String& path) const
    {
        for (int other = 0; other < 3; ++other)
            if (other != c && std::find(channelPaths[other].begin(), channelPaths[other].end(), path) != channelPaths[other].end())
                return true;
        return false;
    }

    ~IRFiles() { folder.deleteRecursively(); }

    const juce::String& good(size_t i) const { return paths[i % 4]; }
};

std::vector<juce::RangedAudioParameter*> allParameters(TorlinAudioProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> params;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            params.push_back(ranged);
    return params;
}

float rawValue(TorlinAudioProcessor& p, const juce::String& id)
{
    auto* v = p.parameterState.getRawParameterValue(id);
    return v != nullptr ? v->load() : -12345.0f;
}

juce::String cabPath(TorlinAudioProcessor& p, int channel)
{
    const juce::ScopedLock lock(p.nonParamState.cabFileLock);
    return p.nonParamState.cabFileNames[channel];
}

int cabCode(TorlinAudioProcessor& p, int channel)
{
    const juce::ScopedLock lock(p.nonParamState.cabFileLock);
    return p.nonParamState.cabFileErrors[channel];
}

// A processor whose two impulse-response cabinet instances (one per audio channel) the test can
// look at.
struct ProcessorWithCabs
{
    std::vector<IRCabProcessor*> cabs;
    TorlinAudioProcessor processor { createAmpProcessor, [this](int index) {
                                        auto cab = createCabProcessor(index);
                                        if (auto* ir = dynamic_cast<IRCabProcessor*>(cab.get()))
                                            cabs.push_back(ir);
                                        return cab;
                                    } };
};

// Holds each of `count` threads in wait() until all of them have arrived, so their work overlaps.
class StartTogether
{
public:
    explicit StartTogether(int n) : count(n) {}
    void wait()
    {
        ready.fetch_add(1);
        while (ready.load() < count)
            std::this_thread::yield();
    }

private:
    const int count;
    std::atomic<int> ready { 0 };
};

// A state chunk holding the given text: "VC2!", the length with the zero byte, the text, a zero byte.
juce::MemoryBlock stateChunkOf(const juce::String& text)
{
    juce::MemoryBlock chunk;
    chunk.append("VC2!", 4);
    const auto n = static_cast<juce::uint32>(text.getNumBytesAsUTF8());
    const char length[4] { static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                           static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24) };
    chunk.append(length, 4);
    chunk.append(text.toRawUTF8(), n + 1);
    return chunk;
}

// What the render thread saw.
struct RenderReport
{
    std::atomic<long> blocks { 0 };
    std::atomic<long> longerThanPrepared { 0 };
    std::atomic<long> monoBlocks { 0 };
    std::atomic<long> badSamples { 0 };
    std::atomic<float> largest { 0.0f };
    std::mutex firstFaultLock;
    std::string firstFault;

    void fault(const std::string& what)
    {
        const std::lock_guard<std::mutex> lock(firstFaultLock);
        if (firstFault.empty())
            firstFault = what;
    }
};

// Fills the input channels (noise plus a low tone, within +-1), renders one block and checks
// every output channel: finite and within the bound. Call with the callback lock held.
void renderOneBlock(TorlinAudioProcessor& p, juce::AudioBuffer<float>& buffer, int n, std::mt19937& gen,
                    double& phase, RenderReport& report)
{
    const int ins = p.getTotalNumInputChannels();
    const int outs = p.getTotalNumOutputChannels();
    const int channels = std::max(ins, outs);
    buffer.setSize(channels, n, false, false, true);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < n; ++j)
            buffer.setSample(c, j, c < ins ? 0.6f * static_cast<float>(std::sin(phase + 0.013 * j)) + noise(gen) : 0.0f);
    phase += 0.013 * n;

    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);

    float largest = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < n; ++j)
        {
            const float x = buffer.getSample(c, j);
            if (!std::isfinite(x) || std::abs(x) >= outputBound)
            {
                ++report.badSamples;
                report.fault("sample " + std::to_string(x) + " at channel " + std::to_string(c) + ", block of "
                             + std::to_string(n) + " at " + std::to_string(p.getSampleRate()) + " Hz");
            }
            else
                largest = std::max(largest, std::abs(x));
        }
    if (largest > report.largest.load())
        report.largest.store(largest);
    ++report.blocks;
    if (ins == 1)
        ++report.monoBlocks;
}

int randomBlockSize(std::mt19937& gen, int prepared)
{
    std::uniform_int_distribution<int> kind(0, 9);
    switch (kind(gen))
    {
        case 0: return 1;
        case 1:
        case 2: return std::uniform_int_distribution<int>(1, 64)(gen);
        case 3:
        case 4:
        case 5: return prepared;
        case 6:
        case 7: return std::uniform_int_distribution<int>(1, prepared)(gen);
        case 8: return std::uniform_int_distribution<int>(prepared, 2 * prepared)(gen);
        default: return largestHostBlock;
    }
}

// Sets a parameter the way a host's automation does, to a random value of its range.
void automate(juce::RangedAudioParameter& param, std::mt19937& gen)
{
    param.setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(gen));
}

// Counts of the operations the other threads made; each must happen often enough.
struct StormCounts
{
    std::atomic<long> prepares { 0 };
    std::atomic<long> layoutOnlyChanges { 0 };
    std::atomic<long> automations { 0 };
    std::atomic<long> stateRoundTrips { 0 };
    std::atomic<long> presetLoads { 0 };
    std::atomic<long> presetSaves { 0 };
    std::atomic<long> irHandovers { 0 };
};

struct StormSettings
{
    double seconds;     // run at least this long ...
    long minimumBlocks; // ... and until every thread has done its minimum
    long minimumEach;
};

class HostStress : public ::testing::Test
{
protected:
    IRFiles irFiles;
    juce::TemporaryFile presetFolderName { "stress-presets" };
    juce::File presetFolder = presetFolderName.getFile();

    void SetUp() override { presetFolder.createDirectory(); }
    void TearDown() override { presetFolder.deleteRecursively(); }

    // A few preset files with random parameters and impulse responses, written by another
    // instance through the editor's actions.
    std::vector<juce::File> writePresets(int count)
    {
        std::vector<juce::File> files;
        TorlinAudioProcessor source;
        auto actions = ProcessorActions::forProcessor(source);
        std::mt19937 gen(7);
        const auto params = allParameters(source);
        for (int i = 0; i < count; ++i)
        {
            for (auto* param : params)
                automate(*param, gen);
            for (int c = 0; c < 3; ++c)
                source.setCabFileName(c, irFiles.forChannel(c, static_cast<unsigned>(i + c)));
            files.push_back(presetFolder.getChildFile("preset" + juce::String(i) + ".sorv"));
            EXPECT_TRUE(actions.savePresetToFile(files.back()));
        }
        return files;
    }
};

TEST_F(HostStress, RenderingSurvivesConcurrentAutomationStateIRAndPrepares)
{
    const auto presets = writePresets(4);
    // Older presets and a file that is no preset load through the same action.
    std::vector<juce::File> loadable = presets;
    for (const auto& f : dataDir().getChildFile("presets").findChildFiles(juce::File::findFiles, true, "*"))
        loadable.push_back(f);
    loadable.push_back(dataDir().getChildFile("ir/text.wav"));

    ProcessorWithCabs withCabs;
    auto& processor = withCabs.processor;
    auto actions = ProcessorActions::forProcessor(processor);
    const auto params = allParameters(processor);
    ASSERT_EQ(params.size(), 36u);

    {
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.setPlayConfigDetails(2, 2, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
    }

    // Every channel holds only files it was given: looked at whenever a prepare ends (a channel
    // switch landing inside one used to carry the first channel's file into the new one) and
    // whenever the state is saved.
    std::atomic<long> filesInWrongChannel { 0 };
    std::mutex wrongFileLock;
    std::string firstWrongFile;
    const auto checkChannelFiles = [&](const char* when) {
        for (int c = 0; c < 3; ++c)
        {
            const auto path = cabPath(processor, c);
            if (!irFiles.belongsElsewhere(c, path))
                continue;
            ++filesInWrongChannel;
            const std::lock_guard<std::mutex> lock(wrongFileLock);
            if (firstWrongFile.empty())
                firstWrongFile = std::string(when) + ": channel " + std::to_string(c) + " holds " + path.toStdString();
        }
    };

    const StormSettings settings { 3.0, 200, 8 };
    RenderReport report;
    StormCounts counts;
    std::atomic<bool> stop { false };
    std::atomic<int> preparedBlock { 512 };

    std::array<std::thread, 6> threads;
    size_t started = 0;

    // The host's audio thread.
    threads[started++] = std::thread([&] {
        std::mt19937 gen(11);
        juce::AudioBuffer<float> buffer(2, largestHostBlock);
        double phase = 0.0;
        while (!stop.load())
        {
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                const int n = randomBlockSize(gen, preparedBlock.load());
                if (n > preparedBlock.load())
                    ++report.longerThanPrepared;
                renderOneBlock(processor, buffer, n, gen, phase, report);
            }
            std::this_thread::yield();
        }
    });

    // The host re-initialising: new rate, block size and layout, prepared under the callback
    // lock; sometimes only the layout changes between two prepares.
    threads[started++] = std::thread([&] {
        std::mt19937 gen(12);
        const double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
        const int blocks[] { 16, 64, 256, 512, 1024 };
        struct Layout { int ins, outs; };
        const Layout layouts[] { { 2, 2 }, { 1, 1 }, { 1, 2 } };
        std::uniform_int_distribution<int> pick(0, 1000);
        long blocksAtLastChange = 0;
        while (!stop.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            // A host renders a while between two re-initialisations (a sanitizer build prepares
            // slowly, since every model settles on half a second of silence).
            if (report.blocks.load() < blocksAtLastChange + 8)
                continue;
            blocksAtLastChange = report.blocks.load();
            const double rate = rates[pick(gen) % 4];
            const int block = blocks[pick(gen) % 5];
            const auto layout = layouts[pick(gen) % 3];
            const juce::ScopedLock lock(processor.getCallbackLock());
            if (pick(gen) % 4 == 0)
            {
                processor.setPlayConfigDetails(layout.ins, layout.outs, processor.getSampleRate(),
                                               processor.getBlockSize());
                ++counts.layoutOnlyChanges;
            }
            else
            {
                processor.setPlayConfigDetails(layout.ins, layout.outs, rate, block);
                processor.prepareToPlay(rate, block);
                checkChannelFiles("after a prepare");
                preparedBlock.store(block);
                ++counts.prepares;
            }
        }
    });

    // Host automation of all 36 parameters, the channel and model switches most often.
    threads[started++] = std::thread([&] {
        std::mt19937 gen(13);
        std::vector<juce::RangedAudioParameter*> switches;
        for (auto* param : params)
            if (param->paramID == "channel" || param->paramID.contains("selectedamp"))
                switches.push_back(param);
        std::uniform_int_distribution<size_t> any(0, params.size() - 1);
        std::uniform_int_distribution<size_t> anySwitch(0, switches.size() - 1);
        while (!stop.load())
        {
            automate(gen() % 3 == 0 ? *switches[anySwitch(gen)] : *params[any(gen)], gen);
            ++counts.automations;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    // The host saving its project and restoring it (its own chunks, and now and then one of
    // another instance's presets re-saved as a chunk).
    threads[started++] = std::thread([&] {
        while (!stop.load())
        {
            juce::MemoryBlock chunk;
            processor.getStateInformation(chunk);
            checkChannelFiles("when the state was saved");
            processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
            ++counts.stateRoundTrips;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // The editor's preset actions: loads (also of older presets and of files that are none)
    // and saves.
    threads[started++] = std::thread([&] {
        std::mt19937 gen(15);
        const auto saved = presetFolder.getChildFile("saved-during-storm.sorv");
        while (!stop.load())
        {
            actions.loadPresetFromFile(loadable[gen() % loadable.size()]);
            ++counts.presetLoads;
            if (gen() % 4 == 0)
            {
                actions.savePresetToFile(saved);
                ++counts.presetSaves;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // New impulse responses: through the editor's action for the active channel, and straight
    // to any channel.
    threads[started++] = std::thread([&] {
        std::mt19937 gen(16);
        while (!stop.load())
        {
            // The editor's action goes to whichever channel is active: only files any channel may hold.
            if (gen() % 2 == 0)
                actions.setCabFile(0, irFiles.paths[gen() % irFiles.paths.size()]);
            else
            {
                const int c = static_cast<int>(gen() % 3);
                processor.setCabFileName(c, irFiles.forChannel(c, gen()));
            }
            ++counts.irHandovers;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    const auto start = Clock::now();
    const auto enough = [&] {
        const long m = settings.minimumEach;
        return report.blocks >= settings.minimumBlocks && counts.prepares >= m && counts.layoutOnlyChanges >= 2
               && counts.automations >= m && counts.stateRoundTrips >= m && counts.presetLoads >= m
               && counts.irHandovers >= m;
    };
    // A slow build (a sanitizer) gets more time to reach the minimum counts, within a cap.
    while (Clock::now() - start < std::chrono::duration<double>(settings.seconds)
           || (!enough() && Clock::now() - start < std::chrono::seconds(120)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE(enough()) << "blocks " << report.blocks << ", prepares " << counts.prepares << ", layout changes "
                          << counts.layoutOnlyChanges << ", automations " << counts.automations << ", state trips "
                          << counts.stateRoundTrips << ", preset loads " << counts.presetLoads << ", IR handovers "
                          << counts.irHandovers;
    EXPECT_GT(report.longerThanPrepared.load(), 0);
    EXPECT_GT(report.monoBlocks.load(), 0);
    EXPECT_EQ(report.badSamples.load(), 0) << report.firstFault;
    EXPECT_GT(report.largest.load(), 0.0f);
    checkChannelFiles("after the storm");
    EXPECT_EQ(filesInWrongChannel.load(), 0) << firstWrongFile;
    // Once the last switch is served, the cabinets hold the file the active channel stores.
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (processor.isChannelHandOverPending() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int active = std::clamp(processor.selectedChannel.load(), 0, 2);
        const auto stored = cabPath(processor, active);
        const auto code = cabCode(processor, active);
        for (auto* cab : withCabs.cabs)
            EXPECT_EQ(cab->getFile(), code == 0 && stored.trim().isNotEmpty() ? juce::File(stored) : juce::File())
                << "active channel " << active << " stores '" << stored << "' with code " << code;
    }
    std::cout << "[ storm    ] " << report.blocks << " blocks (" << report.longerThanPrepared << " longer than prepared, "
              << report.monoBlocks << " mono), " << counts.prepares << " prepares, " << counts.layoutOnlyChanges
              << " layout-only changes, " << counts.automations << " automations, " << counts.stateRoundTrips
              << " state round trips, " << counts.presetLoads << " preset loads, " << counts.presetSaves
              << " preset saves, " << counts.irHandovers << " IR handovers; largest output " << report.largest
              << std::endl;

    // After the storm the instance still saves a state that a second instance restores
    // completely: every parameter, every path and every code.
    std::mt19937 gen(17);
    for (auto* param : params)
        automate(*param, gen);
    processor.setCabFileName(0, irFiles.good(0));
    processor.setCabFileName(1, irFiles.good(1));
    processor.setCabFileName(2, irFiles.paths[7]); // missing file: kept with its code
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);

    TorlinAudioProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    for (auto* param : params)
        EXPECT_NEAR(rawValue(restored, param->paramID), rawValue(processor, param->paramID), 1e-6f) << param->paramID;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(cabPath(restored, c), cabPath(processor, c)) << "channel " << c;
        EXPECT_EQ(cabCode(restored, c), cabCode(processor, c)) << "channel " << c;
    }
    EXPECT_EQ(cabPath(restored, 0), irFiles.good(0));
    EXPECT_EQ(cabPath(restored, 2), irFiles.paths[7]);

    // And it still renders: a steady stereo run at 48 kHz stays finite and bounded.
    RenderReport after;
    {
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.setPlayConfigDetails(2, 2, 48000.0, 256);
        processor.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        double phase = 0.0;
        for (int b = 0; b < 50; ++b)
            renderOneBlock(processor, buffer, 256, gen, phase, after);
    }
    EXPECT_EQ(after.badSamples.load(), 0) << after.firstFault;
}

// A host saving its project on one thread while the state is restored and presets are loaded on
// others: every saved state holds the paths of one whole load, never a half-loaded set (the paths
// used to be cleared and then refilled one by one as the document was read). The documents carry
// only paths, with many entries the reader skips between channel A's and the others', so a load
// spends its time among them.
TEST(StateSwap, SavesDuringLoadsHoldOneWholeSetOfPaths)
{
    auto documentWithPaths = [](const juce::String& prefix) {
        auto entry = [&](int c) {
            return "<CabFile channel=\"" + juce::String(c) + "\" file=\"0\" name=\"/stress-swap/" + prefix
                 + juce::String(c) + ".wav\" error=\"1\"/>";
        };
        juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrubaxonState format=\"2\" version=\"1.3.1\">"
                            "<NonParams>"
                          + entry(0);
        for (int i = 0; i < 1000; ++i)
            text << "<CabFile channel=\"7\" file=\"0\" name=\"/skipped.wav\" error=\"0\"/>";
        return text + entry(1) + entry(2) + "</NonParams></TrubaxonState>";
    };
    const juce::MemoryBlock chunks[] { stateChunkOf(documentWithPaths("a")), stateChunkOf(documentWithPaths("b")) };
    const juce::TemporaryFile presetFile { ".sorv" };
    ASSERT_TRUE(presetFile.getFile().replaceWithText(documentWithPaths("b")));
    auto pathsOf = [](const juce::MemoryBlock& chunk) {
        juce::StringArray paths;
        if (const auto document = PresetXmlSerializer::parseStateChunk(chunk.getData(), static_cast<int>(chunk.getSize())))
            if (const auto* nonParams = document->getChildByName("NonParams"))
                for (const auto* cabFile : nonParams->getChildIterator())
                    paths.add(cabFile->getStringAttribute("name"));
        return paths;
    };
    auto wholeSet = [](const juce::String& prefix) {
        juce::StringArray paths;
        for (int c = 0; c < 3; ++c)
            paths.add("/stress-swap/" + prefix + juce::String(c) + ".wav");
        return paths;
    };
    const juce::StringArray wholeSets[] { wholeSet("a"), wholeSet("b") };

    TorlinAudioProcessor processor;
    processor.setStateInformation(chunks[0].getData(), static_cast<int>(chunks[0].getSize()));
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        ASSERT_EQ(pathsOf(chunk), wholeSets[0]);
    }
    auto actions = ProcessorActions::forProcessor(processor);

    std::atomic<bool> stop { false };
    std::atomic<long> loads { 0 }, saves { 0 }, halfLoaded { 0 };
    std::mutex firstLock;
    juce::StringArray first;
    std::thread restorer([&] {
        for (size_t i = 0; !stop.load(); ++i, ++loads)
            processor.setStateInformation(chunks[i % 2].getData(), static_cast<int>(chunks[i % 2].getSize()));
    });
    std::thread presetLoader([&] {
        while (!stop.load())
        {
            actions.loadPresetFromFile(presetFile.getFile());
            ++loads;
        }
    });
    auto saver = [&] {
        while (!stop.load())
        {
            juce::MemoryBlock chunk;
            processor.getStateInformation(chunk);
            const auto paths = pathsOf(chunk);
            ++saves;
            if (paths != wholeSets[0] && paths != wholeSets[1])
            {
                ++halfLoaded;
                const std::lock_guard<std::mutex> lock(firstLock);
                if (first.isEmpty())
                    first = paths;
            }
        }
    };
    std::thread savers[] { std::thread(saver), std::thread(saver) };

    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)
           || ((loads < 200 || saves < 1000) && Clock::now() - start < std::chrono::seconds(120)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    restorer.join();
    presetLoader.join();
    for (auto& t : savers)
        t.join();

    EXPECT_GE(loads.load(), 200);
    EXPECT_GE(saves.load(), 1000);
    EXPECT_EQ(halfLoaded.load(), 0) << "first: " << first.joinIntoString(" | ");
    std::cout << "[ swap     ] " << loads << " loads, " << saves << " saves" << std::endl;
}

// A host restoring its state on one thread while the editor loads a preset on another, both with a
// file for the active channel: each hands its file to the two cabinet instances. The hand-overs
// never interleave, so after every such pair both instances hold one file, the one the channel
// stores (they used to be left one on each file).
TEST(StateSwap, ConcurrentHandOversLeaveBothCabinetInstancesOnOneFile)
{
    const IRCabTestSupport::TempDir scratch("trubaxon-stress");
    const auto& dir = scratch.dir;
    const auto fileA = writeImpulseResponse(dir.getChildFile("a.wav"), 48000.0, 1, 400, 1u);
    const auto fileB = writeImpulseResponse(dir.getChildFile("b.wav"), 48000.0, 1, 500, 2u);
    auto documentWith = [](const juce::File& f) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrubaxonState format=\"2\" version=\"1.3.1\">"
               "<NonParams><CabFile channel=\"0\" file=\"0\" name=\""
             + f.getFullPathName() + "\" error=\"0\"/></NonParams></TrubaxonState>";
    };
    const auto chunk = stateChunkOf(documentWith(fileA));
    const auto presetFile = dir.getChildFile("b.sorv");
    ASSERT_TRUE(presetFile.replaceWithText(documentWith(fileB)));

    ProcessorWithCabs rig;
    auto& processor = rig.processor;
    const auto& cabs = rig.cabs;
    ASSERT_EQ(cabs.size(), 2u);
    auto actions = ProcessorActions::forProcessor(processor);

    int split = 0, astray = 0;
    juce::String firstSplit;
    for (int round = 0; round < 400; ++round)
    {
        StartTogether start(2);
        std::thread restorer([&] {
            start.wait();
            processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        });
        std::thread presetLoader([&] {
            start.wait();
            actions.loadPresetFromFile(presetFile);
        });
        restorer.join();
        presetLoader.join();

        const auto first = cabs[0]->getFile(), second = cabs[1]->getFile();
        if (first != second)
        {
            if (split++ == 0)
                firstSplit = first.getFileName() + " / " + second.getFileName();
        }
        else if (first.getFullPathName() != cabPath(processor, 0))
        {
            ++astray;
        }
    }
    EXPECT_EQ(split, 0) << "first: " << firstSplit;
    EXPECT_EQ(astray, 0) << "the instances' file is not the one the channel stores";
}

// A host automating "channel" on its audio thread, inside its blocks, while the editor hands the
// active channel a file and the host restores its state on other threads. The switches are handed
// over by the processor's own thread, in order with the other hand-overs: after each round, once
// they are, both cabinet instances hold the file the active channel stores.
TEST(StateSwap, ChannelSwitchesOnTheAudioThreadEndOnTheActiveChannelsFile)
{
    const IRCabTestSupport::TempDir scratch("trubaxon-stress");
    const auto& dir = scratch.dir;
    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(writeImpulseResponse(dir.getChildFile("ir" + juce::String(i) + ".wav"), 48000.0, 1,
                                             300 + 100 * i, static_cast<unsigned>(i + 1)));
    const auto chunk = stateChunkOf(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrubaxonState format=\"2\" version=\"1.3.1\"><NonParams>"
        "<CabFile channel=\"0\" file=\"0\" name=\"" + files[3].getFullPathName() + "\" error=\"0\"/>"
        "<CabFile channel=\"1\" file=\"0\" name=\"" + files[2].getFullPathName() + "\" error=\"0\"/>"
        "<CabFile channel=\"2\" file=\"0\" name=\"" + files[1].getFullPathName() + "\" error=\"0\"/>"
        "</NonParams></TrubaxonState>");

    ProcessorWithCabs rig;
    auto& processor = rig.processor;
    const auto& cabs = rig.cabs;
    ASSERT_EQ(cabs.size(), 2u);
    for (int c = 0; c < 3; ++c)
        processor.setCabFileName(c, files[static_cast<size_t>(c)].getFullPathName());
    {
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.setPlayConfigDetails(2, 2, 48000.0, 64);
        processor.prepareToPlay(48000.0, 64);
    }
    auto* channel = processor.parameterState.getParameter("channel");

    int astray = 0;
    juce::String firstAstray;
    for (int round = 0; round < 150; ++round)
    {
        StartTogether start(3);
        std::thread audio([&] {
            std::mt19937 gen(static_cast<unsigned>(round));
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            start.wait();
            for (int b = 0; b < 12; ++b)
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                channel->setValueNotifyingHost(channel->convertTo0to1(static_cast<float>(gen() % 3)));
                buffer.clear();
                processor.processBlock(buffer, midi);
            }
        });
        std::thread editor([&] {
            start.wait();
            for (int i = 0; i < 3; ++i)
                processor.setCabFileName(processor.selectedChannel.load(),
                                         files[static_cast<size_t>((round + i) % 4)].getFullPathName());
        });
        std::thread restorer([&] {
            start.wait();
            processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        });
        audio.join();
        editor.join();
        restorer.join();
        processor.finishChannelHandOver();

        const int active = processor.selectedChannel.load();
        const auto stored = cabPath(processor, active);
        for (auto* cab : cabs)
            if (cab->getFile().getFullPathName() != stored && astray++ == 0)
                firstAstray = "round " + juce::String(round) + ": channel " + juce::String(active) + " stores "
                              + juce::File(stored).getFileName() + ", a cabinet holds " + cab->getFile().getFileName();
    }
    EXPECT_EQ(astray, 0) << firstAstray;
}

// The same host events one after another on one thread, every combination once: each rate with
// each layout, block sizes from 1 to 4096 (longer than prepared included), model and channel
// switches between blocks, and a layout change without a new prepare.
struct SerialCase
{
    double rate;
    int ins, outs;
    int prepared;
};

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.ins << " in, " << c.outs << " out, prepared for " << c.prepared;
}

class HostSequence : public ::testing::TestWithParam<SerialCase>
{
};

TEST_P(HostSequence, EveryBlockStaysFiniteAndBounded)
{
    const auto c = GetParam();
    TorlinAudioProcessor processor;
    const auto params = allParameters(processor);
    IRFiles irFiles;
    processor.setCabFileName(0, irFiles.good(0));
    for (auto* param : params)
        if (param->paramID.contains("cabbutton"))
            param->setValueNotifyingHost(1.0f);

    RenderReport report;
    std::mt19937 gen(static_cast<unsigned>(c.rate) + static_cast<unsigned>(c.ins * 10 + c.outs));
    juce::AudioBuffer<float> buffer(2, largestHostBlock);
    double phase = 0.0;
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.setPlayConfigDetails(c.ins, c.outs, c.rate, c.prepared);
    processor.prepareToPlay(c.rate, c.prepared);

    const int sizes[] { 1, 2, 3, 17, c.prepared, c.prepared + 1, 1000, largestHostBlock, c.prepared };
    auto* channel = processor.parameterState.getParameter("channel");
    for (int model = 0; model < TorlinAudioProcessor::numAmpModels; ++model)
    {
        auto* amp = processor.parameterState.getParameter("A-selectedamp");
        channel->setValueNotifyingHost(0.0f);
        amp->setValueNotifyingHost(amp->convertTo0to1(static_cast<float>(model)));
        for (int n : sizes)
            renderOneBlock(processor, buffer, n, gen, phase, report);
        // Another channel (another model) mid-stream, and knobs moved.
        channel->setValueNotifyingHost(channel->convertTo0to1(static_cast<float>(1 + model % 2)));
        for (auto* param : params)
            if (param->paramID.contains("slider") || param->paramID == "inlevel")
                automate(*param, gen);
        for (int n : sizes)
            renderOneBlock(processor, buffer, n, gen, phase, report);
    }

    // The layout flips without a new prepare (stereo <-> mono); the host keeps rendering.
    processor.setPlayConfigDetails(c.ins == 1 ? 2 : 1, c.ins == 1 ? 2 : 1, c.rate, c.prepared);
    for (int n : sizes)
        renderOneBlock(processor, buffer, n, gen, phase, report);

    EXPECT_EQ(report.badSamples.load(), 0) << report.firstFault;
    EXPECT_GT(report.largest.load(), 0.0f);
}

std::vector<SerialCase> serialCases()
{
    std::vector<SerialCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        cases.push_back({ rate, 2, 2, 512 });
        cases.push_back({ rate, 1, 1, 128 });
        cases.push_back({ rate, 1, 2, 64 });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndLayouts, HostSequence, ::testing::ValuesIn(serialCases()),
                         [](const ::testing::TestParamInfo<SerialCase>& caseInfo) {
                             const auto& c = caseInfo.param;
                             return std::to_string(static_cast<int>(c.rate)) + "Hz_" + std::to_string(c.ins) + "in_"
                                    + std::to_string(c.outs) + "out";
                         });
} // namespace
