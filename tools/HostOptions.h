#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Command line of trubaxon-host. Parsing is kept apart from JUCE so that it is cheap to reason
// about: every malformed argument becomes one UsageError with a one-line message.
// One --automate SECONDS:ID=VALUE: the parameter takes the value before the block that holds
// that time of the input (measured from the input's first sample, after the pre-roll).
struct HostAutomation
{
    double seconds = 0.0;
    std::string id;
    double value = 0.0;
};

struct HostOptions
{
    std::string inputPath;
    std::string outputPath;
    std::optional<double> sampleRate;   // --rate: prepare at this rate instead of the file's
    int blockSize = 512;                // --block
    double prerollSeconds = 0.5;        // --preroll: silence processed (and dropped) before the input
    int outputBits = 0;                 // --bits: 16, 24 or 32; 0 is the output format's default
    std::optional<int> channel;         // --channel A|B|C as 0..2
    std::vector<std::pair<std::string, double>> parameterValues; // --set ID=VALUE, in order
    std::vector<HostAutomation> automation; // --automate SECONDS:ID=VALUE, in order given
    std::string stateIn;                // --state-in: raw state chunk applied after creation
    std::string stateOut;               // --state-out: raw state chunk saved after rendering
    std::string impulseResponse;        // --ir: impulse-response file for the active channel
    std::string presetIn;               // --preset: preset file loaded after the state chunk
    std::string presetOut;              // --save-preset: preset file written after rendering
    bool listParameters = false;        // --list-params
    bool help = false;
};

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Throws UsageError for anything it cannot accept.
HostOptions parseHostOptions(const std::vector<std::string>& args);

const char* hostUsageText();
