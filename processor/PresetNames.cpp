#include "processor/PresetNames.h"

namespace PresetNames
{
juce::String checkName(const juce::String& name)
{
    if (name.isEmpty())
        return "Type a name first";
    if (name.startsWithChar('/'))
        return "A name may not start with \"/\"";
    for (const auto& part : juce::StringArray::fromTokens(name, "/", ""))
    {
        if (part.isEmpty())
            return "A name may not hold empty parts (\"//\" or a \"/\" at its end)";
        if (part == "." || part == "..")
            return "A name may not hold \".\" or \"..\" parts";
        if (part.getNumBytesAsUTF8() > 255)
            return "A name may not be longer than 255 bytes";
    }
    return {};
}

juce::File fileInFolder(const juce::File& presetsRoot, const juce::String& folder, const juce::String& name,
                        const juce::String& suffix, juce::String& problem)
{
    problem = checkName(name);
    if (problem.isNotEmpty())
        return {};
    const juce::File folderFile(folder);
    if (folderFile != presetsRoot && !folderFile.isAChildOf(presetsRoot))
    {
        problem = "Presets are kept in the presets folder only";
        return {};
    }
    if ((name + suffix).fromLastOccurrenceOf("/", false, false).getNumBytesAsUTF8() > 255)
    {
        problem = "A name may not be longer than 255 bytes";
        return {};
    }
    return juce::File(folder + "/" + name + suffix);
}
} // namespace PresetNames
