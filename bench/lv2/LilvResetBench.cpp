// A host's reset measured as an LV2 host makes it: the built bundle loaded through lilv (as jalv,
// Ardour and Carla load it), channel A's cabinet given an impulse response through the state
// interface, played in real time (the freeWheeling port off) in blocks paced to the clock on one
// thread, which every 10 to 50 blocks also deactivates and activates the instance, as Ardour
// flushes its plug-ins on its process thread. Reports the wall time of run() and of activate()
// (median, 99.9th percentile, worst) and the heap and file calls made inside them. This program
// links none of the plug-in's code and no JUCE.
//
//   trubaxon_lv2_reset_bench [--response none|default|1s|10s|longest] [--rate 48000] [--block 64]
//                            [--blocks 20000] [--gap 10 50] [--mono] [--unpaced] [--warmup 4]
//
// --response: the default cabinet the plug-in carries, 1 s or 10 s of decaying noise (32-bit
// float WAV at 48 kHz), or the longest the cabinet takes (90 s at 11.025 kHz, 16 bits, 1.98 MB:
// 4,194,304 taps once resampled). --mono: both inputs carry the same samples (a mono track on a
// stereo plug-in). --unpaced: blocks back to back instead of at the clock's pace. --warmup: seconds
// of paced silence first, for the loader to build the response and the cross-fade to end.
// --gap: blocks between two resets, drawn evenly from the range (0 0: no reset, run() alone).
//
// HOME and XDG_* point at a fresh temporary folder, removed at the end: the plug-in creates its
// folders there, and the response files are written there.

#include "LilvHostSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// File calls made on the measuring thread while its flag (the one heap calls are counted under)
// is set: the C library's file calls are replaced for this binary and forward to glibc's own.
namespace
{
std::atomic<long> fileCalls { 0 };

inline void countFileCall()
{
    if (lilvhost::countingCalls)
        fileCalls.fetch_add(1, std::memory_order_relaxed);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C"
{
int open(const char* path, int flags, ...)
{
    countFileCall();
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...)
{
    countFileCall();
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode)
{
    countFileCall();
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}
int access(const char* path, int mode) noexcept
{
    countFileCall();
    static const auto real = next<int (*)(const char*, int)>("access");
    return real(path, mode);
}
int stat(const char* path, struct stat* info) noexcept
{
    countFileCall();
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    return real(path, info);
}
int lstat(const char* path, struct stat* info) noexcept
{
    countFileCall();
    static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
    return real(path, info);
}
int stat64(const char* path, struct stat64* info) noexcept
{
    countFileCall();
    static const auto real = next<int (*)(const char*, struct stat64*)>("stat64");
    return real(path, info);
}
int lstat64(const char* path, struct stat64* info) noexcept
{
    countFileCall();
    static const auto real = next<int (*)(const char*, struct stat64*)>("lstat64");
    return real(path, info);
}
}

namespace
{
namespace fs = std::filesystem;
using namespace lilvhost;
using Clock = std::chrono::steady_clock;

struct Options
{
    std::string response = "longest";
    double rate = 48000.0;
    uint32_t block = 64;
    long blocks = 20000;
    bool mono = false;
    bool paced = true;
    double warmupSeconds = 4.0;
    int gapMin = 10, gapMax = 50;
};

// --- Response files -------------------------------------------------------------------------

// Decaying noise (a time constant of 0.3 x the length), as a mono WAV of 32-bit floats or 16-bit integers.
bool writeResponse(const fs::path& path, uint32_t rate, uint32_t frames, bool floats)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    putWavHeader(out, floats ? 3 : 1, 1, rate, floats ? 32 : 16, frames);
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const float v = dist(gen) * std::exp(-(float)i / (0.3f * (float)frames));
        if (floats)
            out.write(reinterpret_cast<const char*>(&v), 4);
        else
            put16(out, (uint16_t)(int16_t)std::lround(v * 32767.0f));
    }
    return out.good();
}

// The file for --response, written into `folder` when it is generated; empty for none or on failure.
std::string responseFile(const std::string& name, const fs::path& folder)
{
    if (name == "default")
        return std::string(TRUBAXON_RESOURCES_DIR) + "/ir/Trubaxon Default Cab.wav";
    const struct
    {
        const char* name;
        uint32_t rate, frames;
        bool floats;
    } generated[] { { "1s", 48000, 48000, true }, { "10s", 48000, 480000, true }, { "longest", 11025, 990000, false } };
    for (const auto& g : generated)
        if (name == g.name)
        {
            const auto path = folder / (name + ".wav");
            return writeResponse(path, g.rate, g.frames, g.floats) ? path.string() : std::string();
        }
    return {};
}

// --- Statistics ------------------------------------------------------------------------------

struct Figures
{
    double median = 0.0, high = 0.0, worst = 0.0; // microseconds; high: the 99.9th percentile
};

Figures figuresOf(std::vector<double> us)
{
    Figures f;
    if (us.empty())
        return f;
    std::sort(us.begin(), us.end());
    f.median = us[us.size() / 2];
    f.high = us[std::min(us.size() - 1, (size_t)std::ceil(0.999 * (double)us.size()) - 1)];
    f.worst = us.back();
    return f;
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--response" && hasValue)
            o.response = argv[++i];
        else if (a == "--rate" && hasValue)
            o.rate = std::atof(argv[++i]);
        else if (a == "--block" && hasValue)
            o.block = (uint32_t)std::atoi(argv[++i]);
        else if (a == "--blocks" && hasValue)
            o.blocks = std::atol(argv[++i]);
        else if (a == "--warmup" && hasValue)
            o.warmupSeconds = std::atof(argv[++i]);
        else if (a == "--gap" && i + 2 < argc)
        {
            o.gapMin = std::atoi(argv[++i]);
            o.gapMax = std::atoi(argv[++i]);
        }
        else if (a == "--mono")
            o.mono = true;
        else if (a == "--unpaced")
            o.paced = false;
        else
            return false;
    }
    return o.rate > 0.0 && o.block > 0 && o.block <= 8192 && o.blocks > 0 && o.gapMin >= 0 && o.gapMax >= o.gapMin
           && (o.gapMin > 0 || o.gapMax == 0);
}

int measure(const Options& o, const fs::path& home)
{
    std::string file;
    if (o.response != "none")
    {
        file = responseFile(o.response, home);
        if (file.empty())
        {
            std::fprintf(stderr, "unknown response '%s' or the file could not be written\n", o.response.c_str());
            return 2;
        }
    }

    UridMap urids;
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = loadBuiltPlugin(world);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "no plug-in %s in %s\n", pluginUri, TRUBAXON_LV2_BUNDLE_DIR);
        lilv_world_free(world);
        return 1;
    }

    const HostFeatures features(urids, o.rate, o.block);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, o.rate, features.data());
    if (instance == nullptr)
    {
        std::fprintf(stderr, "instantiation failed\n");
        lilv_world_free(world);
        return 1;
    }

    // Ports: audio in and out, the atom input for patch:Set, every control at its default, the
    // plug-in enabled and not freewheeling (real-time playback).
    Ports ports;
    ports.connect(plugin, world, instance, o.block, false);
    if (!ports.stereo())
    {
        std::fprintf(stderr, "the plug-in has not two audio inputs and two outputs\n");
        lilv_instance_free(instance);
        lilv_world_free(world);
        return 1;
    }
    lilv_instance_activate(instance);

    if (!file.empty() && !restoreChunk(instance, urids, cabFilesChunk({ { 0, file } })))
    {
        std::fprintf(stderr, "the state interface refused the state\n");
        lilv_instance_free(instance);
        lilv_world_free(world);
        return 1;
    }

    // Channel A, its cabinet's convolution on (or off without a response), sent once; then empty
    // sequences.
    const std::vector<std::pair<std::string, float>> settings {
        { std::string(pluginUri) + ":channel", 0.0f }, { std::string(pluginUri) + ":A-cabbutton0", file.empty() ? 0.0f : 1.0f }
    };
    const auto writeSequence = [&](bool withSettings) {
        ports.writeInputSequence(urids, withSettings ? settings : std::vector<std::pair<std::string, float>>());
        ports.resetOutputSequence(urids);
    };

    const auto blockPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.block / o.rate));
    auto deadline = Clock::now();
    const auto pace = [&] {
        deadline += blockPeriod;
        if (o.paced)
            std::this_thread::sleep_until(deadline);
    };

    // Warm-up: silence while the loader builds the response and it fades in.
    writeSequence(true);
    const auto warmupBlocks = (long)std::ceil(o.warmupSeconds * o.rate / o.block);
    for (long b = 0; b < warmupBlocks; ++b)
    {
        std::fill_n(ports.ins[0], o.block, 0.0f);
        std::fill_n(ports.ins[1], o.block, 0.0f);
        lilv_instance_run(instance, o.block);
        writeSequence(false);
        pace();
    }

    std::vector<double> runUs, activateUs, deactivateUs;
    runUs.reserve((size_t)o.blocks);
    long runHeap = 0, runFile = 0, resetHeap = 0, resetFile = 0;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::uniform_int_distribution<int> gap(o.gapMin, o.gapMax);
    long nextReset = o.gapMax > 0 ? gap(gen) : -1;
    deadline = Clock::now();
    for (long b = 0; b < o.blocks; ++b)
    {
        for (uint32_t j = 0; j < o.block; ++j)
        {
            ports.ins[0][j] = noise(gen);
            ports.ins[1][j] = o.mono ? ports.ins[0][j] : noise(gen);
        }
        heapCallsCounted = 0;
        fileCalls = 0;
        countingCalls = true;
        const auto start = Clock::now();
        lilv_instance_run(instance, o.block);
        const auto end = Clock::now();
        countingCalls = false;
        runHeap += heapCallsCounted;
        runFile += fileCalls;
        runUs.push_back(microseconds(end - start));
        writeSequence(false);

        if (--nextReset == 0)
        {
            nextReset = gap(gen);
            heapCallsCounted = 0;
            fileCalls = 0;
            countingCalls = true;
            const auto t0 = Clock::now();
            lilv_instance_deactivate(instance);
            const auto t1 = Clock::now();
            lilv_instance_activate(instance);
            const auto t2 = Clock::now();
            countingCalls = false;
            resetHeap += heapCallsCounted;
            resetFile += fileCalls;
            deactivateUs.push_back(microseconds(t1 - t0));
            activateUs.push_back(microseconds(t2 - t1));
        }
        pace();
    }

    const auto run = figuresOf(runUs), act = figuresOf(activateUs), deact = figuresOf(deactivateUs);
    std::printf("response %s, %.0f Hz, blocks of %u, %s source, %s, %ld blocks, %zu resets\n", o.response.c_str(), o.rate,
                o.block, o.mono ? "mono" : "stereo", o.paced ? "paced to real time" : "unpaced", o.blocks, activateUs.size());
    std::printf("  run():        median %9.1f us   99.9%% %9.1f us   worst %9.1f us   heap calls %ld, file calls %ld\n",
                run.median, run.high, run.worst, runHeap, runFile);
    std::printf("  deactivate(): median %9.1f us   99.9%% %9.1f us   worst %9.1f us\n", deact.median, deact.high, deact.worst);
    std::printf("  activate():   median %9.1f us   99.9%% %9.1f us   worst %9.1f us\n", act.median, act.high, act.worst);
    std::printf("  heap calls in deactivate() + activate(): %ld, file calls: %ld\n", resetHeap, resetFile);
    std::printf("  median activate() / median run(): %.2f\n", run.median > 0.0 ? act.median / run.median : 0.0);

    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_world_free(world);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (help || !parse(argc, argv, o))
    {
        std::fprintf(help ? stdout : stderr, "usage: %s [--response none|default|1s|10s|longest] [--rate 48000] [--block 64] "
                             "[--blocks 20000] [--gap 10 50] [--mono] [--unpaced] [--warmup 4]\n",
                     argv[0]);
        return help ? 0 : 2;
    }
    // A home of its own, set before the plug-in is loaded (it creates its folders there).
    char pattern[] = "/tmp/trubaxon-lv2-reset-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path home = pattern;
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    const int result = measure(o, home);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return result;
}
