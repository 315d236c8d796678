# Shared steps of the build-time mends of JUCE modules (cmake/PatchJuceCore.cmake,
# cmake/PatchJuceAudioFormats.cmake, cmake/PatchJuceLV2.cmake): a module is copied into the build
# tree, the files to mend are rewritten from the system's copy by replacing exact texts, and the
# module's target then compiles the copy. Configure stops when a text to change is not found
# exactly once: another JUCE needs a new look at the mend.
#
# The copy is made of real files and folders only, wherever JUCE's own are symbolic links (a
# module linked into place, a JUCE laid out by links) and whatever links an earlier configure left
# in the build tree: a mended file written through a link would land in JUCE itself, where every
# other project builds it and the next configure no longer finds the texts to change.

include_guard(GLOBAL)
# The walks over the copy must see a link as a link, not as the folder it leads to.
cmake_policy(SET CMP0009 NEW)

# The folder every copied module lies in.
function(_trubaxon_juce_copies_root out_var)
    set(${out_var} "${CMAKE_BINARY_DIR}/juce_patched_modules" PARENT_SCOPE)
endfunction()

# Copies every file under SOURCE (a folder, or a link to one) to the same place under
# DESTINATION, following links on the source side, so the copy holds real files only. Files whose
# path relative to SOURCE is among the remaining arguments are left out. A file already there
# with the same content is left untouched, so a new configure does not rebuild the module; a
# changed one gets the time of the copy and is rebuilt.
function(_trubaxon_copy_tree_following_links source destination)
    file(GLOB_RECURSE files FOLLOW_SYMLINKS LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*")
    foreach(relative IN LISTS files)
        if(relative IN_LIST ARGN OR NOT EXISTS "${source}/${relative}")  # left out, or a dangling link
            continue()
        endif()
        get_filename_component(folder "${destination}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${source}/${relative}" "${destination}/${relative}" ONLY_IF_DIFFERENT RESULT error)
        if(error)
            message(FATAL_ERROR "Cannot copy ${source}/${relative} to ${destination}/${relative}: ${error}")
        endif()
    endforeach()
endfunction()

# Makes PATH, a file or folder inside the copies' root, safe to write: neither it nor any folder
# between the root and it (the root included) is a symbolic link afterwards. A link to a folder
# is replaced by a real copy of what it leads to, a link to a file is removed (the caller writes
# it). Stops the configure when PATH lies outside the root.
function(_trubaxon_juce_copy_unlink path)
    _trubaxon_juce_copies_root(root)
    cmake_path(IS_PREFIX root "${path}" NORMALIZE path_inside)
    if(NOT path_inside)
        message(FATAL_ERROR "The JUCE copies' ${path} is not inside ${root}, in the build folder")
    endif()
    file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${path}")
    set(current "${CMAKE_BINARY_DIR}")
    string(REPLACE "/" ";" parts "${relative}")
    foreach(part IN LISTS parts)
        set(current "${current}/${part}")
        if(NOT IS_SYMLINK "${current}")
            continue()
        endif()
        if(IS_DIRECTORY "${current}")
            file(REAL_PATH "${current}" target)
            file(REMOVE "${current}")
            file(MAKE_DIRECTORY "${current}")
            _trubaxon_copy_tree_following_links("${target}" "${current}")
        else()
            file(REMOVE "${current}")
        endif()
    endforeach()
endfunction()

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

# Writes CONTENT to FILE, a file of a module's copy, only when it differs, so a new configure
# does not rebuild the module. Neither FILE nor a folder on its path in the build folder is a
# link when it is written.
function(_trubaxon_write_if_changed file content)
    _trubaxon_juce_copy_unlink("${file}")
    if(EXISTS "${file}")
        file(READ "${file}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${file}" "${content}")
endfunction()

# Copies MODULE's folder into the build tree as real files, leaving out the files named (relative
# to the module), which the caller writes mended. Sets ORIGINAL_VAR and PATCHED_VAR to both
# folders (ORIGINAL_VAR as the module's target names it, links and all).
function(_trubaxon_juce_module_copy patch module original_var patched_var)
    if(NOT TARGET ${module})
        message(FATAL_ERROR "${patch}: no target ${module}; include it after find_package(JUCE)")
    endif()
    get_target_property(modules_dir ${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules_dir}/${module}")
    _trubaxon_juce_copies_root(root)
    set(patched "${root}/${module}")
    if(NOT EXISTS "${original}/${module}.h")
        message(FATAL_ERROR "${patch}: no ${module} module in ${modules_dir}")
    endif()
    file(REAL_PATH "${original}" original_real)
    # Links left in the copy (an earlier configure copied JUCE's links as links) go first: the
    # copy below would leave a link whose file has the same content, and write through one that
    # leads to a folder.
    _trubaxon_juce_copy_unlink("${patched}")
    file(MAKE_DIRECTORY "${patched}")
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${patched}/*")
    foreach(entry IN LISTS entries)
        if(IS_SYMLINK "${entry}")
            file(REMOVE "${entry}")
        endif()
    endforeach()
    _trubaxon_copy_tree_following_links("${original_real}" "${patched}" ${ARGN})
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
