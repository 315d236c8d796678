/*
 * Covers the output taper polynomial, the pass-through amp's gain ramp and committed knob value,
 * and the pass-through cabinet. The amp tests feed blocks of ones, so each output sample is the
 * gain applied to it; the cases show that gain is four times the taper of the knob. Each model is
 * prepared with a knob pointer and the Work buffers, then processed block by block, with the knob
 * changed between blocks.
 */
#include "dsp/NoAmpProcessor.h"
#include "dsp/NoCabProcessor.h"
#include "dsp/OutputLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Scratch buffers as the processor lends them: one block in [0], twelve blocks in [1] to [4].
struct Work
{
    // The pointers point into the storage vectors, so those vectors must keep their buffers for as
    // long as a model uses the pointers.
    explicit Work(int blockSize)
    {
        for (int b = 0; b < 5; ++b)
        {
            storage[b].assign(static_cast<size_t>(b == 0 ? blockSize : 12 * blockSize), 0.0f);
            pointers[b] = storage[b].data();
        }
    }
    std::vector<float> storage[5];
    float* pointers[5] {};
};

// The taper written out in double precision: 1.0868 x^3 - 0.5092 x^2 + 0.4224 x.
double referenceTaper(double x)
{
    // Clamping makes inputs past either end act as that end: 1.5 gives 1.0868 - 0.5092 + 0.4224 =
    // 1.0, and -0.2 gives 0.
    x = std::min(1.0, std::max(0.0, x));
    return 1.0868 * x * x * x - 0.5092 * x * x + 0.4224 * x;
}

TEST(OutputTaper, KnownPoints)
{
    EXPECT_FLOAT_EQ(OutputLevel::taper(0.0f), 0.0f);
    // 1.0868 * 0.125 - 0.5092 * 0.25 + 0.4224 * 0.5 = 0.13585 - 0.1273 + 0.2112 = 0.21975.
    EXPECT_NEAR(OutputLevel::taper(0.5f), 0.21975f, 1e-6f);
    EXPECT_NEAR(OutputLevel::taper(1.0f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(OutputLevel::taper(1.5f), OutputLevel::taper(1.0f));
    EXPECT_FLOAT_EQ(OutputLevel::taper(-0.2f), 0.0f);
    for (int i = 0; i <= 20; ++i)
    {
        const double x = i / 20.0;
        EXPECT_NEAR(OutputLevel::taper(static_cast<float>(x)), referenceTaper(x), 2e-6) << x;
    }
}

struct RampCase
{
    const char* name;
    float preparedKnob;
    std::vector<float> knobPerBlock;
    std::vector<std::vector<float>> gainsPerBlock; // expected gains of a block of ones
};

void PrintTo(const RampCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoAmpRamp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P(NoAmpRamp, GainsPerSample)
{
    const auto& c = GetParam();
    NoAmpProcessor model;
    Work work(4);
    float knob = c.preparedKnob;
    model.prepareToPlay(48000.0, 4, true, &knob, work.pointers);
    for (size_t b = 0; b < c.knobPerBlock.size(); ++b)
    {
        std::vector<float> block(c.gainsPerBlock[b].size(), 1.0f);
        knob = c.knobPerBlock[b];
        model.processBlock(block.data(), 48000.0, static_cast<int>(block.size()), true, &knob, work.pointers);
        for (size_t j = 0; j < block.size(); ++j)
            EXPECT_NEAR(block[j], c.gainsPerBlock[b][j], 1e-5f) << c.name << " block " << b << " sample " << j;
    }
}

// The gain at knob 0.5 is four times taper(0.5), about 0.879; knob 1 gives 4.
const float half = 4.0f * 0.21975f;

// A knob change ramps the gain linearly across the block, from the old gain towards the new: 0 to
// 4 over four samples gives 0, 1, 2, 3, and the next block holds 4. A 1-sample block only plays
// the old gain 0, so the new gain first appears in the next block.
INSTANTIATE_TEST_SUITE_P(
    PassThrough, NoAmpRamp,
    ::testing::Values(
        RampCase { "steady at 0.5", 0.5f, { 0.5f }, { { half, half, half, half } } },
        RampCase { "0 to 1 ramps then holds", 0.0f, { 1.0f, 1.0f }, { { 0, 1, 2, 3 }, { 4, 4, 4, 4 } } },
        RampCase { "1.5 acts as 1", 1.0f, { 1.5f }, { { 4, 4, 4, 4 } } },
        RampCase { "-0.2 is silence", 0.0f, { -0.2f, -0.2f }, { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } } },
        RampCase { "1 to 0 ramps down", 1.0f, { 0.0f, 0.0f }, { { 4, 3, 2, 1 }, { 0, 0, 0, 0 } } },
        RampCase { "a 1-sample block jumps next block", 0.0f, { 1.0f, 1.0f }, { { 0 }, { 4, 4 } } }),
    [](const auto& testInfo) {
        // Only letters and digits are kept, so names such as "1.5 acts as 1" become valid
        // test-name suffixes.
        juce::String name { testInfo.param.name };
        return name.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
    });

TEST(NoAmpProcessor, CommittedValueIsTheUnclampedKnob)
{
    NoAmpProcessor model;
    Work work(4);
    float knob = 1.0f;
    model.prepareToPlay(48000.0, 4, true, &knob, work.pointers);
    std::vector<float> block(4, 1.0f);
    knob = 1.5f;
    model.processBlock(block.data(), 48000.0, 4, true, &knob, work.pointers);
    // The committed value is the raw knob, 1.5, even though the gain was clamped to 4.
    EXPECT_FLOAT_EQ(model.getCommittedOutput(), 1.5f);

    // 1.5 -> 1 counts as a change: a ramp from 4 to 4 that lands in the work buffer.
    work.storage[0].assign(4, -1.0f);
    knob = 1.0f;
    block.assign(4, 1.0f);
    model.processBlock(block.data(), 48000.0, 4, true, &knob, work.pointers);
    EXPECT_FLOAT_EQ(model.getCommittedOutput(), 1.0f);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR(block[static_cast<size_t>(j)], 4.0f, 1e-5f);
        EXPECT_NEAR(work.storage[0][static_cast<size_t>(j)], 4.0f, 1e-5f);
    }
}

TEST(NoAmpProcessor, EmptyBlockChangesNothing)
{
    NoAmpProcessor model;
    Work work(4);
    float knob = 0.0f;
    model.prepareToPlay(48000.0, 4, true, &knob, work.pointers);
    knob = 1.0f;
    float sample = 1.0f;
    // A zero-length block neither commits the new knob nor touches the sample.
    model.processBlock(&sample, 48000.0, 0, true, &knob, work.pointers);
    EXPECT_FLOAT_EQ(model.getCommittedOutput(), 0.0f);
    EXPECT_FLOAT_EQ(sample, 1.0f);
}

TEST(NoAmpProcessor, Identity)
{
    NoAmpProcessor model;
    EXPECT_EQ(model.getAmpId(), "NoAmp");
    EXPECT_EQ(model.getNbSliders(), 1);
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        EXPECT_EQ(model.getOverSamplingFactor(rate, true), 1);
        EXPECT_EQ(model.getOverSamplingFactor(rate, false), 1);
    }
}

TEST(NoCabProcessor, PassesTheSignalAndHasNoFileSlot)
{
    NoCabProcessor cab;
    EXPECT_EQ(cab.getCabId(), "noCab");
    EXPECT_EQ(cab.getNbSliders(), 0);
    EXPECT_EQ(cab.getNbButtons(), 0);
    EXPECT_EQ(cab.getNbFiles(), 0);
    // The same value, 4, comes back for a path and for an empty name, because the cabinet has no
    // file slot.
    EXPECT_EQ(cab.setFileName(0, "/some/file.wav"), 4);
    EXPECT_EQ(cab.setFileName(0, ""), 4);

    Work work(8);
    float knob = 0.3f;
    bool switches[2] { true, true };
    cab.prepareToPlay(48000.0, 8, &knob, work.pointers);
    std::vector<float> block { 0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -1.0f };
    const auto original = block;
    cab.processBlock(block.data(), 48000.0, 8, switches, &knob, work.pointers);
    EXPECT_EQ(block, original);
}
} // namespace
