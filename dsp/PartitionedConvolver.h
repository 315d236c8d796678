#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Zero-latency convolution of one channel with a fixed impulse response, for any block size
// (down to one sample, and varying from call to call).
//
// The first headSize taps run in the time domain. The rest is cut into partitions that grow by
// a factor of 8 (64, 512, then 4096 samples to the end), each size in up to 15 partitions, and
// convolved in the frequency domain (overlap-save, uniform within a size, real FFTs of twice the
// partition; the products over one size's partitions run bin by bin with the sums in registers).
// Growth 8 measured cheapest for a 500 ms response among growth 2, 4 and 8 and heads of 32 to 128.
// A partition size starts twice its own length into the response, so the work of one of its
// periods (forward FFT, the products over its partitions, inverse FFT) is due only one period
// after its input is complete: that work is spread evenly over the period's 64-sample steps
// instead of landing in one block.
//
// The input spectra (one per partition: as long as the response) are not cleared by a reset:
// each size marks the first period whose spectrum was computed since, and the products take only
// those, older ones counting as the silence that came before (so for the response's length after
// a build, reset or start the products cost less than they come to). A reset clears the input
// history, the pending output and each size's running sum, which the largest partition bounds
// (some 200 kB), whatever the response's length.
//
// Two convolvers of one response handed the same input (the two channels of a mono source) may
// share the work: one runs, the other follows it (assumeStateOf, then followSpectraOf after each
// block, which copies only the input spectra computed in that block), and copyStateFrom then
// copies only the bounded state. Whatever breaks the following (either convolver reset, started,
// copied into or, for the follower, run) makes copyStateFrom copy the spectra in use again.
//
// Built (allocating) on a loader or preparing thread; process, reset, copyStateFrom and the
// following allocate nothing and take no lock.
class PartitionedConvolver
{
public:
    static constexpr int headSize = 64;
    static constexpr int growth = 8;
    static constexpr int maxPartition = 4096;

    // Asked before each 2^16 taps of the response are hashed and before each partition is built
    // (the memory of a partition's spectra is first touched as it is built); true gives the build
    // up. A response near the length cap takes a thousand partitions, and whoever waits for its
    // thread (to end it, or because its response is no longer wanted) then waits for one of them.
    using StopCheck = std::function<bool()>;

    // Null when the response is empty or shouldStop gave the build up; throws std::bad_alloc when
    // memory runs out.
    static std::unique_ptr<PartitionedConvolver> create(const float* impulseResponse, int length,
                                                        const StopCheck& shouldStop = nullptr);
    ~PartitionedConvolver();

    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // out = in convolved with the response; in and out may be the same buffer.
    void process(const float* in, float* out, int numSamples) noexcept;
    // Back to silence: as if built just now. Its cost is bounded by the largest partition, not by
    // the response's length.
    void reset() noexcept;
    // Places a freshly built or reset convolver at a sample time of its owner's clock, as if it had
    // run on silence until then. Two convolvers of one response that are handed the same input at
    // the same clock times then compute alike, whenever each was started.
    void startAt(std::uint64_t sampleTime) noexcept;

    int getLength() const noexcept { return length; }
    // The same response, cut the same way: copyStateFrom works between the two.
    bool hasSameResponse(const PartitionedConvolver& other) const noexcept;
    // Takes over the other's whole running state (input history, spectra, pending output).
    // Requires hasSameResponse. Copies only the input spectra computed since the other was built,
    // reset or started (at most one per partition), and none while this convolver follows the
    // other (followsSpectraOf). Afterwards it follows the other.
    void copyStateFrom(const PartitionedConvolver& other) noexcept;

    // The caller knows that this convolver's state is the other's (both were handed the same
    // input at the same clock times since the same start, or this one copied the other since):
    // from here on this one follows the other without copying anything now. False (and nothing
    // marked) when the two cannot be alike: another response, another clock time or start.
    bool assumeStateOf(const PartitionedConvolver& other) noexcept;
    // While this convolver follows the other and has not run itself, copies the input spectra the
    // other computed since this one last matched it: one per partition size and period begun, at
    // most one per partition (about what the other's forward transforms wrote). Otherwise it stops
    // following, and the next copyStateFrom copies the spectra in use.
    void followSpectraOf(const PartitionedConvolver& other) noexcept;
    // copyStateFrom(other) would copy no input spectrum: this convolver holds every one the other
    // uses (for tests and benchmarks).
    bool followsSpectraOf(const PartitionedConvolver& other) const noexcept;

private:
    struct Level;
    struct Buffer;
    PartitionedConvolver() = default;
    void step() noexcept;
    void runLevelItem(Level& level, int item, std::uint64_t cycleStart) noexcept;
    // A new number for a state that did not come from running on (built, reset, started, copied
    // into): a follower of this convolver sees it changed.
    void newEpoch() noexcept;

    int length = 0;
    int headTaps = 0;
    int ringSize = 0;            // R, a power of two
    std::uint64_t time = 0;      // the clock: samples processed since the last reset (or startAt)
    std::uint64_t responseHash = 0;
    std::uint64_t epoch = 0;

    // The convolver this one follows (null when none): its epoch, and its clock when this one
    // last held every input spectrum it had computed.
    const PartitionedConvolver* followed = nullptr;
    std::uint64_t followedEpoch = 0;
    std::uint64_t followedTime = 0;

    std::unique_ptr<Buffer> head;    // headTaps taps
    std::unique_ptr<Buffer> history; // input, R samples written twice (at i and i + R), plus padding
    std::unique_ptr<Buffer> output;  // pending output of the partitions, R samples
    std::vector<std::unique_ptr<Level>> levels;

    // The build of the inner loops for this processor (see ConvolverKernels.h).
    void (*headFir)(const float*, int, const float*, float*, int) = nullptr;
    void (*multiplyAccumulate)(const float* const*, const float* const*, int, int, float*, int, int) = nullptr;
};
