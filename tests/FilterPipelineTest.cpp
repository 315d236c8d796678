/*
 * Checks that SvFilterPipeline gives exactly the samples of running its filters one after another.
 * Each run uses a chain of direct-form lanes, some preceded by a soft clip, and can add an input
 * cascade and an output cascade around a final clip. Two Chains built from the same orders start
 * with equal coefficients and histories. Each block goes through the pipeline on one and filter by
 * filter on the other, and the results must be equal to the bit. Filter state carries across
 * blocks of varying size. A second test feeds runs the pipeline must refuse and expects false.
 */
#include "dsp/SvFilterPipeline.h"
#include "dsp/SvIIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Stable direct forms of orders 1 to 4 (products of first-order sections with poles inside the
// unit circle), unnormalised, one per lane.
std::unique_ptr<SvIIRFilter> makeDirectForm(int order, int seed)
{
    // The numerator starts as a single coefficient and a0 is 1.7, so the filter has to divide by
    // a0. For seed 0, b = {0.3}.
    std::vector<double> b { 0.3 + 0.05 * seed }, a { 1.7 };
    for (int k = 0; k < order; ++k)
    {
        // The zero steps from -0.9 to 0.6, and the pole from 0.95 down to 0.27, inside the unit
        // circle. For seed 1, k = 0: zero -0.6, pole 0.95 - 0.51 = 0.44.
        const double zero = -0.9 + 0.3 * ((seed + k) % 6), pole = 0.95 - 0.17 * ((seed * 3 + k) % 5);
        std::vector<double> nb(b.size() + 1, 0.0), na(a.size() + 1, 0.0);
        // b and a always have the same length, so one loop multiplies both by their new
        // first-order factor.
        for (size_t i = 0; i < b.size(); ++i)
        {
            nb[i] += b[i];
            nb[i + 1] -= zero * b[i];
            na[i] += a[i];
            na[i + 1] -= pole * a[i];
        }
        b = nb;
        a = na;
    }
    // The layout is numerator then denominator, order + 1 values each.
    std::vector<double> c(b);
    c.insert(c.end(), a.begin(), a.end());
    std::unique_ptr<SvIIRFilter> f;
    SvIIRFilter::createFilter(f, order, false);
    f->setCoeffIIRFilter(c.data());
    return f;
}

std::unique_ptr<SvIIRFilter> makeCascade(double scale)
{
    std::unique_ptr<SvIIRFilter> f;
    SvIIRFilter::createFilter(f, 4, true);
    // Four sections of b0 b1 b2 a0 a1 a2, the second with a0 = 2. The scale changes the first b0,
    // so the input and output cascades differ.
    const double c[] { scale, 0.2, 0.1, 1.0, -1.2, 0.5,  1.0, -0.3, 0.4, 2.0, 0.1, 0.3,
                       0.5, 0.5, 0.0, 1.0, -0.4, 0.2,    0.9, 0.1, -0.2, 1.0, 0.6, 0.25 };
    f->setCoeffIIRFilter(c);
    return f;
}

void softClip(float* s, int n, void* gain)
{
    const float g = *static_cast<float*>(gain);
    for (int i = 0; i < n; ++i)
        s[i] = std::tanh(g * s[i]);
}

struct Chain
{
    explicit Chain(const std::vector<int>& orders)
    {
        int seed = 0;
        for (int order : orders)
            filters.push_back(makeDirectForm(order, seed++));
        in = makeCascade(1.0);
        out = makeCascade(0.5);
    }
    std::vector<std::unique_ptr<SvIIRFilter>> filters;
    std::unique_ptr<SvIIRFilter> in, out;
    float gain = 1.5f;
};
} // namespace

TEST(FilterPipeline, MatchesFilterByFilterBitForBit)
{
    const std::vector<std::vector<int>> shapes { { 2, 4, 3, 2, 2, 2, 3, 1 }, { 4 }, { 1, 1, 4 }, { 3, 3, 3, 3, 3 },
                                             { 1, 3, 4, 3, 4, 3, 2, 2, 1, 1, 1, 2, 3 },
                                             { 4, 1, 2, 3, 4, 3, 2, 1, 1, 2, 3, 4, 4, 3, 2, 1 } };
    for (const auto& orders : shapes)
        for (const bool cascades : { false, true })
        {
            if (cascades && !SvFilterPipeline::cascadesSupported())
                continue;
            // The seeds restart at 0 in each Chain, so both get identical filters.
            Chain fused(orders), plain(orders);
            auto pipeline = std::make_unique<SvFilterPipeline>();
            int offset = 0;
            // Lengths of 1 and 12 and odd sizes test history carried between blocks. The offset
            // keeps the sine continuous across them.
            for (const int n : { 6144, 768, 3000, 12, 1, 6144, 777 })
            {
                std::vector<float> a(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    a[static_cast<size_t>(i)] = 0.7f * std::sin(0.013f * static_cast<float>(offset + i))
                                                + 0.2f * std::sin(0.41f * static_cast<float>(offset + i));
                offset += n;
                auto b = a;

                std::vector<SvFilterPipeline::Lane> lanes;
                for (size_t l = 0; l < orders.size(); ++l)
                    lanes.push_back({ fused.filters[l].get(), l % 3 == 1 ? softClip : nullptr, &fused.gain });
                const bool ran = cascades ? pipeline->runWithCascades(a.data(), n, fused.in.get(), lanes.data(),
                                                                      static_cast<int>(lanes.size()), softClip,
                                                                      &fused.gain, fused.out.get())
                                          : pipeline->run(a.data(), n, lanes.data(), static_cast<int>(lanes.size()));
                ASSERT_TRUE(ran);

                if (cascades)
                    plain.in->applyIIRFilter(b.data(), n);
                for (size_t l = 0; l < orders.size(); ++l)
                {
                    // Every third lane starting at 1 clips before its filter, mirroring the
                    // function given to the fused lane.
                    if (l % 3 == 1)
                        softClip(b.data(), n, &plain.gain);
                    plain.filters[l]->applyIIRFilter(b.data(), n);
                }
                // With cascades, the order is: input cascade, lanes, clip at the chain's gain,
                // output cascade.
                if (cascades)
                {
                    softClip(b.data(), n, &plain.gain);
                    plain.out->applyIIRFilter(b.data(), n);
                }
                ASSERT_EQ(a, b) << orders.size() << " lanes, cascades " << cascades << ", block of " << n;
            }
        }
}

TEST(FilterPipeline, RefusesWhatItCannotRun)
{
    auto pipeline = std::make_unique<SvFilterPipeline>();
    auto order5 = makeDirectForm(4, 0);
    std::unique_ptr<SvIIRFilter> five;
    // A lane of order 5 makes the whole run refused. The buffer must stay as it was.
    SvIIRFilter::createFilter(five, 5, false);
    std::vector<float> x(4096, 0.5f);
    const SvFilterPipeline::Lane lanes[] { { order5.get(), nullptr, nullptr }, { five.get(), nullptr, nullptr } };
    EXPECT_FALSE(pipeline->run(x.data(), 4096, lanes, 2));
    EXPECT_EQ(x, std::vector<float>(4096, 0.5f));
    auto cascade = makeCascade(1.0);
    const SvFilterPipeline::Lane one[] { { cascade.get(), nullptr, nullptr } };
    // A cascade filter is not accepted as a lane.
    EXPECT_FALSE(pipeline->run(x.data(), 4096, one, 1));
    EXPECT_FALSE(pipeline->run(x.data(), 4096, lanes, 17));
}
