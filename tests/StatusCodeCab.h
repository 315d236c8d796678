#pragma once

// A stand-in cabinet for the state, preset and fuzz tests: it only answers status codes, in the
// impulse-response cabinet's layout (one file slot; 4 for any other slot, 0 for an empty path).
// What a named path gets is up to the derived class. Also the one-line state text the state
// checks compare.

#include "dsp/CabProcessor.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetXmlSerializer.h"
#include "processor/Trubaxon.h"

class StatusCodeCab : public CabProcessor
{
public:
    juce::String getCabId() const override { return Trubaxon::cabIds[1].toString(); }
    int getNbSliders() const override { return 1; }
    int getNbButtons() const override { return 2; }
    int getNbFiles() const override { return 1; }
    int setFileName(int slot, const juce::String& path) override
    {
        if (slot != 0)
            return 4;
        if (path.isEmpty())
            return 0;
        return statusOfNamedPath(path);
    }
    void prepareToPlay(double, int, float*, float**) override {}
    void processBlock(float*, double, int, bool*, float*, float**) override {}
    void releaseResources() override {}

protected:
    virtual int statusOfNamedPath(const juce::String& path) = 0;
};

// A cabinet that answers from the path alone, without touching the file system, so that any path
// may be handed over and none can make a run block on or read an arbitrary file: 0 for an empty
// path, 1 for one the path test refuses, 2 otherwise (as for a file that is no audio file). Every
// instance answers the same for the same path.
class PathOnlyCab : public StatusCodeCab
{
protected:
    int statusOfNamedPath(const juce::String& path) override
    {
        return Trubaxon::isValidIRFileFullPathName(path) ? 2 : 1;
    }
};

// The whole user state as one-line text, for "nothing changed" comparisons.
inline juce::String userStateText(TorlinAudioProcessor& p)
{
    const PresetXmlSerializer serializer;
    return serializer.createPluginStateXml(p.parameterState, p.parameterIds, p.nonParamState)
        ->toString(juce::XmlElement::TextFormat().singleLine());
}
