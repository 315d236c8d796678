/*
 * Wraps the Trubaxon processor for the command-line host. Instance builds the processor and,
 * through the cabinet factory callback, records each impulse-response cabinet it creates, so that
 * readiness, load progress and refusals can be polled between blocks. impulseResponseReady,
 * impulseResponseLoad and impulseResponseProblem all work from the active channel, clamped to a
 * valid index, and look only at the cabinets the current bus layout uses. The free functions take
 * a generic juce::AudioProcessor, downcast it, and turn the processor's status codes into
 * juce::Result messages; each fails with its own message when the processor is of another type.
 */
#include "HostExtensions.h"

#include "dsp/IRCabProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorActions.h"
#include "processor/SafeFileIO.h"

#include <algorithm>

namespace HostExtensions
{
namespace
{
TorlinAudioProcessor* asTrubaxon(juce::AudioProcessor& processor)
{
    // dynamic_cast on a pointer yields null rather than throwing, so each caller checks the result
    // and names the option that needed this processor.
    return dynamic_cast<TorlinAudioProcessor*>(&processor);
}

} // namespace

// Codes outside 1 to 4 fall to the default phrase, so any status still reads as a sentence after
// the file name.
juce::String describeImpulseResponseStatus(int status)
{
    switch (status)
    {
    case 1: return "is not a usable path (missing, a folder, or not absolute)";
    case 2: return "is larger than 2,000,000 bytes";
    case 3: return "holds no readable audio";
    case 4: return "cannot be given to this cabinet";
    default: return "was rejected";
    }
}

Instance::Instance()
{
    // The factory creates the cabinets of each model slot in audio-channel order; the
    // impulse-response ones are noted on the way.
    trubaxon = std::make_unique<TorlinAudioProcessor>(createAmpProcessor, [this](int index) {
        // The cabinets vector is already constructed when this runs, because members are
        // initialized before the constructor body; cabinets of other types are handed back to the
        // processor without being recorded.
        auto cab = createCabProcessor(index);
        if (auto* ir = dynamic_cast<IRCabProcessor*>(cab.get()))
            cabinets.push_back(ir);
        return cab;
    });
}

Instance::~Instance() = default;

juce::AudioProcessor& Instance::processor()
{
    return *trubaxon;
}

bool Instance::impulseResponseReady() const
{
    // The stored channel is clamped so it cannot index past cabButtonIds; a stored -1 reads
    // channel 0.
    const int channel = std::clamp(trubaxon->selectedChannel.load(), 0, TorlinAudioProcessor::numChannels - 1);
    auto* impulseResponseOn = trubaxon->parameterState.getRawParameterValue(trubaxon->parameterIds.cabButtonIds[channel][0]);
    // A parameter that cannot be found is treated like a switch that is off, so the host does not
    // wait on a cabinet it cannot check.
    if (impulseResponseOn == nullptr || impulseResponseOn->load() < 0.5f)
        return true; // the switch is off: the file waits, and the render is meant to be dry

    // A cabinet counts as done when its file is loaded, or when nothing is pending and nothing is
    // active; all_of over an empty range is true.
    return std::all_of(cabinets.begin(), usedCabinetsEnd(), [](const IRCabProcessor* c) {
        return c->isIRLoaded() || (!c->isIRLoadPending() && !c->isIRActive());
    });
}

std::vector<IRCabProcessor*>::const_iterator Instance::usedCabinetsEnd() const
{
    // Only the instances of the audio channels the layout has receive blocks.
    const auto used = std::min(static_cast<size_t>(std::max(trubaxon->getTotalNumInputChannels(), 0)), cabinets.size());
    return cabinets.begin() + static_cast<std::ptrdiff_t>(used);
}

Instance::Load Instance::impulseResponseLoad() const
{
    // Readiness is tested first, so a channel whose switch is off reports built even if a
    // cabinet's load failed.
    if (impulseResponseReady())
        return Load::built;
    const auto begin = cabinets.begin(), end = usedCabinetsEnd();
    // One failed cabinet among those in use makes the whole load failed, and this is checked
    // before the built test.
    if (std::any_of(begin, end, [](const IRCabProcessor* c) { return c->hasIRLoadFailed(); }))
        return Load::failed;
    // Unlike impulseResponseReady, this also counts a cabinet as built when it is taken over or
    // waiting for the engine, so built can hold while ready is still false and more blocks are
    // needed.
    const bool built = std::all_of(begin, end, [](const IRCabProcessor* c) {
        return c->isIRTakenOver() || c->isIREngineWaiting() || (!c->isIRLoadPending() && !c->isIRActive());
    });
    return built ? Load::built : Load::working;
}

std::optional<Instance::ImpulseResponseProblem> Instance::impulseResponseProblem() const
{
    ImpulseResponseProblem problem;
    problem.channel = std::clamp(trubaxon->selectedChannel.load(), 0, TorlinAudioProcessor::numChannels - 1);
    {
        // Path and status are read under cabFileLock, so both come from the same update of the two
        // arrays.
        const juce::ScopedLock lock(trubaxon->nonParamState.cabFileLock);
        problem.path = trubaxon->nonParamState.cabFileNames[problem.channel];
        problem.status = trubaxon->nonParamState.cabFileErrors[problem.channel];
    }
    // The loader is only asked when the file was accepted, so a nonzero status and loadFailed are
    // never both set.
    problem.loadFailed = problem.status == 0 && impulseResponseLoad() == Load::failed;
    if (problem.status == 0 && !problem.loadFailed)
        return std::nullopt;
    return problem;
}

juce::Result setImpulseResponse(juce::AudioProcessor& processor, const juce::File& file)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("--ir needs the Trubaxon processor");
    // The name as JUCE holds it must be the file's own (a folder on the way may not be UTF-8).
    if (!SafeFileIO::nameIsFaithful(file))
        return juce::Result::fail("impulse response '" + file.getFullPathName()
                                  + "' has a name that is not valid UTF-8 and cannot be opened by that name");
    // A nonzero code becomes a message carrying the phrase and the raw code, e.g. "... is larger
    // than 2,000,000 bytes (status 2)".
    const int code = trubaxon->setCabFileName(trubaxon->selectedChannel.load(), file.getFullPathName());
    if (code != 0)
        return juce::Result::fail("impulse response '" + file.getFullPathName() + "' "
                                  + describeImpulseResponseStatus(code) + " (status " + juce::String(code) + ")");
    return juce::Result::ok();
}

juce::Result loadPreset(juce::AudioProcessor& processor, const juce::File& file)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("cannot be loaded: --preset needs the Trubaxon processor");
    const auto status = ProcessorActionOps::loadPresetFromFileWithStatus(*trubaxon, file);
    if (status != PresetFileStatus::loaded)
        return juce::Result::fail(describePresetFileStatus(status));
    return juce::Result::ok();
}

juce::Result restoreState(juce::AudioProcessor& processor, const juce::MemoryBlock& chunk)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("cannot be restored: --state-in needs the Trubaxon processor");
    // The chunk's bytes and size are passed through as they are; any status other than loaded is a
    // failure.
    const auto status = ProcessorActionOps::restoreStateChunk(*trubaxon, chunk.getData(), chunk.getSize());
    if (status != PresetFileStatus::loaded)
        return juce::Result::fail(describePresetFileStatus(status));
    return juce::Result::ok();
}

juce::Result savePreset(juce::AudioProcessor& processor, juce::OutputStream& out)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("--save-preset needs the Trubaxon processor");
    // writePreset reports no status, so once the processor type matches this returns ok.
    ProcessorActionOps::writePreset(*trubaxon, out);
    return juce::Result::ok();
}
} // namespace HostExtensions
