// The cabinet's convolver against the convolution sum computed directly in double precision:
// several response lengths (inside the time-domain head, across each partition size, into the
// largest), blocks of 1, odd sizes and sizes that change from call to call, in place and out.
// A reset, a start at a clock time and a copy of the state against a fresh convolver (to the bit)
// and the direct sum, up to the longest response the cabinet builds.

#include "dsp/PartitionedConvolver.h"
#include "tests/ConvolutionTestSupport.h"
#include "tests/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

// Loud noise with an infinity every 1009 samples and a NaN: every input spectrum computed from it
// is non-finite, so any of them that reached the output after a reset would show as NaN.
std::vector<float> poisoned(size_t n, unsigned seed)
{
    auto x = noise(n, seed, 4.0f);
    for (size_t i = 500; i < n; i += 1009)
        x[i] = std::numeric_limits<float>::infinity();
    if (n > 3)
        x[n / 3] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The longest response the cabinet builds (IRCabProcessor::maxResponseLength): 1,022 partitions
// of 4096. Its tail is kept loud, so that a product with a stale input spectrum would be heard.
constexpr int longestResponse = 1 << 22;

// The input after a reset or a start: long enough to take every partition size's products of
// the response (and, past its end, every partition's), capped for the longest response, whose
// direct sum is then bounded by its first taps.
size_t inputLengthAfter(int length)
{
    return std::min<size_t>(static_cast<size_t>(length) + 6000, 20000);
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

    // A copy taken soon after a reset, or soon after a start at a clock time (the input spectra of
    // fewer periods than partitions computed since), into a convolver whose every input spectrum
    // is non-finite: the output is the source's to the bit, so every spectrum the products take
    // came with the copy.
    for (const bool started : { false, true })
    {
        SCOPED_TRACE(started ? "started at a clock time" : "reset");
        a->reset();
        if (started)
            a->startAt(4096 * 9 + 100);
        run(*a, decayingNoise(9001, 10, 1e12), { 64 }, false);
        b->reset();
        run(*b, poisoned(60000, 11), { 64 }, false);
        b->copyStateFrom(*a);
        const auto za = run(*a, x, { 1, 100, 512, 3 }, false);
        const auto zb = run(*b, x, { 64, 7, 1000 }, false);
        EXPECT_EQ(0, std::memcmp(za.data(), zb.data(), za.size() * sizeof(float)));
        EXPECT_TRUE(std::all_of(zb.begin(), zb.end(), [](float v) { return std::isfinite(v); }));
    }
}

// A host's reset comes at any time: within a 64-sample step, in the middle of a partition size's
// period whose work is spread over its steps, after the input spectra have gone round their slots
// (the response's length in input) or not. Whatever was played before (here non-finite), the output
// from the reset on is a fresh convolver's to the bit and the direct sum of the new input alone.
TEST(PartitionedConvolver, AfterAResetTheOutputIsAFreshConvolversToTheBit)
{
    const struct
    {
        int length;
        std::vector<size_t> playedBefore; // samples before the reset
    } cases[] {
        { 600, { 0, 1000, 1001 } },
        { 4700, { 64, 5000, 9001 } },
        { 24000, { 2049, 30011, 40000 } },        // 40000: past the 4096s' slots (4 of them) and round
        { longestResponse, { 4096, 30011 } },     // slots 1 to 7 of 1,022 written, then stale
    };
    const std::vector<int> blocks { 64, 7, 1000, 1, 333 };
    for (const auto& c : cases)
    {
        if (sanitizerBuild && c.length != 600 && c.length != longestResponse)
            continue;
        const auto h = decayingNoise(c.length, 40u + static_cast<unsigned>(c.length % 97), 0.5 * c.length + 1.0);
        const auto x = decayingNoise(static_cast<int>(inputLengthAfter(c.length)), 41, 1e12);
        const auto reference = directConvolution(h, x);
        auto fresh = PartitionedConvolver::create(h.data(), c.length);
        auto used = PartitionedConvolver::create(h.data(), c.length);
        ASSERT_TRUE(fresh != nullptr && used != nullptr);
        const auto expected = run(*fresh, x, blocks, false);
        ASSERT_LT(errorDb(reference, expected), -100.0) << "length " << c.length;
        for (size_t before : c.playedBefore)
        {
            SCOPED_TRACE(testing::Message() << "length " << c.length << ", reset after " << before << " samples");
            used->reset();
            run(*used, poisoned(before, 42), { 37, 64, 500 }, false);
            used->reset();
            const auto y = run(*used, x, blocks, false);
            EXPECT_TRUE(sameBits(y, expected));
            EXPECT_LT(errorDb(reference, y), -100.0);
        }
    }
}

// A convolver started at a clock time (as the cabinet starts a newly built response on its own
// clock) computes as one that ran on silence until then, to the bit, whether it is freshly built
// or was reset after other input; and its output is the direct sum. Times on a period of the
// largest partitions, inside one, and inside a 64-sample step.
TEST(PartitionedConvolver, StartedAtAClockTimeComputesAsOneThatRanOnSilenceUntilThen)
{
    const int lengths[] { 4700, 24000, longestResponse };
    const std::uint64_t times[] { 4096 * 5, 12345, 8192 * 7 + 64 * 5 + 3 };
    const std::vector<int> blocks { 64, 7, 1000, 1, 333 };
    for (int length : lengths)
    {
        if (sanitizerBuild && length == 24000)
            continue;
        const auto h = decayingNoise(length, 50u + static_cast<unsigned>(length % 89), 0.5 * length + 1.0);
        const auto x = decayingNoise(static_cast<int>(inputLengthAfter(length)), 51, 1e12);
        const auto reference = directConvolution(h, x);
        for (std::uint64_t t : times)
        {
            SCOPED_TRACE(testing::Message() << "length " << length << ", started at " << t);
            auto onSilence = PartitionedConvolver::create(h.data(), length);
            auto started = PartitionedConvolver::create(h.data(), length);
            auto reset = PartitionedConvolver::create(h.data(), length);
            ASSERT_TRUE(onSilence != nullptr && started != nullptr && reset != nullptr);
            run(*onSilence, std::vector<float>(static_cast<size_t>(t), 0.0f), { 512 }, false);
            started->startAt(t);
            run(*reset, poisoned(30011, 52), { 64 }, false);
            reset->reset();
            reset->startAt(t);
            const auto expected = run(*onSilence, x, blocks, false);
            EXPECT_LT(errorDb(reference, expected), -100.0);
            EXPECT_TRUE(sameBits(run(*started, x, blocks, false), expected)) << "freshly built";
            EXPECT_TRUE(sameBits(run(*reset, x, blocks, false), expected)) << "reset";
        }
    }
}

namespace
{
// Runs x[from, to) through c in blocks cycling through `blocks`, into y at the same places.
void runSpan(PartitionedConvolver& c, const std::vector<float>& x, std::vector<float>& y, size_t from, size_t to,
             const std::vector<int>& blocks, PartitionedConvolver* follower = nullptr)
{
    size_t k = 0;
    for (size_t pos = from; pos < to; ++k)
    {
        const auto n = std::min<size_t>(static_cast<size_t>(blocks[k % blocks.size()]), to - pos);
        c.process(x.data() + pos, y.data() + pos, static_cast<int>(n));
        if (follower != nullptr)
            follower->followSpectraOf(c);
        pos += n;
    }
}
} // namespace

// Two convolvers of one response fed the same input share the work: one runs, the other follows it
// (its input spectra brought over after each block), then takes the bounded state over and runs
// on its own. Over many such stretches (shorter than a period of the largest partitions, and
// longer than a size's slots go round; blocks of 37 to 4096, several periods in one) the
// follower's output is a convolver's that ran the whole input alone, to the bit, and the direct
// sum; and it never needed a spectrum copied at the end (followsSpectraOf). The follower starts
// with every input spectrum non-finite but those the first copy brings, so any spectrum the
// following missed would reach its output as NaN, and later a stale one as a wrong sample.
TEST(PartitionedConvolver, AFollowerHoldsEveryInputSpectrumItsTwinComputed)
{
    const struct
    {
        int length;
        std::vector<int> blocks;
        std::vector<size_t> stretches; // alternately shared (the follower follows) and both run
        size_t input;                  // samples in all
    } cases[] {
        { 4700, { 37 }, { 3000, 500, 9001, 64, 1, 40000, 4096 }, 70000 },
        { 4700, { 4096 }, { 12288, 4096, 8192, 100, 30000 }, 70000 }, // 64 periods of 64 in a block: past the 15 slots
        { 24000, { 64, 512, 37 }, { 5000, 20000, 33333, 1000, 2048, 7 }, 90000 },
        { 24000, { 512 }, { 30000, 512, 4096 }, 60000 },
        { longestResponse, { 4096, 37, 64, 512 }, { 9000, 4000, 12345, 64 }, 40000 },
    };
    for (const auto& c : cases)
    {
        if (sanitizerBuild && &c != &cases[0] && c.length != longestResponse)
            continue;
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", first block " << c.blocks[0]);
        const auto h = decayingNoise(c.length, 60u + static_cast<unsigned>(c.length % 83), 0.5 * c.length + 1.0);
        const auto x = noise(c.input, 61, 0.8f);
        auto alone = PartitionedConvolver::create(h.data(), c.length);
        auto runner = PartitionedConvolver::create(h.data(), c.length);
        auto follower = PartitionedConvolver::create(h.data(), c.length);
        ASSERT_TRUE(alone != nullptr && runner != nullptr && follower != nullptr);
        std::vector<float> expected(c.input), y(c.input), scratch(c.input);
        runSpan(*alone, x, expected, 0, c.input, { 64 });
        const auto reference = directConvolution(h, std::vector<float>(x.begin(), x.begin() + 40000));
        ASSERT_LT(errorDb(reference, std::vector<float>(expected.begin(), expected.begin() + 40000)), -100.0);

        run(*follower, poisoned(70000, 62), { 64 }, false);
        follower->copyStateFrom(*runner); // both at the start: the spectra it holds count for nothing
        ASSERT_TRUE(follower->followsSpectraOf(*runner));
        size_t pos = 0;
        bool shared = true;
        for (size_t k = 0; pos < c.input; ++k, shared = !shared)
        {
            const size_t to = std::min(c.input, pos + c.stretches[k % c.stretches.size()]);
            SCOPED_TRACE(testing::Message() << (shared ? "shared " : "both run ") << pos << " to " << to);
            if (shared)
            {
                if (pos > 0)
                {
                    ASSERT_TRUE(follower->assumeStateOf(*runner));
                }
                runSpan(*runner, x, y, pos, to, c.blocks, follower.get());
                EXPECT_TRUE(follower->followsSpectraOf(*runner));
                follower->copyStateFrom(*runner);
            }
            else
            {
                runSpan(*runner, x, y, pos, to, c.blocks);
                runSpan(*follower, x, scratch, pos, to, { 64, 7, 1000 });
                ASSERT_TRUE(sameBits(std::vector<float>(scratch.begin() + static_cast<long>(pos), scratch.begin() + static_cast<long>(to)),
                                     std::vector<float>(expected.begin() + static_cast<long>(pos), expected.begin() + static_cast<long>(to))))
                    << "the follower on its own";
            }
            pos = to;
        }
        EXPECT_TRUE(sameBits(y, expected)) << "the runner";
        EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](float v) { return std::isfinite(v); }));
    }
}

// Whatever breaks the following off (the runner reset, started or copied into; the follower run
// or reset itself) makes the next copy take every spectrum in use again, and the output after it
// is exact. A runner that ran on without it is caught up with by the next following.
TEST(PartitionedConvolver, WhenTheFollowingBreaksOffTheCopyTakesEverySpectrumInUse)
{
    const int length = 24000;
    const auto h = decayingNoise(length, 70, 12000.0);
    const auto x = noise(60000, 71, 0.8f);
    enum class Break
    {
        runnerRunAlone,
        runnerReset,
        runnerStarted,
        runnerCopiedInto,
        followerRun,
        followerReset,
    };
    for (const auto b : { Break::runnerRunAlone, Break::runnerReset, Break::runnerStarted, Break::runnerCopiedInto,
                          Break::followerRun, Break::followerReset })
        for (const bool followOn : { false, true })
    {
        SCOPED_TRACE(testing::Message() << "break " << static_cast<int>(b) << (followOn ? ", followed on" : ", copied at once"));
        auto runner = PartitionedConvolver::create(h.data(), length);
        auto follower = PartitionedConvolver::create(h.data(), length);
        auto other = PartitionedConvolver::create(h.data(), length);
        ASSERT_TRUE(runner != nullptr && follower != nullptr && other != nullptr);
        std::vector<float> y(x.size()), scratch(x.size());
        runSpan(*runner, x, y, 0, 30000, { 512 });
        runSpan(*follower, x, scratch, 0, 30000, { 64 });
        ASSERT_TRUE(follower->assumeStateOf(*runner));
        runSpan(*runner, x, y, 30000, 35000, { 37 }, follower.get());
        ASSERT_TRUE(follower->followsSpectraOf(*runner));
        switch (b)
        {
            case Break::runnerRunAlone: runSpan(*runner, x, y, 35000, 40000, { 512 }); break;
            case Break::runnerReset: runner->reset(); break;
            case Break::runnerStarted: runner->reset(); runner->startAt(35000); break;
            case Break::runnerCopiedInto:
                run(*other, noise(20000, 72, 0.8f), { 64 }, false);
                runner->copyStateFrom(*other);
                break;
            case Break::followerRun: runSpan(*follower, poisoned(60000, 73), scratch, 0, 5000, { 64 }); break;
            case Break::followerReset: follower->reset(); break;
        }
        EXPECT_FALSE(follower->followsSpectraOf(*runner));
        // Following on catches up with a runner that only ran on (every spectrum since the last
        // match, at most one per partition); anything else stays broken off.
        if (followOn)
        {
            runSpan(*runner, x, y, 40000, 45000, { 64 }, follower.get());
            EXPECT_EQ(follower->followsSpectraOf(*runner), b == Break::runnerRunAlone);
        }
        follower->copyStateFrom(*runner);
        EXPECT_TRUE(follower->followsSpectraOf(*runner));
        std::vector<float> fromRunner(x.size()), fromFollower(x.size());
        runSpan(*runner, x, fromRunner, 45000, 60000, { 64 });
        runSpan(*follower, x, fromFollower, 45000, 60000, { 1000, 7 });
        EXPECT_TRUE(sameBits(fromRunner, fromFollower));
        EXPECT_TRUE(std::all_of(fromFollower.begin(), fromFollower.end(), [](float v) { return std::isfinite(v); }));
    }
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
