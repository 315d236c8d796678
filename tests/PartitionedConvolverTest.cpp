// The cabinet's convolver against the convolution sum computed directly in double precision:
// several response lengths (inside the time-domain head, across each partition size, into the
// largest), blocks of 1, odd sizes and sizes that change from call to call, in place and out.

#include "dsp/PartitionedConvolver.h"
#include "tests/ConvolutionTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ConvolutionTestSupport;

namespace
{
std::vector<float> run(PartitionedConvolver& c, const std::vector<float>& x, const std::vector<int>& blocks, bool inPlace)
{
    std::vector<float> y(x.size());
    if (inPlace)
        y = x;
    size_t pos = 0;
    for (size_t b = 0; pos < x.size(); ++b)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), x.size() - pos));
        if (inPlace)
            c.process(y.data() + pos, y.data() + pos, n);
        else
            c.process(x.data() + pos, y.data() + pos, n);
        pos += static_cast<size_t>(n);
    }
    return y;
}
} // namespace

TEST(PartitionedConvolver, MatchesTheDirectSumWithin100dB)
{
    const int lengths[] { 1, 40, 64, 65, 600, 4700, 24000 };
    const struct
    {
        const char* name;
        std::vector<int> blocks;
    } patterns[] {
        { "block 1", { 1 } },
        { "block 7", { 7 } },
        { "block 32", { 32 } },
        { "block 64", { 64 } },
        { "block 512", { 512 } },
        { "block 1000", { 1000 } },
        { "varying", { 1, 63, 64, 5, 512, 2, 129, 4096, 31, 700 } },
    };

    for (int length : lengths)
    {
        const auto h = decayingNoise(length, static_cast<unsigned>(length), 0.3 * length + 1.0);
        // Past the end of the response, so every partition's tail has been heard.
        const auto x = decayingNoise(length + 6000, 99, 1e12);
        const auto reference = directConvolution(h, x);
        auto c = PartitionedConvolver::create(h.data(), length);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getLength(), length);
        for (const auto& p : patterns)
        {
            for (bool inPlace : { false, true })
            {
                SCOPED_TRACE(testing::Message() << "length " << length << ", " << p.name << (inPlace ? ", in place" : ""));
                c->reset();
                const auto y = run(*c, x, p.blocks, inPlace);
                EXPECT_LT(errorDb(reference, y), -100.0);
            }
        }
    }
}

TEST(PartitionedConvolver, ImpulseInGivesTheResponseFromSampleZero)
{
    const auto h = decayingNoise(5000, 3, 800.0);
    auto c = PartitionedConvolver::create(h.data(), static_cast<int>(h.size()));
    std::vector<float> x(6000, 0.0f);
    x[0] = 1.0f;
    for (int block : { 1, 32, 6000 })
    {
        c->reset();
        const auto y = run(*c, x, { block }, false);
        EXPECT_FLOAT_EQ(y[0], h[0]) << "block " << block;
        double maxErr = 0.0;
        for (size_t i = 0; i < h.size(); ++i)
            maxErr = std::max(maxErr, static_cast<double>(std::abs(y[i] - h[i])));
        EXPECT_LT(maxErr, 1e-6) << "block " << block;
        for (size_t i = h.size(); i < y.size(); ++i)
            ASSERT_LT(std::abs(y[i]), 1e-6f) << "sample " << i;
    }
}

TEST(PartitionedConvolver, CopiedStateGivesIdenticalBits)
{
    const auto h = decayingNoise(24000, 5, 4000.0);
    auto a = PartitionedConvolver::create(h.data(), 24000);
    auto b = PartitionedConvolver::create(h.data(), 24000);
    ASSERT_TRUE(a->hasSameResponse(*b));
    auto other = decayingNoise(24000, 6, 4000.0);
    auto different = PartitionedConvolver::create(other.data(), 24000);
    EXPECT_FALSE(a->hasSameResponse(*different));

    // Different histories, stopped in the middle of the largest partitions' spread work.
    const auto xa = decayingNoise(30011, 7, 1e12);
    const auto xb = decayingNoise(17003, 8, 1e12);
    run(*a, xa, { 37 }, false);
    run(*b, xb, { 64 }, false);
    b->copyStateFrom(*a);

    const auto x = decayingNoise(40000, 9, 1e12);
    const auto ya = run(*a, x, { 1, 100, 512, 3 }, false);
    const auto yb = run(*b, x, { 64, 7, 1000 }, false);
    EXPECT_EQ(0, std::memcmp(ya.data(), yb.data(), ya.size() * sizeof(float)));
}

// A build looks at its stop check before each partition and gives up at the first check that
// says stop: nothing more is built, and no convolver comes of it.
TEST(PartitionedConvolver, BuildStopsAtTheFirstPartitionAfterTheStopRequest)
{
    const auto h = decayingNoise(60000, 10, 20000.0); // 15 + 15 partitions of 64 and 512, then 4096s
    for (int stopAt : { 1, 2, 17, 31 })
    {
        int checks = 0;
        auto c = PartitionedConvolver::create(h.data(), static_cast<int>(h.size()), [&] { return ++checks >= stopAt; });
        EXPECT_EQ(c, nullptr) << stopAt;
        EXPECT_EQ(checks, stopAt);
    }
    int checks = 0;
    auto whole = PartitionedConvolver::create(h.data(), static_cast<int>(h.size()), [&] { return ++checks < 0; });
    ASSERT_NE(whole, nullptr);
    EXPECT_GT(checks, 31);
}

// The set-up of a response near the length cap takes its memory (tens of megabytes of spectra) a
// partition at a time, between two looks at the stop check, not all before the first partition:
// counted in the building thread's page faults, none of the pieces between two looks takes more
// than 1024 pages (4 MB).
TEST(PartitionedConvolver, BuildTakesItsMemoryBetweenTwoStopChecksAPieceAtATime)
{
    const int length = 1 << 22;
    std::vector<float> h(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const auto t = static_cast<float>(i);
        h[static_cast<size_t>(i)] = std::sin(0.37f * t) * std::exp(-t / 400000.0f);
    }
    const auto pageFaults = [] {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    long last = -1, most = 0, checks = 0;
    auto c = PartitionedConvolver::create(h.data(), length, [&] {
        const long now = pageFaults();
        if (last >= 0)
            most = std::max(most, now - last);
        last = now;
        ++checks;
        return false;
    });
    ASSERT_NE(c, nullptr);
    EXPECT_GE(checks, length / PartitionedConvolver::maxPartition);
    if (ConvolutionTestSupport::pageFaultsMeasureOwnMemory)
    {
        EXPECT_LE(most, 1024);
    }
}
