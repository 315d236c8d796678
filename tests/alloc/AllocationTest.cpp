// Counts heap allocations made by the audio path. The global allocation functions are replaced for
// this binary; only allocations made on a thread while its counting flag is set are counted.

#include "dsp/ZumetProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
thread_local bool countingOnThisThread = false;
std::atomic<int> allocationsCounted { 0 };

void* allocate(std::size_t size)
{
    if (countingOnThisThread)
        allocationsCounted.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (countingOnThisThread)
        allocationsCounted.fetch_add(1);
    const auto a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

struct Counting
{
    Counting() { countingOnThisThread = true; }
    ~Counting() { countingOnThisThread = false; }
};
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned(size, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

TEST(AudioPathAllocation, CountingSeesAllocationsOnThisThreadOnly)
{
    allocationsCounted = 0;
    {
        Counting counting;
        auto* v = new std::vector<float>(16);
        delete v;
    }
    EXPECT_EQ(allocationsCounted.load(), 2); // the vector and its storage
}

TEST(AudioPathAllocation, ZumetProcessBlockAllocatesNothing)
{
    constexpr int blockSize = 512;
    std::vector<std::vector<float>> storage(5, std::vector<float>(12 * blockSize));
    float* work[5];
    for (int i = 0; i < 5; ++i)
        work[i] = storage[static_cast<size_t>(i)].data();
    ZumetProcessor model;
    float knobs[] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    model.prepareToPlay(44100.0, blockSize, true, knobs, work);

    // Steady blocks, fades of both groups, an output ramp, short blocks, a new sample rate.
    struct Step { float volume, bass, output; int length; double rate; };
    const Step steps[] { { 0.5f, 0.5f, 0.5f, 512, 44100 }, { 0.9f, 0.5f, 0.5f, 512, 44100 },
                         { 0.9f, 0.2f, 0.8f, 512, 44100 }, { 0.9f, 0.2f, 0.8f, 512, 44100 },
                         { 0.9f, 0.2f, 0.8f, 64, 44100 }, { 0.9f, 0.2f, 0.8f, 1, 44100 },
                         { 0.1f, 0.7f, 0.3f, 333, 44100 }, { 0.1f, 0.7f, 0.3f, 512, 96000 },
                         { 0.1f, 0.7f, 0.3f, 512, 96000 } };
    std::vector<float> buffer(blockSize);
    int offset = 0;
    allocationsCounted = 0;
    for (const auto& s : steps)
    {
        for (int i = 0; i < s.length; ++i)
            buffer[static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(offset + i));
        offset += s.length;
        float k[] { s.volume, s.bass, 0.5f, 0.5f, s.output };
        Counting counting;
        model.processBlock(buffer.data(), s.rate, s.length, true, k, work);
    }
    EXPECT_EQ(allocationsCounted.load(), 0);
}
