// The lanes must compute a·b + c as a rounded product and a rounded sum, never as one fused
// multiply-add, or they would differ from the one-filter-at-a-time path.
#if defined(__GNUC__) && !defined(__clang__)
  #pragma GCC optimize("fp-contract=off")
#endif

#include "dsp/SvFilterPipeline.h"

#include "dsp/SvIIRFilter_vDSP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__clang__)
  #pragma clang fp contract(off)
#endif

// Internal to this file: a dispatched function with external linkage is exported whatever the
// visibility flags say, and a plug-in must not lend its symbols to another copy of itself loaded
// in the same host.
namespace svpipeline
{
namespace
{
typedef double V8d __attribute__((vector_size(64)));
typedef float V8f __attribute__((vector_size(32)));
typedef long long V8l __attribute__((vector_size(64)));
typedef int V8i __attribute__((vector_size(32)));

// Lane l lives in element l % 8 of the vectors [l / 8].
struct LaneState
{
    V8d b[2][5]; // b0..b4 of every lane (zero beyond a lane's order)
    V8d a[2][5]; // a1..a4 in a[1..4]
    V8d x[2][4]; // x[n-1]..x[n-4]
    V8d y[2][4]; // y[n-1]..y[n-4]
};

// Two cascades of four sections as one wavefront: lanes 0-3 are the input cascade's sections,
// lanes 4-7 the output cascade's. At step t lane s runs its section on sample t - s, taking its
// input from lane s-1's output of the step before; lanes without a sample keep their state.
// Each section computes, in single precision, u = (b1·x1 + b2·x2) - a2·y2 and then the order of
// evaluation the platform's vDSP_biquad uses, found out once by SvFilterPipeline:
//   Formula 1: y = (u - a1·y1) + b0·x        Formula 2: y = (u + b0·x) - a1·y1
struct CascadeState
{
    V8f b0, b1, b2, a1, a2;
    V8f x1, x2, y1, y2;
    int inputStep = 0;  // step of the input cascade at j = 0 of this chunk
    int outputStep = 0; // step of the output cascade at j = 0
    int length = 0;     // samples in each cascade's stream
};

// One chunk of nv vectors of eight lanes; a row holds 16·nv floats. Lane l reads its input from
// prev[j][8·nv - 1 + l] and writes its output to cur[j][8·nv + l]; with cascades, they run their
// steps on x in place alongside. The vectors are independent recursions, so a second one mostly
// fills the latency of the first.
template <int formula, int nv> // formula 0: no cascades
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void chunkBody(LaneState& s, CascadeState* c, float* x, const float* prev, float* cur, int count)
{
    constexpr int stride = 16 * nv;
    constexpr int base = 8 * nv;
    V8d b0[nv], b1[nv], b2[nv], b3[nv], b4[nv], a1[nv], a2[nv], a3[nv], a4[nv];
    V8d x1[nv], x2[nv], x3[nv], x4[nv], y1[nv], y2[nv], y3[nv], y4[nv], a1y1[nv];
    for (int v = 0; v < nv; ++v)
    {
        b0[v] = s.b[v][0];
        b1[v] = s.b[v][1];
        b2[v] = s.b[v][2];
        b3[v] = s.b[v][3];
        b4[v] = s.b[v][4];
        a1[v] = s.a[v][1];
        a2[v] = s.a[v][2];
        a3[v] = s.a[v][3];
        a4[v] = s.a[v][4];
        x1[v] = s.x[v][0];
        x2[v] = s.x[v][1];
        x3[v] = s.x[v][2];
        x4[v] = s.x[v][3];
        y1[v] = s.y[v][0];
        y2[v] = s.y[v][1];
        y3[v] = s.y[v][2];
        y4[v] = s.y[v][3];
        a1y1[v] = a1[v] * y1[v];
    }
    const double t = SvIIRFilter_vDSP::tinyValue;
    const V8d tiny { t, t, t, t, t, t, t, t };
    const long long m = 0x7fffffffffffffffLL;
    const V8l magnitude { m, m, m, m, m, m, m, m };

    V8f cx1 {}, cx2 {}, cy1 {}, cy2 {};
    int stepIn = 0, stepOut = 0, length = 0;
    if constexpr (formula != 0)
    {
        cx1 = c->x1;
        cx2 = c->x2;
        cy1 = c->y1;
        cy2 = c->y2;
        stepIn = c->inputStep;
        stepOut = c->outputStep;
        length = c->length;
    }
    const V8i laneSection { 0, 1, 2, 3, 0, 1, 2, 3 };
    [[maybe_unused]] const V8i shiftUp { 8, 0, 1, 2, 12, 4, 5, 6 };

    for (int j = 0; j < count; ++j)
    {
        if constexpr (formula != 0)
        {
            const int ti = stepIn + j, to = stepOut + j;
            const float inI = ti >= 0 && ti < length ? x[ti] : 0.0f;
            const float inO = to >= 0 && to < length ? x[to] : 0.0f;
            const V8f fresh { inI, 0.0f, 0.0f, 0.0f, inO, 0.0f, 0.0f, 0.0f };
#if defined(__clang__)
            const V8f in = __builtin_shufflevector(cy1, fresh, 8, 0, 1, 2, 12, 4, 5, 6);
#else
            const V8f in = __builtin_shuffle(cy1, fresh, shiftUp);
#endif
            const V8i sampleOf = V8i { ti, ti, ti, ti, to, to, to, to } - laneSection;
            const V8i on = (sampleOf >= 0) & (sampleOf < length);
            const V8f u = (c->b1 * cx1 + c->b2 * cx2) - c->a2 * cy2;
            V8f yc;
            if constexpr (formula == 1)
                yc = (u - c->a1 * cy1) + c->b0 * in;
            else
                yc = (u + c->b0 * in) - c->a1 * cy1;
            // lanes without a sample at this step keep their state
            const V8i keep = ~on;
            const V8i ix1 = reinterpret_cast<V8i>(cx1), iy1 = reinterpret_cast<V8i>(cy1);
            cx2 = reinterpret_cast<V8f>((ix1 & on) | (reinterpret_cast<V8i>(cx2) & keep));
            cx1 = reinterpret_cast<V8f>((reinterpret_cast<V8i>(in) & on) | (ix1 & keep));
            cy2 = reinterpret_cast<V8f>((iy1 & on) | (reinterpret_cast<V8i>(cy2) & keep));
            cy1 = reinterpret_cast<V8f>((reinterpret_cast<V8i>(yc) & on) | (iy1 & keep));
            if (ti - 3 >= 0 && ti - 3 < length)
                x[ti - 3] = cy1[3];
            if (to - 3 >= 0 && to - 3 < length)
                x[to - 3] = cy1[7];
        }

        for (int v = 0; v < nv; ++v)
        {
            V8f in;
            std::memcpy(&in, &prev[j * stride + base - 1 + 8 * v], sizeof(in));
            const V8d x0 = __builtin_convertvector(in, V8d);
            V8d acc = b0[v] * x0;
            acc = acc + b1[v] * x1[v];
            acc = acc + b2[v] * x2[v];
            acc = acc + b3[v] * x3[v];
            acc = acc + b4[v] * x4[v];
            acc = acc - a1y1[v];
            acc = acc - a2[v] * y2[v];
            acc = acc - a3[v] * y3[v];
            acc = acc - a4[v] * y4[v];
            const V8l bits = reinterpret_cast<V8l>(acc);
            const V8l tooSmall = reinterpret_cast<V8d>(bits & magnitude) < tiny;
            acc = reinterpret_cast<V8d>(bits & ~tooSmall);
            // a1·y[n-1] for the next sample, started before the flush has decided: where it
            // flushes, the product becomes +0 instead of a1·(+0) = ±0, and subtracting either zero
            // leaves every non-zero sum as it is (a zero sum is flushed to +0 again). This keeps
            // the flush off the recursion's critical path.
            a1y1[v] = reinterpret_cast<V8d>(reinterpret_cast<V8l>(a1[v] * reinterpret_cast<V8d>(bits)) & ~tooSmall);
            x4[v] = x3[v];
            x3[v] = x2[v];
            x2[v] = x1[v];
            x1[v] = x0;
            y4[v] = y3[v];
            y3[v] = y2[v];
            y2[v] = y1[v];
            y1[v] = acc;
            const V8f out = __builtin_convertvector(acc, V8f);
            std::memcpy(&cur[j * stride + base + 8 * v], &out, sizeof(out));
        }
    }
    for (int v = 0; v < nv; ++v)
    {
        s.x[v][0] = x1[v];
        s.x[v][1] = x2[v];
        s.x[v][2] = x3[v];
        s.x[v][3] = x4[v];
        s.y[v][0] = y1[v];
        s.y[v][1] = y2[v];
        s.y[v][2] = y3[v];
        s.y[v][3] = y4[v];
    }
    if constexpr (formula != 0)
    {
        c->x1 = cx1;
        c->x2 = cx2;
        c->y1 = cy1;
        c->y2 = cy2;
    }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
  #define SV_PIPELINE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
  #define SV_PIPELINE_CLONES
#endif

SV_PIPELINE_CLONES
void runChunk(LaneState& s, const float* prev, float* cur, int count)
{
    chunkBody<0, 1>(s, nullptr, nullptr, prev, cur, count);
}

SV_PIPELINE_CLONES
void runChunkFormula1(LaneState& s, CascadeState& c, float* x, const float* prev, float* cur, int count)
{
    chunkBody<1, 1>(s, &c, x, prev, cur, count);
}

SV_PIPELINE_CLONES
void runChunkFormula2(LaneState& s, CascadeState& c, float* x, const float* prev, float* cur, int count)
{
    chunkBody<2, 1>(s, &c, x, prev, cur, count);
}

SV_PIPELINE_CLONES
void runChunkWide(LaneState& s, const float* prev, float* cur, int count)
{
    chunkBody<0, 2>(s, nullptr, nullptr, prev, cur, count);
}

SV_PIPELINE_CLONES
void runChunkWideFormula1(LaneState& s, CascadeState& c, float* x, const float* prev, float* cur, int count)
{
    chunkBody<1, 2>(s, &c, x, prev, cur, count);
}

SV_PIPELINE_CLONES
void runChunkWideFormula2(LaneState& s, CascadeState& c, float* x, const float* prev, float* cur, int count)
{
    chunkBody<2, 2>(s, &c, x, prev, cur, count);
}

// Copies between a column of the rows and a plain buffer, with the row length known to the compiler.
template <int stride>
void fromColumn(const float* rows, int column, float* to, int count)
{
    for (int j = 0; j < count; ++j)
        to[j] = rows[j * stride + column];
}

template <int stride>
void toColumn(float* rows, int column, const float* from, int count)
{
    for (int j = 0; j < count; ++j)
        rows[j * stride + column] = from[j];
}

void fromColumn(bool wide, const float* rows, int column, float* to, int count)
{
    (wide ? fromColumn<32> : fromColumn<16>)(rows, column, to, count);
}

void toColumn(bool wide, float* rows, int column, const float* from, int count)
{
    (wide ? toColumn<32> : toColumn<16>)(rows, column, from, count);
}

// Which evaluation order the linked vDSP_biquad uses for a four-section cascade: a random stable
// cascade and a random signal through vDSP_biquad and through each candidate; 0 when none matches
// bit for bit (then the cascades are not fused).
int detectFormula()
{
    std::uint32_t seed = 12345u;
    auto random = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    double coeffs[20];
    for (int sec = 0; sec < 4; ++sec)
    {
        const float r = random(0.3f, 0.95f), w = random(0.1f, 3.0f);
        coeffs[5 * sec] = random(0.1f, 1.0f);
        coeffs[5 * sec + 1] = random(-1.0f, 1.0f);
        coeffs[5 * sec + 2] = random(-0.5f, 0.5f);
        coeffs[5 * sec + 3] = static_cast<double>(-2.0f * r * std::cos(w));
        coeffs[5 * sec + 4] = static_cast<double>(r * r);
    }
    constexpr int length = 200;
    float reference[length], input[length];
    for (int i = 0; i < length; ++i)
        input[i] = reference[i] = random(-1.0f, 1.0f);
    float delay[10] {};
    vDSP_biquad_Setup setup = vDSP_biquad_CreateSetup(coeffs, 4);
    if (setup == nullptr)
        return 0;
    vDSP_biquad(setup, delay, reference, 1, reference, 1, length);
    vDSP_biquad_DestroySetup(setup);

    for (int formula = 1; formula <= 2; ++formula)
    {
        float b0[4], b1[4], b2[4], a1[4], a2[4], x1[5] {}, x2[5] {};
        for (int sec = 0; sec < 4; ++sec)
        {
            b0[sec] = static_cast<float>(coeffs[5 * sec]);
            b1[sec] = static_cast<float>(coeffs[5 * sec + 1]);
            b2[sec] = static_cast<float>(coeffs[5 * sec + 2]);
            a1[sec] = static_cast<float>(coeffs[5 * sec + 3]);
            a2[sec] = static_cast<float>(coeffs[5 * sec + 4]);
        }
        bool same = true;
        for (int i = 0; i < length && same; ++i)
        {
            float v = input[i];
            for (int sec = 0; sec < 4; ++sec)
            {
                const float u = (b1[sec] * x1[sec] + b2[sec] * x2[sec]) - a2[sec] * x2[sec + 1];
                const float y = formula == 1 ? (u - a1[sec] * x1[sec + 1]) + b0[sec] * v
                                             : (u + b0[sec] * v) - a1[sec] * x1[sec + 1];
                x2[sec] = x1[sec];
                x1[sec] = v;
                v = y;
            }
            x2[4] = x1[4];
            x1[4] = v;
            same = std::memcmp(&v, &reference[i], sizeof(float)) == 0;
        }
        if (same)
            return formula;
    }
    return 0;
}

int cascadeFormula()
{
    static const int formula = detectFormula();
    return formula;
}

SvIIRFilter_vDSP::IIRFilterState* cascadeState(SvIIRFilter* f)
{
    auto* d = dynamic_cast<SvIIRFilter_vDSP*>(f);
    if (d == nullptr || !d->getState().biquad || d->getState().sectionCount != 4)
        return nullptr;
    return &d->getState();
}
} // namespace
} // namespace svpipeline

using svpipeline::CascadeState;
using svpipeline::LaneState;

int SvFilterPipeline::chunkLengthFor(int n, int numLanes)
{
    // Each chunk costs a fixed overhead (the hooks' calls, about as much as 75 samples of the
    // loop), and the fill and drain cost about ten chunks of the loop: the total is least near
    // c = sqrt(6.8·n). A multiple of 16, so that a vector routine sees the same split into full
    // vectors and remainder in a chunk as over the whole buffer.
    // A length that divides n is preferred: a remainder runs filter by filter.
    // Past eight lanes the rows are twice as wide: half the length keeps them within the same
    // memory (and the first-level cache), which outweighs the longer fill and drain.
    if (n < 128)
        return 0;
    const int divisor = numLanes > 8 ? 2 : 1;
    const int longest = maxChunk / divisor;
    const double best = std::sqrt(6.8 * n) / divisor;
    int chosen = std::clamp(static_cast<int>(best / 16.0 + 0.5) * 16, 16, longest);
    double chosenDistance = 1e9;
    for (int c = 16; c <= longest; c += 16)
    {
        const double distance = std::fabs(std::log(c / best));
        if (n % c == 0 && distance < chosenDistance && distance < 0.7)
        {
            chosen = c;
            chosenDistance = distance;
        }
    }
    return chosen;
}

SvFilterPipeline::SvFilterPipeline()
{
    svpipeline::cascadeFormula(); // found out here, not on the audio thread
}

bool SvFilterPipeline::cascadesSupported()
{
    return svpipeline::cascadeFormula() != 0;
}

bool SvFilterPipeline::run(float* x, int n, const Lane* lanes, int numLanes)
{
    return runImpl(x, n, nullptr, lanes, numLanes, nullptr, nullptr, nullptr);
}

bool SvFilterPipeline::runWithCascades(float* x, int n, SvIIRFilter* inputCascade, const Lane* lanes, int numLanes,
                                       Hook outputHook, void* outputContext, SvIIRFilter* outputCascade)
{
    if (!cascadesSupported() || svpipeline::cascadeState(inputCascade) == nullptr
        || svpipeline::cascadeState(outputCascade) == nullptr)
        return false;
    return runImpl(x, n, inputCascade, lanes, numLanes, outputHook, outputContext, outputCascade);
}

bool SvFilterPipeline::runImpl(float* x, int n, SvIIRFilter* inputCascade, const Lane* lanes, int numLanes,
                               Hook outputHook, void* outputContext, SvIIRFilter* outputCascade)
{
    if (x == nullptr || n <= 0 || lanes == nullptr || numLanes < 1 || numLanes > maxLanes)
        return false;
    SvIIRFilter_vDSP::IIRFilterState* states[maxLanes] {};
    for (int l = 0; l < numLanes; ++l)
    {
        auto* f = dynamic_cast<SvIIRFilter_vDSP*>(lanes[l].filter);
        if (f == nullptr || f->getState().biquad || f->getState().order < 1 || f->getState().order > maxOrder)
            return false;
        states[l] = &f->getState();
    }
    const bool withCascades = inputCascade != nullptr && outputCascade != nullptr;
    SvIIRFilter_vDSP::IIRFilterState* cascades[2] { svpipeline::cascadeState(inputCascade),
                                                     svpipeline::cascadeState(outputCascade) };

    const int chunk = chunkLengthFor(n, numLanes);
    const int chunks = chunk > 0 ? n / chunk : 0;
    const int done = chunks * chunk;
    if (chunks > 0)
    {
        // Only the vectors the lanes use are set up, saved and restored (a narrow run touches half).
        const bool wide = numLanes > 8;
        const int vectors = wide ? 2 : 1;
        LaneState s;
        for (int v = 0; v < vectors; ++v)
        {
            std::memset(s.b[v], 0, sizeof(s.b[v]));
            std::memset(s.a[v], 0, sizeof(s.a[v]));
            std::memset(s.x[v], 0, sizeof(s.x[v]));
            std::memset(s.y[v], 0, sizeof(s.y[v]));
        }
        for (int l = 0; l < numLanes; ++l)
        {
            const auto& st = *states[l];
            const int order = st.order;
            const int v = l / 8, e = l % 8;
            for (int k = 0; k <= order; ++k)
            {
                s.b[v][k][e] = st.coeffs[k];
                if (k > 0)
                    s.a[v][k][e] = st.coeffs[order + 1 + k];
            }
            for (int k = 0; k < order; ++k)
            {
                s.x[v][k][e] = static_cast<double>(st.inHistory[k]);
                s.y[v][k][e] = st.outHistory[k];
            }
        }
        CascadeState c {};
        if (withCascades)
        {
            for (int q = 0; q < 2; ++q)
            {
                const double* k = cascades[q]->coeffs.get();
                const float* d = cascades[q]->inHistory.get();
                for (int sec = 0; sec < 4; ++sec)
                {
                    const int lane = 4 * q + sec;
                    c.b0[lane] = static_cast<float>(k[5 * sec]);
                    c.b1[lane] = static_cast<float>(k[5 * sec + 1]);
                    c.b2[lane] = static_cast<float>(k[5 * sec + 2]);
                    c.a1[lane] = static_cast<float>(k[5 * sec + 3]);
                    c.a2[lane] = static_cast<float>(k[5 * sec + 4]);
                    c.x1[lane] = d[2 * sec];
                    c.x2[lane] = d[2 * sec + 1];
                    c.y1[lane] = d[2 * sec + 2];
                    c.y2[lane] = d[2 * sec + 3];
                }
            }
            c.length = done;
        }
        // The rows hold finite floats from construction or from earlier blocks; lanes that read
        // them while they have no chunk yet are restored afterwards.

        // Chunk k of the lanes runs in iteration k + lane. With cascades, the input cascade runs two
        // chunks ahead of lane 0 (its output trails its input by three steps) and the output
        // cascade one chunk behind the last lane.
        const int last = numLanes - 1;
        // A row holds 16 floats, or 32 when wide (rows hold maxChunk · 16 floats).
        const int base = wide ? 16 : 8;    // lane l reads column base - 1 + l, writes base + l
        const int vectorLanes = wide ? 16 : 8;
        const int firstIteration = withCascades ? -2 : 0;
        const int endIteration = withCascades ? chunks + numLanes + 1 : chunks + last;
        struct
        {
            svpipeline::V8d x[2][4], y[2][4];
        } saved;
        for (int k = firstIteration; k < endIteration; ++k)
        {
            float* prev = rows[k & 1];
            float* cur = rows[(k + 1) & 1];
            auto active = [&](int lane) { return k - lane >= 0 && k - lane < chunks; };

            if (k >= 0 && k < chunks)
            {
                float* src = x + k * chunk;
                if (lanes[0].before != nullptr)
                    lanes[0].before(src, chunk, lanes[0].context);
                svpipeline::toColumn(wide, prev, base - 1, src, chunk);
            }
            else
            {
                svpipeline::toColumn(wide, prev, base - 1, zeros, chunk);
            }
            for (int l = 1; l < numLanes; ++l)
            {
                if (lanes[l].before == nullptr || !active(l))
                    continue;
                svpipeline::fromColumn(wide, prev, base - 1 + l, column, chunk);
                lanes[l].before(column, chunk, lanes[l].context);
                svpipeline::toColumn(wide, prev, base - 1 + l, column, chunk);
            }
            const int hookedChunk = k - numLanes; // the last lane's output of the iteration before
            if (withCascades && outputHook != nullptr && hookedChunk >= 0 && hookedChunk < chunks)
                outputHook(x + hookedChunk * chunk, chunk, outputContext);

            const bool allActive = k >= last && k < chunks;
            if (!allActive)
                for (int v = 0; v < vectors; ++v)
                {
                    std::memcpy(saved.x[v], s.x[v], sizeof(s.x[v]));
                    std::memcpy(saved.y[v], s.y[v], sizeof(s.y[v]));
                }
            if (withCascades)
            {
                c.inputStep = (k + 2) * chunk;
                c.outputStep = hookedChunk * chunk;
                if (svpipeline::cascadeFormula() == 1)
                    (wide ? svpipeline::runChunkWideFormula1 : svpipeline::runChunkFormula1)(s, c, x, prev, cur,
                                                                                                chunk);
                else
                    (wide ? svpipeline::runChunkWideFormula2 : svpipeline::runChunkFormula2)(s, c, x, prev, cur,
                                                                                                chunk);
            }
            else
            {
                (wide ? svpipeline::runChunkWide : svpipeline::runChunk)(s, prev, cur, chunk);
            }
            if (!allActive)
                for (int l = 0; l < vectorLanes; ++l)
                    if (l >= numLanes || !active(l))
                        for (int h = 0; h < maxOrder; ++h)
                        {
                            s.x[l / 8][h][l % 8] = saved.x[l / 8][h][l % 8];
                            s.y[l / 8][h][l % 8] = saved.y[l / 8][h][l % 8];
                        }

            const int outChunk = k - last;
            if (outChunk >= 0 && outChunk < chunks)
            {
                float* dst = x + outChunk * chunk;
                svpipeline::fromColumn(wide, cur, base + last, dst, chunk);
            }
        }

        for (int l = 0; l < numLanes; ++l)
        {
            auto& st = *states[l];
            for (int k = 0; k < st.order; ++k)
            {
                st.inHistory[k] = static_cast<float>(s.x[l / 8][k][l % 8]);
                st.outHistory[k] = s.y[l / 8][k][l % 8];
            }
        }
        if (withCascades)
            for (int q = 0; q < 2; ++q)
            {
                float* d = cascades[q]->inHistory.get();
                d[0] = c.x1[4 * q];
                d[1] = c.x2[4 * q];
                for (int sec = 0; sec < 4; ++sec)
                {
                    d[2 * sec + 2] = c.y1[4 * q + sec];
                    d[2 * sec + 3] = c.y2[4 * q + sec];
                }
            }
    }

    // What is left over runs filter by filter.
    if (done < n)
    {
        float* rest = x + done;
        const int count = n - done;
        if (withCascades)
            inputCascade->applyIIRFilter(rest, count);
        for (int l = 0; l < numLanes; ++l)
        {
            if (lanes[l].before != nullptr)
                lanes[l].before(rest, count, lanes[l].context);
            lanes[l].filter->applyIIRFilter(rest, count);
        }
        if (withCascades)
        {
            if (outputHook != nullptr)
                outputHook(rest, count, outputContext);
            outputCascade->applyIIRFilter(rest, count);
        }
    }
    return true;
}
