# Staged install of the impulse-response component, then a check of where the file landed.
# Run by ctest: cmake -DBUILD_DIR=.. -DSTAGE_DIR=.. -DIR_DIR=.. -DINSTALL_PREFIX=.. -DIR_FILE=.. -P CheckIRInstall.cmake
foreach(var BUILD_DIR STAGE_DIR IR_DIR INSTALL_PREFIX IR_FILE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckIRInstall: ${var} is not set")
    endif()
endforeach()

# The staging root must lie inside the build tree, so this test never writes a real folder.
file(REAL_PATH "${BUILD_DIR}" build_real)
cmake_path(IS_PREFIX build_real "${STAGE_DIR}" NORMALIZE stage_inside)
if(NOT stage_inside)
    message(FATAL_ERROR "CheckIRInstall: staging folder ${STAGE_DIR} is outside the build tree")
endif()

file(REMOVE_RECURSE "${STAGE_DIR}")
set(ENV{DESTDIR} "${STAGE_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component ImpulseResponses
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "CheckIRInstall: install failed (${rc})")
endif()

if(IS_ABSOLUTE "${IR_DIR}")
    set(dest "${IR_DIR}")
else()
    set(dest "${INSTALL_PREFIX}/${IR_DIR}")
endif()
set(installed "${STAGE_DIR}${dest}/${IR_FILE}")
if(NOT EXISTS "${installed}")
    file(GLOB_RECURSE found "${STAGE_DIR}/*")
    message(FATAL_ERROR "CheckIRInstall: ${installed} missing; staged files: ${found}")
endif()
file(SIZE "${installed}" size)
if(size LESS 44 OR size GREATER 2000000)
    message(FATAL_ERROR "CheckIRInstall: ${installed} has an implausible size of ${size} bytes")
endif()
message(STATUS "CheckIRInstall: ${installed} (${size} bytes)")
