// State copies between two instances of one model (copyStateFrom): after the copy the two give
// the same samples, bit for bit, for the same input and knobs, whatever either had been through
// (other signals, other knob fades, another sample rate).

#include "AmpTestHelpers.h"

#include "dsp/KelvoProcessor.h"
#include "dsp/NoAmpProcessor.h"
#include "dsp/NoCabProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/SvIIRFilter.h"
#include "dsp/ZumetProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

std::vector<float> signal(int n, double f, double amplitude, int offset)
{
    std::vector<float> s(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        s[static_cast<size_t>(j)] = static_cast<float>(
            amplitude * std::sin(2.0 * M_PI * f * (offset + j) / rate) + 0.2 * amplitude * std::sin(0.37 * (offset + j)));
    return s;
}

struct ModelCase
{
    const char* name;
    std::function<std::unique_ptr<AmpProcessor>()> make;
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

class AmpStateCopy : public ::testing::TestWithParam<ModelCase>
{
};

// Three instances prepared alike. `a` gets one history, `b` and `c` another (another signal, other
// knob fades, one block at another sample rate, which redesigns the oversampled filters). Then
// `b` copies `a`, and all three get the same blocks, with knob changes that start, interrupt and
// complete fades: `b` must give a's samples exactly; `c`, which did not copy, shows that the
// histories did differ.
TEST_P(AmpStateCopy, CopiedInstanceContinuesExactlyAsTheOriginal)
{
    auto a = GetParam().make();
    auto b = GetParam().make();
    auto c = GetParam().make();
    amptest::WorkBuffers work(blockSize);
    const float start[7] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    for (auto* m : { a.get(), b.get(), c.get() })
    {
        float k[7];
        std::copy(std::begin(start), std::end(start), std::begin(k));
        m->prepareToPlay(rate, blockSize, true, k, work.ptrs);
    }

    auto run = [&](AmpProcessor& m, std::vector<float> x, const float (&knobs)[7], double r = rate) {
        float k[7];
        std::copy(std::begin(knobs), std::end(knobs), std::begin(k));
        m.processBlock(x.data(), r, static_cast<int>(x.size()), true, k, work.ptrs);
        return x;
    };

    // a: a fade of knobs 0 and 1 still running; b and c: another fade and a sample-rate excursion.
    const float knobsA[7] { 0.8f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f };
    const float knobsB[7] { 0.1f, 0.9f, 0.3f, 0.6f, 0.4f, 0.9f, 0.2f };
    for (int blk = 0; blk < 3; ++blk)
        run(*a, signal(blockSize, 110.0, 0.4, blk * blockSize), knobsA);
    for (auto* m : { b.get(), c.get() })
    {
        for (int blk = 0; blk < 5; ++blk)
            run(*m, signal(blockSize, 247.0, 0.7, blk * blockSize), knobsB);
        run(*m, signal(blockSize, 247.0, 0.7, 0), knobsB, 96000.0);
        run(*m, signal(blockSize, 247.0, 0.7, 0), knobsB);
    }

    ASSERT_TRUE(b->copyStateFrom(*a));

    // The same blocks for all three: the running fade completes, new fades start in every group.
    const float later[3][7] { { 0.8f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f },
                              { 0.3f, 0.6f, 0.9f, 0.1f, 0.7f, 0.2f, 0.4f },
                              { 0.35f, 0.6f, 0.9f, 0.15f, 0.7f, 0.25f, 0.4f } };
    bool cDiffered = false;
    for (int blk = 0; blk < 60; ++blk)
    {
        const auto& knobs = later[blk < 10 ? 0 : (blk < 20 ? 1 : 2)];
        const auto x = signal(blockSize, 165.0, 0.5, 1000 + blk * blockSize);
        const auto ya = run(*a, x, knobs);
        const auto yb = run(*b, x, knobs);
        const auto yc = run(*c, x, knobs);
        ASSERT_EQ(0, std::memcmp(ya.data(), yb.data(), sizeof(float) * ya.size())) << "block " << blk;
        cDiffered = cDiffered || std::memcmp(ya.data(), yc.data(), sizeof(float) * ya.size()) != 0;
    }
    EXPECT_TRUE(cDiffered);
}

// A copy only between instances of one model; an instance may copy itself.
TEST_P(AmpStateCopy, RefusesAnotherModel)
{
    auto a = GetParam().make();
    EXPECT_TRUE(a->copyStateFrom(*a));
    const std::unique_ptr<AmpProcessor> others[] { std::make_unique<NoAmpProcessor>(),
                                                   std::make_unique<ZumetProcessor>(),
                                                   std::make_unique<KelvoProcessor>(),
                                                   std::make_unique<OstraProcessor>() };
    for (const auto& other : others)
        EXPECT_EQ(a->copyStateFrom(*other), other->getAmpId() == a->getAmpId()) << other->getAmpId();
}

INSTANTIATE_TEST_SUITE_P(Models, AmpStateCopy,
                         ::testing::Values(ModelCase { "NoAmp", [] { return std::make_unique<NoAmpProcessor>(); } },
                                           ModelCase { "Zumet", [] { return std::make_unique<ZumetProcessor>(); } },
                                           ModelCase { "Kelvo", [] { return std::make_unique<KelvoProcessor>(); } },
                                           ModelCase { "Ostra", [] { return std::make_unique<OstraProcessor>(); } }),
                         [](const ::testing::TestParamInfo<ModelCase>& tp) { return std::string(tp.param.name); });

// An instance whose upsampling cascade has another shape than its model's, so that a copy from
// it must be refused; never prepared, its committed knobs and resampler state are not those of
// the instances prepared below.
template <typename Model>
struct OddCascade : Model
{
    OddCascade() { SvIIRFilter::createFilter(this->interpolationFilter, 1, false); }
};

class RefusedStateCopy : public ::testing::TestWithParam<ModelCase>
{
};

// A refused copy changes nothing: the instance goes on exactly as its untouched twin does.
TEST_P(RefusedStateCopy, LeavesTheInstanceAsItWas)
{
    auto odd = GetParam().make();
    auto b = std::unique_ptr<AmpProcessor>(nullptr);
    auto c = std::unique_ptr<AmpProcessor>(nullptr);
    const juce::String id = odd->getAmpId();
    for (auto* m : { &b, &c })
        *m = id == ZumetProcessor().getAmpId()   ? std::unique_ptr<AmpProcessor>(std::make_unique<ZumetProcessor>())
             : id == KelvoProcessor().getAmpId() ? std::unique_ptr<AmpProcessor>(std::make_unique<KelvoProcessor>())
                                                 : std::unique_ptr<AmpProcessor>(std::make_unique<OstraProcessor>());
    amptest::WorkBuffers work(blockSize);
    const float knobs[7] { 0.5f, 0.6f, 0.4f, 0.5f, 0.7f, 0.5f, 0.3f };
    auto run = [&](AmpProcessor& m, std::vector<float> x) {
        float k[7];
        std::copy(std::begin(knobs), std::end(knobs), std::begin(k));
        m.processBlock(x.data(), rate, static_cast<int>(x.size()), true, k, work.ptrs);
        return x;
    };
    for (auto* m : { b.get(), c.get() })
    {
        float k[7];
        std::copy(std::begin(knobs), std::end(knobs), std::begin(k));
        m->prepareToPlay(rate, blockSize, true, k, work.ptrs);
        for (int blk = 0; blk < 3; ++blk)
            run(*m, signal(blockSize, 196.0, 0.5, blk * blockSize));
    }

    ASSERT_FALSE(b->copyStateFrom(*odd));
    for (int blk = 0; blk < 20; ++blk)
    {
        const auto x = signal(blockSize, 196.0, 0.5, (3 + blk) * blockSize);
        const auto yb = run(*b, x);
        const auto yc = run(*c, x);
        ASSERT_EQ(0, std::memcmp(yb.data(), yc.data(), sizeof(float) * yb.size())) << "block " << blk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CircuitModels, RefusedStateCopy,
    ::testing::Values(ModelCase { "Zumet", [] { return std::make_unique<OddCascade<ZumetProcessor>>(); } },
                      ModelCase { "Kelvo", [] { return std::make_unique<OddCascade<KelvoProcessor>>(); } },
                      ModelCase { "Ostra", [] { return std::make_unique<OddCascade<OstraProcessor>>(); } }),
    [](const ::testing::TestParamInfo<ModelCase>& tp) { return std::string(tp.param.name); });

TEST(FilterStateCopy, TakesCoefficientsAndHistoriesOfTheSameShapeOnly)
{
    struct Shape
    {
        int order;
        bool biquad;
    };
    const Shape shapes[] { { 1, false }, { 3, false }, { 5, false }, { 2, true }, { 4, true } };
    for (const auto& from : shapes)
        for (const auto& to : shapes)
        {
            std::unique_ptr<SvIIRFilter> source, target;
            SvIIRFilter::createFilter(source, from.order, from.biquad);
            SvIIRFilter::createFilter(target, to.order, to.biquad);
            // Stable designs: a direct form (1 + z^-1)^N / 2^N over (1 - 0.5 z^-1)^N, a cascade of
            // sections b = (0.2, 0.1, 0.05), a = (1, -0.6, 0.2).
            std::vector<double> coeffs;
            if (from.biquad)
                for (int s = 0; s < from.order; ++s)
                    coeffs.insert(coeffs.end(), { 0.2, 0.1, 0.05, 1.0, -0.6, 0.2 });
            else
            {
                std::vector<double> b { 1.0 }, a { 1.0 };
                for (int k = 0; k < from.order; ++k)
                {
                    b.push_back(0.0);
                    a.push_back(0.0);
                    for (int i = k + 1; i > 0; --i)
                    {
                        b[static_cast<size_t>(i)] += b[static_cast<size_t>(i - 1)];
                        a[static_cast<size_t>(i)] -= 0.5 * a[static_cast<size_t>(i - 1)];
                    }
                }
                coeffs = b;
                coeffs.insert(coeffs.end(), a.begin(), a.end());
            }
            source->setCoeffIIRFilter(coeffs.data());
            std::vector<float> x = signal(50, 300.0, 0.5, 0);
            source->applyIIRFilter(x.data(), 50);

            const bool same = from.order == to.order && from.biquad == to.biquad;
            ASSERT_EQ(target->copyStateFrom(*source), same) << from.order << from.biquad << to.order << to.biquad;
            if (!same)
                continue;
            // A filter that never had coefficients or input now continues as the source does.
            std::vector<float> y1 = signal(40, 700.0, 0.3, 50), y2 = y1;
            source->applyIIRFilter(y1.data(), 40);
            target->applyIIRFilter(y2.data(), 40);
            EXPECT_EQ(0, std::memcmp(y1.data(), y2.data(), sizeof(float) * 40));
            EXPECT_NE(y1[0], 0.0f); // the history carried into the first output
        }
}

TEST(CabStateCopy, NoCabCopiesAnotherNoCab)
{
    NoCabProcessor a, b;
    EXPECT_TRUE(b.copyStateFrom(a));
}
} // namespace
