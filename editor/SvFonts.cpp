#include "editor/SvFonts.h"

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#if TRUBAXON_HAS_BINARY_DATA
#include "TrubaxonBinaryData.h"
#endif

namespace SvFonts
{
namespace
{
// A noncharacter: no font maps it, so what a face draws for it is its missing-glyph box.
constexpr juce::juce_wchar unmappedCharacter = 0xFDD0;

// Characters nobody sees drawn: they stay with the first face, whatever it has for them.
bool isInvisible(juce::juce_wchar c)
{
    return c < 0x20 || juce::CharacterFunctions::isWhitespace(c);
}

// JUCE's Linux faces answer every character: one they lack gets the missing-glyph box (FreeType's
// glyph 0). A character is the face's own when its outline is not that box.
class FaceCoverage
{
public:
    explicit FaceCoverage(juce::Typeface::Ptr f) : face(std::move(f)) { outlineOf(unmappedCharacter, missingBox); }

    bool has(juce::juce_wchar c)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        auto it = known.find(c);
        if (it == known.end())
        {
            juce::Path outline;
            outlineOf(c, outline);
            it = known.emplace(c, !outline.isEmpty() && outline != missingBox).first;
        }
        return it->second;
    }

    juce::Typeface& get() const { return *face; }

private:
    void outlineOf(juce::juce_wchar c, juce::Path& outline)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
        if (!glyphs.isEmpty())
            face->getOutlineForGlyph(glyphs.getFirst(), outline);
    }

    juce::Typeface::Ptr face;
    juce::Path missingBox;
    std::mutex mutex;
    std::unordered_map<juce::juce_wchar, bool> known;
};

// The system's faces in the order they are tried for a character, loaded as far as a character
// needed them. Sans-serif families come first, the ones that cover many scripts before all.
class SystemFaces
{
public:
    // JUCE keeps each loaded face's file open: a character no font has would otherwise open every
    // font of a system with hundreds.
    static constexpr int maxFaces = 48;

    static SystemFaces& forWeight(bool bold)
    {
        static SystemFaces regular(false), boldFaces(true);
        return bold ? boldFaces : regular;
    }

    // The index of the first face that draws the character, or -1.
    int faceFor(juce::juce_wchar c)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (auto it = chosen.find(c); it != chosen.end())
            return it->second;
        int found = -1;
        for (size_t i = 0; found < 0; ++i)
        {
            if (i == faces.size() && !loadNext())
                break;
            if (faces[i]->has(c))
                found = (int)i;
        }
        chosen.emplace(c, found);
        return found;
    }

    juce::Typeface& face(int index)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return faces[(size_t)index]->get();
    }

private:
    explicit SystemFaces(bool boldWeight) : bold(boldWeight)
    {
        const auto all = juce::Font::findAllTypefaceNames();
        static const char* const wide[] = { "DejaVu Sans", "Noto Sans", "Noto Sans CJK JP", "Noto Sans CJK SC",
                                            "Noto Sans CJK TC", "Noto Sans CJK KR", "Droid Sans Fallback" };
        for (auto* name : wide)
            if (all.contains(name))
                families.addIfNotAlreadyThere(name);
        for (const auto& name : all)
            if (name.containsIgnoreCase("Sans"))
                families.addIfNotAlreadyThere(name);
        for (const auto& name : all)
            families.addIfNotAlreadyThere(name);
    }

    bool loadNext()
    {
        while (nextFamily < families.size() && (int)faces.size() < maxFaces)
        {
            const auto family = families[nextFamily++];
            const auto styles = juce::Font::findAllTypefaceStyles(family);
            auto style = styles.contains("Regular") ? juce::String("Regular") : styles[0];
            if (bold && styles.contains("Bold"))
                style = "Bold";
            if (auto face = juce::Typeface::createSystemTypefaceFor(juce::Font(family, style, 10.0f)))
            {
                faces.push_back(std::make_unique<FaceCoverage>(face));
                return true;
            }
        }
        return false;
    }

    const bool bold;
    std::mutex mutex;
    juce::StringArray families;
    int nextFamily = 0;
    std::vector<std::unique_ptr<FaceCoverage>> faces;
    std::unordered_map<juce::juce_wchar, int> chosen;
};

// A face that is the given one wherever that has the glyph, and otherwise the first system face
// that has it. Its glyph numbers carry the face they come from: the primary's numbers as they
// are, a system face's plus (index + 1) * glyphRange.
class FallbackTypeface : public juce::Typeface
{
public:
    static constexpr int glyphRange = 0x200000; // above every Unicode character
    static_assert((long long)(SystemFaces::maxFaces + 1) * glyphRange <= std::numeric_limits<int>::max());

    FallbackTypeface(juce::Typeface::Ptr face, bool bold)
        : juce::Typeface(face->getName(), face->getStyle()), primary(std::move(face)),
          system(SystemFaces::forWeight(bold))
    {
    }

    float getAscent() const override { return primary.get().getAscent(); }
    float getDescent() const override { return primary.get().getDescent(); }
    float getHeightToPointsFactor() const override { return primary.get().getHeightToPointsFactor(); }
    bool isHinted() const override { return primary.get().isHinted(); }

    float getStringWidth(const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions(text, glyphs, offsets);
        return offsets.getLast();
    }

    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        // Runs of characters from one face go to that face together, so its kerning holds.
        offsets.add(0.0f);
        float x = 0.0f;
        const int length = text.length();
        int start = 0;
        int face = 0;
        auto t = text.getCharPointer();
        for (int i = 0; i <= length; ++i)
        {
            const int next = i < length ? faceFor(t.getAndAdvance()) : -1;
            if (i > 0 && next != face)
            {
                juce::Array<int> runGlyphs;
                juce::Array<float> runOffsets;
                faceAt(face).getGlyphPositions(text.substring(start, i), runGlyphs, runOffsets);
                for (int g = 0; g < runGlyphs.size(); ++g)
                {
                    glyphs.add(runGlyphs[g] + face * glyphRange);
                    offsets.add(x + runOffsets[g + 1]);
                }
                x += runOffsets.getLast();
                start = i;
            }
            face = next;
        }
    }

    bool getOutlineForGlyph(int glyph, juce::Path& path) override
    {
        return faceAt(glyph / glyphRange).getOutlineForGlyph(glyph % glyphRange, path);
    }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float height) override
    {
        return faceAt(glyph / glyphRange).getEdgeTableForGlyph(glyph % glyphRange, transform, height);
    }

    bool draws(juce::juce_wchar c) { return isInvisible(c) || primary.has(c) || system.faceFor(c) >= 0; }

private:
    // 0 for the primary face, else 1 + the index of the system face.
    int faceFor(juce::juce_wchar c)
    {
        if (isInvisible(c) || primary.has(c))
            return 0;
        return system.faceFor(c) + 1;
    }

    juce::Typeface& faceAt(int index) { return index <= 0 ? primary.get() : system.face(index - 1); }

    FaceCoverage primary;
    SystemFaces& system;
};

juce::Typeface::Ptr fallbackFor(const juce::Typeface::Ptr& face, bool bold)
{
    if (face == nullptr || dynamic_cast<FallbackTypeface*>(face.get()) != nullptr)
        return face;
    // Kept for the life of the program, one per face: the editor uses a handful.
    static std::mutex mutex;
    static std::map<juce::Typeface*, juce::Typeface::Ptr> made;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& entry = made[face.get()];
    if (entry == nullptr)
        entry = new FallbackTypeface(face, bold);
    return entry;
}
} // namespace

juce::Typeface::Ptr embeddedSans(bool bold)
{
#if TRUBAXON_HAS_BINARY_DATA
    // Built once, on first use, and kept for the life of the program.
    static const juce::Typeface::Ptr regular = fallbackFor(
        juce::Typeface::createSystemTypefaceFor(TrubaxonBinary::LiberationSansRegular_ttf,
                                                (size_t)TrubaxonBinary::LiberationSansRegular_ttfSize),
        false);
    static const juce::Typeface::Ptr boldFace = fallbackFor(
        juce::Typeface::createSystemTypefaceFor(TrubaxonBinary::LiberationSansBold_ttf,
                                                (size_t)TrubaxonBinary::LiberationSansBold_ttfSize),
        true);
    return bold ? boldFace : regular;
#else
    juce::ignoreUnused(bold);
    return nullptr;
#endif
}

bool systemHasFamily(const juce::String& family)
{
    static std::mutex mutex;
    static std::map<juce::String, bool> known;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(family);
    if (it == known.end())
        it = known.emplace(family, juce::Font::findAllTypefaceNames().contains(family, true)).first;
    return it->second;
}

bool drawsCharacter(juce::Typeface& face, juce::juce_wchar c)
{
    if (isInvisible(c))
        return true;
    if (auto* fallback = dynamic_cast<FallbackTypeface*>(&face))
        return fallback->draws(c);
    return FaceCoverage(&face).has(c);
}

juce::Font withFallback(const juce::Font& font)
{
    auto face = fallbackFor(font.getTypefacePtr(), font.isBold());
    if (face == nullptr || face == font.getTypefacePtr())
        return font;
    // A font made from a typeface keeps it through height changes (as links and labels make
    // them); a change of style would drop it, so callers ask for the style up front.
    juce::Font f(face);
    f.setHeight(font.getHeight());
    f.setHorizontalScale(font.getHorizontalScale());
    f.setExtraKerningFactor(font.getExtraKerningFactor());
    f.setUnderline(font.isUnderlined());
    return f;
}

juce::Font resolve(const juce::FontOptions& options)
{
    const auto name = options.getName();
    if (name.equalsIgnoreCase("Arial") && !systemHasFamily(name))
    {
        const bool bold = (options.getStyleFlags() & juce::Font::bold) != 0;
        if (auto face = embeddedSans(bold))
        {
            juce::Font f(face);
            f.setHeight(options.getHeight());
            return f;
        }
    }
    return withFallback(juce::Font(options));
}
} // namespace SvFonts
