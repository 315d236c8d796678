// Golden renders: a quarter second of a swept sine through each circuit model at 48 kHz with two
// knob settings, against tests/data/models/golden.txt (every 16th output sample). The tolerance,
// 1e-4 of the peak, admits what the vector layer's two instruction sets do differently (their
// exponentials differ in the last bits, which leaves up to 1.2e-5 of the peak); a stage constant,
// a filter design or an order of stages that differs does not pass.
//
// The fixture pins the models as they were once their stage constants had passed the independent
// check values (StageCheckValuesTest, scripts/stage_check_values.py) and their filter designs the
// analog-response tests. To write it anew after a deliberate change of the sound:
//   TRUBAXON_WRITE_GOLDEN=tests/data/models/golden.txt build/tests/trubaxon_tests --gtest_filter='*ModelGolden*Baseline'

#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/SvAccelerate.h"
#include "tests/IsaTestSupport.h"
#include "dsp/ZumetProcessor.h"

#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 12000; // 0.25 s
constexpr int stride = 16;

struct Render
{
    const char* model;
    std::array<float, 7> knobs;
};

const Render renders[] = {
    { "Zumet", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f } },
    { "Zumet", { 0.9f, 0.2f, 0.8f, 0.3f, 0.7f, 0.0f, 0.0f } },
    { "Kelvo", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
    { "Kelvo", { 0.9f, 0.3f, 0.2f, 0.8f, 0.4f, 0.75f, 0.6f } },
    { "Ostra", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
    { "Ostra", { 0.85f, 0.35f, 0.7f, 0.25f, 0.6f, 0.15f, 0.45f } },
};

// An exponential sweep from 55 Hz to 5 kHz at 0.4, then its last 2000 samples at full scale (the
// stages driven hard), computed in double precision.
std::vector<float> sweep()
{
    std::vector<float> x(static_cast<size_t>(length));
    const double f0 = 55.0, f1 = 5000.0, seconds = length / rate, k = std::log(f1 / f0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double phase = 2.0 * M_PI * f0 * seconds / k * (std::exp(k * t / seconds) - 1.0);
        x[static_cast<size_t>(i)] = static_cast<float>((i < length - 2000 ? 0.4 : 1.0) * std::sin(phase));
    }
    return x;
}

std::vector<float> render(const Render& r)
{
    auto model = amptest::makeCircuit(r.model);
    amptest::WorkBuffers buffers(blockSize);
    auto knobs = r.knobs;
    model->prepareToPlay(rate, blockSize, true, knobs.data(), buffers.ptrs);
    auto x = sweep();
    for (int start = 0; start < length; start += blockSize)
        model->processBlock(x.data() + start, rate, std::min(blockSize, length - start), true, knobs.data(),
                            buffers.ptrs);
    std::vector<float> kept;
    for (int i = 0; i < length; i += stride)
        kept.push_back(x[static_cast<size_t>(i)]);
    return kept;
}

std::string header(const Render& r)
{
    std::ostringstream s;
    s << r.model;
    for (float k : r.knobs)
        s << ' ' << k;
    return s.str();
}

class ModelGolden : public PerInstructionSet
{
};
} // namespace

TEST_P(ModelGolden, RendersMatchTheFixture)
{
    if (const char* out = std::getenv("TRUBAXON_WRITE_GOLDEN"))
    {
        std::ofstream f(out);
        f << "# Golden renders of the circuit models (tests/ModelGoldenTest.cpp): model, knobs, then every "
          << stride << "th output sample\n";
        f.precision(9);
        for (const auto& r : renders)
        {
            f << header(r) << '\n';
            for (float y : render(r))
                f << y << ' ';
            f << '\n';
        }
        GTEST_SKIP() << "fixture written to " << out;
    }

    std::ifstream f(std::string(TRUBAXON_TEST_DATA_DIR) + "/models/golden.txt");
    ASSERT_TRUE(f.good());
    std::string line;
    std::getline(f, line); // comment
    for (const auto& r : renders)
    {
        ASSERT_TRUE(std::getline(f, line));
        ASSERT_EQ(line, header(r));
        ASSERT_TRUE(std::getline(f, line));
        std::istringstream values(line);
        std::vector<float> expected;
        for (float v; values >> v;)
            expected.push_back(v);
        const auto actual = render(r);
        ASSERT_EQ(actual.size(), expected.size()) << header(r);

        float peak = 0.0f, diff = 0.0f;
        size_t worst = 0;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            peak = std::max(peak, std::abs(expected[i]));
            if (std::abs(actual[i] - expected[i]) > diff)
            {
                diff = std::abs(actual[i] - expected[i]);
                worst = i;
            }
        }
        EXPECT_GT(peak, 0.05f) << header(r);
        EXPECT_LE(diff, 1e-4f * peak) << header(r) << ": sample " << worst * stride << " is " << actual[worst]
                                      << ", the fixture has " << expected[worst];
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, ModelGolden, EVERY_INSTRUCTION_SET);
