# The JUCE mends copy each module they change into the build folder and write the mended files
# there. This check configures a small project that runs the three mends against scratch JUCEs
# laid out by symbolic links, and against a build folder holding the links an earlier configure
# copied as links, and checks that the JUCE the links lead to is left byte for byte as it was and
# that the copies hold real, mended files. A second configure must write nothing.
# Run by ctest: cmake -DSOURCE_DIR=.. -DBUILD_DIR=.. -DWORK_DIR=.. -DJUCE_CMAKE_DIR=..
#     -DJUCE_MODULES_DIR=.. -DGENERATOR=.. -DCXX_COMPILER=.. -P CheckJuceModuleCopy.cmake
# The scratch JUCE is a copy of JUCE_MODULES_DIR's modules inside WORK_DIR: nothing outside
# WORK_DIR is written, whatever the mends do.
cmake_minimum_required(VERSION 3.22)
foreach(var SOURCE_DIR BUILD_DIR WORK_DIR JUCE_CMAKE_DIR JUCE_MODULES_DIR GENERATOR CXX_COMPILER)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckJuceModuleCopy: ${var} is not set")
    endif()
endforeach()
file(REAL_PATH "${BUILD_DIR}" build_real)
cmake_path(IS_PREFIX build_real "${WORK_DIR}" NORMALIZE work_inside)
if(NOT work_inside)
    message(FATAL_ERROR "CheckJuceModuleCopy: ${WORK_DIR} is outside the build tree")
endif()
find_program(TOUCH touch REQUIRED)

# The modules the mends copy, and the files each writes mended.
set(modules juce_core juce_audio_formats juce_audio_plugin_client)
set(mended_juce_core text/juce_String.cpp native/juce_linux_CommonFile.cpp)
set(mended_juce_audio_formats codecs/juce_WavAudioFormat.cpp codecs/juce_AiffAudioFormat.cpp
    codecs/juce_FlacAudioFormat.cpp codecs/juce_OggVorbisAudioFormat.cpp)
set(mended_juce_audio_plugin_client LV2/juce_LV2_Client.cpp)
set(marker "Added at build time by Trubaxon's")

# Records a failure of CASE; paths are shown relative to WORK_DIR.
function(fail case text)
    string(REPLACE "${WORK_DIR}/" "" text "${text}")
    get_property(cases GLOBAL PROPERTY failed_cases)
    if(NOT case IN_LIST cases)
        set_property(GLOBAL APPEND PROPERTY failed_cases "${case}")
    endif()
    set_property(GLOBAL APPEND PROPERTY "failures ${case}" "${text}")
endfunction()

# Links are seen as links, never followed, by every walk here. (REMOVE_RECURSE removes a link, not
# what it leads to.)
cmake_policy(SET CMP0009 NEW)
file(REMOVE_RECURSE "${WORK_DIR}")

# Each case's scratch JUCE: real copies of the modules, read-only, checked afterwards file by file
# against the hashes of the modules they were copied from.
# (Should the system's modules hold links, the copies still are real files.)
set(store_files)
foreach(module IN LISTS modules)
    file(GLOB_RECURSE files FOLLOW_SYMLINKS LIST_DIRECTORIES false RELATIVE "${JUCE_MODULES_DIR}"
        "${JUCE_MODULES_DIR}/${module}/*")
    list(APPEND store_files ${files})
endforeach()
foreach(relative IN LISTS store_files)
    file(SHA256 "${JUCE_MODULES_DIR}/${relative}" "hash_${relative}")
endforeach()
function(make_store store)
    foreach(relative IN LISTS store_files)
        get_filename_component(folder "${store}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${JUCE_MODULES_DIR}/${relative}" "${store}/${relative}")
    endforeach()
    file(CHMOD_RECURSE "${store}" FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# Links every entry of the folder FROM into the real folder TO; with FILES_TOO, recreates FROM's
# folders as real ones and links each file (a JUCE laid out by `cp -rs`).
function(link_entries from to files_too)
    file(MAKE_DIRECTORY "${to}")
    if(files_too)
        file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${from}" "${from}/*")
    else()
        file(GLOB entries LIST_DIRECTORIES true RELATIVE "${from}" "${from}/*")
    endif()
    foreach(entry IN LISTS entries)
        get_filename_component(folder "${to}/${entry}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${from}/${entry}" "${to}/${entry}" SYMBOLIC)
    endforeach()
endfunction()

# The project the mends run in: JUCE's own module targets for the scratch modules, then the mends
# in the order the real project calls them.
set(project "${WORK_DIR}/project")
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(JuceModuleCopyCheck LANGUAGES CXX)
include(\"${JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake\")
foreach(module ${modules})
    juce_add_module(\"\${MODULES}/\${module}\")
endforeach()
include(\"${SOURCE_DIR}/cmake/PatchJuceCore.cmake\")
trubaxon_use_patched_juce_core()
include(\"${SOURCE_DIR}/cmake/PatchJuceAudioFormats.cmake\")
trubaxon_use_patched_juce_audio_formats()
include(\"${SOURCE_DIR}/cmake/PatchJuceLV2.cmake\")
trubaxon_use_patched_juce_lv2_wrapper()
")

function(configure case modules_dir build)
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${build}" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DMODULES=${modules_dir}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        fail("${case}" "the configure failed (${rc}):\n${out}")
    endif()
endfunction()

# STORE, the scratch JUCE, is as it was, and BUILD's copies are real files: unchanged ones equal
# to the originals, mended ones holding the mend.
function(check case store build)
    foreach(relative IN LISTS store_files)
        file(SHA256 "${store}/${relative}" now)
        if(NOT now STREQUAL hash_${relative})
            fail("${case}" "the configure changed the linked-to JUCE's ${relative}")
        endif()
    endforeach()
    set(copies "${build}/juce_patched_modules")
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${copies}/*")
    foreach(entry IN ITEMS "${copies}" LISTS entries)
        if(IS_SYMLINK "${entry}")
            fail("${case}" "${entry} is a link")
        endif()
    endforeach()
    foreach(relative IN LISTS store_files)
        set(copy "${copies}/${relative}")
        string(REGEX MATCH "^([^/]+)/(.*)$" matched "${relative}")
        set(module "${CMAKE_MATCH_1}")
        set(inside "${CMAKE_MATCH_2}")
        if(NOT EXISTS "${copy}")
            fail("${case}" "${copy} is missing")
        elseif(inside IN_LIST mended_${module})
            file(STRINGS "${copy}" marks REGEX "${marker}")
            if(NOT marks)
                fail("${case}" "${copy} is not mended")
            endif()
        else()
            file(SHA256 "${copy}" copied)
            if(NOT copied STREQUAL hash_${relative})
                fail("${case}" "${copy} differs from the original")
            endif()
        endif()
    endforeach()
endfunction()

# 1. Each module folder is a link (a module linked into place).
set(case "${WORK_DIR}/module-links")
make_store("${case}/store")
foreach(module IN LISTS modules)
    file(MAKE_DIRECTORY "${case}/juce")
    file(CREATE_LINK "${case}/store/${module}" "${case}/juce/${module}" SYMBOLIC)
endforeach()
configure("module folders linked" "${case}/juce" "${case}/build")
check("module folders linked" "${case}/store" "${case}/build")

# 2. Real module folders with links inside: juce_core's sub-folders (native/ and text/ among them)
#    are links, every file of juce_audio_formats is one, and of juce_audio_plugin_client the file
#    the mend changes only.
set(case "${WORK_DIR}/inner-links")
make_store("${case}/store")
link_entries("${case}/store/juce_core" "${case}/juce/juce_core" FALSE)
link_entries("${case}/store/juce_audio_formats" "${case}/juce/juce_audio_formats" TRUE)
file(COPY "${case}/store/juce_audio_plugin_client" DESTINATION "${case}/juce")
set(lv2 juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
file(REMOVE "${case}/juce/${lv2}")
file(CREATE_LINK "${case}/store/${lv2}" "${case}/juce/${lv2}" SYMBOLIC)
configure("links inside the modules" "${case}/juce" "${case}/build")
check("links inside the modules" "${case}/store" "${case}/build")

# 3. A build folder in which an earlier configure copied links as links: juce_core's copy is a
#    link to the module, juce_audio_formats' holds a linked codecs/ folder and
#    juce_audio_plugin_client's the mended file's link. JUCE itself is real files this time.
set(case "${WORK_DIR}/stale-links")
make_store("${case}/store")
set(copies "${case}/build/juce_patched_modules")
file(MAKE_DIRECTORY "${copies}/juce_audio_formats" "${copies}/juce_audio_plugin_client/LV2")
file(CREATE_LINK "${case}/store/juce_core" "${copies}/juce_core" SYMBOLIC)
file(CREATE_LINK "${case}/store/juce_audio_formats/codecs" "${copies}/juce_audio_formats/codecs" SYMBOLIC)
file(CREATE_LINK "${case}/store/${lv2}" "${copies}/${lv2}" SYMBOLIC)
configure("links left in the build folder" "${case}/store" "${case}/build")
check("links left in the build folder" "${case}/store" "${case}/build")

# 4. A second configure of the same folder writes no file of the copies, so nothing of JUCE is
#    rebuilt: every copy keeps the time stamp it was given here.
file(GLOB_RECURSE copied LIST_DIRECTORIES false "${copies}/*")
if(copied)
    execute_process(COMMAND ${TOUCH} -h -d @946684800 ${copied} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "CheckJuceModuleCopy: touch failed (${rc})")
    endif()
endif()
configure("a second configure" "${case}/store" "${case}/build")
check("a second configure" "${case}/store" "${case}/build")
foreach(file IN LISTS copied)
    file(TIMESTAMP "${file}" stamp "%s" UTC)
    if(NOT stamp STREQUAL "946684800")
        fail("a second configure" "${file} was written again")
    endif()
endforeach()

get_property(cases GLOBAL PROPERTY failed_cases)
if(cases)
    set(report)
    foreach(case IN LISTS cases)
        get_property(failures GLOBAL PROPERTY "failures ${case}")
        list(LENGTH failures count)
        list(SUBLIST failures 0 8 shown)
        list(JOIN shown "\n    " shown)
        string(APPEND report "\n${case}: ${count} failures, the first:\n    ${shown}")
    endforeach()
    message(FATAL_ERROR "CheckJuceModuleCopy failed (paths within ${WORK_DIR}):${report}")
endif()
message(STATUS "CheckJuceModuleCopy: every configure left JUCE as it was and made real, mended copies")
