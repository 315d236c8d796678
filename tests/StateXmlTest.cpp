#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

using namespace StateTestSupport;

namespace
{
std::vector<char> chunkOf(TorlinAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    const auto* bytes = static_cast<const char*>(block.getData());
    return { bytes, bytes + block.getSize() };
}

std::vector<char> makeChunk(const std::string& text, juce::int64 declaredLength, bool zeroByte = true,
                            const char* magic = "VC2!")
{
    std::vector<char> chunk(magic, magic + 4);
    const auto n = static_cast<juce::uint32>(declaredLength);
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    chunk.insert(chunk.end(), text.begin(), text.end());
    if (zeroByte)
        chunk.push_back(0);
    return chunk;
}

// Restores from an exactly sized heap copy, so a read past the end shows under the sanitizers.
void restore(TorlinAudioProcessor& p, const std::vector<char>& chunk)
{
    std::unique_ptr<char[]> exact(new char[chunk.size() + 1]);
    if (!chunk.empty())
        std::memcpy(exact.get(), chunk.data(), chunk.size());
    p.setStateInformation(chunk.empty() ? nullptr : exact.get(), static_cast<int>(chunk.size()));
}

// A current-layout document that sets "inlevel" to 0.25 and channel A's path.
std::string currentDocument(const std::string& extraParams = {}, const std::string& extraCabFiles = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrubaxonState format=\"2\" version=\"1.3.1\"><Parameters>"
           "<PARAM id=\"inlevel\" value=\"0.25\"/>"
         + extraParams + "</Parameters><NonParams><CabFile channel=\"0\" file=\"0\" name=\"/ir/a.wav\" error=\"2\"/>"
         + extraCabFiles + "</NonParams></TrubaxonState>";
}
} // namespace

TEST(StateDocument, FreshProcessorWritesCurrentLayout)
{
    auto p = makeProcessor();
    const PresetXmlSerializer serializer;
    const auto doc = serializer.createPluginStateXml(p->parameterState, p->parameterIds, p->nonParamState);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getTagName(), "TrubaxonState");
    EXPECT_EQ(doc->getAttributeName(0), "format");
    EXPECT_EQ(doc->getAttributeValue(0), "2");
    EXPECT_EQ(doc->getAttributeName(1), "version");
    EXPECT_EQ(doc->getAttributeValue(1), "1.3.1");
    ASSERT_EQ(doc->getNumChildElements(), 2);
    const auto* params = doc->getChildElement(0);
    EXPECT_EQ(params->getTagName(), "Parameters");
    EXPECT_EQ(params->getNumChildElements(), 36);
    for (const auto* param : params->getChildIterator())
    {
        EXPECT_EQ(param->getTagName(), "PARAM");
        EXPECT_TRUE(param->hasAttribute("id") && param->hasAttribute("value"));
    }
    const auto* nonParams = doc->getChildElement(1);
    EXPECT_EQ(nonParams->getTagName(), "NonParams");
    ASSERT_EQ(nonParams->getNumChildElements(), 3);
    for (int c = 0; c < 3; ++c)
    {
        const auto* cab = nonParams->getChildElement(c);
        EXPECT_EQ(cab->getTagName(), "CabFile");
        const juce::StringArray expectedNames { "channel", "file", "name", "error" };
        ASSERT_EQ(cab->getNumAttributes(), 4);
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(cab->getAttributeName(a), expectedNames[a]);
        EXPECT_EQ(cab->getStringAttribute("channel"), juce::String(c));
        EXPECT_EQ(cab->getStringAttribute("file"), "0");
    }
}

TEST(StateChunk, LayoutIsMagicLengthOneLineTextAndZero)
{
    auto p = makeProcessor();
    setCab(*p, 1, "/ir/with \"quotes\" & <angles>\n.wav", 3);
    const auto chunk = chunkOf(*p);
    ASSERT_GT(chunk.size(), 9u);
    EXPECT_EQ(std::string(chunk.data(), 4), "VC2!");
    const auto n = static_cast<juce::uint32>(static_cast<unsigned char>(chunk[4]))
                 | static_cast<juce::uint32>(static_cast<unsigned char>(chunk[5])) << 8
                 | static_cast<juce::uint32>(static_cast<unsigned char>(chunk[6])) << 16
                 | static_cast<juce::uint32>(static_cast<unsigned char>(chunk[7])) << 24;
    EXPECT_EQ(n, chunk.size() - 9);
    EXPECT_EQ(chunk.back(), 0);
    const std::string text(chunk.data() + 8, n);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrubaxonState format=\"2\" version=\"1.3.1\">", 0), 0u);
}

TEST(StateChunk, RoundTripRestoresEveryParameterPathAndCode)
{
    auto source = makeProcessor();
    const auto ids = allParameterIds(*source);
    ASSERT_EQ(ids.size(), 36u);
    juce::Random random(42);
    for (const auto& id : ids)
    {
        auto* param = source->parameterState.getParameter(id);
        param->setValueNotifyingHost(random.nextFloat());
    }
    setPlain(*source, "channel", 1.0f);
    // The active channel's code is checked again on restore; the others come back as stored.
    setCab(*source, 0, "/nowhere/a.wav", 3);
    setCab(*source, 1, "", 0);
    setCab(*source, 2, juce::String::fromUTF8("/ir/\xc3\xa9t\xc3\xa9 \"&<>'.wav"), 2);

    auto target = makeProcessor();
    restore(*target, chunkOf(*source));

    for (const auto& id : ids)
        EXPECT_EQ(rawValue(*target, id), rawValue(*source, id)) << id;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(cabPath(*target, c), cabPath(*source, c)) << c;
        EXPECT_EQ(cabCode(*target, c), cabCode(*source, c)) << c;
    }
    EXPECT_TRUE(target->nonParamState.needsUiSync.load());
    EXPECT_EQ(stateText(*target), stateText(*source));
}

// The three routes and their matching rules. Channel A's path tells which part was read:
// "/nonparams.wav" comes from "NonParams", "/preset.wav" from the "Preset" tree.
TEST(StateRoutes, RootFormatAndChildNamesChooseTheRoute)
{
    const std::string nonParams = "<NonParams><CabFile channel=\"0\" file=\"0\" name=\"/nonparams.wav\"/></NonParams>";
    const std::string preset = "<Preset version=\"1.3.1\"><Global inlevel=\"0.75\"/><Cab0><Files file0=\"/preset.wav\"/>"
                               "</Cab0></Preset>";
    const std::string params = "<Parameters><PARAM id=\"inlevel\" value=\"0.125\"/></Parameters>";
    struct Case
    {
        std::string text;
        bool parametersLoaded;
        bool nonParamsLoaded;
        const char* pathA;
        float inlevel;
    };
    const std::string untouched = "/untouched.wav";
    const Case cases[] {
        { "<TrubaxonState format=\"2\">" + params + nonParams + preset + "</TrubaxonState>", true, true,
          "/nonparams.wav", 0.125f },
        { "<trubaxonstate format=\"2\">" + params + nonParams + "</trubaxonstate>", true, true, "/nonparams.wav",
          0.125f },
        { "<TrubaxonState format=\"3\">" + nonParams + preset + "</TrubaxonState>", false, true, "/nonparams.wav",
          0.5f },
        { "<TrubaxonState format=\" 2abc\">" + nonParams + preset + "</TrubaxonState>", false, true,
          "/nonparams.wav", 0.5f },
        // Route 2: the "Preset" tree supplies everything when there is no "Parameters".
        { "<TrubaxonState format=\"1\">" + nonParams + preset + "</TrubaxonState>", true, true, "/preset.wav", 0.75f },
        { "<TrubaxonState format=\"abc\">" + nonParams + preset + "</TrubaxonState>", true, true, "/preset.wav",
          0.75f },
        { "<TrubaxonState>" + nonParams + preset + "</TrubaxonState>", true, true, "/preset.wav", 0.75f },
        { "<TrubaxonState FORMAT=\"2\">" + nonParams + preset + "</TrubaxonState>", true, true, "/preset.wav", 0.75f },
        // Route 2 with both: parameters from "Parameters", only paths and codes from "Preset".
        { "<TrubaxonState format=\"1\">" + params + preset + "</TrubaxonState>", true, true, "/preset.wav", 0.125f },
        { "<TrubaxonState format=\"1\">" + params + "<preset/></TrubaxonState>", true, false, untouched.c_str(),
          0.125f },
        // A child named in other letter case is found, but its tree's type does not match.
        { "<TrubaxonState format=\"2\"><parameters><PARAM id=\"inlevel\" value=\"0.125\"/></parameters>" + nonParams
              + "</TrubaxonState>",
          false, true, "/nonparams.wav", 0.5f },
        { "<TrubaxonState format=\"2\"/>", false, false, untouched.c_str(), 0.5f },
        { preset, true, true, "/preset.wav", 0.75f },
        { "<PRESET><Global inlevel=\"0.75\"/></PRESET>", false, false, untouched.c_str(), 0.5f },
        { "<Something format=\"2\">" + params + nonParams + "</Something>", false, false, untouched.c_str(), 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto p = makeProcessor();
        setCab(*p, 0, untouched, 3);
        const auto before = stateText(*p);
        const auto result = loadText(*p, c.text);
        EXPECT_EQ(result.parametersLoaded, c.parametersLoaded);
        EXPECT_EQ(result.nonParamsLoaded, c.nonParamsLoaded);
        EXPECT_EQ(cabPath(*p, 0), c.pathA);
        EXPECT_EQ(rawValue(*p, "inlevel"), c.inlevel);
        if (!c.parametersLoaded && !c.nonParamsLoaded)
        {
            EXPECT_EQ(stateText(*p), before);
        }
    }
}

TEST(StateRoutes, CabFileEntriesFollowTheSkipRules)
{
    struct Case
    {
        const char* cabFiles;
        const char* pathB;
        int codeB;
    };
    const Case cases[] {
        { "", "", 0 }, // an empty "NonParams" clears the paths and codes
        { "<CabFile channel=\"1\" file=\"0\" name=\"/b.wav\" error=\"3\"/>", "/b.wav", 3 },
        { "<CabFile channel=\"1\" name=\"/b.wav\" error=\"3\"/>", "", 0 },
        { "<CabFile channel=\"1\" file=\"1\" name=\"/b.wav\"/>", "", 0 },
        { "<CabFile channel=\"3\" file=\"0\" name=\"/b.wav\"/>", "", 0 },
        { "<CabFile channel=\"-1\" file=\"0\" name=\"/b.wav\"/>", "", 0 },
        { "<CabFile file=\"0\" name=\"/b.wav\"/>", "", 0 },
        { "<CabFile Channel=\"1\" file=\"0\" name=\"/b.wav\"/>", "", 0 },
        { "<CabFile channel=\"1\" file=\"0\" name=\"/b.wav\" error=\"7\"/>", "/b.wav", 4 },
        { "<CabFile channel=\"1\" file=\"0\" name=\"/b.wav\" error=\"-2\"/>", "/b.wav", 4 },
        { "<CabFile channel=\"1\" file=\"0\" name=\"/b.wav\"/>", "/b.wav", 0 },
        { "<CabFile channel=\"1\" file=\"0\" error=\"2\"/>", "", 2 },
        { "<cabfile channel=\" +1x\" file=\"00\" name=\"/b.wav\" error=\"1.9\"/>", "/b.wav", 1 },
        { "<CabFile channel=\"1\" file=\"0\" name=\"/first.wav\" error=\"1\"/><Unknown/>"
          "<CabFile channel=\"1\" file=\"0\" name=\"/second.wav\" error=\"2\"/>",
          "/second.wav", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cabFiles);
        auto p = makeProcessor();
        setCab(*p, 1, "/old.wav", 1);
        const auto result = loadText(*p, std::string("<TrubaxonState format=\"2\"><NonParams>") + c.cabFiles
                                             + "</NonParams></TrubaxonState>");
        EXPECT_FALSE(result.parametersLoaded);
        EXPECT_TRUE(result.nonParamsLoaded);
        EXPECT_EQ(cabPath(*p, 1), c.pathB);
        EXPECT_EQ(cabCode(*p, 1), c.codeB);
    }
}

// Whatever a host hands over, the processor goes on and changes nothing it should not.
TEST(StateChunkBadInput, UnusableChunksChangeNothing)
{
    const std::string good = currentDocument();
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE TrubaxonState [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, ' ') + "\">";
    for (int i = 1; i < 12; ++i)
    {
        std::string refs;
        for (int k = 0; k < 10; ++k)
            refs += "&l" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY m" + std::to_string(i) + " \"" + refs + "\">";
    }
    laughs += "]><TrubaxonState format=\"2\"><NonParams><CabFile channel=\"0\" file=\"0\" name=\"&m11;\"/>"
              "</NonParams></TrubaxonState>";
    const std::string elementEntity = "<TrubaxonState format=\"2\"><NonParams>&<CabFile channel=\"0\" file=\"0\" "
                                      "name=\"/x.wav\"/>;</NonParams></TrubaxonState>";

    struct Case
    {
        const char* what;
        std::vector<char> chunk;
    };
    std::vector<Case> cases {
        { "empty", {} },
        { "eight bytes", makeChunk("", 0, false) },
        { "nine bytes, N 0", makeChunk("", 0) },
        { "wrong magic", makeChunk(good, static_cast<juce::int64>(good.size()), true, "VC1!") },
        { "N zero", makeChunk(good, 0) },
        { "N negative", makeChunk(good, 0x80000000LL) },
        { "N all ones", makeChunk(good, 0xffffffffLL) },
        { "N cuts the text", makeChunk(good, static_cast<juce::int64>(good.size()) - 20) },
        { "cut text without zero byte", makeChunk(good.substr(0, good.size() - 10), 100000, false) },
        { "not UTF-8", makeChunk("<TrubaxonState format=\"2\"><NonParams><CabFile channel=\"0\" file=\"0\" name=\"\xff\xfe\"/>"
                                 "</NonParams></TrubaxonState>",
                                 200) },
        { "lone continuation byte at the end", makeChunk(good + "\x80", static_cast<juce::int64>(good.size()) + 1, false) },
        { "lead byte at the end", makeChunk(good + "\xf0", static_cast<juce::int64>(good.size()) + 1, false) },
        { "not XML", makeChunk("this is no document at all", 26) },
        { "zero at the start", makeChunk(std::string(1, '\0') + good, static_cast<juce::int64>(good.size()) + 1) },
        { "billion laughs", makeChunk(laughs, static_cast<juce::int64>(laughs.size())) },
        { "deep nesting", makeChunk(deep, static_cast<juce::int64>(deep.size())) },
        { "entity turned into elements", makeChunk(elementEntity, static_cast<juce::int64>(elementEntity.size())) },
        { "character reference cut by the end", makeChunk("<TrubaxonState format=\"2\">&#x", 30, false) },
        { "character reference cut in an attribute", makeChunk("<TrubaxonState format=\"&#x", 25, false) },
        { "huge attribute", makeChunk("<TrubaxonState format=\"2\"><NonParams><CabFile channel=\"0\" file=\"0\" name=\"/"
                                          + std::string(2u << 20, 'x') + "\"/></NonParams></TrubaxonState>",
                                      (2 << 20) + 200) },
        { "instruction before text", makeChunk("<TrubaxonState format=\"2\"><?x?>text</TrubaxonState>", 52) },
        { "unclosed root", makeChunk(good.substr(0, good.size() - 16), static_cast<juce::int64>(good.size()) - 16) },
        { "external entity", makeChunk("<!DOCTYPE r SYSTEM \"/etc/passwd\"><TrubaxonState format=\"2\">&e;</TrubaxonState>",
                                       80) },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = makeProcessor();
        setPlain(*p, "inlevel", 0.9f);
        setCab(*p, 0, "/before.wav", 3);
        const auto before = stateText(*p);
        restore(*p, c.chunk);
        EXPECT_EQ(stateText(*p), before);
        EXPECT_FALSE(p->nonParamState.needsUiSync.load()); // applyPresetLoadResult did nothing
    }
}

TEST(StateChunkBadInput, UsableChunksWithDamageLoadWhatIsSound)
{
    auto p = makeProcessor();
    setPlain(*p, "mute", 1.0f);
    setPlain(*p, "A-ampslider3", 0.75f);
    setPlain(*p, "B-cabslider0", 0.25f);
    setPlain(*p, "C-cabbutton1", 1.0f);
    // NaN and infinite values keep the current value; out-of-range ones are limited by the
    // parameter; an unknown id or element is ignored; of two entries for one id the first counts.
    const std::string doc = currentDocument(
        "<PARAM id=\"mute\" value=\"nan\"/><PARAM id=\"A-ampslider3\" value=\"inf\"/>"
        "<PARAM id=\"B-cabslider0\" value=\"-1e999\"/><PARAM id=\"channel\" value=\"7\"/>"
        "<PARAM id=\"A-selectedamp\" value=\"-3\"/><PARAM id=\"nosuch\" value=\"1\"/><Unknown id=\"mute\" value=\"0\"/>"
        "<PARAM id=\"C-ampslider0\" value=\"0.1\"/><PARAM id=\"C-ampslider0\" value=\"0.2\"/>",
        "<Unknown/><CabFile channel=\"1\" file=\"0\" name=\"/b&#9;\x01.wav\" error=\"0\"/>");
    // The declared length runs past the data: it is cut to the data.
    restore(*p, makeChunk(doc, 1 << 30));

    EXPECT_EQ(rawValue(*p, "inlevel"), 0.25f);
    EXPECT_EQ(rawValue(*p, "mute"), 1.0f);
    EXPECT_EQ(rawValue(*p, "A-ampslider3"), 0.75f);
    EXPECT_EQ(rawValue(*p, "B-cabslider0"), 0.25f);
    EXPECT_EQ(rawValue(*p, "C-cabbutton1"), 1.0f); // not in the document: kept
    EXPECT_EQ(rawValue(*p, "channel"), 2.0f);
    EXPECT_EQ(rawValue(*p, "A-selectedamp"), 0.0f);
    EXPECT_NEAR(rawValue(*p, "C-ampslider0"), 0.1f, 1.0e-7f);
    EXPECT_EQ(cabPath(*p, 0), "/ir/a.wav");
    EXPECT_EQ(cabCode(*p, 0), 2);
    // The active channel C had no entry: cleared. The path with control characters is stored
    // as read; it is only tested when its channel becomes active, and then refused.
    EXPECT_EQ(cabPath(*p, 2), "");
    EXPECT_EQ(cabPath(*p, 1), juce::String("/b\t\x01.wav"));
    p->setSelectedChannel(1);
    p->finishChannelHandOver();
    EXPECT_EQ(cabPath(*p, 1), "");
    EXPECT_EQ(cabCode(*p, 1), 1);

    // The junk never reaches a saved state.
    const auto text = stateText(*p);
    EXPECT_FALSE(text.contains("nosuch"));
    EXPECT_FALSE(text.contains("Unknown"));
}

TEST(StateXmlText, AcceptsWhatJuceWritesAndRefusesTheRest)
{
    auto p = makeProcessor();
    setCab(*p, 0, juce::String::fromUTF8("/ir/\xe2\x82\xac \xf0\x9f\x8e\xb8 <&>\"'\t.wav"), 1);
    const PresetXmlSerializer serializer;
    const auto doc = serializer.createPluginStateXml(p->parameterState, p->parameterIds, p->nonParamState);
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto text = doc->toString(format);
        const auto parsed = PresetXmlSerializer::parseXmlText(text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_NE(parsed, nullptr);
        EXPECT_TRUE(parsed->isEquivalentTo(doc.get(), false));
    }

    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] {
        { "<a/>", true },
        { "<?xml version=\"1.0\"?>\r\n<!-- c --><a x='1' y=\"&amp;&LT;&#65;&#x42;\"><![CDATA[<b>]]><b/></a>trailing", true },
        { "\xef\xbb\xbf<a/>", false },
        { "<a><b></a>", false },
        { "<a x=1/>", false },
        { "<a \"x\"/>", false },
        { "< a/>", false },
        { "<a>&nbsp;</a>", false },
        // References to characters no text holds: only the attribute holding one is refused.
        { "<a>&#0;</a>", true },
        { "<a>&#x110000;</a>", true },
        { "<a>&#1234567890123;</a>", true },
        { "<a>&#x;</a>", false },
        { "<a>&#12a;</a>", false },
        { "<a>&amp</a>", false },
        { "<a><!-- open</a>", false },
        { "<a><?pi</a>", false },
        { "<a><?pi?>text</a>", false }, // the parser would never return
        { "<a> <?pi?> <b/></a>", false },
        { "<a x=\"1>", false },
        { "<a><!ELEMENT b></a>", false },
        { "\xc0\xaf<a/>", false },
        { "<a>\xed\xa0\x80</a>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresetXmlSerializer::parseXmlText(c.text, std::strlen(c.text)) != nullptr, c.accepted) << c.text;

    std::string nested;
    for (int depth = 1; depth <= PresetXmlSerializer::maxElementDepth + 1; ++depth)
    {
        nested = std::string("<e>") + nested + "</e>";
        const bool accepted = PresetXmlSerializer::parseXmlText(nested.data(), nested.size()) != nullptr;
        EXPECT_EQ(accepted, depth <= PresetXmlSerializer::maxElementDepth) << depth;
    }
}

// A document from an older version may carry a path whose characters no text can hold (JUCE
// wrote the file name's undecodable bytes as a reference above U+10FFFF), or one too long to name
// a file. That path alone is refused, as setCabFileName refuses it: empty, code 1. Everything else
// in the document loads.
TEST(StateBadAttributes, OnlyTheAttributeIsRefused)
{
    const std::string longName = "/" + std::string(static_cast<size_t>(Trubaxon::maxIRPathBytes), 'a');
    struct Case
    {
        std::string name; // as it stands in the document
        bool kept;
        juce::String path;
    };
    const Case cases[] {
        { "/ir/&#1114112;.wav", false, {} },
        { "/ir/&#x110000;.wav", false, {} },
        { "/ir/&#4294967343;.wav", false, {} }, // would wrap to '/' in 32 bits
        { "/ir/&#0;.wav", false, {} },
        { "/ir/&#55296;.wav", false, {} },      // a lone surrogate
        { "/ir/&#x0000000041;.wav", true, "/ir/A.wav" }, // more digits than JUCE's parser takes
        { "/ir/&#1114111;.wav", true, juce::String::fromUTF8("/ir/\xf4\x8f\xbf\xbf.wav") },
        { longName, false, {} },
        { longName.substr(1), true, juce::String(longName.substr(1)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.substr(0, 40));
        const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrubaxonState format=\"2\"><Parameters>"
                                "<PARAM id=\"inlevel\" value=\"0.25\"/><PARAM id=\"channel\" value=\"2\"/></Parameters>"
                                "<NonParams><CabFile channel=\"0\" file=\"0\" name=\"/ir/a.wav\" error=\"2\"/>"
                                "<CabFile channel=\"1\" file=\"0\" name=\""
                              + c.name + "\" error=\"3\"/></NonParams></TrubaxonState>";
        for (const bool asChunk : { true, false })
        {
            auto p = makeProcessor();
            if (asChunk)
                restore(*p, makeChunk(doc, static_cast<juce::int64>(doc.size())));
            else
                loadText(*p, doc);
            EXPECT_EQ(rawValue(*p, "inlevel"), 0.25f);
            EXPECT_EQ(rawValue(*p, "channel"), 2.0f);
            EXPECT_EQ(cabPath(*p, 0), "/ir/a.wav");
            EXPECT_EQ(cabCode(*p, 0), 2);
            const auto files = p->nonParamState.getCabFiles();
            EXPECT_EQ(files[1], (NonParamState::CabFile { c.kept ? c.path : juce::String(), c.kept ? 3 : 1 }));
            // And what was kept saves and loads again unchanged.
            auto again = makeProcessor();
            restore(*again, chunkOf(*p));
            EXPECT_EQ(again->nonParamState.getCabFiles()[1], files[1]);
        }
    }

    // Other attributes holding such a character count as missing: the channel (the entry is
    // skipped), the code (0), a parameter's value (the parameter keeps its value).
    auto p = makeProcessor();
    setPlain(*p, "mute", 1.0f);
    loadText(*p, "<TrubaxonState format=\"2\"><Parameters><PARAM id=\"mute\" value=\"0&#0;\"/>"
                 "<PARAM id=\"inlevel\" value=\"0.125\"/></Parameters><NonParams>"
                 "<CabFile channel=\"&#1114112;1\" file=\"0\" name=\"/skipped.wav\" error=\"2\"/>"
                 "<CabFile channel=\"2\" file=\"0\" name=\"/c.wav\" error=\"&#x110000;3\"/></NonParams></TrubaxonState>");
    EXPECT_EQ(rawValue(*p, "mute"), 1.0f);
    EXPECT_EQ(rawValue(*p, "inlevel"), 0.125f);
    EXPECT_EQ(cabPath(*p, 1), "");
    EXPECT_EQ(cabPath(*p, 2), "/c.wav");
    EXPECT_EQ(cabCode(*p, 2), 0);
}

// Older layouts go through the same check: a "Preset" tree's path that no text can carry is
// refused alone.
TEST(StateBadAttributes, OlderLayoutsRefuseOnlyThePath)
{
    const std::string preset = "<Preset version=\"1.3.1\"><Global inlevel=\"0.75\"/><Cab0><Files file0=\"/ir/a.wav\"/></Cab0>"
                               "<Cab1><Files file0=\"/ir/&#1114112;.wav\" error0=\"0\"/></Cab1></Preset>";
    for (const auto& doc : { preset, "<TrubaxonState format=\"1\">" + preset + "</TrubaxonState>" })
    {
        SCOPED_TRACE(doc.substr(0, 20));
        auto p = makeProcessor();
        const auto result = loadText(*p, doc);
        EXPECT_TRUE(result.parametersLoaded && result.nonParamsLoaded);
        EXPECT_EQ(cabPath(*p, 0), "/ir/a.wav");
        EXPECT_EQ(p->nonParamState.getCabFiles()[1], (NonParamState::CabFile { {}, 1 }));
    }
}

// A path put into the state by other means than setCabFileName (the constructor's default path,
// an older version's reader) that the reader would refuse is written as the reader keeps it, so
// the document always loads whole.
TEST(StateBadAttributes, WriterWritesOnlyWhatTheReaderKeeps)
{
    auto p = makeProcessor();
    setPlain(*p, "inlevel", 0.75f);
    setCab(*p, 0, juce::String::fromUTF8("/ir/\xf4\x90\x80\x80.wav"), 0);
    setCab(*p, 1, "/" + juce::String::repeatedString("b", Trubaxon::maxIRPathBytes), 2);
    setCab(*p, 2, "/ir/c.wav", 3);
    const auto text = stateText(*p);
    EXPECT_FALSE(text.contains("&#1114112;"));

    auto target = makeProcessor();
    restore(*target, chunkOf(*p));
    EXPECT_EQ(rawValue(*target, "inlevel"), 0.75f);
    const auto files = target->nonParamState.getCabFiles();
    EXPECT_EQ(files[1], (NonParamState::CabFile { {}, 1 }));
    EXPECT_EQ(files[2], (NonParamState::CabFile { "/ir/c.wav", 3 }));
    // Channel A is active: its empty path is checked again and answers 0.
    EXPECT_EQ(files[0].name, "");
}

// Of several "PARAM" entries for one id the first counts, as JUCE's own replaceState takes it;
// when the first one's value is refused the parameter keeps its value.
TEST(StateDuplicateParams, TheFirstEntryForAnIdCounts)
{
    struct Case
    {
        const char* entries;
        float expected;
    };
    const Case cases[] {
        { "<PARAM id=\"A-cabslider0\" value=\"0.1\"/><PARAM id=\"A-cabslider0\" value=\"0.2\"/>", 0.1f },
        { "<PARAM id=\"A-cabslider0\" value=\"0.1\"/><PARAM id=\"A-cabslider0\" value=\"0.2\"/>"
          "<PARAM id=\"A-cabslider0\" value=\"0.3\"/>", 0.1f },
        { "<PARAM id=\"A-cabslider0\" value=\"nan\"/><PARAM id=\"A-cabslider0\" value=\"0.2\"/>", 0.9f },
        { "<PARAM id=\"A-cabslider0\"/><PARAM id=\"A-cabslider0\" value=\"0.2\"/>", 0.5f }, // default
        { "<PARAM id=\"nosuch\" value=\"0.7\"/><PARAM id=\"A-cabslider0\" value=\"0.2\"/>", 0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entries);
        auto p = makeProcessor();
        setPlain(*p, "A-cabslider0", 0.9f);
        const auto doc = currentDocument(c.entries);
        restore(*p, makeChunk(doc, static_cast<juce::int64>(doc.size())));
        EXPECT_NEAR(rawValue(*p, "A-cabslider0"), c.expected, 1.0e-7f);
    }
}

// Loads count: while any load is under way, parameter notifications are ignored, also when two
// loads on two threads overlap and the first one ends before the second.
TEST(StateLoadGuard, OverlappingLoadsDoNotEndEachOthersSuppression)
{
    auto p = makeProcessor();
    EXPECT_FALSE(p->ignoresParameterChanges());
    auto first = std::make_unique<TorlinAudioProcessor::ScopedIgnoreParameterChanges>(*p);
    auto second = std::make_unique<TorlinAudioProcessor::ScopedIgnoreParameterChanges>(*p);
    first.reset();
    EXPECT_TRUE(p->ignoresParameterChanges());
    p->parameterChanged("A-cabslider0", 0.125f);
    p->parameterChanged("channel", 2.0f);
    EXPECT_EQ(p->selectedChannel.load(), 0);
    second.reset();
    EXPECT_FALSE(p->ignoresParameterChanges());
    p->parameterChanged("channel", 2.0f);
    EXPECT_EQ(p->selectedChannel.load(), 2);

    // The same through the loads themselves: a preset load (here one that carries only paths)
    // that starts and ends while a host restore is still applying its document (started from a
    // listener the restore notifies).
    struct NestedLoad : juce::AudioProcessorValueTreeState::Listener
    {
        TorlinAudioProcessor& processor;
        std::string document;
        bool done = false;
        bool ignoredAfterwards = false;
        NestedLoad(TorlinAudioProcessor& p, std::string doc) : processor(p), document(std::move(doc)) {}
        void parameterChanged(const juce::String&, float) override
        {
            if (done)
                return;
            done = true;
            loadText(processor, document);
            ignoredAfterwards = processor.ignoresParameterChanges();
        }
    };
    auto q = makeProcessor();
    NestedLoad nested(*q, "<TrubaxonState format=\"2\"><NonParams/></TrubaxonState>");
    q->parameterState.addParameterListener("A-cabslider0", &nested);
    const auto doc = currentDocument("<PARAM id=\"A-cabslider0\" value=\"0.25\"/>");
    restore(*q, makeChunk(doc, static_cast<juce::int64>(doc.size())));
    q->parameterState.removeParameterListener("A-cabslider0", &nested);
    EXPECT_TRUE(nested.done);
    EXPECT_TRUE(nested.ignoredAfterwards);
    EXPECT_FALSE(q->ignoresParameterChanges());
}

// A load hands the active channel's stored path to the cabinet again. When another load lands
// while the cabinet checks it (here: started from inside the check), the newer load's paths stay
// whole; the older path is not written back over them.
TEST(StateSwap, APathHandedOverAgainNeverOverwritesANewerLoad)
{
    std::function<void()> duringCheck;
    struct CheckingCab : public StatusCodeCab
    {
        std::function<void()>* hook = nullptr;
        int statusOfNamedPath(const juce::String&) override
        {
            if (hook != nullptr && *hook)
                std::exchange(*hook, nullptr)();
            return 2;
        }
    };
    TorlinAudioProcessor p(
        [](int) -> std::unique_ptr<AmpProcessor> { return std::make_unique<NoAmpProcessor>(); },
        [&duringCheck](int) -> std::unique_ptr<CabProcessor> {
            auto cab = std::make_unique<CheckingCab>();
            cab->hook = &duringCheck;
            return cab;
        });
    auto document = [](const char* prefix) {
        std::string text = "<TrubaxonState format=\"2\"><NonParams>";
        for (int c = 0; c < 3; ++c)
            text += "<CabFile channel=\"" + std::to_string(c) + "\" file=\"0\" name=\"/ir/" + prefix + std::to_string(c)
                  + ".wav\" error=\"2\"/>";
        return text + "</NonParams></TrubaxonState>";
    };
    duringCheck = [&] { loadText(p, document("b")); };
    loadText(p, document("a"));
    EXPECT_FALSE(duringCheck);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(cabPath(p, c), "/ir/b" + juce::String(c) + ".wav") << c;
}
