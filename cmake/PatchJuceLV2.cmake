# Builds JUCE's LV2 plug-in wrapper from a copy in the build tree, with one mend of JUCE 7.0.5: an
# LV2 host's reset reaches the processor.
#
# An LV2 instance must forget everything that depends on what it played when the host deactivates
# and activates it again, and hosts rely on it: Ardour flushes every plug-in that way at the end of
# an export and at some locates. JUCE's wrapper leaves activate() and deactivate() empty and prepares
# the processor once, when the host instantiates it, so a model that sat idle through the end of
# one export still held what it had played when the next export switched to it. An activate()
# after a deactivate() now calls the processor's reset(), JUCE's call for a host's reset (the VST3
# wrapper calls it when processing stops, the AU wrapper at the host's reset). The first
# activate() follows the wrapper's own prepare and has nothing to forget.
# Configure stops when a text to change is not found: another JUCE needs a new look at the mend.
#
# Call trubaxon_use_patched_juce_lv2_wrapper() after find_package(JUCE), on a platform with the LV2
# format: the LV2 plug-in target then compiles the copy.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/PatchJuceModules.cmake)

function(trubaxon_use_patched_juce_lv2_wrapper)
    set(patch cmake/PatchJuceLV2.cmake)
    set(module juce_audio_plugin_client)
    set(file LV2/juce_LV2_Client.cpp)
    _trubaxon_juce_module_copy(${patch} ${module} original patched ${file})

    file(READ "${original}/${file}" content)
    _trubaxon_juce_replace(${patch} content ${file} [=[
    void activate() {}
]=] [=[
    // Added at build time by Trubaxon's cmake/PatchJuceLV2.cmake. A host deactivates and
    // activates an instance to reset it: whatever the processor keeps of what it played goes.
    void activate()
    {
        if (std::exchange (deactivated, false))
            processor->reset();
    }
]=])
    _trubaxon_juce_replace(${patch} content ${file} [=[
    void deactivate() {}
]=] [=[
    // Added at build time by Trubaxon's cmake/PatchJuceLV2.cmake: the next activate() resets.
    void deactivate() { deactivated = true; }
    bool deactivated = false;
]=])
    _trubaxon_write_if_changed("${patched}/${file}" "${content}")

    # The wrapper's sources belong to the format's own target, not to the module's.
    set(wrapper juce_audio_plugin_client_LV2)
    if(NOT TARGET ${wrapper})
        message(FATAL_ERROR "${patch}: no target ${wrapper} (JUCE ${JUCE_VERSION})")
    endif()
    _trubaxon_juce_module_repoint(${patch} ${wrapper} INTERFACE_SOURCES "${original}/" "${patched}/" TRUE)
    message(STATUS "${wrapper}: patched copy in ${patched}")
endfunction()
