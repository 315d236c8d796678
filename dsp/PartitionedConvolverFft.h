#pragma once

// The convolver's real FFTs of one power-of-two size, on the library chosen when building:
// FFTW (the default except on Apple), or JUCE's juce::dsp::FFT with TRUBAXON_CONVOLVER_FFT_JUCE
// (the default on Apple, where JUCE runs it on Accelerate's vDSP; elsewhere JUCE's own engine).
// Only PartitionedConvolver.cpp includes this, so each build holds exactly one of the two.
//
// Both give the size / 2 + 1 bins of the non-negative frequencies, interleaved (re, im), and the
// same unscaled forward transform. Their inverses differ in scale (FFTW's is unnormalised, JUCE's
// divides by the size): inverseGain() says by how much inverse(forward(x)) exceeds x, so the
// caller can fold its reciprocal into data it prepares once.
//
// Made (allocating) on a loading thread. forward and inverse allocate nothing and take no lock
// another thread can hold: FFTW executes shared plans on new arrays, which is thread-safe; JUCE's
// engine holds a spin lock of its own per object, and each object serves one convolver, which
// runs on one thread at a time. JUCE's portable engine keeps its scratch on the stack (at most
// 64 kB for the 8192 points of the largest partition; it would use the heap only past 256 kB).

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#if TRUBAXON_CONVOLVER_FFT_JUCE
  #include <juce_dsp/juce_dsp.h>
#else
  #include <fftw3.h>
  #include <map>
  #include <mutex>
#endif

namespace convolverFft
{
// 64-byte aligned, zeroed, released with std::free.
inline void* alignedZeroed(size_t floats)
{
    const size_t bytes = ((std::max<size_t>(floats, 1) * sizeof(float) + 63) / 64) * 64;
    void* p = std::aligned_alloc(64, bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return p;
}

#if TRUBAXON_CONVOLVER_FFT_JUCE

class Fft
{
public:
    explicit Fft(int size) : n(size), fft(log2(size)) {}

    // Floats a spectrum buffer needs: JUCE transforms in place in twice the size.
    static size_t spectrumFloats(int size) noexcept { return 2 * static_cast<size_t>(size); }
    float inverseGain() const noexcept { return 1.0f; }

    // `size` reals from `in` (left as they are) to size / 2 + 1 bins in `spectrum`.
    void forward(const float* in, float* spectrum) const noexcept
    {
        std::memcpy(spectrum, in, static_cast<size_t>(n) * sizeof(float));
        fft.performRealOnlyForwardTransform(spectrum, true);
    }

    // size / 2 + 1 bins in `spectrum` (overwritten) to `size` reals times inverseGain(); returns
    // where they are: here in `spectrum`, `out` stays unused.
    const float* inverse(float* spectrum, float*) const noexcept
    {
        fft.performRealOnlyInverseTransform(spectrum);
        return spectrum;
    }

private:
    static int log2(int size)
    {
        int order = 0;
        while ((1 << order) < size)
            ++order;
        return order;
    }

    int n;
    juce::dsp::FFT fft;
};

#else

// FFTW plans, one pair per size for the whole process, made on loading threads only; executing a
// plan on other arrays of the same alignment is thread-safe and allocates nothing.
//
// FFTW's planner is not thread-safe, and a lock of ours guards only the planning of this binary:
// the system's libfftw3f is shared by everything in the process that plans single-precision
// FFTs (this plug-in's other formats, other plug-ins, the host). So before the first plan the
// planner is made thread-safe (libfftw3f_threads), which makes FFTW itself take a process-wide
// lock around every plan, whoever makes it. Chosen over linking a private static FFTW: the system
// library keeps its fixes and stays one copy, and the others' planning is made safe too. A caller
// that is planning at the very moment the lock is installed is not waited for; a caller that
// runs fftwf_cleanup would invalidate every plan, so we never call it.
//
// Estimated plans: measured ones run the convolver about 10 % faster but take 1.4 s to make for
// the three sizes a 500 ms response uses, which would delay the first load by as much.
class Fft
{
public:
    explicit Fft(int size) : n(size)
    {
        static const bool plannerThreadSafe = [] {
            fftwf_make_planner_thread_safe();
            return true;
        }();
        (void) plannerThreadSafe;
        static std::mutex lock;
        // Never destroyed: plans stay valid until the process ends.
        static auto* plans = new std::map<int, Plans>();
        const std::lock_guard<std::mutex> guard(lock);
        auto& plan = (*plans)[size];
        if (plan.forward == nullptr)
        {
            auto* real = static_cast<float*>(alignedZeroed(static_cast<size_t>(size)));
            auto* spectrum = static_cast<fftwf_complex*>(alignedZeroed(static_cast<size_t>(size + 2)));
            plan.forward = fftwf_plan_dft_r2c_1d(size, real, spectrum, FFTW_ESTIMATE);
            plan.inverse = fftwf_plan_dft_c2r_1d(size, spectrum, real, FFTW_ESTIMATE);
            std::free(real);
            std::free(spectrum);
            if (plan.forward == nullptr || plan.inverse == nullptr)
                throw std::bad_alloc();
        }
        forwardPlan = plan.forward;
        inversePlan = plan.inverse;
    }

    // Floats a spectrum buffer needs: the bins, out of place.
    static size_t spectrumFloats(int size) noexcept { return static_cast<size_t>(size) + 2; }
    float inverseGain() const noexcept { return static_cast<float>(n); }

    // `size` reals from `in` (64-byte aligned, left as they are) to size / 2 + 1 bins in `spectrum`.
    void forward(const float* in, float* spectrum) const noexcept
    {
        fftwf_execute_dft_r2c(forwardPlan, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(spectrum));
    }

    // size / 2 + 1 bins in `spectrum` (overwritten) to `size` reals times inverseGain() in `out`
    // (64-byte aligned); returns `out`.
    const float* inverse(float* spectrum, float* out) const noexcept
    {
        fftwf_execute_dft_c2r(inversePlan, reinterpret_cast<fftwf_complex*>(spectrum), out);
        return out;
    }

private:
    struct Plans
    {
        fftwf_plan forward = nullptr;
        fftwf_plan inverse = nullptr;
    };

    int n;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

#endif
} // namespace convolverFft
