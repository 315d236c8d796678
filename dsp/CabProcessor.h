#pragma once

#include <juce_core/juce_core.h>

// The cabinet-model interface.
class CabProcessor
{
public:
    virtual ~CabProcessor() = default;
    virtual juce::String getCabId() const = 0;
    virtual int getNbSliders() const = 0;
    virtual int getNbButtons() const = 0;
    virtual int getNbFiles() const = 0;
    // Returns the file's status code; 4 means there is no such file slot.
    virtual int setFileName(int /*slot*/, const juce::String& /*path*/) { return 4; }
    virtual void prepareToPlay(double sampleRate, int blockSize, float* knobs, float** work) = 0;
    virtual void processBlock(float* buffer, double sampleRate, int numSamples, bool* switches, float* knobs,
                              float** work) = 0;
    virtual void releaseResources() = 0;
    // Forgets everything the instance has played (a host's reset): histories and pending output
    // go, the knob's design is as prepareToPlay makes it, but a file and the response built from
    // it stay, so nothing is loaded again. Allocates nothing, takes no lock, looks at no file: a
    // host may reset on its audio thread, between blocks.
    virtual void reset(float* /*knobs*/) {}

    // As AmpProcessor::copyStateFrom: the same output for the same input from here on, or false
    // (nothing changed) when the two instances cannot be made alike (for example different impulse
    // responses loaded).
    virtual bool copyStateFrom(const CabProcessor& /*other*/) { return false; }

    // Identical inputs computed once: this instance stops running while `twin` runs for both, and
    // takes the twin's state over with copyStateFrom when it runs again. The processor calls
    // beginTwinShare only when the two hold the same state (the same calls with the same inputs
    // since they were built): true when copyStateFrom would succeed. A model whose state is costly
    // to copy may mark itself as alike instead of copying, and then take over after each of the
    // twin's blocks (followTwinBlock) what that block computed, so that copyStateFrom need copy
    // only what a block bounds. The defaults copy at once and follow nothing.
    virtual bool beginTwinShare(const CabProcessor& twin) { return copyStateFrom(twin); }
    virtual void followTwinBlock(const CabProcessor& /*twin*/) {}

    // Whether one instance may stand in for another over many blocks (the other not running
    // meanwhile) and hand its state back with copyStateFrom afterwards. A model that changes on its
    // own, outside processBlock's inputs, must answer false.
    virtual bool canStandInForTwin() const { return true; }

    // The processor runs one instance per audio channel. A model that changes on its own between
    // blocks (the impulse-response cabinet starts a load, takes over the response its loader thread
    // built, or finds the file gone) must make each change in both instances in the same block, or
    // the two channels sound different cabinets for a while. What an instance would change next:
    enum class TwinChange
    {
        none,     // nothing
        start,    // apply a hand-over: start a load, or clear the file
        takeOver, // take over a built response
        gone,     // the file was gone when the loader came to it: the cabinet goes dry
        failed,   // the latest load failed and stays so; nothing to change
        busy      // a load in flight, or a built response that must wait for a cross-fade to end
    };
    // Audio thread, before processBlock: notes what the next block would change and says what it
    // is. After allowTwinChange(true) the next block makes exactly the change noted: a hand-over
    // that reaches the instance between the note and the block (setFileName runs on another
    // thread) is neither made nor lost by that block; it stays due, and the next prepareTwinChange
    // reports it. So the two instances, asked alike, make the same change in the same block.
    virtual TwinChange prepareTwinChange() { return TwinChange::none; }
    // Audio thread, after prepareTwinChange: false holds the noted change back (it stays due).
    virtual void allowTwinChange(bool /*allowed*/) {}

    // Offline rendering (an export runs faster than real time): a render must not depend on how
    // far the model's own threads have come. Audio thread, before the block, only when the host
    // renders offline and the model's file is in use (the impulse-response switch on).
    // Whether a hand-over waits for a block to start it.
    virtual bool hasDueHandOver() const { return false; }
    // Starts it now, as the block would.
    virtual void startDueHandOver() {}
    // Waits until the load this instance started last is built and ready for the block to take
    // over (or runs already), or has failed (or a newer hand-over has made it moot), but not past
    // deadlineMs (juce::Time::getMillisecondCounterHiRes); false when the deadline came first.
    virtual bool awaitStartedLoad(double /*deadlineMs*/) { return true; }
};
