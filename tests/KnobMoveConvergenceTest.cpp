// A knob turned while a circuit model runs reaches its filters through the cross-fade groups (or
// the output ramp); once the fade is over the model must sound as one prepared at the new value.
#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/ZumetProcessor.h"

#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float from = 0.5f; // where the moved knob starts
constexpr float to = 0.8f;   // and where it goes

// Plucked low notes: two partials restarting every half second, loud enough to drive the stages.
float note(long t)
{
    const double s = static_cast<double>(t) / rate;
    const double env = std::exp(-4.0 * std::fmod(s, 0.5));
    return static_cast<float>(0.6 * env * (std::sin(2.0 * M_PI * 110.0 * s) + 0.5 * std::sin(2.0 * M_PI * 331.0 * s)));
}

struct Case
{
    const char* model;
    int knob;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.model << " knob " << c.knob; }

// Renders `seconds` through a model prepared with `prepared`; from block `moveBlock` on the knob
// `knob` stands at `to`. The first `silentSeconds` get silence, the rest the notes.
std::vector<float> render(const Case& c, std::vector<float> prepared, long moveBlock, double silentSeconds,
                          double seconds)
{
    auto model = amptest::makeCircuit(c.model);
    amptest::WorkBuffers buffers(blockSize);
    model->prepareToPlay(rate, blockSize, true, prepared.data(), buffers.ptrs);
    const long silent = static_cast<long>(silentSeconds * rate);
    const long total = static_cast<long>(seconds * rate) / blockSize * blockSize;
    std::vector<float> out(static_cast<size_t>(total));
    std::vector<float> knobs = prepared;
    for (long t0 = 0, b = 0; t0 < total; t0 += blockSize, ++b)
    {
        if (b >= moveBlock)
            knobs[static_cast<size_t>(c.knob)] = to;
        float* x = out.data() + t0;
        for (int i = 0; i < blockSize; ++i)
            x[i] = t0 + i < silent ? 0.0f : note(t0 + i - silent);
        model->processBlock(x, rate, blockSize, true, knobs.data(), buffers.ptrs);
    }
    return out;
}

struct Difference
{
    float peak = 0.0f, largest = 0.0f;
};

// Over samples [begin, end) of both renders; the peak is the prepared render's.
Difference compare(const std::vector<float>& prepared, const std::vector<float>& moved, size_t begin)
{
    Difference d;
    for (size_t i = begin; i < prepared.size(); ++i)
    {
        d.peak = std::max(d.peak, std::abs(prepared[i]));
        d.largest = std::max(d.largest, std::abs(prepared[i] - moved[i]));
    }
    return d;
}

std::vector<float> knobValues(const Case& c, float others, float moved)
{
    auto model = amptest::makeCircuit(c.model);
    std::vector<float> k(static_cast<size_t>(model->getNbSliders()), others);
    k[static_cast<size_t>(c.knob)] = moved;
    return k;
}

// Float rounding of the designs for a moved knob shows at about 2e-5 of the peak.
constexpr float tolerance = 1e-4f;

class KnobMove : public ::testing::TestWithParam<Case>
{
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.model) + "Knob" + std::to_string(info.param.knob);
}
} // namespace

// The knob moves while the notes play, at 0.2 s and at 2 s; the coupling networks (about 1 s) and
// the tone stacks settle, so the last half second of 6 s must be the prepared model's.
TEST_P(KnobMove, WhilePlayingEndsAsPreparedAtTheNewValue)
{
    const Case c = GetParam();
    const auto prepared = render(c, knobValues(c, 0.6f, to), 0, 0.0, 6.0);
    for (double moveAt : { 0.2, 2.0 })
    {
        const long moveBlock = static_cast<long>(moveAt * rate) / blockSize;
        const auto moved = render(c, knobValues(c, 0.6f, from), moveBlock, 0.0, 6.0);
        const auto d = compare(prepared, moved, prepared.size() - static_cast<size_t>(0.5 * rate));
        ASSERT_GT(d.peak, 0.1f);
        EXPECT_LE(d.largest, tolerance * d.peak) << "moved at " << moveAt << " s";
    }
}

// Moved during silence at the first block after prepare (as a host that sends its settings with
// the first block does), the fade ends before any note: from the first note on the model must
// sound as one prepared at the new value.
TEST_P(KnobMove, DuringSilenceAfterPrepareSoundsAsPrepared)
{
    const Case c = GetParam();
    const auto prepared = render(c, knobValues(c, 0.5f, to), 0, 0.25, 2.25);
    const auto moved = render(c, knobValues(c, 0.5f, from), 0, 0.25, 2.25);
    const auto d = compare(prepared, moved, 0);
    ASSERT_GT(d.peak, 0.1f);
    EXPECT_LE(d.largest, tolerance * d.peak);
}

INSTANTIATE_TEST_SUITE_P(EveryKnob, KnobMove,
                         ::testing::Values(Case { "Zumet", 0 }, Case { "Zumet", 1 }, Case { "Zumet", 2 },
                                           Case { "Zumet", 3 }, Case { "Zumet", 4 }, Case { "Kelvo", 0 },
                                           Case { "Kelvo", 1 }, Case { "Kelvo", 2 }, Case { "Kelvo", 3 },
                                           Case { "Kelvo", 4 }, Case { "Kelvo", 5 }, Case { "Kelvo", 6 },
                                           Case { "Ostra", 0 }, Case { "Ostra", 1 }, Case { "Ostra", 2 },
                                           Case { "Ostra", 3 }, Case { "Ostra", 4 }, Case { "Ostra", 5 },
                                           Case { "Ostra", 6 }),
                         caseName);
