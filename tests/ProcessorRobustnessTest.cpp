#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
float maxMagnitude(const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int j = 0; j < b.getNumSamples(); ++j)
        {
            const float x = b.getSample(c, j);
            if (!std::isfinite(x))
                return std::numeric_limits<float>::infinity();
            m = std::max(m, std::fabs(x));
        }
    return m;
}

void fillSine(juce::AudioBuffer<float>& b, int& phase)
{
    for (int j = 0; j < b.getNumSamples(); ++j, ++phase)
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.setSample(c, j, 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(phase) / 48000.0f));
}
} // namespace

// Every amplifier model (channel A switched through all four) must survive a block holding a
// NaN and infinities from the host: the following blocks of a plain sine stay finite and sound.
TEST(ProcessorRobustness, NonFiniteInputDoesNotSilenceAnyModel)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int model = 0; model < 4; ++model)
    {
        TorlinAudioProcessor processor;
        processor.parameterState.getParameter("A-selectedamp")->setValueNotifyingHost(model / 3.0f);
        processor.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        int phase = 0;
        for (int block = 0; block < 4; ++block) // let any model change settle
        {
            fillSine(buffer, phase);
            processor.processBlock(buffer, midi);
            ASSERT_TRUE(std::isfinite(maxMagnitude(buffer))) << "model " << model << " before the bad block";
        }
        fillSine(buffer, phase);
        for (int k = 0; k < 3; ++k)
            buffer.setSample(k % 2, 10 + 40 * k, bad[k]);
        processor.processBlock(buffer, midi);
        EXPECT_TRUE(std::isfinite(maxMagnitude(buffer))) << "model " << model;

        float lastPeak = 0.0f;
        for (int block = 0; block < 40; ++block)
        {
            fillSine(buffer, phase);
            processor.processBlock(buffer, midi);
            lastPeak = maxMagnitude(buffer);
            ASSERT_TRUE(std::isfinite(lastPeak)) << "model " << model << " block " << block;
        }
        EXPECT_GT(lastPeak, 1.0e-3f) << "model " << model << " fell silent";
    }
}

// Preparing is enough to set the rate the audio path runs at, also for a caller that does not
// announce it first: every model then sounds instead of producing garbage at rate 0.
TEST(ProcessorRobustness, PrepareAloneSetsTheRateTheModelsRunAt)
{
    TorlinAudioProcessor processor;
    processor.prepareToPlay(96000.0, 128);
    EXPECT_EQ(processor.getSampleRate(), 96000.0);
    EXPECT_EQ(processor.getBlockSize(), 128);

    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    int phase = 0;
    for (int block = 0; block < 8; ++block)
    {
        fillSine(buffer, phase);
        processor.processBlock(buffer, midi);
        ASSERT_TRUE(std::isfinite(maxMagnitude(buffer))) << "block " << block;
    }
    EXPECT_GT(maxMagnitude(buffer), 1.0e-3f);
}
