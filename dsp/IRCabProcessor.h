#pragma once

#include "dsp/CabProcessor.h"
#include "dsp/ModelIds.h"
#include "dsp/SvIIRFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

// The impulse-response cabinet: a convolution with a user-chosen impulse-response file
// (switch 0) followed by a fourth-order hi-cut whose corner the one knob sets in 20 steps
// (switch 1). A knob change cross-fades from the old hi-cut to a new one over 20000 samples.
//
// Threads: setFileName on the message thread or a host thread, prepareToPlay on the host's
// initialising thread, processBlock on the audio thread; the convolution reads the file on its
// own loader thread. A chosen file is checked at once and handed to the audio thread through
// an atomic load-pending flag; the audio thread only try-locks to start the load.
class IRCabProcessor : public CabProcessor, public IRCab
{
public:
    // Impulse-response status codes returned by setFileName.
    enum Status
    {
        statusOk = 0,          // accepted (load pending), or an empty path cleared the file
        statusBadPath = 1,     // unusable path, nothing of that name, or a folder
        statusTooLarge = 2,    // more than maxFileBytes on disk
        statusNoAudio = 3,     // empty, unreadable, or no sample frames
        statusNoSuchSlot = 4   // file slot other than 0; nothing changed
    };

    static constexpr juce::int64 maxFileBytes = 2000000;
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

    // Designs one hi-cut filter (two biquad sections) for a knob value at a sample rate.
    static void InitFilterHiCut(SvIIRFilter* filter, double sampleRate, float knob);
    // The table row a knob value selects: 0.05 steps, an exact multiple of 0.05 in the upper row.
    static int hiCutRowForKnob(float knob);

    // Load progress, safe to read from any thread.
    // True while an accepted file waits for a block with the impulse-response switch on.
    bool isIRLoadPending() const noexcept { return irLoadPending.load(std::memory_order_acquire); }
    // True while the convolution and its gain run (a load was started and the file existed).
    bool isIRActive() const noexcept { return irActive.load(std::memory_order_acquire); }
    // True once the audio thread runs the engine built from the accepted file and the
    // convolution's own engine cross-fade is over: from then on the output is the file's
    // convolution alone. It becomes true only while blocks are processed with the switch on;
    // a host that renders offline feeds blocks (of silence) until it is true, with a time limit.
    // Recognised by the engine's length, so a new file of exactly the old file's length at the
    // same rate counts as loaded one engine early.
    bool isIRLoaded() const noexcept { return irLoaded.load(std::memory_order_acquire); }

    // Hi-cut state, for tests and diagnostics (audio-thread data: read between blocks).
    float getHiCutCommitted() const noexcept { return hiCutCommitted; }
    float getHiCutPending() const noexcept { return hiCutPending; }
    int getHiCutActiveSlot() const noexcept { return hiCutActiveSlot; }
    int getHiCutFadeCounter() const noexcept { return hiCutFadeCounter; }
    bool isHiCutFading() const noexcept { return hiCutFading; }

private:
    void clearFile();
    void startPendingLoad();
    void runConvolution(float* buffer, int numSamples);
    void trackLoadedEngine(int numSamples);
    void processHiCut(float* buffer, double sampleRate, int numSamples, float knob, float** work);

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
    juce::int64 irFileFrames = 0;            // guarded by irFileLock: length of irFile in frames
    double irFileRate = 0.0;                 // guarded by irFileLock: its sample rate
    std::atomic<bool> irActive { false };
    std::atomic<bool> irLoadPending { false };
    std::atomic<bool> irLoaded { false };

    // Audio-thread bookkeeping of the running load (see isIRLoaded).
    int expectedEngineSize = -1;
    int loadedEngineSamples = 0;

    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    juce::dsp::Convolution convolution;
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRCabProcessor)
};
