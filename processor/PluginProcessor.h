#pragma once

#include "dsp/AmpProcessor.h"
#include "dsp/CabProcessor.h"
#include "processor/NonParamState.h"
#include "processor/ParameterIds.h"
#include "processor/PresetLoadResult.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The plug-in's audio processor: owns the 36 parameters, the non-parameter state, every model
// instance (two per model, one per audio channel) and the work buffers, and runs the active
// channel's chain on each block: input level, input peak, amplifier model (cross-faded when the
// model changes), cabinet model, mute, output peak.
class TorlinAudioProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numChannels = 3;      // user channels A, B, C
    static constexpr int numAmpModels = 4;     // index into Trubaxon::ampIds
    static constexpr int numCabModels = 2;     // index into Trubaxon::cabIds
    static constexpr int maxAudioChannels = 2; // models and peak levels exist for two audio channels
    static constexpr int numWorkBuffers = 5;
    static constexpr int maxOverSampling = 12; // largest oversampling factor of any model
    static constexpr int numAmpKnobs = ParameterIds::numAmpSliders;
    static constexpr int numCabButtons = ParameterIds::numCabButtons;

    using AmpFactory = std::function<std::unique_ptr<AmpProcessor>(int modelIndex)>;
    using CabFactory = std::function<std::unique_ptr<CabProcessor>(int cabIndex)>;

    TorlinAudioProcessor();
    // Builds the models through the given factories instead of the product's own ones.
    TorlinAudioProcessor(const AmpFactory& ampFactory, const CabFactory& cabFactory);
    ~TorlinAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    // A host's reset (an LV2 host's deactivate and activate, a VST3 host's end of processing, an
    // AU host's reset): every model forgets what it played and a model change under way ends. With
    // the knobs of the last prepare each amplifier model takes back the state that prepare left,
    // to the bit; with other knobs it resets itself for them (AmpProcessor::reset). The cabinets
    // keep their files and responses. Allocates nothing, looks at no file and takes no lock of
    // ours, as a host may reset on its audio thread (Ardour does, at the end of an export and at
    // some locates); it holds the callback lock, so no block runs meanwhile.
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    // Defined with the state format (ProcessorState.cpp).
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // Makes a channel (0..2, clamped) active at once, on any thread (a host may change "channel" on
    // its audio thread): no file-system call, no allocation, no lock. Its impulse-response file is
    // handed to the cabinet models by the processor's hand-over thread, in order with the other
    // hand-overs, or, rendering offline, by the next block itself (finishCabChangesOffline); the
    // models keep their response until the new one is taken over.
    void setSelectedChannel(int channel);
    // True while a channel switch waits for its file's hand-over to the cabinet models.
    bool isChannelHandOverPending() const;
    // Makes a waiting channel hand-over on the calling thread now: it takes cabHandOverLock and
    // cabFileLock, and the cabinet models check the file (setFileName looks at the file system and
    // reads its header). Called by the hand-over thread, by state and preset loads, and, rendering
    // offline only, by the audio thread at the start of a block; never by the audio thread in real
    // time.
    void finishChannelHandOver();
    // Stores a channel's impulse-response path; for the active channel the cabinet models check it.
    // Returns the status code now recorded for that channel (0..4).
    int setCabFileName(int channel, const juce::String& path);
    // Re-reads what a state or preset load applied.
    void applyPresetLoadResult(const PresetLoadResult& result);
    // Reads every parameter into the cached fields; no amplifier fade or gain ramp follows.
    void initFromParameters();
    // (Re)allocates the seven work buffers for blocks of n samples, 64-byte aligned.
    void allocWorkBuffers(int n);
    int getAllocatedBlockSize() const { return allocatedBlockSize; }

    // Creates the presets folder and the user impulse-response folder when missing.
    static void createUserFolders();
    // Copies each "*.wav" file of sharedDir into userDir unless something of that name is there.
    static void copySharedIRFiles(const juce::File& sharedDir, const juce::File& userDir);
    // Writes the default cabinet carried inside the plug-in into userDir when neither userDir nor
    // sharedDir holds a file of that name (a plug-in copied by hand has no shared folder). Never
    // replaces anything in userDir. Returns true when it wrote the file.
    static bool writeEmbeddedDefaultIR(const juce::File& sharedDir, const juce::File& userDir);

    // When both inputs carry the same samples, channel 1's models are not run: channel 0's output
    // is copied (see processBlock). On by default; off makes every block run both channels, as a
    // reference for tests and benchmarks. Takes effect from the next block.
    void setIdenticalInputSharing(bool enabled) { identicalInputSharing.store(enabled); }
    // Blocks since construction in which channel 1 took channel 0's amplifier-stage output, and
    // its cabinet-stage output. Written by the audio thread; read between blocks.
    std::int64_t getSharedAmpBlocks() const { return sharedAmpBlocks.load(std::memory_order_relaxed); }
    std::int64_t getSharedCabBlocks() const { return sharedCabBlocks.load(std::memory_order_relaxed); }

private:
    float* workBuffers[numWorkBuffers] { nullptr, nullptr, nullptr, nullptr, nullptr };

public:
    juce::AudioProcessorValueTreeState parameterState;
    ParameterIds parameterIds;
    NonParamState nonParamState;

private:
    float* rampBuffer = nullptr;
    float* crossFadeBuffer = nullptr;
    int allocatedBlockSize = 0;
    std::vector<std::vector<std::unique_ptr<AmpProcessor>>> ampProcessors;
    std::vector<std::vector<std::unique_ptr<CabProcessor>>> cabProcessors;
    int ampFadeCountdown = 0;

public:
    // Held around state and preset loads: while any is alive, parameterChanged does nothing. They
    // count, so a host restore and a preset load that overlap do not end each other's.
    class ScopedIgnoreParameterChanges
    {
    public:
        explicit ScopedIgnoreParameterChanges(TorlinAudioProcessor& p) : processor(p)
        {
            processor.parameterChangeIgnorers.fetch_add(1);
        }
        ~ScopedIgnoreParameterChanges() { processor.parameterChangeIgnorers.fetch_sub(1); }

    private:
        TorlinAudioProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE(ScopedIgnoreParameterChanges)
    };
    bool ignoresParameterChanges() const { return parameterChangeIgnorers.load() > 0; }

private:
    std::atomic<int> parameterChangeIgnorers { 0 };

    // Cached parameter values: written by parameterChanged on whatever thread changes a parameter,
    // read by the audio thread at the start of each block.
    std::atomic<bool> muted { false };
    const bool highQuality = true;

public:
    std::atomic<int> selectedChannel { 0 };

private:
    std::atomic<int> selectedAmps[numChannels] { 0, 0, 0 };
    std::atomic<int> selectedCabs[numChannels] { 0, 0, 0 };
    // The audio thread's change state.
    int currentAmp = 1;
    int previousAmp = 1;
    std::atomic<float> inputLevelTarget { 0.5f };
    float inputLevelApplied = 0.5f;
    std::atomic<float> ampKnobs[numChannels][numAmpKnobs] {};
    std::atomic<float> cabKnobs[numChannels] {};
    std::atomic<bool> cabButtons[numChannels][numCabButtons] {};
    float lastAmpKnobs[numAmpKnobs] {};
    float previousAmpKnobs[numAmpKnobs] {};

public:
    // Running maxima per audio channel; the editor takes them with an exchange against 0.
    std::atomic<float> inputPeakLevels[maxAudioChannels] { 0.0f, 0.0f };
    std::atomic<float> outputPeakLevels[maxAudioChannels] { 0.0f, 0.0f };

private:
    // initFromParameters may run while a block is processed, so it does not write the audio
    // thread's change state itself: it posts these values and the audio thread takes them over at
    // the start of its next block (or prepareToPlay does, while no block runs).
    std::atomic<bool> resetPending { false };
    std::atomic<int> resetAmp { 1 };
    std::atomic<float> resetInputLevel { 0.5f };
    std::atomic<float> resetAmpKnobs[numAmpKnobs] {};

    void applyPendingReset();
    // Every model instance of the audio channels in use prepared (prepareToPlay) or reset for the
    // active channel's knobs; the identical-input pairs are unshared first.
    void restartModels(double sampleRate, int maximumBlockSize, bool prepare);
    // Per amplifier model, the state its instances were left in by the last prepare, for the knobs
    // it was given (audio thread and prepare only; built with the models).
    std::vector<std::unique_ptr<AmpProcessor>> preparedAmpStates;
    bool preparedAmpStateHeld[numAmpModels] {};
    float preparedAmpKnobs[numAmpKnobs] {};
    // setCabFileName; with onlyIfStillStored the stored path is handed over again: the one the
    // channel holds when the hand-over runs, and path and code are stored only while it still does.
    int handOverCabFile(int channel, const juce::String& path, bool onlyIfStillStored);
    // Hands the cabinet models the file stored for the channel selected when the hand-over runs
    // (both read then, under cabHandOverLock), never a path read earlier for another channel; it
    // serves the channel switches counted so far. True when the channel's status code changed.
    bool handOverSelectedChannelFile();
    // Held around a whole hand-over, so that two of them (a host restoring the state while the
    // editor loads a preset, a channel switch served meanwhile) never interleave and leave the two
    // cabinet instances with different files. Taken by the threads that hand a file over: the
    // message thread, a host's thread that sets the state or prepares, and the hand-over thread
    // that serves channel switches. Never by anything a parameter change sets off (parameterChanged
    // may run on the audio thread), nor by the audio thread in real time; rendering offline, a block
    // tries it (finishCabChangesOffline). Taken after the wrapper's callback lock, never before it,
    // and no holder waits for a block.
    juce::CriticalSection cabHandOverLock;
    // Channel switches waiting for their file's hand-over: setSelectedChannel counts up (after it
    // stored the channel); a hand-over of the selected channel's file marks as served every switch
    // counted before it looked at the selected channel. Served is guarded by cabHandOverLock.
    std::atomic<std::uint32_t> channelHandOverRequests { 0 };
    std::atomic<std::uint32_t> channelHandOversServed { 0 };
    // Serves waiting channel switches, if any are left once cabHandOverLock is held:
    // handOverSelectedChannelFile, and the editor is asked to show a code that changed.
    void serveChannelHandOver();
    // Each channel's amplifier-model parameter, read by setSelectedChannel without a look-up.
    std::atomic<float>* selectedAmpValues[numChannels] { nullptr, nullptr, nullptr };
    // Counts up when a hand-over to the cabinet models begins and again when it ends (odd: one is
    // under way). The two instances get the file one after the other; while a hand-over is under
    // way, or one began or ended while the audio thread asked the instances, neither may change.
    std::atomic<std::uint32_t> cabHandOverStage { 0 };
    // Before each block with both audio channels: the two cabinet instances change together.
    void pairCabTwins(int cab);
    void createParameters();
    void buildModels(const AmpFactory& ampFactory, const CabFactory& cabFactory);
    float getRawValue(const juce::String& id) const;
    int getNumAudioChannels() const;

    // --- Identical inputs computed once (audio thread, and prepareToPlay while no block runs) -----
    // One per model: its two instances, channel 0's and channel 1's. `equal`: both have had the
    // same calls with the same inputs since they were built, so they hold the same state.
    // `shared`: channel 1's instance is not run; its state is channel 0's, and it is brought up to
    // date (copyStateFrom) before it runs again. Shared implies equal.
    struct InstancePair
    {
        bool equal = true;
        bool shared = false;
    };
    InstancePair ampPairs[numAmpModels];
    InstancePair cabPairs[numCabModels];
    std::atomic<bool> identicalInputSharing { true };
    std::atomic<std::int64_t> sharedAmpBlocks { 0 };
    std::atomic<std::int64_t> sharedCabBlocks { 0 };

    // Channel 1's instances of every shared pair take over channel 0's state.
    void unshareAllPairs();
    // One audio channel through the amplifier stage (one model, or the change between two).
    void runAmpStage(int channel, float* data, int n, double sampleRate, int amp, bool single, bool fadeBlock,
                     const float* knobs);
    // One audio channel through the cabinet model, then the mute.
    void runCabStage(int channel, float* data, int n, double sampleRate, int cab, const bool* switches,
                     float cabKnob, bool isMuted);

    // Serves channel switches off the thread that made them; started by the constructor, stopped
    // first thing in the destructor (nothing is handed over after that).
    class CabHandOverThread;
    std::unique_ptr<CabHandOverThread> cabHandOverThread;

    // Offline rendering (isNonRealtime): a block that starts with a channel switch waiting for its
    // hand-over, or (the impulse-response switch on) with a cabinet load due or in flight, finishes
    // them first on the audio thread, so the change lands in this block in every render. Bounded by
    // offlineWaitLimitMs in all.
    void finishCabChangesOffline(int cab, bool responseSwitchOn, int numAudio);
    static constexpr double offlineWaitLimitMs = 10000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TorlinAudioProcessor)
};
