// The fused filter pipeline of each circuit model against its filter-by-filter path, bit for bit,
// at every oversampling factor the rates bring (22.05 kHz: 12 ... 384 kHz: 1) and at block sizes
// from one sample to 4096, with knob jumps that start fades, a jump during a running fade and
// the output ramp on the way.

#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/ZumetProcessor.h"

#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct TableCase
{
    const char* model;
    double rate;
};

constexpr int length = 20000;     // host samples per run
constexpr int firstJump = 3000;   // gain, volume or preamp and a tone knob: fades start
constexpr int secondJump = 9000;  // more knobs and the output level, some while a fade still runs

void turnKnobs(std::array<float, 7>& knobs, int sample, int knobCount)
{
    if (sample == firstJump)
    {
        knobs[0] = 0.8f;
        knobs[2] = 0.2f;
    }
    if (sample == secondJump)
    {
        knobs[0] = 0.3f;
        knobs[1] = 0.9f;
        knobs[3] = 0.7f;
        if (knobCount == 7)
            knobs[5] = 0.1f;
        knobs[static_cast<size_t>(knobCount - 1)] = 0.3f;
    }
}

class FusedChainTable : public testing::TestWithParam<TableCase>
{
};
} // namespace

TEST_P(FusedChainTable, FusedAndPlainGiveTheSameSamples)
{
    const auto& c = GetParam();
    for (int blockSize : { 1, 7, 100, 512, 4096 })
    {
        auto fused = amptest::makeCircuit(c.model);
        auto plain = amptest::makeCircuit(c.model);
        plain->setFusedChain(false);
        const int knobCount = fused->getNbSliders();
        std::array<float, 7> knobsFused {}, knobsPlain {};
        knobsFused.fill(0.5f);
        knobsPlain.fill(0.5f);
        amptest::WorkBuffers workFused(blockSize), workPlain(blockSize);
        fused->prepareToPlay(c.rate, blockSize, true, knobsFused.data(), workFused.ptrs);
        plain->prepareToPlay(c.rate, blockSize, true, knobsPlain.data(), workPlain.ptrs);

        std::vector<float> a(static_cast<size_t>(blockSize)), b(a.size());
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min(blockSize, length - start);
            for (int s = start; s < start + n; ++s)
            {
                turnKnobs(knobsFused, s, knobCount);
                turnKnobs(knobsPlain, s, knobCount);
            }
            for (int i = 0; i < n; ++i)
            {
                const double t = (start + i) / c.rate;
                a[static_cast<size_t>(i)] = static_cast<float>(0.8 * std::sin(2.0 * M_PI * 220.0 * t)
                                                               + 0.1 * std::sin(2.0 * M_PI * 3100.0 * t));
            }
            std::copy(a.begin(), a.begin() + n, b.begin());
            fused->processBlock(a.data(), c.rate, n, true, knobsFused.data(), workFused.ptrs);
            plain->processBlock(b.data(), c.rate, n, true, knobsPlain.data(), workPlain.ptrs);
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin()))
                << c.model << " at " << c.rate << " Hz, blocks of " << blockSize << ", block at sample " << start;
        }
    }
}

namespace
{
std::vector<TableCase> tableCases()
{
    std::vector<TableCase> cases;
    for (const char* m : { "Zumet", "Kelvo", "Ostra" })
        for (double rate : { 22050.0, 44100.0, 88200.0, 176400.0, 192000.0, 384000.0 })
            cases.push_back({ m, rate });
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Rates, FusedChainTable, testing::ValuesIn(tableCases()),
                         [](const testing::TestParamInfo<TableCase>& p) {
                             return std::string(p.param.model) + "_" + std::to_string(static_cast<int>(p.param.rate));
                         });
