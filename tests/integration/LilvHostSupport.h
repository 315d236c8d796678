// What a lilv host of the built LV2 bundle needs, shared by the lilv host test and the LV2 reset
// benchmark: a count of the heap calls made on a thread while its flag is set, URID map and
// unmap, the built plug-in loaded into a world, the features jalv and Ardour give, the ports
// connected to the host's buffers, patch:Set sequences on the atom input, the plug-in's state
// chunk restored through its state interface, and WAV headers. Neither user links the plug-in's
// code or JUCE.
//
// Include it in exactly one translation unit of a binary: it replaces the C allocator's entry
// points, which a binary must define once.

#pragma once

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

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// Heap calls made on a thread while its flag is set: the C allocator's entry points are replaced
// for the binary and forward to glibc's own.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace lilvhost
{
// Whether this thread's calls are counted; a binary may count other calls under the same flag.
inline thread_local bool countingCalls = false;
inline std::atomic<long> heapCallsCounted { 0 };

inline void countHeapCall()
{
    if (countingCalls)
        heapCallsCounted.fetch_add(1, std::memory_order_relaxed);
}
} // namespace lilvhost

extern "C"
{
void* malloc(size_t size) noexcept
{
    lilvhost::countHeapCall();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
    lilvhost::countHeapCall();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept
{
    lilvhost::countHeapCall();
    return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    lilvhost::countHeapCall();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    lilvhost::countHeapCall();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    lilvhost::countHeapCall();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept
{
    if (p != nullptr)
        lilvhost::countHeapCall();
    __libc_free(p);
}
}

namespace lilvhost
{
inline constexpr const char* pluginUri = "http://sorvane.example/plugins/trubaxon";
inline constexpr uint32_t atomBufferBytes = 64 * 1024;
inline constexpr uint32_t noPort = UINT32_MAX;

//==============================================================================
// URID map and unmap, as every host provides them.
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
    std::vector<std::string> uris; // URID n is uris[n - 1]; 0 is never handed out
};

//==============================================================================
// Loads only the bundle just built into the world, never one installed for the user; the plug-in
// or null.
inline const LilvPlugin* loadBuiltPlugin(LilvWorld* world)
{
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(TRUBAXON_LV2_BUNDLE_DIR) + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    return plugin;
}

// The features jalv and Ardour give: URID map and unmap, options (the sample rate, block lengths
// from 1 to the largest, the atom sequence size), bounded block length.
class HostFeatures
{
public:
    HostFeatures(UridMap& urids, double rate, uint32_t maxBlockLength)
        : sampleRate((float)rate), maxBlock((int32_t)maxBlockLength)
    {
        options = {
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), urids.map(LV2_ATOM__Float), &sampleRate},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), urids.map(LV2_ATOM__Int), &minBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urids.map(LV2_ATOM__Int), &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), urids.map(LV2_ATOM__Int), &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), urids.map(LV2_ATOM__Int), &sequenceSize},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        featureStore = {
            {LV2_URID__map, &urids.mapFeature},
            {LV2_URID__unmap, &urids.unmapFeature},
            {LV2_OPTIONS__options, options.data()},
            {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        };
        for (auto& f : featureStore)
            features.push_back(&f);
        features.push_back(nullptr);
    }

    HostFeatures(const HostFeatures&) = delete;
    HostFeatures& operator=(const HostFeatures&) = delete;

    // The null-terminated list lilv takes.
    const LV2_Feature* const* data() const { return features.data(); }

private:
    float sampleRate;
    int32_t minBlock = 1, maxBlock, sequenceSize = (int32_t)atomBufferBytes;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;
};

//==============================================================================
// An instance's ports connected to buffers of the host: audio of one block each, the atom input
// and output, every control at its default and the plug-in enabled; the freeWheeling port on for
// an offline render (an export), off for real-time playback.
struct Ports
{
    void connect(const LilvPlugin* plugin, LilvWorld* world, LilvInstance* instance, uint32_t blockLength, bool freeWheel)
    {
        LilvNode* audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* freeWheeling = lilv_new_uri(world, LV2_CORE__freeWheeling);
        LilvNode* enabled = lilv_new_uri(world, LV2_CORE_PREFIX "enabled");

        const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
        controls.assign(numPorts, 0.0f);
        std::vector<float> defaults(numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, inputPort);
            if (lilv_port_is_a(plugin, port, audioPort))
            {
                audio.emplace_back(blockLength, 0.0f);
                (isInput ? ins : outs).push_back(audio.back().data());
                lilv_instance_connect_port(instance, i, audio.back().data());
            }
            else if (lilv_port_is_a(plugin, port, atomPort))
            {
                (isInput ? atomIn : atomOut) = i;
                lilv_instance_connect_port(instance, i, (isInput ? atomInBuffer : atomOutBuffer).data());
            }
            else if (lilv_port_is_a(plugin, port, controlPort))
            {
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
        }
        if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, inputPort, enabled))
            controls[lilv_port_get_index(plugin, port)] = 1.0f;
        if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, inputPort, freeWheeling))
        {
            freeWheelingPort = lilv_port_get_index(plugin, port);
            controls[freeWheelingPort] = freeWheel ? 1.0f : 0.0f;
        }
        for (auto* node : {audioPort, atomPort, controlPort, inputPort, freeWheeling, enabled})
            lilv_node_free(node);
    }

    bool stereo() const { return ins.size() == 2 && outs.size() == 2; }

    // The atom input for the next run(): a sequence of a patch:Set of each (property URI, plain
    // value) at frame 0, or an empty one.
    void writeInputSequence(UridMap& map, const std::vector<std::pair<std::string, float>>& sets)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map.mapFeature);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atomInBuffer.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [property, value] : sets)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, map.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, map.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, map.map(property.c_str()));
            lv2_atom_forge_key(&forge, map.map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }

    // The host hands the plug-in an empty chunk whose size is the space it may write.
    void resetOutputSequence(UridMap& map)
    {
        auto* atom = reinterpret_cast<LV2_Atom*>(atomOutBuffer.data());
        atom->type = map.map(LV2_ATOM__Chunk);
        atom->size = atomBufferBytes - (uint32_t)sizeof(LV2_Atom);
    }

    std::vector<float> controls; // control input ports by index
    std::vector<std::vector<float>> audio; // connected audio ports
    std::vector<float*> ins, outs; // their buffers, in the order lilv lists the ports
    uint32_t atomIn = noPort, atomOut = noPort;
    uint32_t freeWheelingPort = noPort;
    // 64-bit elements keep the atom buffers 8-byte aligned, as the atom extension requires.
    std::vector<uint64_t> atomInBuffer = std::vector<uint64_t>(atomBufferBytes / 8);
    std::vector<uint64_t> atomOutBuffer = std::vector<uint64_t>(atomBufferBytes / 8);
};

//==============================================================================
// The plug-in's state chunk around its state XML: the magic, the text's length with its
// terminator (little-endian), the text and the terminator.
inline std::string stateChunk(const std::string& xml)
{
    std::string chunk = "VC2!";
    const auto length = (uint32_t)xml.size() + 1;
    for (int b = 0; b < 4; ++b)
        chunk += (char)((length >> (8 * b)) & 0xff);
    chunk += xml;
    chunk += '\0';
    return chunk;
}

// The state of the plug-in with the given impulse-response files by channel index.
inline std::string cabFilesChunk(const std::vector<std::pair<int, std::string>>& files)
{
    std::string xml = "<TrubaxonState format=\"2\"><NonParams>";
    for (const auto& [channel, path] : files)
        xml += "<CabFile channel=\"" + std::to_string(channel) + "\" file=\"0\" name=\"" + path + "\" error=\"0\"/>";
    return stateChunk(xml + "</NonParams></TrubaxonState>");
}

// Restores a state chunk of the plug-in through its state interface, as a host restores the state
// it saved: JUCE's wrapper keeps the chunk as one string property in JUCE's own base-64 form (the
// byte count, a dot, then six bits a character, least significant first). False when refused.
inline bool restoreChunk(LilvInstance* instance, UridMap& map, const std::string& chunk)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string(chunk.size()) + ".";
    for (size_t bit = 0; bit < chunk.size() * 8; bit += 6)
    {
        unsigned v = 0;
        for (size_t k = 0; k < 6 && bit + k < chunk.size() * 8; ++k)
            v |= (((unsigned char)chunk[(bit + k) / 8] >> ((bit + k) % 8)) & 1u) << k;
        text += table[v];
    }
    const auto* state = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    if (state == nullptr || state->restore == nullptr)
        return false;
    struct Source
    {
        std::string text;
        LV2_URID key, type;
    } source { text, map.map((std::string(pluginUri) + ":StateString").c_str()), map.map(LV2_ATOM__String) };
    const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        const auto* s = static_cast<const Source*>(handle);
        if (key != s->key)
            return nullptr;
        *size = s->text.size() + 1;
        *type = s->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s->text.c_str();
    };
    return state->restore(lilv_instance_get_handle(instance), retrieve, &source, 0, nullptr) == LV2_STATE_SUCCESS;
}

//==============================================================================
// WAV files: little-endian fields and the 44-byte header of a plain PCM (format 1) or IEEE float
// (format 3) file.

inline void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
inline void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

inline void putWavHeader(std::ofstream& out, uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames)
{
    const uint32_t frameBytes = channels * (bits / 8u);
    const uint32_t dataBytes = frames * frameBytes;
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, format);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * frameBytes);
    put16(out, (uint16_t)frameBytes);
    put16(out, bits);
    out.write("data", 4);
    put32(out, dataBytes);
}
} // namespace lilvhost
