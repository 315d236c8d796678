// A circuit model is settled from the first block after prepareToPlay: silence in gives silence
// out, and a knob turned on silence soon after prepare is not heard (no thump of the coupling
// networks' bias settling behind a cross-fade).

#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/ZumetProcessor.h"

#include "tests/AmpTestHelpers.h"
#include "tests/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
enum class Model
{
    zumet,
    kelvo,
    ostra
};

const char* modelName(Model m)
{
    switch (m)
    {
        case Model::zumet: return "Zumet";
        case Model::kelvo: return "Kelvo";
        case Model::ostra: return "Ostra";
    }
    return "?";
}

int knobCount(Model m) { return m == Model::zumet ? 5 : 7; }

std::unique_ptr<AmpProcessor> makeModel(Model m)
{
    switch (m)
    {
        case Model::zumet: return std::make_unique<ZumetProcessor>();
        case Model::kelvo: return std::make_unique<KelvoProcessor>();
        case Model::ostra: return std::make_unique<OstraProcessor>();
    }
    return nullptr;
}

// One model on silence, block by block, with the processor's block-sized work buffers.
struct SilentRun
{
    SilentRun(Model m, double rate, int block) : sampleRate(rate), blockSize(block), buffers(block), model(makeModel(m))
    {
        knobs.fill(0.5f);
        model->prepareToPlay(sampleRate, blockSize, true, knobs.data(), buffers.ptrs);
        buffer.resize(static_cast<size_t>(blockSize));
    }
    void block()
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        model->processBlock(buffer.data(), sampleRate, blockSize, true, knobs.data(), buffers.ptrs);
    }
    double sampleRate;
    int blockSize;
    std::array<float, 7> knobs {};
    amptest::WorkBuffers buffers;
    std::unique_ptr<AmpProcessor> model;
    std::vector<float> buffer;
};

struct StartupCase
{
    Model model;
    double rate;
    int block;
};

std::string caseName(const testing::TestParamInfo<StartupCase>& info)
{
    return std::string(modelName(info.param.model)) + "_" + std::to_string(static_cast<int>(info.param.rate)) + "Hz_"
           + std::to_string(info.param.block);
}

class ModelStartup : public testing::TestWithParam<StartupCase>
{
};

// Under the sanitizers the table stops at the move after 1 s.
constexpr bool thinTable = sanitizerBuild;

constexpr double allMoveTimes[] { 0.05, 1.0, 5.0 }; // seconds after prepareToPlay
const std::vector<double> moveTimes(std::begin(allMoveTimes), std::end(allMoveTimes) - (thinTable ? 1 : 0));
constexpr double listenAfterMove = 0.3; // the fade and what follows it
constexpr float inaudible = 1e-4f;

int blocksFor(double seconds, double rate, int block) { return static_cast<int>(std::ceil(seconds * rate / block)); }
} // namespace

// Silence in, silence out, from the first block after prepareToPlay: nothing drifts as the
// circuit's bias voltages would settle.
TEST_P(ModelStartup, SilenceStaysSilentFromTheFirstBlock)
{
    const auto& c = GetParam();
    SilentRun run(c.model, c.rate, c.block);
    const int blocks = blocksFor(moveTimes.back() + listenAfterMove, c.rate, c.block);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        run.block();
        for (float y : run.buffer)
            peak = std::max(peak, std::abs(y));
    }
    EXPECT_LT(peak, inaudible);
}

// Each knob moved from 0.5 to 0.8 at 0.05 s, 1 s or 5 s after prepareToPlay, on silence: the output
// differs from the same render without the move by at most 1e-4 over the 0.3 s after the move.
TEST_P(ModelStartup, KnobMovedOnSilenceSoonAfterPrepareIsInaudible)
{
    const auto& c = GetParam();
    const int longest = blocksFor(moveTimes.back() + listenAfterMove, c.rate, c.block);

    SilentRun reference(c.model, c.rate, c.block);
    std::vector<std::vector<float>> refOut;
    for (int b = 0; b < longest; ++b)
    {
        reference.block();
        refOut.push_back(reference.buffer);
    }

    for (int knob = 0; knob < knobCount(c.model); ++knob)
        for (double when : moveTimes)
        {
            SilentRun moved(c.model, c.rate, c.block);
            const int moveBlock = static_cast<int>(when * c.rate / c.block);
            const int end = std::min(longest, moveBlock + blocksFor(listenAfterMove, c.rate, c.block));
            float diff = 0.0f;
            for (int b = 0; b < end; ++b)
            {
                if (b == moveBlock)
                    moved.knobs[static_cast<size_t>(knob)] = 0.8f;
                moved.block();
                for (size_t i = 0; i < moved.buffer.size(); ++i)
                    diff = std::max(diff, std::abs(moved.buffer[i] - refOut[static_cast<size_t>(b)][i]));
            }
            EXPECT_LE(diff, inaudible) << modelName(c.model) << " knob " << knob << " moved at " << when << " s";
        }
}

namespace
{
std::vector<StartupCase> allCases()
{
    std::vector<StartupCase> cases;
    for (Model m : { Model::zumet, Model::kelvo, Model::ostra })
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (int block : { 64, 512 })
                cases.push_back({ m, rate, block });
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Models, ModelStartup, testing::ValuesIn(allCases()), caseName);

// Settling at prepare changes nothing of the settled sound: a sine right after prepareToPlay comes
// out as it does after twenty seconds of silence (about twenty time constants of the slowest
// coupling network), when the circuit has settled by itself. Within 3e-5 of the peak (-90 dB):
// single precision leaves that much between the states after 19 s and after 20 s of silence.
TEST(ModelStartupSound, SoundRightAfterPrepareIsTheSoundAfterLongSilence)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    for (Model m : { Model::zumet, Model::kelvo, Model::ostra })
    {
        SilentRun early(m, rate, block), late(m, rate, block);
        for (int b = 0; b < blocksFor(20.0, rate, block); ++b)
            late.block();
        float diff = 0.0f, peak = 0.0f;
        for (int b = 0; b < 20; ++b)
        {
            for (SilentRun* run : { &early, &late })
            {
                for (int i = 0; i < block; ++i)
                    run->buffer[static_cast<size_t>(i)] =
                        0.5f * static_cast<float>(std::sin(2.0 * M_PI * 196.0 * (b * block + i) / rate));
                run->model->processBlock(run->buffer.data(), rate, block, true, run->knobs.data(), run->buffers.ptrs);
            }
            for (size_t i = 0; i < early.buffer.size(); ++i)
            {
                diff = std::max(diff, std::abs(early.buffer[i] - late.buffer[i]));
                peak = std::max(peak, std::abs(late.buffer[i]));
            }
        }
        EXPECT_GT(peak, 0.05f) << modelName(m);
        EXPECT_LT(diff, 3e-5f * peak) << modelName(m);
    }
}
