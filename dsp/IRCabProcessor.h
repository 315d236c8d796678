#pragma once

#include "dsp/CabProcessor.h"
#include "dsp/ModelIds.h"
#include "dsp/SvIIRFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The impulse-response cabinet: a convolution with a user-chosen impulse-response file
// (switch 0) followed by a fourth-order hi-cut whose corner the one knob sets in 20 steps
// (switch 1). A knob change cross-fades from the old hi-cut to a new one over 20000 samples.
//
// Threads: setFileName on the message thread, a host thread or the processor's hand-over thread,
// and, only when the host renders offline, on the audio thread before a block; prepareToPlay on
// the host's initialising thread; processBlock on the audio thread; the cabinet's own loader
// thread reads the file and builds the convolution engine. setFileName checks a chosen file at
// once (it looks at the file system, reads the header, and takes irFileLock) and hands it to the
// audio thread through an atomic hand-over word. Starting the load (processBlock, or offline
// startDueHandOver) raises the request through atomics, without a lock or a call to the file
// system: the loader checks and reads the file.
//
// The convolution engine: the file's first channel, resampled to the prepared rate with JUCE's
// resampling source, normalised to 0.125 / sqrt(energy) (as JUCE's convolution loads a file),
// convolved with zero latency by PartitionedConvolver. A new engine takes over from the running
// one with a 50 ms linear cross-fade; before the first engine the block passes unchanged (then
// times the gain). Engines are built and freed on the loader thread (or in prepareToPlay), never
// on the audio thread.
class IRCabProcessor : public CabProcessor, public IRCab
{
public:
    // Impulse-response status codes returned by setFileName.
    enum Status
    {
        statusOk = 0,          // accepted (load pending), or an empty path cleared the file
        statusBadPath = 1,     // unusable path, nothing of that name, or a folder
        statusTooLarge = 2,    // more than maxFileBytes on disk
        statusNoAudio = 3,     // empty, unreadable, no sample frames, or a NaN or infinite sample
        statusNoSuchSlot = 4   // file slot other than 0; nothing changed
    };

    static constexpr juce::int64 maxFileBytes = 2000000;
    // At most this many frames are read from a file: what maxFileBytes holds at one byte a frame
    // (8-bit mono), whatever length the header declares.
    static constexpr juce::int64 maxFileFrames = maxFileBytes;
    // At most this many taps after resampling to the prepared rate (87 s at 48 kHz; twice
    // maxFileFrames, so a full-size file still fits when resampled to twice its rate).
    static constexpr int maxResponseLength = 1 << 22;
    // The engine cross-fade (JUCE's convolution uses the same).
    static constexpr double engineFadeSeconds = 0.05;
    static constexpr float irGain = 2.5f;
    static constexpr int hiCutFadeLength = 20000; // samples at the host rate
    static constexpr int hiCutRows = 20;

    // Analog sections of each hi-cut row, G_j(s) = (N_j s^2 + 1) / (P_j s^2 + D_j s + 1):
    // D1, D2 (s), P1, P2, N1, N2 (s^2). One fourth-order elliptic lowpass, shifted by a factor
    // of 1.0333 per row (row 0: poles near 3.4 and 2.8 kHz, row 19: near 6.3 and 5.2 kHz).
    static const double hiCutTable[hiCutRows][6];

    IRCabProcessor();
    ~IRCabProcessor() override;

    juce::String getCabId() const override { return cabId; }
    int getNbSliders() const override { return 1; }
    int getNbButtons() const override { return 2; }
    int getNbFiles() const override { return 1; }

    int setFileName(int slot, const juce::String& path) override;
    void prepareToPlay(double sampleRate, int blockSize, float* knobs, float** work) override;
    void processBlock(float* buffer, double sampleRate, int numSamples, bool* switches, float* knobs,
                      float** work) override;
    void releaseResources() override {}
    // The hi-cut designed for the knob and at rest, the convolution's input history and pending
    // output gone (of both engines during a cross-fade); the running response, the cross-fade and
    // every load go on. No file, lock, allocation or free; the clearing costs the same whatever
    // the response's length (see PartitionedConvolver::reset).
    void reset(float* knobs) override;

    // Makes this instance's whole processing state equal to the other's (input history, pending
    // convolution output, hi-cut designs, histories and fade), so that both give bit-identical
    // output for the same input from here on, once each has finished the loads it was given. No
    // allocation, no lock. Each instance keeps its own load bookkeeping (pending file, load in
    // flight, loader). False (and nothing changed) when the other is no impulse-response cabinet,
    // when the two run different responses (or one none), when either is in an engine cross-fade,
    // or when both are load-idle and only one convolves.
    bool copyStateFrom(const CabProcessor& other) override;
    // Sharing with a twin (see CabProcessor): the start checks what copyStateFrom checks and copies
    // the hi-cut, but no convolution state (the two hold the same); each block of the twin's then
    // brings over the input spectra it computed, and copyStateFrom afterwards copies the
    // convolution's history, pending output and sums but no spectrum (some 200 kB at most,
    // whatever the response's length). Whenever the following broke off (a reset, a new engine,
    // the twin run or copied without this one following), copyStateFrom copies the spectra in use.
    bool beginTwinShare(const CabProcessor& twin) override;
    void followTwinBlock(const CabProcessor& twin) override;
    // Each instance starts its own loads from its own processBlock, so it may stand in for its twin
    // only while load-idle: no load pending or in flight, no engine waiting, no engine cross-fade.
    // The processor asks both instances before each block and runs both while either is busy.
    bool canStandInForTwin() const override { return isLoadIdle(); }
    // See canStandInForTwin (audio thread, or between blocks).
    bool isLoadIdle() const noexcept;
    // Left alone (no prepareTwinChange before a block) the cabinet makes its changes whenever they
    // are due; the processor pairs the two instances of a channel with these.
    TwinChange prepareTwinChange() override;
    void allowTwinChange(bool allowed) override { twinGate = allowed ? TwinGate::noted : TwinGate::held; }
    // Offline: the block that starts a load takes its engine over (or, while an engine cross-fade
    // runs, the first block after the fade has ended), instead of a later block that the loader's
    // pace picks. The wait wakes the loader and holds no lock it takes; it ends early when a newer
    // hand-over arrives (the block after starts and awaits that one).
    bool hasDueHandOver() const override;
    void startDueHandOver() override;
    bool awaitStartedLoad(double deadlineMs) override;

    // The frames of a file to load: its declared length, but no more than the file's size can
    // hold after the format's smallest header (uncompressed formats; none when a frame is
    // shorter than a byte), never more than maxFileFrames. setFileName answers 3 when it is 0.
    static juce::int64 framesToLoad(const juce::AudioFormatReader& reader, juce::int64 fileSize);

    // Designs one hi-cut filter (two biquad sections) for a knob value at a sample rate.
    static void InitFilterHiCut(SvIIRFilter* filter, double sampleRate, float knob);
    // The table row a knob value selects: 0.05 steps, an exact multiple of 0.05 in the upper row.
    static int hiCutRowForKnob(float knob);

    // Load progress, safe to read from any thread.
    // True while an accepted file waits for a block with the impulse-response switch on.
    bool isIRLoadPending() const noexcept
    {
        const auto latest = handOver.load(std::memory_order_acquire);
        return (latest & handOverKindMask) == handOverLoad && latest != handOverTaken.load(std::memory_order_acquire);
    }
    // True while the convolution and its gain run (a load was started and the file existed).
    bool isIRActive() const noexcept { return irActive.load(std::memory_order_acquire); }
    // True once the audio thread runs the engine built from the accepted file and the
    // engine cross-fade is over: from then on the output is the file's convolution alone. It
    // becomes true only while blocks are processed with the switch on; a host that renders
    // offline feeds blocks (of silence) until it is true, with a time limit.
    bool isIRLoaded() const noexcept
    {
        return irLoaded.load(std::memory_order_acquire) && !isIRLoadPending();
    }
    // True once the audio thread runs the engine built from the accepted file, the cross-fade from
    // the previous one perhaps still under way (isIRLoaded is true from the fade's end).
    bool isIRTakenOver() const noexcept
    {
        return irTakenOver.load(std::memory_order_acquire) && !isIRLoadPending();
    }
    // True while an engine the loader built waits for the audio thread to take it over (at the
    // start of a block with the switch on).
    bool isIREngineWaiting() const noexcept
    {
        return readyEngine.load(std::memory_order_acquire) != nullptr || holdsEngine.load(std::memory_order_acquire);
    }
    // True when the loader gave up on the latest load started (the file was gone before or while
    // it was read, could not be read, or held no audio or a NaN or infinite sample by then): the
    // previous engine keeps running, or for a file gone the cabinet passes dry from the next
    // block, and isIRLoaded stays false.
    bool hasIRLoadFailed() const noexcept;
    // Taps of the engine the audio thread runs (0 before the first; read between blocks).
    int getLoadedResponseLength() const noexcept { return loadedResponseLength.load(std::memory_order_acquire); }
    // The accepted file (empty when there is none); any thread.
    juce::File getFile() const;

    // The stages of a load on the loader thread. Each asks the loader's stop check before each
    // piece of its work (2^16 samples, a partition, or the opening of the file), so the work done
    // after a stop is one piece at most.
    enum class BuildStage
    {
        reading,      // opening the file, then reading its first channel
        resampling,   // to the prepared rate (a copy when the rates agree)
        normalising,  // the energy, then the scaling
        partitioning  // the convolver's set-up: its hash of the response, then each partition
    };
    // Called on the loader thread at each look at the stop check, with the stage and whether the
    // load stops there: the cabinet is being destroyed, or the load is no longer the one requested
    // (a newer one was started, or the file was cleared or replaced). For tests; null (the default)
    // calls nothing.
    using BuildObserver = void (*)(BuildStage stage, bool stopping);
    static std::atomic<BuildObserver> buildObserver;

    // Hi-cut state, for tests and diagnostics (audio-thread data: read between blocks).
    float getHiCutCommitted() const noexcept { return hiCutCommitted; }
    float getHiCutPending() const noexcept { return hiCutPending; }
    int getHiCutActiveSlot() const noexcept { return hiCutActiveSlot; }
    int getHiCutFadeCounter() const noexcept { return hiCutFadeCounter; }
    bool isHiCutFading() const noexcept { return hiCutFading; }

private:
    struct Engine;
    class Loader;
    static constexpr int retireSlots = 4;
    static constexpr int fadeChunk = 256;

    // What a block would change, as prepareTwinChange notes it: with clear or start, the hand-over
    // word that the block applies (a newer one arriving meanwhile stays due for a later block).
    struct DueChanges
    {
        bool clear = false, start = false, takeOver = false, gone = false;
        std::uint32_t handOver = 0;
    };
    enum class TwinGate
    {
        free,  // no twin: make whatever change is due
        noted, // make the changes prepareTwinChange noted
        held   // make none
    };

    void clearFile();
    // Moves a finished engine from the loader into `waiting` (a stale one to the loader's frees).
    void collectReadyEngine() noexcept;
    bool isWaitingEngineCurrent() const noexcept;
    DueChanges dueChanges() noexcept;
    // Publishes a hand-over of the given kind (setFileName's side).
    void publishHandOver(std::uint32_t kind) noexcept;
    // Takes the hand-over `word` and raises its load request; the loader checks and reads the file.
    void startPendingLoad(std::uint32_t word);
    // Takes the hand-over `word`, a cleared file: the convolution stops.
    void applyClear(std::uint32_t word);
    // Makes the hand-over a noted change carries (a clear or a load's start); nothing otherwise.
    void applyHandOver(const DueChanges& due);
    void takeWaitingEngine();
    void runConvolution(float* buffer, int numSamples);
    bool retire(Engine* engine) noexcept;
    void freeRetired();
    // How a load on the loader thread ended.
    enum class LoadEnd
    {
        built,   // the engine waits for the audio thread
        stopped, // the thread ends, or the load is no longer the one requested: nothing to report
        failed,  // unreadable, or no usable response: the running engine carries on
        gone     // the file was not there, or went while it was read: the cabinet goes dry
    };
    void loaderServe();
    LoadEnd loadEngine(const juce::File& file, double rate, std::uint32_t generation, std::unique_ptr<Engine>& engine);
    // Loader thread: a newer load was started, or irFile is no longer the file being loaded.
    bool isLoadSuperseded(std::uint32_t generation, const juce::File& file) const;
    void processHiCut(float* buffer, double sampleRate, int numSamples, float knob, float** work);
    // copyStateFrom's checks: the other, when its state can be taken over (this itself included).
    const IRCabProcessor* stateSource(const CabProcessor& otherModel) const;
    void copyHiCutFrom(const IRCabProcessor& other) noexcept;
    // copyStateFrom, or beginTwinShare when the two are already alike.
    bool takeStateFrom(const CabProcessor& otherModel, bool alreadyAlike);

    // Hi-cut (audio thread and prepareToPlay only).
    float hiCutCommitted = 0.0f;
    float hiCutPending = 0.0f;
    int hiCutActiveSlot = 0;
    int hiCutFadeCounter = 0;
    bool hiCutFading = false;
    std::unique_ptr<SvIIRFilter> hiCutFilters[2];

    // Impulse response.
    juce::CriticalSection irFileLock;
    juce::File irFile;                       // guarded by irFileLock
    std::atomic<bool> irActive { false };
    std::atomic<bool> irLoaded { false };
    std::atomic<bool> irTakenOver { false };
    // Each accepted or cleared file is one hand-over: the latest as one word, a count in the upper
    // bits and its kind (load or clear) in the lowest two. It waits for the audio thread, which
    // changes the audio only in a block, so that the two instances of a channel change in the same
    // one. The audio thread notes one word and makes exactly that change (handOverTaken), so a
    // hand-over that arrives between the note and the block is not swallowed by it: it stays due
    // for a later block. A load is pending while the latest word is a load not yet taken.
    static constexpr std::uint32_t handOverLoad = 1, handOverClear = 2, handOverKindMask = 3;
    std::atomic<std::uint32_t> handOver { 0 };
    // The word the audio thread applied last; prepareToPlay sets it apart from every published
    // word (the kind bits 3) to have the held file loaded again.
    std::atomic<std::uint32_t> handOverTaken { 0 };
    // Audio thread (and prepareToPlay): the convolution and its gain run.
    bool convolving = false;
    TwinGate twinGate = TwinGate::free;
    DueChanges noted;

    double preparedRate = 0.0;

    // Audio thread (and prepareToPlay): the running engine, the one fading out, and one that
    // waits for a free retire slot. Never freed here: handed to the loader through `retired`.
    std::unique_ptr<Engine> current, previous;
    Engine* limbo = nullptr;
    std::unique_ptr<Engine> waiting; // built for the load in flight, not yet taken over
    std::atomic<bool> holdsEngine { false }; // waiting is set (for isIREngineWaiting)
    std::uint32_t wantedGeneration = 0; // the load whose engine is wanted; 0 after a clear
    std::uint32_t appliedGone = 0;      // the last load found gone whose silence was applied
    int fadeCountdown = 0; // samples left in the engine cross-fade
    std::uint64_t convolutionClock = 0; // samples convolved since prepareToPlay
    int fadeSteps = 0;
    float fadeValue = 0.0f, fadeStep = 0.0f;
    std::unique_ptr<float[]> fadeScratch; // 2 x fadeChunk

    // Hand-over with the loader: a request (generation, rate), the engine it built, and engines
    // to free. A generation is the audio thread's number for one started load.
    std::atomic<std::uint32_t> requestedGeneration { 0 };
    std::atomic<double> requestedRate { 0.0 };
    std::atomic<std::uint32_t> failedGeneration { 0 };
    std::atomic<std::uint32_t> goneGeneration { 0 }; // failed because the file was not there
    std::atomic<Engine*> readyEngine { nullptr };
    std::atomic<Engine*> retired[retireSlots] {};
    std::atomic<int> loadedResponseLength { 0 };
    std::uint32_t servedGeneration = 0; // loader thread only
    // Signalled after each round of the loader (engines freed, a request served), for
    // awaitStartedLoad.
    juce::WaitableEvent loaderRound;

    juce::AudioFormatManager formatManager;       // setFileName's checks
    juce::AudioFormatManager loaderFormatManager; // the loader thread's reads
    std::unique_ptr<Loader> loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRCabProcessor)
};
