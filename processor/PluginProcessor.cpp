#include "processor/PluginProcessor.h"

#include "dsp/IRCabProcessor.h"
#include "dsp/SvAccelerate.h"
#include "editor/PluginEditor.h"
#include "processor/ModelFactory.h"
#include "processor/SafeFileIO.h"
#include "processor/Trubaxon.h"

#if TRUBAXON_HAS_EMBEDDED_IR
#include "TrubaxonBinaryData.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr size_t bufferAlignment = 64;

float* allocAligned(int numFloats)
{
    if (numFloats <= 0)
        return nullptr;
    auto bytes = static_cast<size_t>(numFloats) * sizeof(float);
    bytes = (bytes + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
    return static_cast<float*>(std::aligned_alloc(bufferAlignment, bytes));
}

void freeAligned(float*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

int truncateToInt(float value)
{
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, -1.0e9f, 1.0e9f));
}
} // namespace

// Hands the selected channel's file to the cabinet models after a channel switch. The switch may
// be made on the audio thread, which must not wake another thread (that takes the waiting
// thread's lock), so this thread looks for switches on its own, every few milliseconds, as the
// cabinets' loaders look for load requests. The models keep their response meanwhile.
class TorlinAudioProcessor::CabHandOverThread : public juce::Thread
{
public:
    explicit CabHandOverThread(TorlinAudioProcessor& p) : juce::Thread("Trubaxon cabinet hand-over"), owner(p) {}

    void run() override
    {
        while (!threadShouldExit())
        {
            owner.finishChannelHandOver();
            wait(pollMilliseconds);
        }
    }

private:
    static constexpr int pollMilliseconds = 5;
    TorlinAudioProcessor& owner;
};

TorlinAudioProcessor::TorlinAudioProcessor() : TorlinAudioProcessor(createAmpProcessor, createCabProcessor)
{
}

TorlinAudioProcessor::TorlinAudioProcessor(const AmpFactory& ampFactory, const CabFactory& cabFactory)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState(*this, nullptr)
{
    parameterIds.initPropertiesArrays();

    createUserFolders();
    const juce::File userIRDir { Trubaxon::getIRUserDirName() };
    if (userIRDir.isDirectory())
    {
        const juce::File sharedIRDir { Trubaxon::getIRSharedDirName() };
        copySharedIRFiles(sharedIRDir, userIRDir);
        (void) writeEmbeddedDefaultIR(sharedIRDir, userIRDir);
    }

    {
        const juce::ScopedLock lock(nonParamState.cabFileLock);
        for (int c = 0; c < numChannels; ++c)
        {
            nonParamState.cabFileNames[c] = {};
            nonParamState.cabFileErrors[c] = 0;
        }
        const juce::File defaultIR { Trubaxon::getIRUserDefaultFileFullPathName() };
        if (defaultIR.existsAsFile())
            for (auto& name : nonParamState.cabFileNames)
                name = defaultIR.getFullPathName();
        nonParamState.needsUiSync.store(false);
    }

    createParameters();
    parameterState.state = juce::ValueTree { juce::Identifier { "Parameters" } };
    for (int c = 0; c < numChannels; ++c)
        selectedAmpValues[c] = parameterState.getRawParameterValue(parameterIds.selectedAmpIds[c]);

    buildModels(ampFactory, cabFactory);

    initFromParameters();
    // No block can run yet: take the change state over now so the first block starts steady.
    applyPendingReset();

    parameterState.addParameterListener(ParameterIds::inputLevelPropStr, this);
    parameterState.addParameterListener(ParameterIds::mutePropStr, this);
    parameterState.addParameterListener(ParameterIds::selectedChannelPropStr, this);
    for (int c = 0; c < numChannels; ++c)
        parameterState.addParameterListener(parameterIds.selectedAmpIds[c], this);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < numAmpKnobs; ++k)
            parameterState.addParameterListener(parameterIds.ampSliderIds[c][k], this);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < numCabButtons; ++k)
            parameterState.addParameterListener(parameterIds.cabButtonIds[c][k], this);
    for (int c = 0; c < numChannels; ++c)
        parameterState.addParameterListener(parameterIds.cabSliderIds[c], this);

    cabHandOverThread = std::make_unique<CabHandOverThread>(*this);
    cabHandOverThread->startThread();
}

TorlinAudioProcessor::~TorlinAudioProcessor()
{
    // Before anything it uses goes. A hand-over under way ends first (the models' file checks are
    // bounded); a switch still waiting is dropped.
    if (cabHandOverThread != nullptr)
        cabHandOverThread->stopThread(-1);
    cabHandOverThread.reset();

    allocWorkBuffers(0);

    parameterState.removeParameterListener(ParameterIds::inputLevelPropStr, this);
    parameterState.removeParameterListener(ParameterIds::mutePropStr, this);
    parameterState.removeParameterListener(ParameterIds::selectedChannelPropStr, this);
    for (int c = 0; c < numChannels; ++c)
    {
        parameterState.removeParameterListener(parameterIds.selectedAmpIds[c], this);
        for (int k = 0; k < numAmpKnobs; ++k)
            parameterState.removeParameterListener(parameterIds.ampSliderIds[c][k], this);
        for (int k = 0; k < numCabButtons; ++k)
            parameterState.removeParameterListener(parameterIds.cabButtonIds[c][k], this);
        parameterState.removeParameterListener(parameterIds.cabSliderIds[c], this);
    }
}

void TorlinAudioProcessor::createUserFolders()
{
    const juce::File presetsDir { Trubaxon::getDefaultPresetsDirFullPath() };
    if (!presetsDir.exists())
        (void) presetsDir.createDirectory();
    const juce::File userIRDir { Trubaxon::getIRUserDirName() };
    if (!userIRDir.exists())
        (void) userIRDir.createDirectory();
}

void TorlinAudioProcessor::copySharedIRFiles(const juce::File& sharedDir, const juce::File& userDir)
{
    if (!sharedDir.isDirectory() || !userDir.isDirectory())
        return;
    for (const auto& source : sharedDir.findChildFiles(juce::File::findFiles, false, "*.wav"))
    {
        const auto target = userDir.getChildFile(source.getFileName());
        if (target.exists())
            continue; // only saves the read: creating the file below never replaces one
        // Read whole first (a regular file, no larger than the cabinet accepts), then created
        // under the target's name only once complete: another instance starting at the same time
        // then never sees, or loads, a half-written copy, and the one that comes second leaves
        // the first one's file (or the user's) as it is.
        juce::MemoryBlock data;
        if (SafeFileIO::readRegularFile(source, static_cast<size_t>(IRCabProcessor::maxFileBytes), data)
            == SafeFileIO::ReadStatus::ok)
            (void) SafeFileIO::writeNewFileAtomically(target, data.getData(), data.getSize());
    }
}

bool TorlinAudioProcessor::writeEmbeddedDefaultIR(const juce::File& sharedDir, const juce::File& userDir)
{
#if TRUBAXON_HAS_EMBEDDED_IR
    if (!userDir.isDirectory())
        return false;
    const auto target = userDir.getChildFile(Trubaxon::IRDefaultFileName);
    if (target.exists() || sharedDir.getChildFile(Trubaxon::IRDefaultFileName).existsAsFile())
        return false;
    // Created, never replaced: another instance or the user may have put a file there meanwhile.
    return SafeFileIO::writeNewFileAtomically(target, TrubaxonBinary::Trubaxon_Default_Cab_wav,
                                              static_cast<size_t>(TrubaxonBinary::Trubaxon_Default_Cab_wavSize))
        .wasOk();
#else
    juce::ignoreUnused(sharedDir, userDir);
    return false;
#endif
}

void TorlinAudioProcessor::createParameters()
{
    using juce::AudioParameterBool;
    using juce::AudioParameterFloat;
    using juce::AudioParameterInt;
    const juce::NormalisableRange<float> unitRange { 0.0f, 1.0f, 0.0f, 1.0f };
    const auto pid = [](const juce::String& id) { return juce::ParameterID { id, 1 }; };

    parameterState.createAndAddParameter(std::make_unique<AudioParameterFloat>(
        pid(ParameterIds::inputLevelPropStr), ParameterIds::inputLevelName, unitRange, 0.5f));
    parameterState.createAndAddParameter(
        std::make_unique<AudioParameterBool>(pid(ParameterIds::mutePropStr), ParameterIds::muteName, false));
    parameterState.createAndAddParameter(std::make_unique<AudioParameterInt>(
        pid(ParameterIds::selectedChannelPropStr), ParameterIds::channelName, 0, 2, 0));

    for (int c = 0; c < numChannels; ++c)
    {
        parameterState.createAndAddParameter(std::make_unique<AudioParameterInt>(
            pid(parameterIds.selectedAmpIds[c]), parameterIds.ampNames[c], 0, numAmpModels - 1, c + 1));
        for (int k = 0; k < numAmpKnobs; ++k)
            parameterState.createAndAddParameter(std::make_unique<AudioParameterFloat>(
                pid(parameterIds.ampSliderIds[c][k]), parameterIds.ampKnobNames[c][k], unitRange, 0.5f));
        parameterState.createAndAddParameter(std::make_unique<AudioParameterFloat>(
            pid(parameterIds.cabSliderIds[c]), parameterIds.cabKnobNames[c], unitRange, 0.5f));
        for (int k = 0; k < numCabButtons; ++k)
            parameterState.createAndAddParameter(std::make_unique<AudioParameterBool>(
                pid(parameterIds.cabButtonIds[c][k]), parameterIds.cabButtonNames[c][k], false));
    }
}

void TorlinAudioProcessor::buildModels(const AmpFactory& ampFactory, const CabFactory& cabFactory)
{
    ampProcessors.resize(numAmpModels);
    for (int m = 0; m < numAmpModels; ++m)
        for (int i = 0; i < maxAudioChannels; ++i)
            ampProcessors[static_cast<size_t>(m)].push_back(ampFactory(m));
    for (int m = 0; m < numAmpModels; ++m)
        preparedAmpStates.push_back(ampFactory(m));
    cabProcessors.resize(numCabModels);
    for (int m = 0; m < numCabModels; ++m)
        for (int i = 0; i < maxAudioChannels; ++i)
            cabProcessors[static_cast<size_t>(m)].push_back(cabFactory(m));
}

const juce::String TorlinAudioProcessor::getName() const
{
    return Trubaxon::productName;
}

double TorlinAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TorlinAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TorlinAudioProcessor::producesMidi() const
{
    return false;
}

bool TorlinAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* TorlinAudioProcessor::createEditor()
{
    return new TorlinAudioProcessorEditor(*this);
}

bool TorlinAudioProcessor::hasEditor() const
{
    return true;
}

int TorlinAudioProcessor::getNumPrograms()
{
    return 1;
}

int TorlinAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TorlinAudioProcessor::setCurrentProgram(int)
{
}

const juce::String TorlinAudioProcessor::getProgramName(int)
{
    // Hosts list the one program by this name (VST3 program list, LV2 preset label); an empty
    // name shows as a blank menu entry and fails the VST3 validator's program-list check.
    return "Default";
}

void TorlinAudioProcessor::changeProgramName(int, const juce::String&)
{
}

bool TorlinAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // The models and the peak levels exist for two audio channels: mono or stereo through,
    // or mono in with stereo out (the second output channel stays silent).
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    if (in == out)
        return in == mono || in == stereo;
    return in == mono && out == stereo;
}

int TorlinAudioProcessor::getNumAudioChannels() const
{
    return std::min(getTotalNumInputChannels(), static_cast<int>(maxAudioChannels));
}

float TorlinAudioProcessor::getRawValue(const juce::String& id) const
{
    if (auto* value = parameterState.getRawParameterValue(id))
        return value->load();
    return 0.0f;
}

void TorlinAudioProcessor::allocWorkBuffers(int n)
{
    for (int b = 0; b < numWorkBuffers; ++b)
    {
        freeAligned(workBuffers[b]);
        workBuffers[b] = allocAligned(b == 0 ? n : (n > 0 ? maxOverSampling * n : 0));
    }
    freeAligned(rampBuffer);
    rampBuffer = allocAligned(n);
    freeAligned(crossFadeBuffer);
    crossFadeBuffer = allocAligned(n);
    allocatedBlockSize = n;
}

void TorlinAudioProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    // No block runs now: a reset posted by a load may be taken over directly.
    applyPendingReset();

    // The audio path asks getSampleRate(); a caller that prepares without announcing the rate
    // first would otherwise run every model at rate 0.
    if (getSampleRate() != sampleRate || getBlockSize() != maximumBlockSize)
        setRateAndBufferSizeDetails(sampleRate, maximumBlockSize);

    allocWorkBuffers(maximumBlockSize);
    restartModels(sampleRate, maximumBlockSize, true);

    // Handed over again so that the next block with the switch on loads it at the new rate, and its
    // code is refreshed. The channel may have changed since the knobs were read above: the file is
    // the one stored for the channel selected when the hand-over runs. A cabinet model without a
    // file slot has nothing to load again.
    if (cabProcessors[1][0]->getNbFiles() > 0)
        (void) handOverSelectedChannelFile();
}

void TorlinAudioProcessor::restartModels(double sampleRate, int maximumBlockSize, bool prepare)
{
    const int ch = std::clamp(selectedChannel.load(std::memory_order_relaxed), 0, numChannels - 1);
    float knobs[numAmpKnobs];
    for (int k = 0; k < numAmpKnobs; ++k)
        knobs[k] = ampKnobs[ch][k].load(std::memory_order_relaxed);
    const float cabKnob = cabKnobs[ch].load(std::memory_order_relaxed);

    // A shared pair's second instance holds an old state: brought up to date first, it leaves the
    // restart as its twin does. A cabinet's reset keeps nothing of what either instance played
    // (CabProcessor::reset) and both get the same knob, so after a reset a cabinet pair is alike
    // without that copy.
    if (!prepare)
        for (auto& pair : cabPairs)
            pair.shared = false;
    unshareAllPairs();
    const int numAudio = getNumAudioChannels();
    if (numAudio < maxAudioChannels)
    {
        // Only channel 0's instances restart: the pairs part.
        for (auto& pair : ampPairs)
            pair.equal = false;
        for (auto& pair : cabPairs)
            pair.equal = false;
    }
    // A reset for the knobs of the last prepare takes each model's prepared state back, to the
    // bit; for other knobs the model resets itself (see AmpProcessor::reset).
    const bool knobsAsPrepared = std::memcmp(knobs, preparedAmpKnobs, sizeof knobs) == 0;
    if (prepare)
        std::copy(std::begin(knobs), std::end(knobs), std::begin(preparedAmpKnobs));
    for (int m = 0; m < numAmpModels; ++m)
    {
        auto& prepared = *preparedAmpStates[static_cast<size_t>(m)];
        if (prepare)
            preparedAmpStateHeld[m] = false;
        for (int i = 0; i < numAudio; ++i)
        {
            // Copies: a model may write into what it is given.
            float knobCopy[numAmpKnobs];
            std::copy(std::begin(knobs), std::end(knobs), std::begin(knobCopy));
            auto& model = *ampProcessors[static_cast<size_t>(m)][static_cast<size_t>(i)];
            if (prepare)
            {
                model.prepareToPlay(sampleRate, maximumBlockSize, highQuality, knobCopy, workBuffers);
                if (i == 0)
                    preparedAmpStateHeld[m] = prepared.copyStateFrom(model);
            }
            else if (!(knobsAsPrepared && preparedAmpStateHeld[m] && model.copyStateFrom(prepared)))
            {
                model.reset(sampleRate, highQuality, knobCopy, workBuffers);
            }
        }
    }
    for (int m = 0; m < numCabModels; ++m)
        for (int i = 0; i < numAudio; ++i)
        {
            float cabKnobCopy = cabKnob;
            auto& model = *cabProcessors[static_cast<size_t>(m)][static_cast<size_t>(i)];
            if (prepare)
                model.prepareToPlay(sampleRate, maximumBlockSize, &cabKnobCopy, workBuffers);
            else
                model.reset(&cabKnobCopy);
        }
}

void TorlinAudioProcessor::reset()
{
    // Apart from any block: a host may reset from another thread than its audio thread.
    const juce::ScopedLock callback(getCallbackLock());
    const double sampleRate = getSampleRate();
    if (sampleRate <= 0.0 || allocatedBlockSize < 1)
        return; // not prepared, or released: nothing to forget until the next prepare
    applyPendingReset();
    // A model change under way ends: the outgoing model's tail is what the host asked to drop.
    previousAmp = currentAmp;
    ampFadeCountdown = 0;
    restartModels(sampleRate, getBlockSize(), false);
}

void TorlinAudioProcessor::releaseResources()
{
    allocWorkBuffers(0);
}

void TorlinAudioProcessor::applyPendingReset()
{
    if (!resetPending.exchange(false, std::memory_order_acquire))
        return;
    currentAmp = previousAmp = std::clamp(resetAmp.load(std::memory_order_relaxed), 0, numAmpModels - 1);
    ampFadeCountdown = 0;
    inputLevelApplied = resetInputLevel.load(std::memory_order_relaxed);
    for (int k = 0; k < numAmpKnobs; ++k)
        lastAmpKnobs[k] = previousAmpKnobs[k] = resetAmpKnobs[k].load(std::memory_order_relaxed);
}

namespace
{
// A NaN or an infinity from the host would stay in the models' filter histories and silence the
// channel until the next prepare; such samples are replaced by silence before any model sees them.
void zeroNonFiniteSamples(float* data, int n)
{
    std::uint32_t nonFinite = 0;
    for (int j = 0; j < n; ++j)
    {
        std::uint32_t bits;
        std::memcpy(&bits, data + j, sizeof bits);
        nonFinite |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    if (nonFinite == 0)
        return;
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(data[j]))
            data[j] = 0.0f;
}
} // namespace

namespace
{
// The start of sharing for a pair whose instances hold the same state. An amplifier model's state
// is small: the copy changes nothing either would output and shows that the model can copy at
// all, which the processor relies on when the pair stops being shared. A cabinet's may be tens of
// megabytes (a long response's input spectra): it only checks that the copy can be made and
// follows its twin's blocks from here (CabProcessor::beginTwinShare).
bool startSharing(AmpProcessor& first, AmpProcessor& second)
{
    return second.copyStateFrom(first);
}

bool startSharing(CabProcessor& first, CabProcessor& second)
{
    return second.beginTwinShare(first);
}

// Makes a pair's second instance stand in for its first: true when it already does, or when
// sharing can start. Called only for pairs whose instances hold the same state.
template <typename Model, typename Pair>
bool sharePair(Pair& pair, Model& first, Model& second)
{
    if (!pair.equal)
        return false;
    if (!pair.shared)
        pair.shared = startSharing(first, second);
    return pair.shared;
}

// Brings a shared pair's second instance up to its first one's state before it runs on its own.
template <typename Model, typename Pair>
void unsharePair(Pair& pair, Model& first, Model& second)
{
    if (!pair.shared)
        return;
    pair.shared = false;
    // A model whose copy succeeded when the pair became shared must not refuse it now; if it does,
    // channel 1 continues from an older state of its own.
    if (!second.copyStateFrom(first))
    {
        pair.equal = false;
        jassertfalse;
    }
}
} // namespace

void TorlinAudioProcessor::unshareAllPairs()
{
    for (int m = 0; m < numAmpModels; ++m)
    {
        auto& models = ampProcessors[static_cast<size_t>(m)];
        unsharePair(ampPairs[m], *models[0], *models[1]);
    }
    for (int m = 0; m < numCabModels; ++m)
    {
        auto& models = cabProcessors[static_cast<size_t>(m)];
        unsharePair(cabPairs[m], *models[0], *models[1]);
    }
}

void TorlinAudioProcessor::runAmpStage(int channel, float* data, int n, double sampleRate, int amp, bool single,
                                       bool fadeBlock, const float* knobs)
{
    const auto ai = static_cast<size_t>(channel);
    const auto len = static_cast<vDSP_Length>(n);
    // The models get copies: they may not write into what the next channel reads.
    float knobCopy[numAmpKnobs];
    std::copy(knobs, knobs + numAmpKnobs, std::begin(knobCopy));

    if (single)
    {
        ampProcessors[static_cast<size_t>(amp)][ai]->processBlock(data, sampleRate, n, highQuality, knobCopy,
                                                                 workBuffers);
        return;
    }
    // The incoming model runs on a copy (its state follows the signal); the outgoing model, with the
    // knob values it last had, sounds until the fade block.
    if (crossFadeBuffer != nullptr)
    {
        vDSP_mmov(data, crossFadeBuffer, len, 1, len, len);
        ampProcessors[static_cast<size_t>(amp)][ai]->processBlock(crossFadeBuffer, sampleRate, n, highQuality,
                                                                 knobCopy, workBuffers);
    }
    float frozen[numAmpKnobs];
    std::copy(std::begin(previousAmpKnobs), std::end(previousAmpKnobs), std::begin(frozen));
    ampProcessors[static_cast<size_t>(previousAmp)][ai]->processBlock(data, sampleRate, n, highQuality, frozen,
                                                                     workBuffers);
    if (fadeBlock && crossFadeBuffer != nullptr && rampBuffer != nullptr && workBuffers[1] != nullptr)
    {
        // r[j] = j / n; out = old x (1 - r) + new x r
        const float zero = 0.0f;
        const float step = 1.0f / static_cast<float>(n);
        const float one = 1.0f;
        vDSP_vramp(&zero, &step, rampBuffer, 1, len);
        vDSP_vneg(rampBuffer, 1, workBuffers[1], 1, len);
        vDSP_vsadd(workBuffers[1], 1, &one, workBuffers[1], 1, len);
        vDSP_vmul(data, 1, workBuffers[1], 1, data, 1, len);
        vDSP_vma(crossFadeBuffer, 1, rampBuffer, 1, data, 1, data, 1, len);
    }
}

void TorlinAudioProcessor::runCabStage(int channel, float* data, int n, double sampleRate, int cab,
                                       const bool* switches, float cabKnob, bool isMuted)
{
    float cabKnobCopy = cabKnob;
    bool switchCopy[numCabButtons];
    std::copy(switches, switches + numCabButtons, std::begin(switchCopy));
    cabProcessors[static_cast<size_t>(cab)][static_cast<size_t>(channel)]->processBlock(
        data, sampleRate, n, switchCopy, &cabKnobCopy, workBuffers);
    if (isMuted)
        vDSP_vclr(data, 1, static_cast<vDSP_Length>(n));
}

// An export runs faster than real time: left to the hand-over thread (which polls) and the loaders
// (which poll and read the file), a channel switch would land a varying number of blocks late, and
// every render of a session would differ. So the block serves the switch and starts the loads
// itself, then waits for the loaders, and takes the new responses over now (pairCabTwins then finds
// the same change due in both instances).
// The hand-over is made here, not awaited from the hand-over thread: on this thread it needs no
// wake-up and no poll, and it takes cabHandOverLock in the order every other holder does (the
// wrapper's callback lock, which the caller may hold, before it), as a prepare or a state load
// under the callback lock does; no holder of cabHandOverLock waits for the callback lock or for a
// block. The lock is only tried, until the deadline, and is released before the wait for the
// loaders, which take no lock this thread holds. So offline, unlike in real time, this thread takes
// locks (cabHandOverLock, cabFileLock, the cabinets' irFileLock) and the cabinets' setFileName
// looks at the file system on it.
void TorlinAudioProcessor::finishCabChangesOffline(int cab, bool responseSwitchOn, int numAudio)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + offlineWaitLimitMs;
    auto& models = cabProcessors[static_cast<size_t>(cab)];
    const auto used = static_cast<size_t>(std::clamp(numAudio, 0, static_cast<int>(maxAudioChannels)));
    const auto cabinetDue = [&] {
        for (size_t i = 0; i < used; ++i)
            if (models[i]->hasDueHandOver())
                return true;
        return false;
    };
    if (isChannelHandOverPending() || (responseSwitchOn && cabinetDue()))
    {
        for (;;)
        {
            // Held, no other hand-over can reach one instance and not yet the other.
            const juce::ScopedTryLock handOver(cabHandOverLock);
            if (handOver.isLocked())
            {
                finishChannelHandOver();
                if (responseSwitchOn)
                    for (size_t i = 0; i < used; ++i)
                        if (models[i]->hasDueHandOver())
                            models[i]->startDueHandOver();
                break;
            }
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return; // as in real time: the switch lands when the hand-over thread has made it
            juce::Thread::sleep(1);
        }
    }
    // One deadline for the whole block: once an instance's wait has run into it, the other is not
    // waited for (nor asked), whatever its model does with a deadline already passed.
    if (responseSwitchOn)
        for (size_t i = 0; i < used; ++i)
            if (!models[i]->awaitStartedLoad(deadline))
                break;
}

// Identical inputs computed once. A mono source on a stereo track reaches both inputs with the
// same samples; channel 1's models would then compute what channel 0's compute. Each model's two
// instances are tracked as a pair (InstancePair): while both inputs are equal and a pair's
// instances hold the same state, only channel 0's instance runs and channel 1 takes its output;
// before channel 1's instance runs again on its own (the inputs differ, a mono block, a prepare),
// it takes over channel 0's state with copyStateFrom. The output is therefore, bit for bit, what
// running both channels gives. The stages are decided one after the other: the amplifier stage is
// shared when every model it runs can be, the cabinet stage when its input is the same on both
// channels and its model can be. A model whose copy is refused is simply run on both channels.
// The impulse-response cabinet's second instance follows its twin block by block while shared
// (CabProcessor::beginTwinShare), so the blocks in which sharing starts and stops cost about what
// a block costs, whatever the response's length; only where the following broke off (which no
// path of this processor does while a pair is shared) would the copy take the input spectra.
void TorlinAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n < 1)
        return;
    if (n > allocatedBlockSize)
        allocWorkBuffers(n); // only when the host sends a block longer than it announced

    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    for (int i = numIn; i < numOut && i < buffer.getNumChannels(); ++i)
        buffer.clear(i, 0, n);

    applyPendingReset();

    const auto relaxed = std::memory_order_relaxed;
    const int ch = std::clamp(selectedChannel.load(relaxed), 0, numChannels - 1);
    const int amp = std::clamp(selectedAmps[ch].load(relaxed), 0, numAmpModels - 1);
    const int cab = std::clamp(selectedCabs[ch].load(relaxed), 0, numCabModels - 1);

    if (amp != currentAmp)
    {
        if (currentAmp == previousAmp)
            std::copy(std::begin(lastAmpKnobs), std::end(lastAmpKnobs), std::begin(previousAmpKnobs));
        currentAmp = amp;
        ampFadeCountdown = (amp == previousAmp) ? 0 : 3;
    }
    const bool single = (amp == previousAmp);
    const bool fadeBlock = !single && ampFadeCountdown == 1;

    // Snapshot of the cached values: changes arriving during the block count from the next one.
    const bool isMuted = muted.load(relaxed);
    const float t = inputLevelTarget.load(relaxed);
    const float a = inputLevelApplied;
    float knobs[numAmpKnobs];
    for (int k = 0; k < numAmpKnobs; ++k)
        knobs[k] = ampKnobs[ch][k].load(relaxed);
    const float cabKnob = cabKnobs[ch].load(relaxed);
    bool switches[numCabButtons];
    for (int k = 0; k < numCabButtons; ++k)
        switches[k] = cabButtons[ch][k].load(relaxed);

    const auto len = static_cast<vDSP_Length>(n);
    const int numAudio = std::min(getNumAudioChannels(), buffer.getNumChannels());
    const double sampleRate = getSampleRate();
    const size_t blockBytes = sizeof(float) * static_cast<size_t>(n);

    // An export renders the same every time: a switch or a load lands in this very block.
    if (isNonRealtime())
        finishCabChangesOffline(cab, switches[0], numAudio);

    // Both inputs carry the same samples. Compared before the input level, which is the same for
    // both channels: equal inputs stay equal through it (and through the replacement of non-finite
    // samples), so channel 1's input level is channel 0's.
    float* const first = numAudio > 0 ? buffer.getWritePointer(0) : nullptr;
    float* const second = numAudio > 1 ? buffer.getWritePointer(1) : nullptr;
    const bool sameInput = numAudio == 2 && first != second && identicalInputSharing.load(relaxed)
                           && std::memcmp(first, second, blockBytes) == 0;

    // Input level: 3 x "inlevel", ramped across the block when it moved.
    const bool ramped = !(a == t);
    if (ramped && rampBuffer != nullptr)
    {
        const float start = 3.0f * a;
        const float step = (3.0f * (t - a)) / static_cast<float>(n);
        vDSP_vramp(&start, &step, rampBuffer, 1, len);
    }
    const float gain = 3.0f * t;
    float peak = 0.0f;
    for (int i = 0; i < numAudio; ++i)
    {
        if (!(i == 1 && sameInput)) // channel 1's input is left as it came; it gets channel 0's below
        {
            float* data = buffer.getWritePointer(i);
            if (ramped && rampBuffer != nullptr)
                vDSP_vmul(data, 1, rampBuffer, 1, data, 1, len);
            else
                vDSP_vsmul(data, 1, &gain, data, 1, len); // also when the ramp buffer could not be allocated
            zeroNonFiniteSamples(data, n);
            peak = 0.0f;
            vDSP_maxmgv(data, 1, &peak, len);
        }
        if (peak > inputPeakLevels[i].load(relaxed))
            inputPeakLevels[i].store(peak, relaxed);
    }

    // Amplifier stage: the model, or the outgoing and the incoming model during a change.
    const int usedAmps[2] { amp, previousAmp };
    const int numUsedAmps = single ? 1 : 2;
    bool ampShared = sameInput;
    for (int u = 0; u < numUsedAmps && ampShared; ++u)
    {
        auto& models = ampProcessors[static_cast<size_t>(usedAmps[u])];
        ampShared = sharePair(ampPairs[usedAmps[u]], *models[0], *models[1]);
    }
    if (!ampShared)
        for (int u = 0; u < numUsedAmps; ++u)
        {
            auto& models = ampProcessors[static_cast<size_t>(usedAmps[u])];
            unsharePair(ampPairs[usedAmps[u]], *models[0], *models[1]);
        }
    if (sameInput && !ampShared)
        std::memcpy(second, first, blockBytes);
    for (int i = 0; i < (ampShared ? 1 : numAudio); ++i)
        runAmpStage(i, buffer.getWritePointer(i), n, sampleRate, amp, single, fadeBlock, knobs);
    // Run apart, the instances stay equal when they were and had the same input.
    bool sameAfterAmp = ampShared || sameInput;
    if (!ampShared && numAudio > 0)
        for (int u = 0; u < numUsedAmps; ++u)
        {
            auto& pair = ampPairs[usedAmps[u]];
            pair.equal = pair.equal && sameInput;
            sameAfterAmp = sameAfterAmp && pair.equal;
        }

    // Cabinet stage and mute.
    if (numAudio == 2)
        pairCabTwins(cab);
    auto& cabModels = cabProcessors[static_cast<size_t>(cab)];
    auto& cabPair = cabPairs[cab];
    // Both instances are asked: a model that loads on its own (the impulse-response cabinet) must
    // run both while either has a load to start or finish, so each starts its own; unsharing
    // first brings channel 1 up to channel 0's processing state.
    const bool cabShared = sameAfterAmp && cabModels[0]->canStandInForTwin() && cabModels[1]->canStandInForTwin()
                           && sharePair(cabPair, *cabModels[0], *cabModels[1]);
    if (!cabShared)
        unsharePair(cabPair, *cabModels[0], *cabModels[1]);
    if (ampShared && !cabShared)
        std::memcpy(second, first, blockBytes);
    for (int i = 0; i < (cabShared ? 1 : numAudio); ++i)
        runCabStage(i, buffer.getWritePointer(i), n, sampleRate, cab, switches, cabKnob, isMuted);
    // Channel 1's cabinet takes over what this block computed that would be costly to copy at the
    // end of sharing (a long response's input spectra), a block's worth at a time.
    if (cabShared)
        cabModels[1]->followTwinBlock(*cabModels[0]);
    if (!cabShared && numAudio > 0)
        cabPair.equal = cabPair.equal && sameAfterAmp;
    if (cabShared)
        std::memcpy(second, first, blockBytes);

    for (int i = 0; i < numAudio; ++i)
    {
        if (!(i == 1 && cabShared))
        {
            peak = 0.0f;
            vDSP_maxmgv(buffer.getReadPointer(i), 1, &peak, len);
        }
        if (peak > outputPeakLevels[i].load(relaxed))
            outputPeakLevels[i].store(peak, relaxed);
    }
    if (ampShared)
        sharedAmpBlocks.store(sharedAmpBlocks.load(relaxed) + 1, relaxed);
    if (cabShared)
        sharedCabBlocks.store(sharedCabBlocks.load(relaxed) + 1, relaxed);

    if (!single && ampFadeCountdown > 0)
    {
        --ampFadeCountdown;
        if (fadeBlock)
        {
            previousAmp = currentAmp;
            ampFadeCountdown = 0;
        }
    }
    std::copy(std::begin(knobs), std::end(knobs), std::begin(lastAmpKnobs));
    inputLevelApplied = t;
}

void TorlinAudioProcessor::parameterChanged(const juce::String& id, float value)
{
    if (ignoresParameterChanges())
        return;

    // The role comes from a table made with the parameters: nothing here allocates, looks at a
    // file or takes a lock, since a host may change any parameter on its audio thread.
    const auto role = parameterIds.roleOf(id);
    const int c = role.channel;
    const auto relaxed = std::memory_order_relaxed;
    switch (role.kind)
    {
        case ParameterIds::Kind::inputLevel:
            inputLevelTarget.store(value, relaxed);
            break;
        case ParameterIds::Kind::mute:
            muted.store(value != 0.0f, relaxed);
            break;
        case ParameterIds::Kind::channel:
            setSelectedChannel(truncateToInt(value));
            break;
        case ParameterIds::Kind::selectedAmp:
            selectedAmps[c].store(std::clamp(truncateToInt(value), 0, numAmpModels - 1), relaxed);
            break;
        case ParameterIds::Kind::ampSlider:
            ampKnobs[c][role.index].store(value, relaxed);
            break;
        case ParameterIds::Kind::cabSlider:
            cabKnobs[c].store(value, relaxed);
            break;
        case ParameterIds::Kind::cabButton:
            cabButtons[c][role.index].store(value != 0.0f, relaxed);
            break;
        case ParameterIds::Kind::none:
            break;
    }
}

void TorlinAudioProcessor::setSelectedChannel(int channel)
{
    // Atomics only: this runs on whatever thread changed "channel", the audio thread included.
    const int c = std::clamp(channel, 0, numChannels - 1);
    const auto* ampValue = selectedAmpValues[c];
    const int v = truncateToInt(ampValue != nullptr ? ampValue->load(std::memory_order_relaxed) : 0.0f);
    selectedAmps[c].store(std::clamp(v, 0, numAmpModels - 1), std::memory_order_relaxed);
    selectedCabs[c].store(1, std::memory_order_relaxed);
    selectedChannel.store(c, std::memory_order_seq_cst);
    // Counted after the channel is stored: whoever sees the count sees this channel (or a later one).
    channelHandOverRequests.fetch_add(1, std::memory_order_seq_cst);
}

bool TorlinAudioProcessor::isChannelHandOverPending() const
{
    return channelHandOverRequests.load(std::memory_order_seq_cst)
           != channelHandOversServed.load(std::memory_order_seq_cst);
}

void TorlinAudioProcessor::finishChannelHandOver()
{
    if (isChannelHandOverPending())
        serveChannelHandOver();
}

void TorlinAudioProcessor::serveChannelHandOver()
{
    const juce::ScopedLock handOver(cabHandOverLock);
    if (!isChannelHandOverPending())
        return; // another hand-over of the selected channel's file served it meanwhile
    // Latest wins: however many switches came, the channel selected now gets its stored file.
    // The editor may have shown the channel with the code it had before (its file went away
    // since, or came back): it shows the new one after a forced sync.
    if (handOverSelectedChannelFile())
        nonParamState.needsUiSync.store(true);
}

int TorlinAudioProcessor::setCabFileName(int channel, const juce::String& path)
{
    return handOverCabFile(channel, path, false);
}

bool TorlinAudioProcessor::handOverSelectedChannelFile()
{
    const juce::ScopedLock handOver(cabHandOverLock);
    const int c = std::clamp(selectedChannel.load(std::memory_order_seq_cst), 0, numChannels - 1);
    int codeBefore = 0;
    {
        const juce::ScopedLock lock(nonParamState.cabFileLock);
        codeBefore = nonParamState.cabFileErrors[c];
    }
    handOverCabFile(c, {}, true);
    const juce::ScopedLock lock(nonParamState.cabFileLock);
    return nonParamState.cabFileErrors[c] != codeBefore;
}

void TorlinAudioProcessor::pairCabTwins(int cab)
{
    using Change = CabProcessor::TwinChange;
    auto& models = cabProcessors[static_cast<size_t>(cab)];
    const auto stageBefore = cabHandOverStage.load(std::memory_order_acquire);
    const Change a = models[0]->prepareTwinChange();
    const Change b = models[1]->prepareTwinChange();
    const auto stageAfter = cabHandOverStage.load(std::memory_order_acquire);
    // Both change in this block, or neither. The reasons to hold both back:
    // a hand-over began or ended while the two were asked, so one may have noted it and not the other;
    const bool handOverCameWhileAsked = stageBefore != stageAfter;
    // a hand-over is under way: it has reached one instance and not yet the other;
    const bool handOverUnderWay = (stageBefore & 1u) != 0;
    // either waits for its loader, or for a cross-fade to end before it can take over;
    const bool firstWaits = a == Change::busy;
    const bool secondWaits = b == Change::busy;
    // both would change something, but not the same thing (one takes over a response the other's
    // loader could not read, or one starts a load the other has started already).
    const bool bothChange = a != Change::none && b != Change::none;
    const bool changesDiffer = a != b;
    // One with nothing to change lets the other catch up: a stereo layout after a mono one finds
    // channel 1's instance behind. A hand-over that reaches an instance after this note is left
    // due by its block (prepareTwinChange), so the next note finds it in both.
    const bool hold = handOverCameWhileAsked || handOverUnderWay || firstWaits || secondWaits
                      || (bothChange && changesDiffer);
    models[0]->allowTwinChange(!hold);
    models[1]->allowTwinChange(!hold);
}

int TorlinAudioProcessor::handOverCabFile(int channel, const juce::String& givenPath, bool onlyIfStillStored)
{
    const juce::ScopedLock handOver(cabHandOverLock);
    // The channel switches counted before the selected channel is looked at below: a hand-over of
    // that channel's stored file serves them.
    const auto switchesSoFar = channelHandOverRequests.load(std::memory_order_seq_cst);
    const int c = std::clamp(channel, 0, numChannels - 1);
    // The stored path handed over again is the one the channel holds now: a newer set may have
    // replaced it since the caller read it (its own hand-over then follows, or came first and is
    // repeated here), and the models must end on what is stored.
    juce::String path = givenPath;
    if (onlyIfStillStored)
    {
        const juce::ScopedLock lock(nonParamState.cabFileLock);
        path = nonParamState.cabFileNames[c];
    }
    // A path handed over again (after a load or a channel switch) may have been replaced meanwhile
    // by a load on another thread: the newer set then stays whole.
    const auto stillStored = [&] {
        return !onlyIfStillStored || std::strcmp(nonParamState.cabFileNames[c].toRawUTF8(), path.toRawUTF8()) == 0;
    };
    // The path test also refuses what the state document could not carry back unchanged.
    const bool clears = Trubaxon::isBlankIRPath(path);
    const bool rejected = !clears && !Trubaxon::isValidIRFileFullPathName(path);
    const juce::String stored = rejected ? juce::String() : path;

    if (c != selectedChannel.load(std::memory_order_seq_cst))
    {
        const juce::ScopedLock lock(nonParamState.cabFileLock);
        if (stillStored())
        {
            nonParamState.cabFileNames[c] = stored;
            if (rejected)
                nonParamState.cabFileErrors[c] = 1;
        }
        return nonParamState.cabFileErrors[c];
    }

    const int k = std::clamp(selectedCabs[c].load(std::memory_order_relaxed), 0, numCabModels - 1);
    // The models get the path as given (they reject an invalid one too and clear their own copy).
    // A path this test rejected keeps code 1 whatever a model answers.
    int e = rejected ? 1 : 0;
    // Both instances, whatever the bus layout: the host may change it from another thread, and a
    // later stereo layout then finds the second instance up to date.
    cabHandOverStage.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < maxAudioChannels; ++i)
        e = std::max(e, cabProcessors[static_cast<size_t>(k)][static_cast<size_t>(i)]->setFileName(0, path));
    cabHandOverStage.fetch_add(1, std::memory_order_acq_rel);
    e = std::min(e, 4);

    // Path and code are stored together, so that a state saved meanwhile never pairs the new
    // path with the old code.
    const juce::ScopedLock lock(nonParamState.cabFileLock);
    if (stillStored())
    {
        nonParamState.cabFileNames[c] = stored;
        nonParamState.cabFileErrors[c] = e;
        channelHandOversServed.store(switchesSoFar, std::memory_order_seq_cst);
    }
    return e;
}

void TorlinAudioProcessor::applyPresetLoadResult(const PresetLoadResult& result)
{
    if (result.parametersLoaded)
        initFromParameters();
    if (result.nonParamsLoaded)
    {
        // The models play the selected channel: its newly loaded file goes to them, even when a
        // host switched the channel while the load ignored parameter changes (the "channel"
        // parameter then differs from the selected channel until the switch is re-read).
        (void) handOverSelectedChannelFile();
        nonParamState.needsUiSync.store(true);
    }
}

void TorlinAudioProcessor::initFromParameters()
{
    const auto relaxed = std::memory_order_relaxed;
    const int ch = std::clamp(truncateToInt(getRawValue(ParameterIds::selectedChannelPropStr)), 0, numChannels - 1);

    for (int c = 0; c < numChannels; ++c)
    {
        selectedAmps[c].store(std::clamp(truncateToInt(getRawValue(parameterIds.selectedAmpIds[c])), 0,
                                         numAmpModels - 1),
                              relaxed);
        selectedCabs[c].store(1, relaxed);
    }
    setSelectedChannel(ch);
    // Never on the audio thread (the constructor, a state or preset load): the channel's file is
    // handed over here, before the load's caller goes on.
    finishChannelHandOver();

    const float inputLevel = getRawValue(ParameterIds::inputLevelPropStr);
    inputLevelTarget.store(inputLevel, relaxed);
    muted.store(getRawValue(ParameterIds::mutePropStr) >= 0.5f, relaxed);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < numAmpKnobs; ++k)
            ampKnobs[c][k].store(getRawValue(parameterIds.ampSliderIds[c][k]), relaxed);
    for (int c = 0; c < numChannels; ++c)
        cabKnobs[c].store(getRawValue(parameterIds.cabSliderIds[c]), relaxed);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < numCabButtons; ++k)
            cabButtons[c][k].store(getRawValue(parameterIds.cabButtonIds[c][k]) >= 0.5f, relaxed);

    // The audio thread's change state is taken over at the start of its next block, so that no
    // amplifier fade and no gain ramp follows the load.
    resetAmp.store(selectedAmps[ch].load(relaxed), relaxed);
    resetInputLevel.store(inputLevel, relaxed);
    for (int k = 0; k < numAmpKnobs; ++k)
        resetAmpKnobs[k].store(ampKnobs[ch][k].load(relaxed), relaxed);
    resetPending.store(true, std::memory_order_release);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TorlinAudioProcessor();
}
