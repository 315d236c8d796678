/*
 * Tests for SvSampleUp_32f and SvSampleDown_32f. The upsampler writes each input sample at the
 * phase slot of a factor-wide block and zeros the other slots. The decimator keeps every factor-th
 * sample from the phase on, then reports the count and a phase for the next block. A bad factor,
 * phase or pointer makes either call write nothing, and up-then-down with phase 0 gives back the
 * input.
 */
#include "dsp/SvVector_vDSP.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Resampler, UpsamplerStuffsZerosAtThePhase)
{
    const float in[2] { 1.5f, -2.0f };
    std::vector<float> out(8, 9.0f);
    int length = -1, phase = 1;
    SvSampleUp_32f(in, 2, out.data(), &length, 4, &phase);
    // Two inputs times factor 4 give 8 outputs; with phase 1 they land at 1 and 5. The upsampler's
    // phase stays 1.
    EXPECT_EQ(out, (std::vector<float> { 0.0f, 1.5f, 0.0f, 0.0f, 0.0f, -2.0f, 0.0f, 0.0f }));
    EXPECT_EQ(length, 8);
    EXPECT_EQ(phase, 1);

    int zeroLength = -1;
    SvSampleUp_32f(in, 0, out.data(), &zeroLength, 4, &phase);
    EXPECT_EQ(zeroLength, 0);
}

TEST(Resampler, DecimatorTakesEveryFactorthSampleFromThePhase)
{
    std::vector<float> in;
    for (int i = 0; i < 10; ++i)
        in.push_back(static_cast<float>(i) + 0.5f);
    struct Case { int phase; std::vector<float> expected; int nextPhase; };
    // Ten inputs with factor 3. Phase 0 takes indices 0,3,6,9, and phase 2 takes 2,5,8. The
    // expected next phase is (phase + 10) mod 3, so 1 and 0.
    for (const auto& c : { Case { 0, { 0.5f, 3.5f, 6.5f, 9.5f }, 1 }, Case { 2, { 2.5f, 5.5f, 8.5f }, 0 } })
    {
        std::vector<float> out(6, 99.0f);
        int length = -1, phase = c.phase;
        SvSampleDown_32f(in.data(), 10, out.data(), &length, 3, &phase);
        ASSERT_EQ(length, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + length), c.expected);
        // The slot just past the reported length still holds 99, so nothing past the length is
        // written.
        EXPECT_EQ(out[static_cast<size_t>(length)], 99.0f);
        EXPECT_EQ(phase, c.nextPhase);
    }
}

TEST(Resampler, GuardsWriteNothing)
{
    const float in[4] { 1.0f, 2.0f, 3.0f, 4.0f };
    struct Case { int factor; int phase; int inLength; };
    // A zero factor, a phase equal to the factor, a negative phase and a negative factor are each
    // refused.
    for (const Case c : { Case { 0, 0, 4 }, Case { 2, 2, 4 }, Case { 2, -1, 4 }, Case { -3, 0, 4 } })
    {
        float out[16];
        std::fill(out, out + 16, 7.0f);
        int length = -5, phase = c.phase;
        SvSampleUp_32f(in, c.inLength, out, &length, c.factor, &phase);
        SvSampleDown_32f(in, c.inLength, out, &length, c.factor, &phase);
        EXPECT_EQ(length, -5) << c.factor << " " << c.phase;
        EXPECT_EQ(phase, c.phase);
        EXPECT_EQ(out[0], 7.0f);
    }
    // Null pointers, and an empty input for the decimator.
    float out[4] { 7.0f, 7.0f, 7.0f, 7.0f };
    int length = -5, phase = 0;
    SvSampleUp_32f(nullptr, 2, out, &length, 2, &phase);
    SvSampleUp_32f(in, 2, out, &length, 2, nullptr);
    SvSampleDown_32f(in, 0, out, &length, 2, &phase);
    SvSampleDown_32f(in, 4, nullptr, &length, 2, &phase);
    SvSampleDown_32f(in, 4, out, nullptr, 2, &phase);
    EXPECT_EQ(length, -5);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(Resampler, UpThenDownWithPhaseZeroRestoresTheBlock)
{
    std::vector<float> in { 0.1f, -0.2f, 0.3f, 0.4f, -0.5f };
    std::vector<float> up(60), down(5);
    int upPhase = 0, downPhase = 0, upLength = 0, downLength = 0;
    // Factor 12 makes 60 samples, and decimating from phase 0 picks slots 0,12,24,... again.
    SvSampleUp_32f(in.data(), 5, up.data(), &upLength, 12, &upPhase);
    SvSampleDown_32f(up.data(), upLength, down.data(), &downLength, 12, &downPhase);
    EXPECT_EQ(down, in);
    EXPECT_EQ(upPhase, 0);
    EXPECT_EQ(downPhase, 0);
}
