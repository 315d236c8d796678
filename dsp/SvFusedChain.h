#pragma once

#include "dsp/SvDirectForm.h"

#include <tuple>

// Runs consecutive direct-form filters of a chain in one loop over the buffer: each sample passes
// filter 1, then filter 2, ... before the next sample starts. The arithmetic of every filter and
// its stored state are exactly those of running the filters one after another over the buffer;
// only the recursions of the different filters now overlap in the processor.
// Orders are compile-time; a filter whose shape differs falls back to the one-by-one path.
struct SvFusedChain
{
    template <int... Orders, typename... Filters>
    static void run(float* x, int n, Filters*... filters)
    {
        static_assert(sizeof...(Orders) == sizeof...(Filters), "one order per filter");
        if (n <= 0 || x == nullptr)
            return;
        if (!(matches(filters, Orders) && ...))
        {
            (filters->applyIIRFilter(x, n), ...);
            return;
        }
        std::tuple<SvDirectForm<Orders>...> kernels { SvDirectForm<Orders>(stateOf(filters))... };
        std::apply(
            [x, n](auto&... k) {
                for (int i = 0; i < n; ++i)
                {
                    float v = x[i];
                    ((v = k.tick(v)), ...);
                    x[i] = v;
                }
            },
            kernels);
        std::apply([&](const auto&... k) { (k.store(stateOf(filters)), ...); }, kernels);
    }

private:
    static SvIIRFilter_vDSP::IIRFilterState& stateOf(SvIIRFilter* f)
    {
        return static_cast<SvIIRFilter_vDSP*>(f)->getState();
    }
    static bool matches(SvIIRFilter* f, int order)
    {
        auto* d = dynamic_cast<SvIIRFilter_vDSP*>(f);
        return d != nullptr && !d->getState().biquad && d->getState().order == order;
    }
};
