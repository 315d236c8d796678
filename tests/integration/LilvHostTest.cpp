// Hosts the built LV2 bundle through lilv, the library that jalv, Ardour and Carla load LV2
// plug-ins with, and gives it what those hosts give: URID map and unmap, the options with the
// sample rate and block lengths, a bounded block length, parameters as patch:Set messages on the
// atom input, and the state interface through lilv's own save and restore (to a file and back).
// What comes out is compared with trubaxon-host's render of the same settings. This program
// links none of the plug-in's code and no JUCE: it is an outside host.

#include "LilvHostSupport.h"

#include <lv2/atom/util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace lilvhost;

constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 512;
// trubaxon-host's default pre-roll is 0.5 s of silence, processed and dropped before the input:
// ceil(0.5 * 48000 / 512) whole blocks. This host runs the same number of silent blocks.
constexpr double prerollSeconds = 0.5;
constexpr uint32_t prerollBlocks = 47;
static_assert(prerollBlocks == (uint32_t)((prerollSeconds * sampleRate + blockSize - 1) / blockSize));

// Two channels of audio, one vector each.
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

//==============================================================================
// One instance of the plug-in with its ports connected to buffers of this host.
class Instance
{
public:
    Instance(const LilvPlugin* pluginIn, LilvWorld* world, UridMap& urids, const LV2_Feature* const* features)
        : plugin(pluginIn), map(urids)
    {
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        if (instance == nullptr)
            return;
        // An offline render, as trubaxon-host's is and as a host's export is; the plug-in enabled.
        ports.connect(plugin, world, instance, blockSize, true);
        lilv_instance_activate(instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return instance != nullptr && ports.stereo() && ports.atomIn != noPort && ports.atomOut != noPort; }
    LilvInstance* get() const { return instance; }

    // Playback in real time instead of an export (the freeWheeling port off); false when the plug-in
    // has no such port.
    bool playInRealTime()
    {
        if (ports.freeWheelingPort == noPort)
            return false;
        ports.controls[ports.freeWheelingPort] = 0.0f;
        return true;
    }

    // What a host does to reset the instance: deactivate it and activate it again.
    void deactivateAndActivate()
    {
        lilv_instance_deactivate(instance);
        lilv_instance_activate(instance);
    }

    // Queues a patch:Set of a parameter (its plain value) for the next run().
    void queueParameter(const std::string& id, float value)
    {
        pendingSets.emplace_back(std::string(pluginUri) + ":" + id, value);
    }

    // Runs one block: the inputs (null: silence) and every queued patch:Set at frame 0.
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t n)
    {
        ports.writeInputSequence(map, pendingSets);
        pendingSets.clear();
        ports.resetOutputSequence(map);
        std::copy_n(inL != nullptr ? inL : silence.data(), n, ports.ins[0]);
        std::copy_n(inR != nullptr ? inR : silence.data(), n, ports.ins[1]);
        countingCalls = true;
        lilv_instance_run(instance, n);
        countingCalls = false;
        if (outL != nullptr)
            std::copy_n(ports.outs[0], n, outL);
        if (outR != nullptr)
            std::copy_n(ports.outs[1], n, outR);
        readOutputSequence();
    }

    // A parameter set during the render, before the block that holds its frame of the input.
    struct Automation
    {
        size_t frame;
        std::string id;
        float value;
    };

    // Pre-roll as trubaxon-host does it, then the input block by block.
    Stereo render(const Stereo& input, const std::vector<Automation>& automation = {})
    {
        for (uint32_t b = 0; b < prerollBlocks; ++b)
            run(nullptr, nullptr, nullptr, nullptr, blockSize);
        return play(input, automation);
    }

    // The input block by block, without a pre-roll.
    Stereo play(const Stereo& input, const std::vector<Automation>& automation = {})
    {
        Stereo out { std::vector<float>(input.size()), std::vector<float>(input.size()) };
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const auto n = (uint32_t)std::min<size_t>(blockSize, input.size() - start);
            for (const auto& a : automation)
                if (a.frame >= start && a.frame < start + n)
                    queueParameter(a.id, a.value);
            run(&input.left[start], &input.right[start], &out.left[start], &out.right[start], n);
        }
        return out;
    }

    // Restores a state chunk of the plug-in through its state interface, as a host restores the
    // state it saved.
    bool restoreChunk(const std::string& chunk) { return lilvhost::restoreChunk(instance, map, chunk); }

    // The values the plug-in reported on its notify port (patch:Set), by property URI, latest last.
    const std::map<std::string, float>& reportedValues() const { return reported; }

    // Control input ports by index (for lilv's state save and restore) and the other buffers.
    Ports ports;
    const LilvPlugin* plugin;

private:
    void readOutputSequence()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(ports.atomOutBuffer.data());
        if (sequence->atom.type != map.map(LV2_ATOM__Sequence))
            return;
        const LV2_URID patchSet = map.map(LV2_PATCH__Set), property = map.map(LV2_PATCH__property),
                       value = map.map(LV2_PATCH__value), floatType = map.map(LV2_ATOM__Float);
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            const bool isObject = event->body.type == map.map(LV2_ATOM__Object) || event->body.type == map.map(LV2_ATOM__Blank);
            if (!isObject || object->body.otype != patchSet)
                continue;
            const LV2_Atom* p = nullptr;
            const LV2_Atom* v = nullptr;
            lv2_atom_object_get(object, property, &p, value, &v, 0);
            if (p != nullptr && v != nullptr && v->type == floatType && p->type == map.map(LV2_ATOM__URID))
                if (const char* uri = map.unmap(reinterpret_cast<const LV2_Atom_URID*>(p)->body))
                    reported[uri] = reinterpret_cast<const LV2_Atom_Float*>(v)->body;
        }
    }

    UridMap& map;
    LilvInstance* instance = nullptr;
    std::vector<float> silence = std::vector<float>(blockSize, 0.0f);
    std::vector<std::pair<std::string, float>> pendingSets;
    std::map<std::string, float> reported;
};

//==============================================================================
// Audio files for trubaxon-host: 32-bit float WAV, written and read here.

bool writeFloatWav(const fs::path& path, const Stereo& audio)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    putWavHeader(out, 3, 2, (uint32_t)sampleRate, 32, (uint32_t)audio.size()); // IEEE float
    for (size_t i = 0; i < audio.size(); ++i)
    {
        out.write(reinterpret_cast<const char*>(&audio.left[i]), 4);
        out.write(reinterpret_cast<const char*>(&audio.right[i]), 4);
    }
    return out.good();
}

// Reads a stereo 32-bit float WAV (plain or extensible); an empty result on anything else.
Stereo readFloatWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &bytes[at], 4); return v; };
    const auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, &bytes[at], 2); return v; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return {};
    bool isStereoFloat = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            return {};
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16)
        {
            const uint16_t tag = u16(body);
            isStereoFloat = (tag == 3 || tag == 0xFFFE) && u16(body + 2) == 2 && u16(body + 14) == 32;
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0 && isStereoFloat)
        {
            Stereo audio;
            for (size_t i = 0; i + 8 <= size; i += 8)
            {
                float l, r;
                std::memcpy(&l, &bytes[body + i], 4);
                std::memcpy(&r, &bytes[body + i + 4], 4);
                audio.left.push_back(l);
                audio.right.push_back(r);
            }
            return audio;
        }
        at = body + size + (size & 1u);
    }
    return {};
}

// Plucked notes of decaying harmonics, one every noteSeconds (the last one rings on): the left
// side at left times the note, the right at right times it plus a 440 Hz tone of amplitude tone.
Stereo plucks(double seconds, const std::vector<double>& notes, double noteSeconds, double left, double right, double tone)
{
    const size_t length = (size_t)(seconds * sampleRate);
    Stereo s { std::vector<float>(length), std::vector<float>(length) };
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double)i / sampleRate;
        const int note = std::min((int)notes.size() - 1, (int)(t / noteSeconds));
        const double since = t - note * noteSeconds;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(twoPi * notes[(size_t)note] * h * since) * std::exp(-since * (3.0 + h)) / h;
        s.left[i] = (float)(left * v);
        s.right[i] = (float)(right * v + tone * std::sin(twoPi * 440.0 * t));
    }
    return s;
}

// A guitar-like test signal, different on the two sides.
Stereo testSignal() { return plucks(1.5, {82.41, 110.0, 146.83, 98.0}, 0.375, 0.3, 0.2, 0.05); }

// A decaying noise impulse response of the given length, the same on both sides.
Stereo decayingNoise(size_t taps, uint32_t seed)
{
    Stereo r { std::vector<float>(taps), std::vector<float>(taps) };
    for (size_t i = 0; i < taps; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        r.left[i] = r.right[i] = (float)((seed >> 8) / 16777216.0 - 0.5) * std::exp(-(float)i / 400.0f);
    }
    return r;
}

// The longest impulse response the cabinet takes: 90 s of decaying noise at 11.025 kHz as a
// mono 16-bit WAV (1.98 MB, under the 2,000,000-byte limit), 4,194,304 taps once resampled to
// 48 kHz (the length cap).
bool writeLongestResponse(const fs::path& path)
{
    constexpr uint32_t rate = 11025, frames = 990000;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    putWavHeader(out, 1, 1, rate, 16, frames); // PCM
    uint32_t seed = 3;
    for (uint32_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double v = ((seed >> 8) / 16777216.0 - 0.5) * std::exp(-(double)i / 300000.0);
        put16(out, (uint16_t)(int16_t)std::lround(v * 32767.0));
    }
    return out.good();
}

std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Difference
{
    double maxAbs = 0.0;
    size_t where = 0;
    double peak = 0.0; // of the reference
};

Difference compare(const Stereo& a, const Stereo& reference)
{
    Difference d;
    for (size_t i = 0; i < std::min(a.size(), reference.size()); ++i)
        for (const auto& [x, r] : {std::pair(a.left[i], reference.left[i]), std::pair(a.right[i], reference.right[i])})
        {
            d.peak = std::max(d.peak, (double)std::abs(r));
            const double e = std::isfinite(x) ? std::abs((double)x - r) : INFINITY;
            if (e > d.maxAbs)
            {
                d.maxAbs = e;
                d.where = i;
            }
        }
    return d;
}

// Settings as a user makes them. A knob that moves while the plug-in runs reaches the model's
// filters by the path for moving knobs, whose float rounding differs from the design made when
// the plug-in is prepared with that value; the amplifier's gain carries that into the output at
// about 1e-5 of full scale. Everything else (channel, model, input level) comes out bit for bit.
struct Setting
{
    const char* id;
    float value;
};
struct SettingsCase
{
    const char* name;
    std::vector<Setting> settings;
    // Largest difference from trubaxon-host's render allowed, relative to its peak.
    double relativeTolerance;
};
// 1e-4 (-80 dB) is ten times the rounding seen, and a thousand times below what the settings
// themselves change (checked below).
constexpr double knobTolerance = 1e-4;

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

const SettingsCase settingsCases[] = {
    {"ChannelModelAndLevel", {{"channel", 1.0f}, {"B-selectedamp", 3.0f}, {"inlevel", 0.3f}, {"B-cabbutton0", 0.0f}}, 0.0},
    {"ModelOffAndLevel", {{"channel", 2.0f}, {"C-selectedamp", 0.0f}, {"inlevel", 0.8f}, {"C-cabbutton0", 0.0f}}, 0.0},
    {"Knobs", {{"A-ampslider0", 0.8f}, {"A-ampslider3", 0.3f}, {"A-ampslider5", 0.2f}, {"A-cabslider0", 0.7f}, {"A-cabbutton0", 0.0f}}, knobTolerance},
    {"ModelAndKnobs", {{"A-selectedamp", 3.0f}, {"A-ampslider1", 0.8f}, {"A-ampslider4", 0.1f}, {"inlevel", 0.6f}, {"A-cabbutton0", 0.0f}}, knobTolerance},
    {"KelvoGain", {{"A-selectedamp", 2.0f}, {"A-ampslider0", 0.8f}}, knobTolerance},
    {"OstraGain", {{"A-selectedamp", 3.0f}, {"A-ampslider0", 0.8f}}, knobTolerance},
};

//==============================================================================
class LilvHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        // One folder per case: ctest runs the cases in parallel.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        work = fs::path(home) / ("lilv-host-" + name);
        fs::remove_all(work);
        fs::create_directories(work);

        world = lilv_world_new();
        plugin = loadBuiltPlugin(world);
        ASSERT_NE(plugin, nullptr) << "the bundle " << TRUBAXON_LV2_BUNDLE_DIR << " has no plug-in " << pluginUri;
    }

    void TearDown() override
    {
        if (world != nullptr)
            lilv_world_free(world);
    }

    std::unique_ptr<Instance> instantiate()
    {
        auto instance = std::make_unique<Instance>(plugin, world, urids, features.data());
        EXPECT_TRUE(instance->valid()) << "instantiation failed or the ports are not two audio ins and outs and two atom ports";
        return instance->valid() ? std::move(instance) : nullptr;
    }

    // trubaxon-host's render of the input with the settings above, at the same rate and block size.
    Stereo hostRender(const Stereo& input, const std::vector<Setting>& settings, const std::string& moreArguments = {})
    {
        const auto in = work / "input.wav", out = work / "host.wav";
        EXPECT_TRUE(writeFloatWav(in, input));
        std::string command = shellQuoted(TRUBAXON_HOST) + " " + shellQuoted(in.string()) + " --block " + std::to_string(blockSize)
                              + " --preroll " + std::to_string(prerollSeconds);
        for (const auto& s : settings)
            command += std::string(" --set ") + s.id + "=" + std::to_string(s.value); // "%f": exact for these values
        command += moreArguments + " --out " + shellQuoted(out.string()) + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        auto result = readFloatWav(out);
        EXPECT_EQ(result.size(), input.size()) << "trubaxon-host's output " << out;
        return result;
    }

    // Saves an instance's state as a host stores it in its project: through the state interface
    // into a lilv state, written as a Turtle file and read back.
    LilvState* saveAndReload(Instance& instance)
    {
        auto getPortValue = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
            auto* self = static_cast<std::pair<Instance*, UridMap*>*>(data);
            const LilvPlugin* p = self->first->plugin;
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); ++i)
                if (std::strcmp(lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, i))), symbol) == 0)
                {
                    *size = sizeof(float);
                    *type = self->second->map(LV2_ATOM__Float);
                    return &self->first->ports.controls[i];
                }
            *size = 0;
            *type = 0;
            return nullptr;
        };
        std::pair<Instance*, UridMap*> context(&instance, &urids);
        LilvState* state = lilv_state_new_from_instance(plugin, instance.get(), &urids.mapFeature, nullptr, nullptr, nullptr,
                                                        (work / "state").c_str(), getPortValue, &context,
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        if (state == nullptr)
            return nullptr;
        const int saved = lilv_state_save(world, &urids.mapFeature, &urids.unmapFeature, state, nullptr,
                                          (work / "state").c_str(), "state.ttl");
        lilv_state_free(state);
        EXPECT_EQ(saved, 0) << "lilv_state_save";
        return lilv_state_new_from_file(world, &urids.mapFeature, nullptr, (work / "state" / "state.ttl").c_str());
    }

    // The parameters the bundle declares patch:writable, with their lv2:default, by URI.
    std::map<std::string, float> declaredDefaults()
    {
        std::map<std::string, float> result;
        LilvNode* writable = lilv_new_uri(world, LV2_PATCH__writable);
        LilvNode* defaultValue = lilv_new_uri(world, LV2_CORE__default);
        LilvNodes* parameters = lilv_plugin_get_value(plugin, writable); // also loads the plug-in's data
        LILV_FOREACH (nodes, it, parameters)
        {
            const LilvNode* parameter = lilv_nodes_get(parameters, it);
            LilvNode* value = lilv_world_get(world, parameter, defaultValue, nullptr);
            result[lilv_node_as_uri(parameter)] = value != nullptr ? lilv_node_as_float(value) : NAN;
            lilv_node_free(value);
        }
        lilv_nodes_free(parameters);
        lilv_node_free(defaultValue);
        lilv_node_free(writable);
        return result;
    }

    static void restore(LilvState* state, Instance& instance, const LV2_Feature* const* f)
    {
        auto setPortValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
            auto* target = static_cast<Instance*>(data);
            const LilvPlugin* p = target->plugin;
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); ++i)
                if (size == sizeof(float)
                    && std::strcmp(lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, i))), symbol) == 0)
                    std::memcpy(&target->ports.controls[i], value, sizeof(float));
        };
        lilv_state_restore(state, instance.get(), setPortValue, &instance, 0, f);
    }

    fs::path work;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
    HostFeatures features { urids, sampleRate, blockSize };
};

class LilvHostRender : public LilvHost, public ::testing::WithParamInterface<SettingsCase>
{
};

// A run through lilv gets the same input, block size, rate and pre-roll as trubaxon-host's; the
// only difference is when the settings arrive: before prepareToPlay in trubaxon-host, at the
// start of the first pre-roll block here (patch:Set), or by a state restore after instantiation.
// The half second of silent pre-roll leaves the transitions behind.
TEST_P(LilvHostRender, PatchSetAndStateRestoreRenderWhatTrubaxonHostRenders)
{
    const auto& c = GetParam();
    const Stereo input = testSignal();
    const Stereo reference = hostRender(input, c.settings);
    ASSERT_EQ(reference.size(), input.size());

    // Parameters set by patch:Set messages on the atom input, as a host's generic controls do.
    auto first = instantiate();
    ASSERT_NE(first, nullptr);
    for (const auto& s : c.settings)
        first->queueParameter(s.id, s.value);
    const Stereo viaPatchSet = first->render(input);
    writeFloatWav(work / "lilv-patch-set.wav", viaPatchSet); // beside host.wav, for a look when this fails
    const auto d1 = compare(viaPatchSet, reference);
    ASSERT_GT(d1.peak, 0.01) << "trubaxon-host rendered (nearly) silence";
    EXPECT_LE(d1.maxAbs, c.relativeTolerance * d1.peak)
        << "patch:Set render differs from trubaxon-host's at sample " << d1.where << " by " << d1.maxAbs;

    // The state, saved into a file by lilv and restored into a fresh instance, plays the same.
    LilvState* state = saveAndReload(*first);
    ASSERT_NE(state, nullptr) << "the state could not be saved or read back";
    auto second = instantiate();
    ASSERT_NE(second, nullptr);
    restore(state, *second, features.data());
    lilv_state_free(state);
    const Stereo viaState = second->render(input);
    const auto d2 = compare(viaState, reference);
    EXPECT_LE(d2.maxAbs, c.relativeTolerance * d2.peak)
        << "restored state's render differs from trubaxon-host's at sample " << d2.where << " by " << d2.maxAbs;
    // ... and tells the host each restored value that moved from its default, which the host's
    // generic controls then show (they start from the declared defaults).
    const auto defaults = declaredDefaults();
    for (const auto& s : c.settings)
    {
        const std::string uri = std::string(pluginUri) + ":" + s.id;
        ASSERT_EQ(defaults.count(uri), 1u) << s.id << " is not a declared parameter";
        if (defaults.at(uri) == s.value)
            continue;
        const auto reported = second->reportedValues().find(uri);
        ASSERT_NE(reported, second->reportedValues().end()) << s.id << " was never reported to the host";
        EXPECT_FLOAT_EQ(reported->second, s.value) << s.id;
    }

    // The comparison can tell: an instance left at its defaults renders something else.
    auto plain = instantiate();
    ASSERT_NE(plain, nullptr);
    const auto d3 = compare(plain->render(input), reference);
    EXPECT_GT(d3.maxAbs, 1000.0 * knobTolerance * d3.peak) << "the settings make no difference to the sound";
}

// Hosts start their generic controls from each parameter's declared lv2:default (jalv does; the
// plug-in reports a value only when it changes): those must be what a fresh plug-in really has,
// as trubaxon-host lists it.
TEST_F(LilvHost, DeclaredDefaultsAreTheFreshPluginsValues)
{
    const auto defaults = declaredDefaults();
    ASSERT_GT(defaults.size(), 30u) << "the bundle declares too few patch:writable parameters";

    const auto listing = work / "params.txt";
    const std::string command = shellQuoted(TRUBAXON_HOST) + " --list-params > " + shellQuoted(listing.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(listing);
    std::map<std::string, float> listed;
    for (std::string line; std::getline(in, line);)
    {
        // "id  name  value  low..high  kind"; a name may have spaces, the value precedes the range.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        for (size_t i = 2; i < words.size(); ++i)
            if (words[i].find("..") != std::string::npos)
                listed[std::string(pluginUri) + ":" + words[0]] = std::stof(words[i - 1]);
    }
    EXPECT_EQ(listed.size(), defaults.size());
    for (const auto& [uri, value] : defaults)
    {
        const auto found = listed.find(uri);
        ASSERT_NE(found, listed.end()) << uri << " is not a parameter of the plug-in";
        EXPECT_FLOAT_EQ(value, found->second) << uri;
    }
}

// A host's automation of every parameter arrives as patch:Set messages inside run(), where the
// wrapper applies them on the host's audio thread: in real-time playback neither the changes nor
// the blocks allocate or free anything there (an export, freewheeling, may: it finishes a
// channel's file hand-over in its block). All 36 parameters change every eighth block, each across its range (the
// selectors to other models and channels, the switches on and off, the knobs up and down).
TEST_F(LilvHost, ParameterChangesInsideRunMakeNoHeapCalls)
{
    const auto defaults = declaredDefaults();
    ASSERT_EQ(defaults.size(), 36u);
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->playInRealTime());
    const Stereo input = testSignal();
    std::vector<float> outL(blockSize), outR(blockSize);
    // A first round of changes, which a wrapper may use to settle its own caches, then the count.
    for (uint32_t b = 0; b < 58; ++b)
    {
        if (b % 8 == 0)
            for (const auto& [uri, value] : defaults)
            {
                const auto id = uri.substr(std::strlen(pluginUri) + 1);
                const int step = (int)(b / 8);
                float v = step % 2 == 0 ? 0.8f : 0.2f;
                if (id == "channel")
                    v = (float)(step % 3);
                else if (id.find("selectedamp") != std::string::npos)
                    v = (float)(step % 4);
                else if (id == "mute" || id.find("cabbutton") != std::string::npos)
                    v = (float)((step + (id == "mute" ? 1 : 0)) % 2);
                instance->queueParameter(id, v);
            }
        const size_t at = (b * blockSize) % (input.size() - blockSize);
        instance->run(&input.left[at], &input.right[at], outL.data(), outR.data(), blockSize);
        if (b == 7)
            heapCallsCounted = 0;
    }
    EXPECT_EQ(heapCallsCounted.load(), 0) << "heap calls inside run() over 50 blocks with 7 rounds of 36 changes";
}

// A host's export of channel automation runs the plug-in freewheeling (JUCE's wrapper then renders
// offline): channels A and B on different responses (a state restored through the state
// interface), the switch from A to B sent as a patch:Set in the middle of the input. Three exports
// are the same to the bit, and from 0.1 s after the switch they are channel B rendered alone, as
// trubaxon-host renders the same automation.
TEST_F(LilvHost, FreeWheelingExportOfAChannelSwitchIsTheSameEveryTime)
{
    LilvNode* inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* freeWheeling = lilv_new_uri(world, LV2_CORE__freeWheeling);
    EXPECT_NE(lilv_plugin_get_port_by_designation(plugin, inputPort, freeWheeling), nullptr)
        << "the plug-in has no freeWheeling port";
    lilv_node_free(freeWheeling);
    lilv_node_free(inputPort);

    // Two decaying noise responses, of 1500 and 2000 taps.
    const auto fileA = work / "response-a.wav", fileB = work / "response-b.wav";
    ASSERT_TRUE(writeFloatWav(fileA, decayingNoise(1500, 1)));
    ASSERT_TRUE(writeFloatWav(fileB, decayingNoise(2000, 2)));
    const std::string chunk = cabFilesChunk({{0, fileA.string()}, {1, fileB.string()}});

    // Every channel on the same amplifier model, so that the cabinet tells them apart.
    const std::vector<Setting> settings { {"A-selectedamp", 1.0f}, {"B-selectedamp", 1.0f}, {"A-cabbutton0", 1.0f}, {"B-cabbutton0", 1.0f} };
    const Stereo input = testSignal();
    // The switch at 0.7733 s lands in the block that holds it, from frame 36864 on.
    constexpr size_t switchFrame = 72 * blockSize;
    constexpr size_t settledFrame = switchFrame + 4800;
    constexpr const char* switchTime = "0.7733";
    const auto render = [&](float channel, const std::vector<Instance::Automation>& automation) {
        auto instance = instantiate();
        if (instance == nullptr)
            return Stereo {};
        EXPECT_TRUE(instance->restoreChunk(chunk)) << "the state interface refused the state";
        for (const auto& s : settings)
            instance->queueParameter(s.id, s.value);
        instance->queueParameter("channel", channel);
        return instance->render(input, automation);
    };

    const std::vector<Instance::Automation> toB { {switchFrame + 256, "channel", 1.0f} };
    const Stereo first = render(0.0f, toB);
    ASSERT_EQ(first.size(), input.size());
    for (int run = 2; run <= 3; ++run)
    {
        const Stereo again = render(0.0f, toB);
        EXPECT_TRUE(again.left == first.left && again.right == first.right) << "export " << run << " differs from the first";
    }

    const Stereo alone = render(1.0f, {});
    ASSERT_EQ(alone.size(), input.size());
    const auto settledPart = [&](const Stereo& s) {
        return Stereo { std::vector<float>(s.left.begin() + settledFrame, s.left.end()),
                        std::vector<float>(s.right.begin() + settledFrame, s.right.end()) };
    };
    const auto d = compare(settledPart(first), settledPart(alone));
    ASSERT_GT(d.peak, 0.01);
    EXPECT_EQ(d.maxAbs, 0.0) << "0.1 s after the switch the export differs from channel B alone at sample "
                             << settledFrame + d.where;
    const auto beforeSwitch = compare(Stereo { std::vector<float>(first.left.begin(), first.left.begin() + switchFrame),
                                               std::vector<float>(first.right.begin(), first.right.begin() + switchFrame) },
                                      Stereo { std::vector<float>(alone.left.begin(), alone.left.begin() + switchFrame),
                                               std::vector<float>(alone.right.begin(), alone.right.begin() + switchFrame) });
    EXPECT_GT(beforeSwitch.maxAbs, 0.1 * beforeSwitch.peak) << "channels A and B sound alike: the comparison tells nothing";

    const auto state = work / "two-cabinets.bin";
    {
        std::ofstream out(state, std::ios::binary | std::ios::trunc);
        out.write(chunk.data(), (std::streamsize)chunk.size());
    }
    const Stereo host = hostRender(input, settings, " --state-in " + shellQuoted(state.string()) + " --automate " + switchTime + ":channel=1");
    // trubaxon-host waits for the response before its pre-roll, in blocks of silence that this
    // host does not run: the convolution's partitions fall elsewhere on its clock, which rounds
    // differently (6e-6 of the peak seen). A switch in another block would differ by a tenth.
    const auto h = compare(first, host);
    EXPECT_LE(h.maxAbs, knobTolerance * h.peak) << "the export differs from trubaxon-host's render at sample " << h.where
                                                << " by " << h.maxAbs;
}

// An LV2 host resets an instance by deactivating and activating it (Ardour does so at the end of
// an export and at some locates): afterwards the instance plays what a fresh one plays, whatever
// it played before, the models that sat idle included. Loud plucks through channel A, its model
// changed from Zumet to Kelvo and back, then the reset, then other plucks: to -100 dB of the
// peak what a fresh instance gives for the same plucks. With the response on (1500 taps, or the
// longest the cabinet takes), from 0.1 s: the fresh instance loads the response and fades it in
// over 50 ms; the reset one keeps playing the response it has, and no file is looked at. The
// reset makes no heap call, as a host may reset on its audio thread. Without the reset the
// instance is far from a fresh one: the test can tell.
enum class ResetResponse
{
    off,
    on,
    longest
};

const char* nameOf(ResetResponse r)
{
    return r == ResetResponse::off ? "ResponseOff" : r == ResetResponse::on ? "ResponseOn" : "LongestResponse";
}

void PrintTo(ResetResponse r, std::ostream* os) { *os << nameOf(r); }

class LilvHostReset : public LilvHost, public ::testing::WithParamInterface<ResetResponse>
{
};

TEST_P(LilvHostReset, DeactivateAndActivatePlayAsAFreshInstance)
{
    const bool responseOn = GetParam() != ResetResponse::off;
    const auto file = work / "response.wav";
    if (GetParam() == ResetResponse::longest)
        ASSERT_TRUE(writeLongestResponse(file));
    else
        ASSERT_TRUE(writeFloatWav(file, decayingNoise(1500, 1)));
    const std::string chunk = cabFilesChunk({{0, file.string()}});
    const auto start = [&] {
        auto instance = instantiate();
        if (instance == nullptr)
            return instance;
        EXPECT_TRUE(instance->restoreChunk(chunk)) << "the state interface refused the state";
        instance->queueParameter("channel", 0.0f);
        instance->queueParameter("A-selectedamp", 1.0f);
        instance->queueParameter("A-cabbutton0", responseOn ? 1.0f : 0.0f);
        return instance;
    };

    // Loud: three times full scale at the models' input (input level 0.5 is a gain of 1.5).
    const Stereo before = plucks(2.5, {82.41, 98.0, 110.0, 146.83, 123.47}, 0.5, 2.0, 1.6, 0.0);
    const Stereo after = plucks(1.0, {164.81, 73.42, 130.81}, 0.33, 0.3, 0.2, 0.05);
    const std::vector<Instance::Automation> modelChanges { {(size_t)(0.8 * sampleRate), "A-selectedamp", 2.0f},
                                                           {(size_t)(1.6 * sampleRate), "A-selectedamp", 1.0f} };
    auto used = start();
    auto kept = start();
    auto fresh = start();
    ASSERT_TRUE(used != nullptr && kept != nullptr && fresh != nullptr);
    used->play(before, modelChanges);
    kept->play(before, modelChanges);

    heapCallsCounted = 0;
    countingCalls = true;
    used->deactivateAndActivate();
    countingCalls = false;
    EXPECT_EQ(heapCallsCounted.load(), 0) << "heap calls in deactivate() and activate()";

    const size_t from = responseOn ? (size_t)(0.1 * sampleRate) : 0;
    const auto tail = [from](const Stereo& x) {
        return Stereo { std::vector<float>(x.left.begin() + (long)from, x.left.end()),
                        std::vector<float>(x.right.begin() + (long)from, x.right.end()) };
    };
    const Stereo reference = tail(fresh->play(after));
    const auto d = compare(tail(used->play(after)), reference);
    ASSERT_GT(d.peak, 0.01);
    EXPECT_LE(d.maxAbs, 1e-5 * d.peak) << "after the reset the output differs from a fresh instance's at sample "
                                       << from + d.where << " by " << 20.0 * std::log10(d.maxAbs / d.peak) << " dB";
    const auto notReset = compare(tail(kept->play(after)), reference);
    EXPECT_GT(notReset.maxAbs, 1e-3 * notReset.peak) << "what was played before leaves no trace: the test tells nothing";
}

INSTANTIATE_TEST_SUITE_P(Reset, LilvHostReset, ::testing::Values(ResetResponse::off, ResetResponse::on, ResetResponse::longest),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

INSTANTIATE_TEST_SUITE_P(Settings, LilvHostRender, ::testing::ValuesIn(settingsCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
