# Shared steps of the build-time mends of JUCE modules (cmake/PatchJuceCore.cmake,
# cmake/PatchJuceAudioFormats.cmake): a module is copied into the build tree, the files to mend
# are rewritten from the system's copy by replacing exact texts, and the module's target then
# compiles the copy. Configure stops when a text to change is not found exactly once: another
# JUCE needs a new look at the mend.

include_guard(GLOBAL)

# Replaces the one occurrence of ANCHOR in the variable CONTENT_VAR by REPLACEMENT; PATCH names
# the cmake file of the mend in the message when the text is not there exactly once.
function(_trubaxon_juce_replace patch content_var file anchor replacement)
    string(FIND "${${content_var}}" "${anchor}" first)
    string(FIND "${${content_var}}" "${anchor}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "${patch}: the text to change in ${file} is not there exactly once. "
            "The mend was written for JUCE 7.0.5 (this is JUCE ${JUCE_VERSION}); see the comment at the "
            "top of ${patch} and check whether this JUCE still needs it.\n"
            "Text looked for:\n${anchor}")
    endif()
    string(REPLACE "${anchor}" "${replacement}" result "${${content_var}}")
    set(${content_var} "${result}" PARENT_SCOPE)
endfunction()

# Writes CONTENT to FILE only when it differs, so a new configure does not rebuild the module.
function(_trubaxon_write_if_changed file content)
    if(EXISTS "${file}")
        file(READ "${file}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${file}" "${content}")
endfunction()

# Copies MODULE's folder into the build tree, leaving out the files named (relative to the
# module), which the caller writes mended. Sets ORIGINAL_VAR and PATCHED_VAR to both folders.
function(_trubaxon_juce_module_copy patch module original_var patched_var)
    if(NOT TARGET ${module})
        message(FATAL_ERROR "${patch}: no target ${module}; include it after find_package(JUCE)")
    endif()
    get_target_property(modules_dir ${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules_dir}/${module}")
    set(patched "${CMAKE_BINARY_DIR}/juce_patched_modules/${module}")
    if(NOT EXISTS "${original}/${module}.h")
        message(FATAL_ERROR "${patch}: no ${module} module in ${modules_dir}")
    endif()
    set(excludes)
    foreach(changed ${ARGN})
        get_filename_component(name "${changed}" NAME)
        list(APPEND excludes PATTERN "${name}" EXCLUDE)
    endforeach()
    # The unchanged files keep their time stamps (file(COPY) skips those already there).
    file(COPY "${original}/" DESTINATION "${patched}" ${excludes})
    set(${original_var} "${original}" PARENT_SCOPE)
    set(${patched_var} "${patched}" PARENT_SCOPE)
endfunction()

# Replaces the path prefix FROM by TO in the target property PROPERTY of MODULE; when REQUIRED,
# stops the configure if the property does not hold it.
function(_trubaxon_juce_module_repoint patch module property from to required)
    get_target_property(value ${module} ${property})
    if(NOT value)
        set(value "")
    endif()
    string(REPLACE "${from}" "${to}" new_value "${value}")
    if(required AND new_value STREQUAL value)
        message(FATAL_ERROR "${patch}: ${module}'s ${property} does not name ${from} "
            "(JUCE ${JUCE_VERSION}); the patched copy cannot replace it.")
    endif()
    set_property(TARGET ${module} PROPERTY ${property} "${new_value}")
endfunction()

# Makes MODULE's target compile its sources from the copy. Its include folder stays the
# system's module folder, the one every other module and our own code include its headers from:
# only .cpp files change, so those headers are the copy's own, and one folder alone provides them.
function(_trubaxon_juce_module_use_copy patch module original patched)
    _trubaxon_juce_module_repoint(${patch} ${module} INTERFACE_SOURCES "${original}/" "${patched}/" TRUE)
    _trubaxon_juce_module_repoint(${patch} ${module} INTERFACE_JUCE_MODULE_SOURCES "${original}/" "${patched}/" FALSE)
    message(STATUS "${module}: patched copy in ${patched}")
endfunction()
