/*
 * Turns the host's argument list into HostOptions, throwing UsageError with a one-line message at
 * the first argument it cannot accept. Arguments are taken left to right: options that need a
 * value consume the next argument, and a bare argument becomes the single input path. Numbers go
 * through parseNumber, which demands that the whole text be one finite double, and parseInteger,
 * which adds a whole-number range check. After the loop every file argument is checked for valid
 * UTF-8, and an input path is required unless --help or --list-params was given.
 */
#include "HostOptions.h"

#include "processor/SafeFileIO.h"
#include "processor/SorvaneUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace
{
double parseNumber(const std::string& text, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is reset so that an ERANGE left over from an earlier call cannot reject this text.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // This rejects empty text, text with no number, trailing characters ("12x" stops at 'x'),
    // overflow or underflow such as "1e-400" (ERANGE), and the inf and nan that strtod accepts as
    // words.
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        throw UsageError(what + " needs a number, got '" + text + "'");
    return v;
}

int parseInteger(const std::string& text, const std::string& what, int lo, int hi)
{
    const double v = parseNumber(text, what);
    // Parsing through double lets "2.0" and "1e3" pass as 2 and 1000, while "2.5" fails the floor
    // test; the range check runs before the cast, so the cast cannot overflow.
    if (v != std::floor(v) || v < lo || v > hi)
        throw UsageError(what + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi)
                         + ", got '" + text + "'");
    return (int)v;
}

// ID=VALUE of --set and --automate.
std::pair<std::string, double> parseAssignment(const std::string& assignment, const std::string& option)
{
    const auto eq = assignment.find('=');
    // eq == 0 rejects an empty id such as "=3"; only the first '=' splits, so "x=" reaches
    // parseNumber and fails there as not a number.
    if (eq == std::string::npos || eq == 0)
        throw UsageError(option + " needs ID=VALUE, got '" + assignment + "'");
    const std::string id = assignment.substr(0, eq);
    // The id is added to the error label, so a bad value reads "--set gain needs a number, got
    // 'x'".
    return { id, parseNumber(assignment.substr(eq + 1), option + " " + id) };
}
} // namespace

const char* hostUsageText()
{
    // The defaults named here must stay in step with HostOptions and the checks below, e.g. block
    // 512 and pre-roll 0.5.
    return "usage: trubaxon-host [options] INPUT\n"
           "Renders an audio file (WAV, AIFF or FLAC; mono or stereo) through the Trubaxon processor.\n"
           "  --out FILE           write the result (replaced atomically): WAV, or AIFF or FLAC\n"
           "                       by the extension .aif/.aiff or .flac\n"
           "  --rate HZ            prepare at HZ instead of the input's rate; the samples are not\n"
           "                       resampled, only reinterpreted (the output is tagged HZ)\n"
           "  --block N            block size handed to the processor (default 512)\n"
           "  --preroll SECONDS    silence processed and dropped before the input (default 0.5)\n"
           "  --bits 16|24|32      output sample size (default: 32-bit float WAV, 24-bit AIFF and FLAC)\n"
           "  --channel A|B|C      active channel\n"
           "  --set ID=VALUE       set a parameter in its own units (repeatable); integer\n"
           "                       parameters take their index, switches 0 or 1\n"
           "  --automate SECONDS:ID=VALUE\n"
           "                       set a parameter (its own units, as --set) during the render, as an\n"
           "                       automation lane does: before the block that holds that time of the\n"
           "                       input, counted from its start (after the pre-roll); repeatable\n"
           "  --state-in FILE      apply a raw state chunk before rendering\n"
           "  --state-out FILE     save the raw state chunk after rendering\n"
           "  --preset FILE        load a preset file before rendering\n"
           "  --save-preset FILE   save a preset file after rendering\n"
           "  --ir FILE            impulse-response file for the active channel\n"
           "  --list-params        print every parameter's id, name and value, then exit\n"
           "  --help               this text\n";
}

HostOptions parseHostOptions(const std::vector<std::string>& args)
{
    HostOptions o;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        // value() advances i past the argument it consumes, so the loop's ++i moves on to the next
        // option; an option given last with no value throws instead of reading past the end.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            return args[++i];
        };

        // Options match only their exact spelling; any other argument that starts with '-' and is
        // longer than one character is an unknown option, so a lone "-" is taken as a file name.
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--list-params")
            o.listParameters = true;
        else if (arg == "--out")
            o.outputPath = value();
        else if (arg == "--rate")
        {
            const double rate = parseNumber(value(), "--rate");
            if (rate < 8000.0 || rate > 768000.0)
                throw UsageError("--rate must lie between 8000 and 768000 Hz");
            o.sampleRate = rate;
        }
        else if (arg == "--block")
            o.blockSize = parseInteger(value(), "--block", 1, 65536);
        else if (arg == "--preroll")
        {
            o.prerollSeconds = parseNumber(value(), "--preroll");
            if (o.prerollSeconds < 0.0 || o.prerollSeconds > 60.0)
                throw UsageError("--preroll must lie between 0 and 60 seconds");
        }
        else if (arg == "--bits")
        {
            // parseInteger first bounds the value to 16..32, then only 16, 24 and 32 pass; 20
            // passes the first check and fails the second.
            o.outputBits = parseInteger(value(), "--bits", 16, 32);
            if (o.outputBits != 16 && o.outputBits != 24 && o.outputBits != 32)
                throw UsageError("--bits must be 16, 24 or 32");
        }
        else if (arg == "--channel")
        {
            const std::string& c = value();
            // Letters in either case map to indices 0 to 2.
            if (c == "A" || c == "a")
                o.channel = 0;
            else if (c == "B" || c == "b")
                o.channel = 1;
            else if (c == "C" || c == "c")
                o.channel = 2;
            else
                throw UsageError("--channel must be A, B or C, got '" + c + "'");
        }
        else if (arg == "--set")
            o.parameterValues.push_back(parseAssignment(value(), "--set"));
        else if (arg == "--automate")
        {
            const std::string& event = value();
            // The first colon splits the time from the assignment, so in "1:a:b=2" the id becomes
            // "a:b".
            const auto colon = event.find(':');
            if (colon == std::string::npos)
                throw UsageError("--automate needs SECONDS:ID=VALUE, got '" + event + "'");
            HostAutomation a;
            a.seconds = parseNumber(event.substr(0, colon), "--automate");
            // A negative time is refused, but there is no upper bound here, so a time past the
            // input's end passes the parser.
            if (a.seconds < 0.0)
                throw UsageError("--automate needs a time of 0 seconds or more, got '" + event + "'");
            // The error label carries no time, so a bad value reads "--automate ID needs a
            // number".
            std::tie(a.id, a.value) = parseAssignment(event.substr(colon + 1), "--automate");
            o.automation.push_back(a);
        }
        else if (arg == "--state-in")
            o.stateIn = value();
        else if (arg == "--state-out")
            o.stateOut = value();
        else if (arg == "--preset")
            o.presetIn = value();
        else if (arg == "--save-preset")
            o.presetOut = value();
        else if (arg == "--ir")
            o.impulseResponse = value();
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError("unknown option '" + arg + "' (try --help)");
        else if (o.inputPath.empty())
            o.inputPath = arg;
        else
            throw UsageError("more than one input file given ('" + o.inputPath + "' and '" + arg + "')");
    }

    // JUCE keeps file names as text and decodes bytes that are not UTF-8 into other characters:
    // such a name would read or write a different file, so it is refused.
    const std::pair<const char*, const std::string*> fileArguments[] {
        { "the input file", &o.inputPath }, { "--out", &o.outputPath },  { "--state-in", &o.stateIn },
        { "--state-out", &o.stateOut },     { "--preset", &o.presetIn }, { "--save-preset", &o.presetOut },
        { "--ir", &o.impulseResponse },
    };
    // The check runs after the loop, so the first bad name in this list's order is reported, not
    // the first on the command line.
    for (const auto& [what, path] : fileArguments)
        if (!SorvaneUtils::isValidUtf8(path->data(), path->size()))
            throw UsageError(std::string(what) + ": the file name is not valid UTF-8 and cannot be used as it stands");

    // --help and --list-params need no input, so they may stand alone.
    if (!o.help && !o.listParameters && o.inputPath.empty())
        throw UsageError("no input file given (try --help)");
    return o;
}
