# The symbols a plug-in binary lends to its host: its format's entry points, and nothing of ours.
# Two copies of the plug-in (say an older VST3 beside a newer LV2) then never bind to each
# other's code or data inside one host.
# Run by ctest: cmake -DBINARY=.. -DENTRY_POINTS=a,b -P CheckExports.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var BINARY ENTRY_POINTS)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckExports: ${var} is not set")
    endif()
endforeach()

string(REPLACE "," ";" ENTRY_POINTS "${ENTRY_POINTS}")

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only -C "${BINARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "CheckExports: nm failed on ${BINARY} (${rc})")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(found "")
set(stray "")
foreach(line IN LISTS lines)
    # "address type name"
    if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name IN_LIST ENTRY_POINTS)
        list(APPEND found "${name}")
    elseif(name MATCHES "^(_edata|_end|__bss_start)$")
        # Linker bookkeeping.
    elseif(name MATCHES "^((typeinfo|typeinfo name|vtable|guard variable) for )?std::")
        # The standard library's templates, which every C++ binary shares by design.
    else()
        list(APPEND stray "${name}")
    endif()
endforeach()

foreach(entry IN LISTS ENTRY_POINTS)
    if(NOT entry IN_LIST found)
        message(FATAL_ERROR "CheckExports: ${BINARY} does not export ${entry}")
    endif()
endforeach()
if(stray)
    list(LENGTH stray count)
    list(JOIN stray "\n  " shown)
    message(FATAL_ERROR "CheckExports: ${BINARY} exports ${count} symbols of its own:\n  ${shown}")
endif()
message(STATUS "CheckExports: ${BINARY} exports its entry points only")
