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

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Heap and file calls made on the measuring thread while its flag is set: the C allocator's entry
// points and the C library's file calls are replaced for this binary and forward to glibc's own.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool counting = false;
std::atomic<long> heapCalls { 0 };
std::atomic<long> fileCalls { 0 };

inline void countHeapCall()
{
    if (counting)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

inline void countFileCall()
{
    if (counting)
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
void* malloc(size_t size) noexcept
{
    countHeapCall();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
    countHeapCall();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept
{
    countHeapCall();
    return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    countHeapCall();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept
{
    if (p != nullptr)
        countHeapCall();
    __libc_free(p);
}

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
using Clock = std::chrono::steady_clock;

const char* const pluginUri = "http://sorvane.example/plugins/trubaxon";
constexpr uint32_t atomBufferBytes = 64 * 1024;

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

class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID)(i + 1);
        uris.emplace_back(uri);
        return (LV2_URID)uris.size();
    }
    const char* unmap(LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }
    LV2_URID_Map mapFeature { this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); } };
    LV2_URID_Unmap unmapFeature { this, [](LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<UridMap*>(h)->unmap(u); } };

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

// --- Response files -------------------------------------------------------------------------

void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

// Decaying noise (a time constant of 0.3 x the length), as a mono WAV of 32-bit floats or 16-bit integers.
bool writeResponse(const fs::path& path, uint32_t rate, uint32_t frames, bool floats)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint16_t bytes = floats ? 4 : 2;
    const uint32_t dataBytes = frames * bytes;
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, floats ? 3 : 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * bytes);
    put16(out, bytes);
    put16(out, (uint16_t)(8 * bytes));
    out.write("data", 4);
    put32(out, dataBytes);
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

// The plug-in's state chunk naming channel A's impulse-response file, in the form JUCE's LV2
// wrapper keeps it (its own base 64: the byte count, a dot, then six bits a character).
std::string stateString(const std::string& file)
{
    const std::string xml = "<TrubaxonState format=\"2\"><NonParams><CabFile channel=\"0\" file=\"0\" name=\"" + file
                            + "\" error=\"0\"/></NonParams></TrubaxonState>";
    std::string chunk = "VC2!";
    const auto length = (uint32_t)xml.size() + 1;
    for (int b = 0; b < 4; ++b)
        chunk += (char)((length >> (8 * b)) & 0xff);
    chunk += xml;
    chunk += '\0';
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string(chunk.size()) + ".";
    for (size_t bit = 0; bit < chunk.size() * 8; bit += 6)
    {
        unsigned v = 0;
        for (size_t k = 0; k < 6 && bit + k < chunk.size() * 8; ++k)
            v |= (((unsigned char)chunk[(bit + k) / 8] >> ((bit + k) % 8)) & 1u) << k;
        text += table[v];
    }
    return text;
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
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(TRUBAXON_LV2_BUNDLE_DIR) + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "no plug-in %s in %s\n", pluginUri, TRUBAXON_LV2_BUNDLE_DIR);
        lilv_world_free(world);
        return 1;
    }

    float rateOption = (float)o.rate;
    int32_t minBlock = 1, maxBlock = (int32_t)o.block, sequenceSize = (int32_t)atomBufferBytes;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), urids.map(LV2_ATOM__Float), &rateOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), urids.map(LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urids.map(LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), urids.map(LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), urids.map(LV2_ATOM__Int), &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature featureStore[] = {
        { LV2_URID__map, &urids.mapFeature },
        { LV2_URID__unmap, &urids.unmapFeature },
        { LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options) },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    const LV2_Feature* features[] = { &featureStore[0], &featureStore[1], &featureStore[2], &featureStore[3], nullptr };

    LilvInstance* instance = lilv_plugin_instantiate(plugin, o.rate, features);
    if (instance == nullptr)
    {
        std::fprintf(stderr, "instantiation failed\n");
        lilv_world_free(world);
        return 1;
    }

    // Ports: audio in and out, the atom input for patch:Set, every control at its default, the
    // plug-in enabled and not freewheeling (real-time playback).
    LilvNode* audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* freeWheeling = lilv_new_uri(world, LV2_CORE__freeWheeling);
    LilvNode* enabled = lilv_new_uri(world, LV2_CORE_PREFIX "enabled");
    const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<float> controls(numPorts, 0.0f), defaults(numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::vector<std::vector<float>> audio;
    audio.reserve(numPorts);
    std::vector<float*> ins, outs;
    std::vector<uint64_t> atomIn(atomBufferBytes / 8), atomOut(atomBufferBytes / 8);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, inputPort);
        if (lilv_port_is_a(plugin, port, audioPort))
        {
            audio.emplace_back(o.block, 0.0f);
            (isInput ? ins : outs).push_back(audio.back().data());
            lilv_instance_connect_port(instance, i, audio.back().data());
        }
        else if (lilv_port_is_a(plugin, port, atomPort))
            lilv_instance_connect_port(instance, i, (isInput ? atomIn : atomOut).data());
        else if (lilv_port_is_a(plugin, port, controlPort))
        {
            controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
    }
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, inputPort, enabled))
        controls[lilv_port_get_index(plugin, port)] = 1.0f;
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, inputPort, freeWheeling))
        controls[lilv_port_get_index(plugin, port)] = 0.0f;
    for (auto* node : { audioPort, atomPort, controlPort, inputPort, freeWheeling, enabled })
        lilv_node_free(node);
    if (ins.size() != 2 || outs.size() != 2)
    {
        std::fprintf(stderr, "the plug-in has not two audio inputs and two outputs\n");
        lilv_instance_free(instance);
        lilv_world_free(world);
        return 1;
    }
    lilv_instance_activate(instance);

    if (!file.empty())
    {
        const std::string text = stateString(file);
        const auto* state = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        struct Source
        {
            const std::string& text;
            LV2_URID key, type;
        } source { text, urids.map((std::string(pluginUri) + ":StateString").c_str()), urids.map(LV2_ATOM__String) };
        const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            const auto* s = static_cast<const Source*>(handle);
            if (key != s->key)
                return nullptr;
            *size = s->text.size() + 1;
            *type = s->type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s->text.c_str();
        };
        if (state == nullptr || state->restore == nullptr
            || state->restore(lilv_instance_get_handle(instance), retrieve, &source, 0, nullptr) != LV2_STATE_SUCCESS)
        {
            std::fprintf(stderr, "the state interface refused the state\n");
            lilv_instance_free(instance);
            lilv_world_free(world);
            return 1;
        }
    }

    // Channel A, its cabinet's convolution on (or off without a response), sent once; then empty
    // sequences.
    const auto writeSequence = [&](bool settings) {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atomIn.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (settings)
            for (const auto& [id, value] : { std::pair<const char*, float>("channel", 0.0f),
                                             std::pair<const char*, float>("A-cabbutton0", file.empty() ? 0.0f : 1.0f) })
            {
                lv2_atom_forge_frame_time(&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
                lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
                lv2_atom_forge_urid(&forge, urids.map((std::string(pluginUri) + ":" + id).c_str()));
                lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
                lv2_atom_forge_float(&forge, value);
                lv2_atom_forge_pop(&forge, &object);
            }
        lv2_atom_forge_pop(&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom*>(atomOut.data());
        out->type = urids.map(LV2_ATOM__Chunk);
        out->size = atomBufferBytes - (uint32_t)sizeof(LV2_Atom);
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
        std::fill(audio[0].begin(), audio[0].end(), 0.0f);
        std::fill(audio[1].begin(), audio[1].end(), 0.0f);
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
            ins[0][j] = noise(gen);
            ins[1][j] = o.mono ? ins[0][j] : noise(gen);
        }
        heapCalls = 0;
        fileCalls = 0;
        counting = true;
        const auto start = Clock::now();
        lilv_instance_run(instance, o.block);
        const auto end = Clock::now();
        counting = false;
        runHeap += heapCalls;
        runFile += fileCalls;
        runUs.push_back(microseconds(end - start));
        writeSequence(false);

        if (--nextReset == 0)
        {
            nextReset = gap(gen);
            heapCalls = 0;
            fileCalls = 0;
            counting = true;
            const auto t0 = Clock::now();
            lilv_instance_deactivate(instance);
            const auto t1 = Clock::now();
            lilv_instance_activate(instance);
            const auto t2 = Clock::now();
            counting = false;
            resetHeap += heapCalls;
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
