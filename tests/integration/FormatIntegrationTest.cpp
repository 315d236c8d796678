// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a host would,
// renders audio through each and round-trips its state. This program links none of the
// plug-in's code: all it knows is where the bundles were built.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
const char* const lv2Uri = "http://sorvane.example/plugins/trubaxon";
// A knob that every channel model uses: channel A's first amplifier knob.
const char* const knobName = "A-AmpKnob1";

struct FormatCase
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> makeFormat;
    // Returns the description of the built plug-in, or an empty one with a failure noted.
    std::function<juce::PluginDescription(juce::AudioPluginFormat&)> findPlugin;
    // VST3 hosts see the parameters in the processor's order; JUCE's LV2 host lists them by URI.
    bool keepsParameterOrder;
    // JUCE's LV2 host lists the manifest's presets as programs; its VST3 host lists programs only
    // behind a program-change parameter, which the wrapper makes for two programs or more.
    bool listsPrograms;
};

juce::PluginDescription onlyDescription(juce::OwnedArray<juce::PluginDescription>& found, const juce::String& where)
{
    EXPECT_EQ(found.size(), 1) << "plug-ins found in " << where;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

juce::PluginDescription findVst3(juce::AudioPluginFormat& format)
{
    // The module's file lives in Trubaxon.vst3/Contents/<arch>-linux/; the bundle is two levels up.
    const auto bundle = juce::File(TRUBAXON_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    EXPECT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    return onlyDescription(found, bundle.getFullPathName());
}

juce::PluginDescription findLv2(juce::AudioPluginFormat& format)
{
    // LV2 finds bundles through a search path and plug-ins by URI.
    const auto searchDir = juce::File(TRUBAXON_LV2_BUNDLE_DIR).getParentDirectory();
    const auto uris = format.searchPathsForPlugins(juce::FileSearchPath(searchDir.getFullPathName()), false, false);
    EXPECT_TRUE(uris.contains(lv2Uri)) << uris.joinIntoString(", ").toStdString();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, lv2Uri);
    return onlyDescription(found, lv2Uri);
}

// Test names and messages show the format's name, not the bytes of the case.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const FormatCase formatCases[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, findVst3, true, false},
    {"LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, findLv2, false, true},
};

class PluginFormat : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        format = GetParam().makeFormat();
        description = GetParam().findPlugin(*format);
        ASSERT_FALSE(description.fileOrIdentifier.isEmpty()) << "the built plug-in was not found";
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(description, sampleRate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr)
        {
            instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
            instance->prepareToPlay(sampleRate, blockSize);
        }
        return instance;
    }

    // One block of a 220 Hz sine at -12 dBFS (or silence) on both channels; returns the output RMS.
    double processBlock(juce::AudioPluginInstance& instance, bool withSignal)
    {
        const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, blockSize);
        buffer.clear();
        if (withSignal)
            for (int c = 0; c < instance.getTotalNumInputChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, 0.25f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 220.0
                                                                   * (double)(samplePosition + i) / sampleRate));
        samplePosition += blockSize;
        juce::MidiBuffer midi;
        instance.processBlock(buffer, midi);

        double sum = 0.0;
        for (int c = 0; c < instance.getTotalNumOutputChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample(c, i);
                if (!std::isfinite(v))
                    return std::numeric_limits<double>::quiet_NaN();
                sum += (double)v * v;
            }
        return std::sqrt(sum / std::max(1, instance.getTotalNumOutputChannels() * blockSize));
    }

    // Lets parameter changes travel between the format's controller and processor sides.
    void settle(juce::AudioPluginInstance& instance)
    {
        for (int i = 0; i < 4; ++i)
        {
            processBlock(instance, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
    }

    static juce::AudioProcessorParameter* findParameterByName(juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName(100) == name)
                return p;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    juce::int64 samplePosition = 0;
};

TEST_P(PluginFormat, IdentifiesItselfAsTrubaxonEffect)
{
    EXPECT_EQ(description.name, "Trubaxon");
    EXPECT_EQ(description.manufacturerName, "Sorvane");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);
}

TEST_P(PluginFormat, ExposesTheParameters)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    juce::StringArray expected { "Input Level", "Mute", "Channel" };
    for (const char* channel : { "A", "B", "C" })
    {
        const juce::String c(channel);
        expected.add(c + "-Amp");
        for (int k = 1; k <= 7; ++k)
            expected.add(c + "-AmpKnob" + juce::String(k));
        expected.add(c + "-CabKnob1");
        expected.add(c + "-CabButton1");
        expected.add(c + "-CabButton2");
    }

    juce::StringArray names;
    for (auto* p : instance->getParameters())
        names.add(p->getName(100));
    // The formats add a bypass parameter of their own.
    names.removeString("Bypass");
    if (!GetParam().keepsParameterOrder)
    {
        names.sort(false);
        expected.sort(false);
    }
    EXPECT_EQ(names.joinIntoString(", ").toStdString(), expected.joinIntoString(", ").toStdString());
}

// The one program has a name: hosts list it (the LV2 manifest's preset label, the VST3 program
// list), and an empty name is a blank menu entry.
TEST_P(PluginFormat, NamesItsOneProgram)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getNumPrograms(), GetParam().listsPrograms ? 1 : 0);
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_EQ(instance->getProgramName(i), "Default");
}

TEST_P(PluginFormat, RendersSoundFromSignalAndStaysFiniteOnSilence)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);

    // Half a second of silence (the models settle), then one second of signal.
    for (int b = 0; b < 48; ++b)
    {
        const double rms = processBlock(*instance, false);
        ASSERT_TRUE(std::isfinite(rms)) << "block " << b << " of silence";
    }
    double loudest = 0.0;
    for (int b = 0; b < 94; ++b)
    {
        const double rms = processBlock(*instance, true);
        ASSERT_TRUE(std::isfinite(rms)) << "block " << b << " of signal";
        loudest = std::max(loudest, rms);
    }
    // -60 dBFS is far below anything the chain makes of a -12 dBFS sine, and far above silence.
    EXPECT_GT(loudest, 0.001);
    instance->releaseResources();
}

TEST_P(PluginFormat, StateRestoresAParameter)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    auto* knob = findParameterByName(*instance, knobName);
    ASSERT_NE(knob, nullptr) << "no parameter named " << knobName;

    settle(*instance);
    const float original = knob->getValue();
    juce::MemoryBlock originalState;
    instance->getStateInformation(originalState);
    ASSERT_GT(originalState.getSize(), 0u);

    const float changed = original < 0.5f ? 0.8f : 0.2f;
    knob->setValueNotifyingHost(changed);
    settle(*instance);
    ASSERT_NEAR(knob->getValue(), changed, 1e-3);
    juce::MemoryBlock changedState;
    instance->getStateInformation(changedState);
    EXPECT_NE(changedState, originalState) << "the state chunk does not follow the parameter";

    // Restoring the earlier state brings the knob back.
    instance->setStateInformation(originalState.getData(), (int)originalState.getSize());
    settle(*instance);
    EXPECT_NEAR(knob->getValue(), original, 1e-3);

    // A fresh instance given the later state takes the changed value.
    auto other = createInstance();
    ASSERT_NE(other, nullptr);
    auto* otherKnob = findParameterByName(*other, knobName);
    ASSERT_NE(otherKnob, nullptr);
    settle(*other);
    other->setStateInformation(changedState.getData(), (int)changedState.getSize());
    settle(*other);
    EXPECT_NEAR(otherKnob->getValue(), changed, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, PluginFormat, ::testing::ValuesIn(formatCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

int main(int argc, char** argv)
{
    // Plug-in hosting needs a message thread; this one is it. No display is opened.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
