// Whatever the processor's own operations store, the state document carries back unchanged: the
// state chunk and the preset file, each loaded into a fresh processor. Paths the document could not
// carry are refused where they come in, by setCabFileName, with code 1.

#include "StateRoundTrip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
struct NastyPath
{
    const char* what;
    std::string bytes;
    bool kept; // stored by setCabFileName as given; otherwise refused: empty, code 1
};

std::string repeated(const std::string& piece, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

std::vector<NastyPath> nastyPaths()
{
    const int longest = Trubaxon::maxIRPathBytes;
    return {
        { "plain", "/ir/plain.wav", true },
        { "markup characters", "/ir/q\"uo'te &amp; <b> ]]> --> <!-- ;.wav", true },
        { "entity-like text", "/ir/&#1114112;&#0;&lt;.wav", true },
        { "accents, euro, emoji", "/ir/\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8.wav", true },
        { "noncharacters U+FFFE U+FFFF", "/ir/\xef\xbf\xbe\xef\xbf\xbf.wav", true },
        { "U+10FFFF", "/ir/\xf4\x8f\xbf\xbf.wav", true },
        { "byte-order mark", "/ir/\xef\xbb\xbf" "bom.wav", true },
        { "DEL", "/ir/del\x7f.wav", true },
        { "home-relative", "~/ir/home.wav", true },
        { "trailing blank", "/ir/trailing.wav ", true },
        { "backslash", "/ir/back\\slash.wav", true },
        { "blanks only", "   ", true },
        { "empty", "", true },
        { "longest ASCII", "/" + std::string(static_cast<size_t>(longest - 1), 'a'), true },
        { "longest quotes", "/" + std::string(static_cast<size_t>(longest - 1), '"'), true },
        { "longest four-byte", std::string("/").append(repeated("\xf0\x9f\x8e\xb8", (longest - 1) / 4)).append("ab"), true },
        { "one byte too long", "/" + std::string(static_cast<size_t>(longest), 'a'), false },
        { "very long", "/" + std::string(100000, 'x'), false },
        { "blanks, one byte too long", std::string(static_cast<size_t>(longest) + 1, ' '), false },
        { "tabs only, very long", std::string(20000, '\t'), false },
        { "bytes F4 90 80 80 (above U+10FFFF)", "/ir/\xf4\x90\x80\x80.wav", false },
        { "bytes F7 BF BF BF", "/ir/\xf7\xbf\xbf\xbf.wav", false },
        { "surrogate bytes", "/ir/\xed\xa0\x80.wav", false },
        { "overlong slash", "/ir/\xc0\xaf.wav", false },
        { "Latin-1 byte", "/ir/caf\xe9.wav", false },
        { "lone 0xFF", "/ir/\xff.wav", false },
        { "cut sequence at the end", "/ir/x\xe2\x82", false },
        { "tab", "/ir/tab\t.wav", false },
        { "line break", "/ir/line\n.wav", false },
        { "carriage return", "/ir/cr\r.wav", false },
        { "control 0x01", "/ir/\x01.wav", false },
        { "relative", "ir/relative.wav", false },
        { "malformed bytes JUCE trims away", "\xcd\x12\xed\x2e\x33", false },
        { "leading blank", " /ir/a.wav", false },
    };
}

juce::String fromBytes(const std::string& bytes)
{
    // The bytes as JUCE holds a file name it was given, without checking them. (Not through
    // String(CharPointer_UTF8), which overruns its copy on malformed UTF-8 in JUCE 7.0.5.)
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

class StateRoundTripTest : public ::testing::Test
{
protected:
    juce::TemporaryFile preset { ".sorv" };
};
} // namespace

TEST_F(StateRoundTripTest, NastyPathsAreKeptWholeOrRefusedAndTheStateComesBackIdentical)
{
    for (const auto& nasty : nastyPaths())
    {
        SCOPED_TRACE(nasty.what);
        const auto path = fromBytes(nasty.bytes);
        const bool blank = path.trim().isEmpty();
        // The same path on the active channel (checked by the cabinet) and on two others.
        for (int active = 0; active < 3; ++active)
        {
            auto p = StateRoundTrip::makeProcessor();
            std::mt19937 gen(static_cast<unsigned>(active) + 1);
            for (int i = 0; i < 36; ++i)
                StateRoundTrip::setParameter(*p, i, std::uniform_real_distribution<float>(0.0f, 1.0f)(gen));
            StateRoundTrip::selectChannel(*p, active);
            for (int c = 0; c < 3; ++c)
            {
                const int code = p->setCabFileName(c, path);
                const auto stored = p->nonParamState.getCabFiles()[static_cast<size_t>(c)];
                if (nasty.kept)
                {
                    EXPECT_EQ(stored.name.toStdString(), nasty.bytes) << c;
                    if (c == active)
                    {
                        EXPECT_EQ(code, blank ? (path.isEmpty() ? 0 : 1) : 2) << c;
                    }
                }
                else
                {
                    EXPECT_EQ(stored, (NonParamState::CabFile { {}, 1 })) << c;
                    EXPECT_EQ(code, 1) << c;
                }
            }
            const auto failure = StateRoundTrip::check(*p, preset.getFile());
            EXPECT_TRUE(failure.isEmpty()) << failure;
        }
    }
}

// Channels switched back and forth between hand-overs, paths replaced on inactive channels:
// every state reached this way comes back identical.
TEST_F(StateRoundTripTest, StatesReachedThroughChannelSwitchesComeBackIdentical)
{
    const auto paths = nastyPaths();
    std::mt19937 gen(2024);
    for (int round = 0; round < 60; ++round)
    {
        auto p = StateRoundTrip::makeProcessor();
        for (int step = 0; step < 12; ++step)
        {
            switch (gen() % 3)
            {
                case 0: StateRoundTrip::setParameter(*p, static_cast<int>(gen() % 36), std::uniform_real_distribution<float>(0.0f, 1.0f)(gen)); break;
                case 1: StateRoundTrip::selectChannel(*p, static_cast<int>(gen() % 3)); break;
                default: p->setCabFileName(static_cast<int>(gen() % 3), fromBytes(paths[gen() % paths.size()].bytes)); break;
            }
        }
        const auto failure = StateRoundTrip::check(*p, preset.getFile());
        ASSERT_TRUE(failure.isEmpty()) << "round " << round << ": " << failure;
    }
}
