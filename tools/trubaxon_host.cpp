// trubaxon-host: a headless host for the Trubaxon processor.
//
// It drives the processor the way a plug-in host does: creates it from the product's models as
// the plug-in factory does, sets the bus layout, restores state, sets parameters by id, prepares it, then hands it the
// input file block by block under the processor's callback lock and writes what comes out.
// Only the generic juce::AudioProcessor interface is used, except for the few operations in
// HostExtensions (the impulse response, presets, and a state restore that can say why it failed). Before rendering it feeds silence until the cabinet's impulse response has
// really loaded, so an offline render is never dry by accident.
//
// Every failure ends the program with one line on stderr and a non-zero exit code (2 for a bad
// command line, 1 for anything else). Output files are written to a temporary file in the
// target's folder and moved into place only when every requested output has been written and
// is on the disk, so an existing file is never left half-written, also when the disk is full.

#include "HostExtensions.h"
#include "HostOptions.h"

#include "dsp/AudioFileFrames.h"
#include "dsp/AudioSampleFormat.h"
#include "processor/PresetXmlSerializer.h"
#include "processor/SafeFileIO.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct HostError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Remarks about a run that succeeded; printed at its end, so that a failing run still says
// nothing but its one error line.
std::vector<std::string> notes;

void addNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
void addNote(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    notes.emplace_back(text);
}

juce::File resolvePath(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

std::string quoted(const juce::File& f)
{
    return "'" + f.getFullPathName().toStdString() + "'";
}

//==============================================================================
// Parameters, found by their id as a host finds them.

juce::String parameterId(juce::AudioProcessorParameter& p)
{
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(&p))
        return withId->getParameterID();
    return {};
}

std::map<juce::String, juce::AudioProcessorParameter*> parametersById(juce::AudioProcessor& processor)
{
    std::map<juce::String, juce::AudioProcessorParameter*> result;
    for (auto* p : processor.getParameters())
    {
        const auto id = parameterId(*p);
        if (id.isNotEmpty())
            result[id] = p;
    }
    return result;
}

// The parameter's current value in its own units (an index for integers, 0 or 1 for switches).
double plainValue(juce::AudioProcessorParameter& p)
{
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(&p))
        return ranged->convertFrom0to1(p.getValue());
    return p.getValue();
}

// Switches and integer parameters (AudioParameterInt, choices) take whole numbers only.
bool isWholeNumbered(juce::AudioProcessorParameter& p)
{
    return p.isBoolean() || p.isDiscrete() || dynamic_cast<juce::AudioParameterInt*>(&p) != nullptr;
}

bool takesValue(juce::AudioProcessorParameter& p, double value)
{
    return !isWholeNumbered(p) || value == std::floor(value);
}

// A parameter and the normalised value a value in its own units stands for; a HostError when the
// id is unknown or the value does not fit the parameter.
std::pair<juce::AudioProcessorParameter*, float> resolveParameterValue(juce::AudioProcessor& processor,
                                                                       const std::string& id, double value)
{
    const auto params = parametersById(processor);
    const auto found = params.find(juce::String(id));
    if (found == params.end())
        throw HostError("the processor has no parameter '" + id + "' (see --list-params)");
    auto& p = *found->second;

    if (!takesValue(p, value))
        throw HostError("parameter '" + id + "' takes " + (p.isBoolean() ? "0 or 1" : "whole numbers") + ", got "
                        + juce::String(value).toStdString());

    float normalised = 0.0f;
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(&p))
    {
        const auto& range = ranged->getNormalisableRange();
        if (value < range.start || value > range.end)
            throw HostError("parameter '" + id + "' ranges from " + juce::String(range.start).toStdString() + " to "
                            + juce::String(range.end).toStdString() + ", got " + juce::String(value).toStdString());
        normalised = ranged->convertTo0to1((float)value);
    }
    else
    {
        if (value < 0.0 || value > 1.0)
            throw HostError("parameter '" + id + "' ranges from 0 to 1, got " + juce::String(value).toStdString());
        normalised = (float)value;
    }
    return { &p, normalised };
}

void setParameter(juce::AudioProcessor& processor, const std::string& id, double value)
{
    const auto [p, normalised] = resolveParameterValue(processor, id, value);
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    p->endChangeGesture();
}

// The --automate events in time order (events at the same time in the order given), each with
// the input sample its time falls on and its parameter resolved, so that a bad one fails the run
// before anything is rendered.
struct AutomationEvent
{
    juce::int64 sample;
    juce::AudioProcessorParameter* parameter;
    float normalised;
};

std::vector<AutomationEvent> resolveAutomation(juce::AudioProcessor& processor, const std::vector<HostAutomation>& lanes,
                                               double rate, int length)
{
    std::vector<AutomationEvent> events;
    for (const auto& a : lanes)
    {
        // Checked in floating point, before the cast: a time whose sample lies past the largest
        // integer would wrap to any sample at all, the start included.
        const double position = a.seconds * rate;
        if (!std::isfinite(a.seconds) || a.seconds < 0.0)
            throw HostError("--automate needs a time of 0 seconds or more, got " + juce::String(a.seconds).toStdString());
        if (!(position < length))
            throw HostError("--automate at " + juce::String(a.seconds).toStdString() + " s lies beyond the input's end ("
                            + juce::String(length / rate).toStdString() + " s)");
        const auto sample = (juce::int64)std::floor(position);
        const auto [p, normalised] = resolveParameterValue(processor, a.id, a.value);
        events.push_back({ sample, p, normalised });
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const AutomationEvent& x, const AutomationEvent& y) { return x.sample < y.sample; });
    return events;
}

void listParameters(juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        juce::String range;
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            range = juce::String(ranged->getNormalisableRange().start) + ".." + juce::String(ranged->getNormalisableRange().end);
        const char* kind = p->isBoolean() ? "switch" : (isWholeNumbered(*p) ? "integer" : "continuous");
        std::printf("%-14s %-16s %-8s %s %s\n", parameterId(*p).toRawUTF8(), p->getName(64).toRawUTF8(),
                    juce::String(plainValue(*p)).toRawUTF8(), range.toRawUTF8(), kind);
    }
}

//==============================================================================
// Files.

// Why a file handed to us cannot be read, as a phrase after its name.
std::string describeReadStatus(SafeFileIO::ReadStatus status, int errorNumber)
{
    switch (status)
    {
    case SafeFileIO::ReadStatus::ok: return "is readable";
    case SafeFileIO::ReadStatus::notFound: return "does not exist";
    case SafeFileIO::ReadStatus::notRegularFile: return "is not a regular file (a folder, a device or a pipe)";
    case SafeFileIO::ReadStatus::permissionDenied: return "cannot be read: permission denied";
    case SafeFileIO::ReadStatus::tooLarge: return "is too large";
    case SafeFileIO::ReadStatus::nameNotUtf8: return "has a name that is not valid UTF-8";
    case SafeFileIO::ReadStatus::readError:
        return std::string("could not be read") + (errorNumber != 0 ? std::string(": ") + std::strerror(errorNumber) : "");
    }
    return "could not be read";
}

// The stream under an input's reader. JUCE's WAV and AIFF readers fill whatever the file does
// not hold with zeros and report success; this notes where the audio starts and whether a read
// came up short, which for these formats means that the file ends inside its audio.
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch(std::unique_ptr<juce::InputStream> stream) : source(std::move(stream)) {}

    // From here on reads are the audio's (the header has been parsed).
    void watch() { watching = true; }
    bool cameUpShort() const { return shortRead; }
    juce::int64 audioStart() const { return firstAudioRead; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }
    int read(void* destination, int numBytes) override
    {
        const auto position = source->getPosition();
        const int got = source->read(destination, numBytes);
        if (watching)
        {
            if (firstAudioRead < 0)
                firstAudioRead = position;
            shortRead = shortRead || got < numBytes;
        }
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false, shortRead = false;
    juce::int64 firstAudioRead = -1;
};

HostError truncatedInput(const juce::File& file, juce::int64 held, juce::int64 declared)
{
    return HostError("input " + quoted(file) + " holds " + std::to_string(held) + " of the " + std::to_string(declared)
                     + " frames its header declares");
}

// Reads a compressed input's declared length into `audio`. Its size says nothing about the
// frames it holds, so it is read in pieces, and the buffer grows with what the stream really
// delivers: a header that declares more costs no more memory than one piece. The readers (as
// this project builds JUCE) fail a read that meets the stream's end before the declared length,
// and lower their length to the frames the stream held.
void readCompressed(const juce::File& file, juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio)
{
    constexpr juce::int64 piece = 1 << 16;
    const juce::int64 declared = reader.lengthInSamples;
    const int channels = (int)reader.numChannels;
    juce::int64 done = 0, capacity = 0;
    while (done < declared)
    {
        const auto n = std::min(piece, declared - done);
        if (done + n > capacity)
        {
            capacity = std::min(declared, std::max(2 * capacity, done + n));
            audio.setSize(channels, (int)capacity, true, false, true);
        }
        if (!reader.read(&audio, (int)done, (int)n, done, true, true))
            throw truncatedInput(file, std::clamp<juce::int64>(reader.lengthInSamples, done, done + n), declared);
        done += n;
    }
}

// Reads the whole input into `audio` and returns its sample rate. The file's size bounds its
// length before anything is allocated, so a header that declares more than the file holds costs
// neither memory nor time (a compressed one is read in pieces as far as it really goes); a file
// that ends inside its audio is refused rather than rendered with silence in place of what is
// missing.
double readInput(const juce::File& file, juce::AudioBuffer<float>& audio)
{
    // A pipe or a device would block the reader or never end.
    int errorNumber = 0;
    if (const auto status = SafeFileIO::checkRegularFile(file, &errorNumber); status != SafeFileIO::ReadStatus::ok)
        throw HostError("input " + quoted(file) + " " + describeReadStatus(status, errorNumber));
    const auto fileSize = file.getSize();

    // The format is chosen by the extension, as AudioFormatManager::createReaderFor(File) does,
    // with the stream watched.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadWatch* watch = nullptr;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat(i);
        if (!format->canHandleFile(file))
            continue;
        auto stream = file.createInputStream();
        if (stream == nullptr)
            continue;
        auto watched = std::make_unique<ShortReadWatch>(std::move(stream));
        watch = watched.get();
        reader.reset(format->createReaderFor(watched.release(), true)); // deletes the stream when it fails
    }
    if (reader == nullptr)
    {
        // The readers refuse a sample format they cannot decode without saying so: name it.
        if (const auto declared = AudioSampleFormat::ofFile(file);
            declared.kind != AudioSampleFormat::Declared::Kind::unknown && !declared.isDecodable())
            throw HostError("input " + quoted(file) + " holds " + declared.describe().toStdString()
                            + ", a sample format that cannot be read (" + AudioSampleFormat::decodableFormats() + ")");
        throw HostError("cannot read " + quoted(file) + " as WAV, AIFF or FLAC audio");
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw HostError("input " + quoted(file) + " has " + std::to_string(reader->numChannels)
                        + " channels; only mono and stereo are supported");
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0)
        throw HostError("input " + quoted(file) + " has an unusable sample rate");
    const juce::int64 declared = reader->lengthInSamples;
    if (const auto held = AudioFileFrames::framesTheSizeHolds(*reader, fileSize); held < declared)
        throw truncatedInput(file, held, declared);
    if (declared < 1 || declared > (1 << 30))
        throw HostError("input " + quoted(file) + " has no usable length");

    const bool uncompressed = reader->getFormatName() == "WAV file" || reader->getFormatName() == "AIFF file";
    if (!uncompressed)
    {
        readCompressed(file, *reader, audio);
        return reader->sampleRate;
    }

    audio.setSize((int)reader->numChannels, (int)declared);
    watch->watch();
    if (!reader->read(&audio, 0, audio.getNumSamples(), 0, true, true))
        throw HostError("cannot read the audio of " + quoted(file));
    // The size test above allows for the smallest header; other chunks before the audio take
    // their room from it, which the reads show.
    if (watch->cameUpShort())
    {
        const juce::int64 bytesPerFrame = (juce::int64)reader->numChannels * reader->bitsPerSample / 8;
        throw truncatedInput(file, std::max<juce::int64>(fileSize - watch->audioStart(), 0) / bytesPerFrame, declared);
    }
    return reader->sampleRate;
}

// An output that is prepared in a temporary file beside its target and moved into place by commit().
class PendingOutput
{
public:
    explicit PendingOutput(const juce::File& target) : writer(target)
    {
        if (const auto opened = writer.open(); opened.failed())
            throw HostError(opened.getErrorMessage().toStdString());
    }

    juce::OutputStream& stream() { return writer.stream(); }
    std::unique_ptr<juce::OutputStream> createForwardingStream() { return writer.createForwardingStream(); }
    const juce::File& file() const { return writer.getTemporaryFile(); }
    const juce::File& target() const { return writer.getTargetFile(); }

    // Every byte on the disk; a full disk shows here, before any output is moved into place.
    void finish()
    {
        if (const auto r = writer.finish(); r.failed())
            throw HostError(r.getErrorMessage().toStdString());
    }

    void commit()
    {
        if (const auto r = writer.commit(); r.failed())
            throw HostError(r.getErrorMessage().toStdString());
    }

private:
    SafeFileIO::AtomicFileWriter writer; // removes the temporary file when it was not committed
};

// The output format follows the target's extension: ".aif"/".aiff" AIFF, ".flac" FLAC, anything
// else WAV. Without --bits, WAV is written as 32-bit float (levels above 0 dBFS survive), the
// others as 24-bit.
std::unique_ptr<juce::AudioFormat> formatForTarget(const juce::File& target)
{
    const auto extension = target.getFileExtension().toLowerCase();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

void writeAudio(PendingOutput& out, const juce::AudioBuffer<float>& audio, double rate, int requestedBits)
{
    const auto format = formatForTarget(out.target());
    const bool isWav = dynamic_cast<juce::WavAudioFormat*>(format.get()) != nullptr;
    const int bits = requestedBits > 0 ? requestedBits : (isWav ? 32 : 24);
    if (!format->getPossibleBitDepths().contains(bits))
        throw HostError(format->getFormatName().toStdString() + " output cannot have " + std::to_string(bits) + " bits");

    if (!(isWav && bits == 32))
    {
        int clipped = 0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                clipped += std::abs(audio.getSample(c, i)) > 1.0f ? 1 : 0;
        if (clipped > 0)
            addNote("%d samples above full scale are clipped in the %d-bit output", clipped, bits);
    }

    auto stream = out.createForwardingStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate, (unsigned int)audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        throw HostError("cannot write " + format->getFormatName().toStdString() + " with "
                        + std::to_string(audio.getNumChannels()) + " channels at " + std::to_string((int)rate)
                        + " Hz and " + std::to_string(bits) + " bits");
    stream.release(); // the writer owns it now

    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        throw HostError("cannot write " + quoted(out.target()));
    writer.reset(); // finishes the header
    out.stream().flush();

    // Read the file back: a full disk or a lost write shows up as a short or unreadable file.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // (Read as a stream: the temporary file's name has no extension to choose a format by.)
    std::unique_ptr<juce::AudioFormatReader> check(
        formats.createReaderFor(std::make_unique<juce::FileInputStream>(out.file())));
    if (check == nullptr || check->lengthInSamples != audio.getNumSamples()
        || (int)check->numChannels != audio.getNumChannels())
        throw HostError("writing " + quoted(out.target()) + " failed (the written file is incomplete)");
}

void writeData(PendingOutput& out, const juce::MemoryBlock& data)
{
    // Every byte is checked when the output is committed.
    out.stream().write(data.getData(), data.getSize());
}

//==============================================================================
// Levels.

std::string dbfs(double linear)
{
    if (linear <= 0.0)
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
    return text;
}

struct Levels
{
    double peak = 0.0;
    double rms = 0.0;
    bool finite = true;
};

Levels measure(const juce::AudioBuffer<float>& audio)
{
    Levels l;
    double sumSquares = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            if (!std::isfinite(x[i]))
            {
                l.finite = false;
                continue;
            }
            l.peak = std::max(l.peak, (double)std::abs(x[i]));
            sumSquares += (double)x[i] * (double)x[i];
        }
    }
    const double count = (double)audio.getNumChannels() * audio.getNumSamples();
    l.rms = count > 0 ? std::sqrt(sumSquares / count) : 0.0;
    return l;
}

//==============================================================================

// What keeps the cabinet from playing an impulse response, in one line with the channel, the
// path and the cause.
std::string describeImpulseResponseProblem(const HostExtensions::Instance::ImpulseResponseProblem& problem)
{
    const char channelName = (char)('A' + problem.channel);
    std::string line = std::string("channel ") + channelName + "'s impulse response ";
    if (problem.path.isEmpty())
    {
        line += "has a path that cannot be used (not absolute, or not valid UTF-8)";
    }
    else
    {
        const juce::File file(problem.path);
        line += quoted(file) + " ";
        // The file as it is now says most (missing, a pipe); the cabinet's code says the rest.
        int errorNumber = 0;
        if (const auto status = SafeFileIO::checkRegularFile(file, &errorNumber); status != SafeFileIO::ReadStatus::ok)
            line += describeReadStatus(status, errorNumber);
        else if (problem.status != 0)
            line += HostExtensions::describeImpulseResponseStatus(problem.status).toStdString();
        else
            line += "could not be loaded (unreadable, or no usable audio)";
    }
    return line;
}

// The note for an impulse response that came with a preset or a state (or the default one).
void addImpulseResponseNote(const HostExtensions::Instance::ImpulseResponseProblem& problem)
{
    const char channelName = (char)('A' + problem.channel);
    notes.push_back(describeImpulseResponseProblem(problem) + "; channel " + channelName + " is rendered without it");
}

void processOneBlock(juce::AudioProcessor& processor, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const juce::ScopedLock callbackLock(processor.getCallbackLock());
    processor.processBlock(block, midi);
    midi.clear();
}

int run(const HostOptions& options)
{
    juce::ScopedJuceInitialiser_GUI juce; // the message manager that parameter listeners expect

    // The input.
    juce::AudioBuffer<float> input;
    double fileRate = 0.0;
    if (!options.inputPath.empty() && !options.listParameters)
    {
        fileRate = readInput(resolvePath(options.inputPath), input);
    }

    const double rate = options.sampleRate.value_or(fileRate > 0.0 ? fileRate : 48000.0);
    if (fileRate > 0.0 && rate != fileRate)
        addNote("the input is %g Hz; it is processed at %g Hz without resampling", fileRate, rate);

    // Outputs are checked before any work, so an impossible target fails fast.
    std::unique_ptr<PendingOutput> audioOut, stateOut, presetOut;
    if (!options.outputPath.empty())
        audioOut = std::make_unique<PendingOutput>(resolvePath(options.outputPath));
    if (!options.stateOut.empty())
        stateOut = std::make_unique<PendingOutput>(resolvePath(options.stateOut));
    if (!options.presetOut.empty())
        presetOut = std::make_unique<PendingOutput>(resolvePath(options.presetOut));
    {
        juce::Array<juce::File> targets;
        for (auto* out : {audioOut.get(), stateOut.get(), presetOut.get()})
            if (out != nullptr)
            {
                if (targets.contains(out->target()))
                    throw HostError("two outputs name the same file " + quoted(out->target()));
                targets.add(out->target());
            }
    }

    // The processor, created and set up as a host would.
    HostExtensions::Instance instance;
    juce::AudioProcessor* const processor = &instance.processor();

    const int numChannels = input.getNumChannels() > 0 ? input.getNumChannels() : 2;
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (processor->getBusCount(true) < 1 || processor->getBusCount(false) < 1)
        throw HostError("the processor has no input or no output bus");
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet);
    layout.outputBuses.add(channelSet);
    if (!processor->setBusesLayout(layout))
        throw HostError(std::string("the processor does not accept a ") + (numChannels == 1 ? "mono" : "stereo")
                        + " layout");
    processor->setNonRealtime(true);

    if (!options.stateIn.empty())
    {
        // A state chunk is the document's text with a 9-byte frame; anything larger is refused
        // unread.
        const auto file = resolvePath(options.stateIn);
        juce::MemoryBlock data;
        int errorNumber = 0;
        const auto status =
            SafeFileIO::readRegularFile(file, PresetXmlSerializer::maxDocumentBytes + 9, data, &errorNumber);
        if (status != SafeFileIO::ReadStatus::ok)
            throw HostError("state file " + quoted(file) + " " + describeReadStatus(status, errorNumber)
                            + "; the state was not restored");
        if (const auto r = HostExtensions::restoreState(*processor, data); r.failed())
            throw HostError("state file " + quoted(file) + " " + r.getErrorMessage().toStdString()
                            + "; the state was not restored");
    }
    if (!options.presetIn.empty())
    {
        const auto file = resolvePath(options.presetIn);
        if (const auto r = HostExtensions::loadPreset(*processor, file); r.failed())
            throw HostError("preset " + quoted(file) + " " + r.getErrorMessage().toStdString()
                            + "; nothing was loaded");
    }
    for (const auto& [id, value] : options.parameterValues)
        setParameter(*processor, id, value);
    if (options.channel)
        setParameter(*processor, "channel", *options.channel);
    if (!options.impulseResponse.empty())
    {
        if (const auto r = HostExtensions::setImpulseResponse(*processor, resolvePath(options.impulseResponse)); r.failed())
            throw HostError(r.getErrorMessage().toStdString());
    }

    if (options.listParameters)
    {
        listParameters(*processor);
        return 0;
    }
    auto automation = resolveAutomation(*processor, options.automation, rate, input.getNumSamples());

    // A path that fails the path test is stored as none, with code 1. Preparing hands the stored
    // path to the cabinet again, and none clears the code: the refusal is taken note of now.
    auto refusedPath = instance.impulseResponseProblem();
    if (refusedPath && !(refusedPath->path.isEmpty() && refusedPath->status == 1))
        refusedPath.reset();

    // Prepare, pre-roll, render.
    const int blockSize = options.blockSize;
    processor->setRateAndBufferSizeDetails(rate, blockSize);
    processor->prepareToPlay(rate, blockSize);

    const int bufferChannels = std::max(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> work(bufferChannels, blockSize);
    juce::MidiBuffer midi;

    // The impulse response: the processor renders offline (setNonRealtime above), so the first
    // block with the cabinet's switch on hands the file to the convolution's loader thread, waits
    // for the engine (at most 10 s, within the block), takes it over and starts the cross-fade to
    // it over a fixed stretch of audio (50 ms). The host processes that one block, then waits for
    // the loader without processing anything (the engine is built by then, unless the block's own
    // wait ran out; a later block then takes it over), then feeds silence until every cabinet in
    // use plays the file alone. The audio before the render is thus the same in every run, whatever
    // the time the loader takes, and so is the render, to the bit. The limit is on the loader's
    // wall time; the cross-fade is audio and is bounded in blocks (with one-sample blocks at 384
    // kHz it is 19200 of them). A load that does not finish within the limit fails the run. A file
    // given with --ir must load; one that came with a preset or a state (or the default one) and
    // cannot be loaded is what the plug-in meets in a session too: it plays on without the
    // response, and so does the render, with a note that says so.
    using Load = HostExtensions::Instance::Load;
    auto load = Load::built;
    if (!instance.impulseResponseReady())
    {
        work.clear();
        processOneBlock(*processor, work, midi);

        constexpr double loadLimitMs = 10000.0;
        const double waitStart = juce::Time::getMillisecondCounterHiRes();
        load = instance.impulseResponseLoad();
        for (; load == Load::working; load = instance.impulseResponseLoad())
        {
            if (juce::Time::getMillisecondCounterHiRes() - waitStart > loadLimitMs)
                throw HostError("the impulse response did not finish loading within 10 s");
            juce::Thread::sleep(1);
        }

        // The take-over and the engine cross-fade (50 ms), with room to spare.
        const juce::int64 fadeBlockLimit = 4 + (juce::int64)std::ceil(rate / blockSize);
        for (juce::int64 b = 0; load != Load::failed && !instance.impulseResponseReady(); ++b)
        {
            if (b > fadeBlockLimit)
                throw HostError("the impulse response did not take over within a second of audio");
            work.clear();
            processOneBlock(*processor, work, midi);
            load = instance.impulseResponseLoad();
        }
    }
    auto problem = instance.impulseResponseProblem();
    if (!problem)
        problem = refusedPath;
    if (!options.impulseResponse.empty() && problem)
        throw HostError(describeImpulseResponseProblem(*problem));
    if (!options.impulseResponse.empty() && load == Load::failed)
        throw HostError("the impulse response could not be loaded");
    if (problem)
        addImpulseResponseNote(*problem);

    // Pre-roll: silence lets the models settle and a channel's model change fade in.
    const int prerollBlocks = (int)std::ceil(options.prerollSeconds * rate / blockSize);
    for (int b = 0; b < prerollBlocks; ++b)
    {
        work.clear();
        processOneBlock(*processor, work, midi);
    }

    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output(numChannels, length);
    size_t nextEvent = 0;
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        // Automation: what falls within this block is set before it, as a host's lane would.
        for (; nextEvent < automation.size() && automation[nextEvent].sample < start + n; ++nextEvent)
            automation[nextEvent].parameter->setValueNotifyingHost(automation[nextEvent].normalised);
        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), bufferChannels, n);
        block.clear();
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom(c, 0, input, c, start, n);
        processOneBlock(*processor, block, midi);
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom(c, start, block, c, 0, n);
    }
    processor->releaseResources();

    const auto levels = measure(output);
    if (!levels.finite)
        throw HostError("the processor produced non-finite samples (NaN or infinity)");

    // Write every requested output beside its target, then move them all into place.
    if (audioOut)
        writeAudio(*audioOut, output, rate, options.outputBits);
    if (stateOut)
    {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        writeData(*stateOut, state);
    }
    if (presetOut)
    {
        if (const auto r = HostExtensions::savePreset(*processor, presetOut->stream()); r.failed())
            throw HostError("cannot write the preset " + quoted(presetOut->target()) + ": "
                            + r.getErrorMessage().toStdString());
    }
    for (auto* out : {audioOut.get(), stateOut.get(), presetOut.get()})
        if (out != nullptr)
            out->finish();
    // Lets the tests fail a render at its latest point, with every output fully written beside
    // its target, to show that no target is touched until the very end.
    if (juce::SystemStats::getEnvironmentVariable("TRUBAXON_HOST_FAIL_BEFORE_COMMIT", {}).isNotEmpty())
        throw HostError("failing before the outputs are moved into place (TRUBAXON_HOST_FAIL_BEFORE_COMMIT is set)");
    for (auto* out : {audioOut.get(), stateOut.get(), presetOut.get()})
        if (out != nullptr)
            out->commit();

    for (const auto& note : notes)
        std::fprintf(stderr, "trubaxon-host: note: %s\n", note.c_str());
    const std::string name = audioOut ? audioOut->target().getFullPathName().toStdString() : std::string("(not written)");
    std::printf("%s: %d ch, %g Hz, %d samples (%.2f s), peak %s, RMS %s\n", name.c_str(), numChannels, rate, length,
                length / rate, dbfs(levels.peak).c_str(), dbfs(levels.rms).c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    HostOptions options;
    try
    {
        options = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "trubaxon-host: error: %s\n", e.what());
        return 2;
    }
    if (options.help)
    {
        std::fputs(hostUsageText(), stdout);
        return 0;
    }

    try
    {
        return run(options);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "trubaxon-host: error: %s\n", e.what());
        return 1;
    }
}
