#include "editor/SvFonts.h"

#include <map>
#include <mutex>

#if TRUBAXON_HAS_BINARY_DATA
#include "TrubaxonBinaryData.h"
#endif

namespace SvFonts
{
juce::Typeface::Ptr embeddedSans(bool bold)
{
#if TRUBAXON_HAS_BINARY_DATA
    // Built once, on first use, and kept for the life of the program.
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor(
        TrubaxonBinary::LiberationSansRegular_ttf, (size_t)TrubaxonBinary::LiberationSansRegular_ttfSize);
    static const juce::Typeface::Ptr boldFace = juce::Typeface::createSystemTypefaceFor(
        TrubaxonBinary::LiberationSansBold_ttf, (size_t)TrubaxonBinary::LiberationSansBold_ttfSize);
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

juce::Font resolve(const juce::FontOptions& options)
{
    const auto name = options.getName();
    if (name.equalsIgnoreCase("Arial") && !systemHasFamily(name))
    {
        const bool bold = (options.getStyleFlags() & juce::Font::bold) != 0;
        if (auto face = embeddedSans(bold))
        {
            // A font made from a typeface keeps it through height changes (as links and labels
            // make them); a change of style would drop it, so callers ask for the style here.
            juce::Font f(face);
            f.setHeight(options.getHeight());
            return f;
        }
    }
    return juce::Font(options);
}
} // namespace SvFonts
