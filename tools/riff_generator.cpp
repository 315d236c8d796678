// trubaxon-riff: synthesises the demo guitar DI riff that scripts/run plays through the plug-in.
//
// Every sample is computed here: Karplus-Strong plucked strings (a noise burst circulating in a
// tuned, slightly lossy delay line) play a short rock riff of palm-muted chugs, power chords and
// a single-note lick. The result is written as a mono 24-bit PCM WAV file with its peak at about
// -6 dBFS, the level a guitar's direct input typically reaches. The generator is deterministic:
// the same arguments always give the same file, byte for byte.
//
// Usage: trubaxon-riff --out FILE [--rate HZ] [--length-samples N] [--channels 1|2] [--peak-db DB]

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A small deterministic generator, so the riff does not depend on the C library's rand().
class Random
{
public:
    explicit Random(uint32_t seed) : state(seed) {}
    double nextBipolar()
    {
        state = state * 1664525u + 1013904223u;
        return (double)(state >> 8) / (double)(1u << 23) - 1.0;
    }

private:
    uint32_t state;
};

double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

struct Note
{
    double start;      // seconds
    double length;     // seconds until the string is damped
    double midi;       // pitch
    double velocity;   // 0..1
    bool palmMuted;
};

// One plucked string. The loop holds an integer delay, a first-order allpass for the fractional
// part (so the pitch is exact) and a two-point average whose weight sets the brightness decay.
void renderString(std::vector<double>& out, double rate, const Note& n, Random& random)
{
    const double f0 = midiToHz(n.midi);
    // The two-point average delays by half a sample; the allpass takes up the fraction.
    const double period = rate / f0 - 0.5;
    const int delay = std::max(2, (int)std::floor(period - 0.1));
    const double frac = period - delay; // between 0.1 and 1.1
    const double allpassCoef = (1.0 - frac) / (1.0 + frac);

    // Loop gain per period: open strings ring for seconds, a palm mute dies within a tenth.
    const double t60 = n.palmMuted ? 0.16 : 3.5;
    const double loopGain = std::pow(10.0, -3.0 / (t60 * f0));
    const double brightness = n.palmMuted ? 0.62 : 0.5; // weight of the newer sample in the average

    std::vector<double> line((size_t)delay, 0.0);
    // Excitation: a noise burst, low-passed more for soft and muted picks, then a comb that
    // mimics the pick position (an eighth of the string from the bridge).
    const double excitationCutoff = n.palmMuted ? 0.35 : 0.55 + 0.4 * n.velocity;
    double lp = 0.0;
    for (int i = 0; i < delay; ++i)
    {
        lp += excitationCutoff * (random.nextBipolar() - lp);
        line[(size_t)i] = lp;
    }
    const int pickOffset = std::max(1, delay / 8);
    for (int i = delay - 1; i >= pickOffset; --i)
        line[(size_t)i] -= line[(size_t)(i - pickOffset)];
    double mean = 0.0;
    for (double v : line)
        mean += v;
    mean /= delay;
    double maxAbs = 1e-9;
    for (double& v : line)
    {
        v -= mean;
        maxAbs = std::max(maxAbs, std::abs(v));
    }
    for (double& v : line)
        v *= n.velocity / maxAbs;

    const size_t first = (size_t)std::llround(n.start * rate);
    const size_t dampAt = (size_t)std::llround(n.length * rate);
    const size_t releaseSamples = (size_t)(0.03 * rate); // fretting hand lifts: 30 ms fade
    const size_t total = dampAt + releaseSamples;

    size_t pos = 0;
    double previous = 0.0;
    double apState = 0.0;
    double apInput = 0.0;
    for (size_t i = 0; i < total && first + i < out.size(); ++i)
    {
        const double current = line[pos];
        const double averaged = loopGain * (brightness * current + (1.0 - brightness) * previous);
        previous = current;
        // First-order allpass: y[n] = c*x[n] + x[n-1] - c*y[n-1].
        const double y = allpassCoef * averaged + apInput - allpassCoef * apState;
        apInput = averaged;
        apState = y;
        line[pos] = y;
        pos = (pos + 1) % (size_t)delay;

        double envelope = 1.0;
        if (i >= dampAt)
            envelope = 1.0 - (double)(i - dampAt) / (double)releaseSamples;
        out[first + i] += current * envelope;
    }
}

// The riff: two bars of E-minor rock at 140 BPM, played twice with a different ending.
std::vector<Note> makeRiff()
{
    std::vector<Note> notes;
    const double beat = 60.0 / 140.0;
    const double eighth = beat / 2.0;
    const double sixteenth = beat / 4.0;
    double t = 0.05;

    auto chug = [&](double midi, double length) {
        notes.push_back({t, length * 0.8, midi, 0.75, true});
        notes.push_back({t + 0.002, length * 0.8, midi + 7.0, 0.55, true});
        t += length;
    };
    auto chord = [&](double root, double length, double velocity) {
        // Power chord: root, fifth, octave, strummed downwards over about 15 ms.
        notes.push_back({t, length * 0.95, root, velocity, false});
        notes.push_back({t + 0.006, length * 0.95, root + 7.0, velocity * 0.85, false});
        notes.push_back({t + 0.013, length * 0.95, root + 12.0, velocity * 0.7, false});
        t += length;
    };
    auto single = [&](double midi, double length, double velocity) {
        notes.push_back({t, length * 0.9, midi, velocity, false});
        t += length;
    };

    const double E2 = 40.0, G2 = 43.0, A2 = 45.0, D3 = 50.0, B2 = 47.0;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Bar 1: chugs on low E, then G5 and A5 stabs.
        chug(E2, eighth);
        chug(E2, eighth);
        chug(E2, sixteenth);
        chug(E2, sixteenth);
        chord(G2, eighth, 0.9);
        chug(E2, eighth);
        chug(E2, eighth);
        chord(A2, beat, 0.95);
        // Bar 2: a single-note lick in E minor pentatonic, then a held chord.
        single(64.0, sixteenth, 0.7); // E4
        single(67.0, sixteenth, 0.7); // G4
        single(69.0, sixteenth, 0.75); // A4
        single(67.0, sixteenth, 0.7); // G4
        single(64.0, eighth, 0.7); // E4
        single(62.0, eighth, 0.65); // D4
        if (pass == 0)
        {
            chord(D3, eighth, 0.85);
            chord(B2, eighth, 0.85);
            chord(G2, beat * 1.5, 0.9);
        }
        else
        {
            chord(G2, eighth, 0.85);
            chord(A2, eighth, 0.85);
            chord(E2, beat * 4.0, 1.0); // final E5, left to ring
        }
    }
    return notes;
}

// Pickup and cable: a gentle high-pass at 70 Hz and a low-pass at 5 kHz, as a DI track sounds.
void shapeLikePickup(std::vector<double>& x, double rate)
{
    const double hpCoef = std::exp(-2.0 * pi * 70.0 / rate);
    const double lpCoef = std::exp(-2.0 * pi * 5000.0 / rate);
    double hpIn = 0.0, hpOut = 0.0, lpOut = 0.0;
    for (double& v : x)
    {
        const double hp = hpCoef * (hpOut + v - hpIn);
        hpIn = v;
        hpOut = hp;
        lpOut = (1.0 - lpCoef) * hp + lpCoef * lpOut;
        v = lpOut;
    }
}

void put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {(unsigned char)(v & 0xff), (unsigned char)(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void put32(std::FILE* f, uint32_t v)
{
    const unsigned char b[4] = {(unsigned char)(v & 0xff), (unsigned char)((v >> 8) & 0xff),
                                (unsigned char)((v >> 16) & 0xff), (unsigned char)(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// Writes 24-bit PCM through a temporary file in the same folder, renamed into place on success.
bool writeWav24(const std::string& path, const std::vector<double>& x, int rate, int channels)
{
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return false;
    const uint32_t dataBytes = (uint32_t)(x.size() * 3 * (size_t)channels);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, (uint16_t)channels);
    put32(f, (uint32_t)rate);
    put32(f, (uint32_t)(rate * 3 * channels));
    put16(f, (uint16_t)(3 * channels));
    put16(f, 24);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (double v : x)
    {
        const long s = std::lround(std::clamp(v, -1.0, 1.0) * 8388607.0);
        const unsigned char b[3] = {(unsigned char)(s & 0xff), (unsigned char)((s >> 8) & 0xff),
                                    (unsigned char)((s >> 16) & 0xff)};
        for (int c = 0; c < channels; ++c)
            std::fwrite(b, 1, 3, f);
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "trubaxon-riff: error: %s\n", message.c_str());
    std::exit(2);
}

long parseLong(const char* text, const char* option, long lo, long hi)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        fail(std::string(option) + " needs an integer from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got '" + text + "'");
    return v;
}
} // namespace

int main(int argc, char** argv)
{
    std::string outPath;
    long rate = 48000;
    long lengthSamples = -1;
    long channels = 1;
    double peakDb = -6.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--out")
            outPath = value();
        else if (arg == "--rate")
            rate = parseLong(value(), "--rate", 8000, 384000);
        else if (arg == "--length-samples")
            lengthSamples = parseLong(value(), "--length-samples", 1, 100000000);
        else if (arg == "--channels")
            channels = parseLong(value(), "--channels", 1, 2);
        else if (arg == "--peak-db")
        {
            const char* text = value();
            char* end = nullptr;
            peakDb = std::strtod(text, &end);
            if (end == text || *end != '\0' || !(peakDb >= -60.0 && peakDb <= 0.0))
                fail(std::string("--peak-db needs a level from -60 to 0 dBFS, got '") + text + "'");
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::printf("usage: trubaxon-riff --out FILE [--rate HZ] [--length-samples N] [--channels 1|2] [--peak-db DB]\n");
            return 0;
        }
        else
            fail("unknown option '" + arg + "' (try --help)");
    }
    if (outPath.empty())
        fail("--out FILE is required");

    const std::vector<Note> notes = makeRiff();
    double end = 0.0;
    for (const Note& n : notes)
        end = std::max(end, n.start + n.length + 0.05);
    const size_t riffLength = (size_t)std::ceil((end + 0.3) * (double)rate);
    std::vector<double> x(riffLength, 0.0);

    Random random(0x7b3a91u);
    for (const Note& n : notes)
        renderString(x, (double)rate, n, random);
    shapeLikePickup(x, (double)rate);

    double peak = 1e-12;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    const double gain = std::pow(10.0, peakDb / 20.0) / peak;
    for (double& v : x)
        v *= gain;

    if (lengthSamples > 0)
        x.resize((size_t)lengthSamples, 0.0);

    if (!writeWav24(outPath, x, (int)rate, (int)channels))
        fail("cannot write '" + outPath + "': " + std::strerror(errno));
    std::printf("%s: %zu samples, %ld Hz, %ld ch, %.2f s\n", outPath.c_str(), x.size(), rate, channels,
                (double)x.size() / (double)rate);
    return 0;
}
