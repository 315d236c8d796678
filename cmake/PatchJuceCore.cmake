# Builds JUCE's juce_core from a copy in the build tree, with two mends of JUCE 7.0.5 that no
# folder content may get past.
#
# 1. String's constructor from UTF-8 (and from a StringRef) sizes its buffer by decoding the text
#    character by character but copies the raw bytes up to the terminator. A malformed sequence
#    decodes to fewer bytes than it holds, an overlong NUL (C0 80) or a stray continuation byte
#    even to 0, which ends the count: the copy then runs past the buffer. JUCE's Linux directory
#    iterator builds every name it reads that way, so one badly named file in the presets folder,
#    a sub-folder, the impulse-response folders or any folder the file chooser shows overran the
#    heap (an abort at every start when it sat in the presets folder). The copy is now bounded by
#    the real byte length: the String holds exactly the bytes it was given.
# 2. The directory iterator leaves out names that are not well-formed UTF-8 (overlong forms,
#    stray continuation bytes, surrogates, values above U+10FFFF, cut sequences). JUCE's string
#    functions decode such a name into another one (an overlong '/' becomes a real '/'), so a
#    listed entry could name a different file than the one on the disk, and a later load, copy,
#    rename or delete act on it.
# The same fault is reported against JUCE 8, so a newer JUCE is no way out.
# Configure stops when a text to change is not found: another JUCE needs a new look at both mends.
#
# Call trubaxon_use_patched_juce_core() right after find_package(JUCE): every target that links
# juce_core (the shared code and through it the plug-in formats, tests, tools and fuzzers, and the
# format test's own JUCE host) then compiles the copy.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/PatchJuceModules.cmake)

function(trubaxon_use_patched_juce_core)
    set(patch cmake/PatchJuceCore.cmake)
    _trubaxon_juce_module_copy(${patch} juce_core original patched
        text/juce_String.cpp native/juce_linux_CommonFile.cpp)

    # 1. A String made from text in its own encoding takes the bytes up to the terminator.
    set(file text/juce_String.cpp)
    file(READ "${original}/${file}" content)
    set(anchor [=[
        auto bytesNeeded = sizeof (CharType) + CharPointerType::getBytesRequiredFor (text);
        auto dest = createUninitialisedBytes (bytesNeeded);
        CharPointerType (dest).writeAll (text);
        return dest;
    }
]=])
    _trubaxon_juce_replace(${patch} content ${file} "${anchor}" "${anchor}
    // Added at build time by Trubaxon's cmake/PatchJuceCore.cmake. Text in the String's own
    // encoding is copied up to its terminator: the decoding count above is shorter than the bytes
    // writeAll copies when the text holds malformed sequences (an overlong NUL decodes to 0).
    static CharPointerType createFromCharPointer (const CharPointerType text)
    {
        if (text.getAddress() == nullptr || text.isEmpty())
            return CharPointerType (emptyString.text);

        return createFromCharPointer (text, text.findTerminatingNull());
    }
")
    _trubaxon_write_if_changed("${patched}/${file}" "${content}")

    # 2. The directory iterator leaves out names that are not well-formed UTF-8.
    set(file native/juce_linux_CommonFile.cpp)
    file(READ "${original}/${file}" content)
    set(anchor [=[
//==============================================================================
class DirectoryIterator::NativeIterator::Pimpl
{]=])
    _trubaxon_juce_replace(${patch} content ${file} "${anchor}" [=[
//==============================================================================
// Added at build time by Trubaxon's cmake/PatchJuceCore.cmake. The iterator leaves out names that
// are not well-formed UTF-8 (overlong forms, stray continuation bytes, surrogates, values above
// U+10FFFF, cut sequences): String functions decode such a name into another one (an overlong '/'
// becomes a real '/'), so a listed entry could name another file than the one on the disk.
static bool isWellFormedUTF8FileName (const char* name) noexcept
{
    for (auto* s = reinterpret_cast<const unsigned char*> (name); *s != 0;)
    {
        const auto lead = *s++;

        if (lead < 0x80)
            continue;

        // The number of bytes after the lead byte, and the range of the first of them.
        int numExtraBytes = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            numExtraBytes = 1;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            numExtraBytes = 2;
            if (lead == 0xe0) low = 0xa0;   // overlong below U+0800
            if (lead == 0xed) high = 0x9f;  // surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            numExtraBytes = 3;
            if (lead == 0xf0) low = 0x90;   // overlong below U+10000
            if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
        }
        else
        {
            return false;                   // a continuation byte, C0, C1 or F5 to FF
        }

        if (*s < low || *s > high)          // the terminator fails here too
            return false;

        for (++s; --numExtraBytes > 0; ++s)
            if ((*s & 0xc0) != 0x80)
                return false;
    }

    return true;
}

//==============================================================================
class DirectoryIterator::NativeIterator::Pimpl
{]=])
    set(anchor [=[if (fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)]=])
    _trubaxon_juce_replace(${patch} content ${file} "${anchor}"
        [=[if (isWellFormedUTF8FileName (de->d_name) && fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)]=])
    _trubaxon_write_if_changed("${patched}/${file}" "${content}")

    _trubaxon_juce_module_use_copy(${patch} juce_core "${original}" "${patched}")
endfunction()
