// The lanes must compute a·b + c as a rounded product and a rounded sum, never as one fused
// multiply-add, or they would differ from the one-filter-at-a-time path.
#if defined(__GNUC__) && !defined(__clang__)
  #pragma GCC optimize("fp-contract=off")
#endif

#include "dsp/SvFilterPipeline.h"

#include "dsp/SvIIRFilter_vDSP.h"

#include <algorithm>
#include <cstring>

#if defined(__clang__)
  #pragma clang fp contract(off)
#endif

namespace svpipeline
{
typedef double V8d __attribute__((vector_size(64)));
typedef float V8f __attribute__((vector_size(32)));
typedef long long V8l __attribute__((vector_size(64)));

struct LaneState
{
    V8d b[5]; // b0..b4 of every lane (zero beyond a lane's order)
    V8d a[5]; // a1..a4 in a[1..4]
    V8d x[4]; // x[n-1]..x[n-4]
    V8d y[4]; // y[n-1]..y[n-4]
};

// One chunk: lane l reads its input from prev[j][7 + l] and writes its output to cur[j][8 + l].
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void runChunk(LaneState& s, const float (*prev)[16], float (*cur)[16], int count)
{
    const V8d b0 = s.b[0], b1 = s.b[1], b2 = s.b[2], b3 = s.b[3], b4 = s.b[4];
    const V8d a1 = s.a[1], a2 = s.a[2], a3 = s.a[3], a4 = s.a[4];
    V8d x1 = s.x[0], x2 = s.x[1], x3 = s.x[2], x4 = s.x[3];
    V8d y1 = s.y[0], y2 = s.y[1], y3 = s.y[2], y4 = s.y[3];
    const double t = SvIIRFilter_vDSP::tinyValue;
    const V8d tiny { t, t, t, t, t, t, t, t };
    const long long m = 0x7fffffffffffffffLL;
    const V8l magnitude { m, m, m, m, m, m, m, m };

    for (int j = 0; j < count; ++j)
    {
        V8f in;
        std::memcpy(&in, &prev[j][7], sizeof(in));
        const V8d x0 = __builtin_convertvector(in, V8d);
        V8d acc = b0 * x0;
        acc = acc + b1 * x1;
        acc = acc + b2 * x2;
        acc = acc + b3 * x3;
        acc = acc + b4 * x4;
        acc = acc - a1 * y1;
        acc = acc - a2 * y2;
        acc = acc - a3 * y3;
        acc = acc - a4 * y4;
        const V8l bits = reinterpret_cast<V8l>(acc);
        const V8l tooSmall = reinterpret_cast<V8d>(bits & magnitude) < tiny;
        acc = reinterpret_cast<V8d>(bits & ~tooSmall);
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x0;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = acc;
        const V8f out = __builtin_convertvector(acc, V8f);
        std::memcpy(&cur[j][8], &out, sizeof(out));
    }
    s.x[0] = x1;
    s.x[1] = x2;
    s.x[2] = x3;
    s.x[3] = x4;
    s.y[0] = y1;
    s.y[1] = y2;
    s.y[2] = y3;
    s.y[3] = y4;
}
} // namespace svpipeline

using svpipeline::LaneState;

int SvFilterPipeline::chunkLengthFor(int n)
{
    // About 48 chunks: the pipeline's fill and drain (lanes - 1 chunks) stay a small part.
    const int c = std::min((n / 48) / 16 * 16, maxChunk);
    return c >= 16 ? c : 0;
}

bool SvFilterPipeline::run(float* x, int n, const Lane* lanes, int numLanes)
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

    const int chunk = chunkLengthFor(n);
    const int chunks = chunk > 0 ? n / chunk : 0;
    if (chunks > 0)
    {
        LaneState s {};
        for (int l = 0; l < numLanes; ++l)
        {
            const auto& st = *states[l];
            const int order = st.order;
            for (int k = 0; k <= order; ++k)
            {
                s.b[k][l] = st.coeffs[k];
                if (k > 0)
                    s.a[k][l] = st.coeffs[order + 1 + k];
            }
            for (int k = 0; k < order; ++k)
            {
                s.x[k][l] = static_cast<double>(st.inHistory[k]);
                s.y[k][l] = st.outHistory[k];
            }
        }
        for (auto& r : rows)
            std::memset(r, 0, sizeof(float) * rowStride * static_cast<size_t>(chunk));

        const int last = numLanes - 1;
        for (int k = 0; k < chunks + last; ++k)
        {
            float(*prev)[rowStride] = rows[k & 1];
            float(*cur)[rowStride] = rows[(k + 1) & 1];
            auto active = [&](int lane) { return k - lane >= 0 && k - lane < chunks; };

            if (k < chunks)
            {
                float* src = x + k * chunk;
                if (lanes[0].before != nullptr)
                    lanes[0].before(src, chunk, lanes[0].context);
                for (int j = 0; j < chunk; ++j)
                    prev[j][7] = src[j];
            }
            else
            {
                for (int j = 0; j < chunk; ++j)
                    prev[j][7] = 0.0f;
            }
            for (int l = 1; l < numLanes; ++l)
            {
                if (lanes[l].before == nullptr || !active(l))
                    continue;
                for (int j = 0; j < chunk; ++j)
                    column[j] = prev[j][7 + l];
                lanes[l].before(column, chunk, lanes[l].context);
                for (int j = 0; j < chunk; ++j)
                    prev[j][7 + l] = column[j];
            }

            const bool allActive = k >= last && k < chunks;
            const LaneState saved = s;
            svpipeline::runChunk(s, prev, cur, chunk);
            if (!allActive)
                for (int l = 0; l < maxLanes; ++l)
                    if (l >= numLanes || !active(l))
                        for (int h = 0; h < maxOrder; ++h)
                        {
                            s.x[h][l] = saved.x[h][l];
                            s.y[h][l] = saved.y[h][l];
                        }

            const int outChunk = k - last;
            if (outChunk >= 0 && outChunk < chunks)
            {
                float* dst = x + outChunk * chunk;
                for (int j = 0; j < chunk; ++j)
                    dst[j] = cur[j][8 + last];
            }
        }

        for (int l = 0; l < numLanes; ++l)
        {
            auto& st = *states[l];
            for (int k = 0; k < st.order; ++k)
            {
                st.inHistory[k] = static_cast<float>(s.x[k][l]);
                st.outHistory[k] = s.y[k][l];
            }
        }
    }

    // What is left over runs filter by filter.
    const int done = chunks * chunk;
    if (done < n)
        for (int l = 0; l < numLanes; ++l)
        {
            if (lanes[l].before != nullptr)
                lanes[l].before(x + done, n - done, lanes[l].context);
            lanes[l].filter->applyIIRFilter(x + done, n - done);
        }
    return true;
}
