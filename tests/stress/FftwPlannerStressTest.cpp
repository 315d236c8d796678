// The cabinets' FFT plans beside other code of the process that plans through the same system
// FFTW at the same time (another format of this plug-in, another plug-in, the host). FFTW's
// planner is not thread-safe unless it was made so; the cabinets make it so before their first
// plan.
//
// This binary stands between the process and FFTW's planner entry points (as the dynamic linker
// lets an executable do): the hooks FFTW's threads library installs around every plan are
// wrapped, so the test sees whether they were installed before the cabinets planned, and whether
// two threads were ever inside the planner at once.

#include "dsp/IRCabProcessor.h"
#include "tests/IRCabTestSupport.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <iostream>
#include <cstdlib>
#include <dlfcn.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> hookInstallations { 0 };
std::atomic<int> plansWithoutHooks { 0 };
std::atomic<int> insidePlanner { 0 };
std::atomic<int> overlaps { 0 };
std::atomic<int> plannerEntries { 0 };
// Atomic: FFTW hands the hooks to other threads through its own (uninstrumented) variables.
std::atomic<void (*)()> realBefore { nullptr };
std::atomic<void (*)()> realAfter { nullptr };

void wrappedBefore()
{
    realBefore.load()();
    if (insidePlanner.fetch_add(1) != 0)
        ++overlaps;
    ++plannerEntries;
}

void wrappedAfter()
{
    insidePlanner.fetch_sub(1);
    realAfter.load()();
}

template <typename Function>
Function next(const char* name)
{
    auto* f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (f == nullptr)
        std::abort();
    return f;
}
} // namespace

extern "C"
{
__attribute__((visibility("default"))) void fftwf_set_planner_hooks(void (*before)(), void (*after)())
{
    static const auto real = next<void (*)(void (*)(), void (*)())>("fftwf_set_planner_hooks");
    realBefore.store(before);
    realAfter.store(after);
    real(before != nullptr ? wrappedBefore : nullptr, after != nullptr ? wrappedAfter : nullptr);
    ++hookInstallations;
}

__attribute__((visibility("default"))) fftwf_plan fftwf_plan_dft_r2c_1d(int n, float* in, fftwf_complex* out,
                                                                      unsigned flags)
{
    static const auto real = next<fftwf_plan (*)(int, float*, fftwf_complex*, unsigned)>("fftwf_plan_dft_r2c_1d");
    if (hookInstallations.load() == 0)
        ++plansWithoutHooks;
    return real(n, in, out, flags);
}

__attribute__((visibility("default"))) fftwf_plan fftwf_plan_dft_c2r_1d(int n, fftwf_complex* in, float* out,
                                                                      unsigned flags)
{
    static const auto real = next<fftwf_plan (*)(int, fftwf_complex*, float*, unsigned)>("fftwf_plan_dft_c2r_1d");
    if (hookInstallations.load() == 0)
        ++plansWithoutHooks;
    return real(n, in, out, flags);
}
}

using namespace IRCabTestSupport;

namespace
{
// One cabinet on its own audio thread: loads its response, then its impulse response must be
// 2.5 x the response scaled to 0.125 / sqrt(energy).
double runCabinet(const juce::File& file, const std::vector<float>& h)
{
    Rig rig;
    constexpr int block = 256;
    rig.prepare(48000.0, block);
    if (rig.cab.setFileName(0, file.getFullPathName()) != 0)
        return 1e9;
    if (!rig.waitUntilLoaded(std::chrono::seconds(120)))
        return 1e9;
    const double g = cabinetGain(h);
    std::vector<float> buffer(block);
    double worst = 0.0;
    for (size_t pos = 0; pos < h.size(); pos += block)
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        if (pos == 0)
            buffer[0] = 1.0f;
        rig.process(buffer.data(), block);
        for (size_t i = 0; i < block && pos + i < h.size(); ++i)
            worst = std::max(worst, std::abs(buffer[i] - g * h[pos + i]));
    }
    return worst / (g * 1.0);
}

// Plans and runs transforms of many sizes through FFTW directly, as another plug-in would, and
// checks each round trip. Returns the worst relative error.
double planElsewhere(const std::atomic<bool>& stop, int& plans)
{
    double worst = 0.0;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int round = 0; !stop.load() || round < 3; ++round)
    {
        for (int n : { 96, 100, 256, 384, 1000, 2048, 3000, 4096, 6144, 16384 })
        {
            auto* x = fftwf_alloc_real(static_cast<size_t>(n));
            auto* y = fftwf_alloc_real(static_cast<size_t>(n));
            auto* X = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
            // A fresh planner flag now and then, so the planner does real work, not only lookups.
            const unsigned flags = (round % 2 == 0 ? FFTW_ESTIMATE : FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
            fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, x, X, flags);
            fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, X, y, FFTW_ESTIMATE);
            plans += 2;
            for (int i = 0; i < n; ++i)
                x[i] = dist(gen);
            std::vector<float> original(x, x + n);
            fftwf_execute(forward);
            fftwf_execute(inverse);
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(static_cast<double>(y[i]) / n - original[static_cast<size_t>(i)]));
            fftwf_destroy_plan(forward);
            fftwf_destroy_plan(inverse);
            fftwf_free(x);
            fftwf_free(y);
            fftwf_free(X);
        }
        if (round > 2000)
            break;
    }
    return worst;
}
} // namespace

// Six cabinets (three channels, two instances each) start their loads at once, each with a
// response long enough for every partition size, while another thread plans transforms of its
// own through FFTW directly.
TEST(FftwPlanner, CabinetsPlanSafelyBesideOtherPlannersInTheProcess)
{
    const TempDir tmp("trubaxon-fftw-stress");
    constexpr int cabinets = 6;
    std::vector<std::vector<float>> responses;
    std::vector<juce::File> files;
    for (int i = 0; i < cabinets; ++i)
    {
        const int length = 9000 + 1500 * i;
        responses.push_back(decayingNoise(length, static_cast<unsigned>(100 + i), 0.3 * length));
        files.push_back(writeFloatWav(tmp.file("cab" + juce::String(i) + ".wav"), responses.back(), 48000));
    }

    std::atomic<bool> go { false }, cabinetsDone { false };
    double plannerError = 0.0;
    int otherPlans = 0;
    std::thread other([&] {
        // Planning that had begun before the planner was made thread-safe could not be waited
        // for: like a host's other plug-ins, this one starts after the first cabinet came up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (hookInstallations.load() == 0 && !cabinetsDone.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        plannerError = planElsewhere(cabinetsDone, otherPlans);
    });

    std::vector<double> errors(cabinets, 0.0);
    std::vector<std::thread> audio;
    for (int i = 0; i < cabinets; ++i)
        audio.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            errors[static_cast<size_t>(i)] = runCabinet(files[static_cast<size_t>(i)], responses[static_cast<size_t>(i)]);
        });
    go = true;
    for (auto& t : audio)
        t.join();
    cabinetsDone = true;
    other.join();

    std::cout << "[ fftw     ] planner entries " << plannerEntries.load() << ", of them the other planner's plans "
              << otherPlans << std::endl;
    EXPECT_GE(hookInstallations.load(), 1) << "the planner was never made thread-safe";
    EXPECT_EQ(plansWithoutHooks.load(), 0) << "plans were made before the planner was thread-safe";
    EXPECT_EQ(overlaps.load(), 0) << "two threads were inside FFTW's planner at once";
    EXPECT_GT(plannerEntries.load(), otherPlans); // the cabinets' plans went through the lock too
    EXPECT_GT(otherPlans, 0);
    EXPECT_LT(plannerError, 1e-5);
    for (int i = 0; i < cabinets; ++i)
        EXPECT_LT(errors[static_cast<size_t>(i)], 1e-5) << "cabinet " << i;
}
