# How the tests' own code is compiled.
#
#   vazedada_test_code(TARGET...)
#
# In the optimised presets (RelWithDebInfo without a sanitizer: native,
# armhf, armel) the test programs' own sources and GoogleTest are compiled
# at -O1 without debugging information. Their large tables of cases took
# most of every build's time at -O2 -g (ptzcam's line tests, one file then:
# 15 s, at -O1 -g0 7 s), four builds over in the test command. The module, the
# tools and ptzd the tests drive keep the preset's flags; a failing case
# names its file and line either way. The sanitizer presets keep their
# optimisation level (see below).
#
# In every preset the test programs' C++ shares one precompiled header:
# GoogleTest and the standard and POSIX headers most test sources include.
# Parsing them took about 1.7 s of each of some 140 sources, five builds
# over; the header is built once a build (vazedada_test_pch) and loaded by
# each. Only system headers go in it: the tests' own headers use macros
# each program defines (MODULE_PATH, TOOLS_EMULATOR). A source still names
# what it includes; the header only makes that cheap.
#
# The test programs are also compiled as unity builds: six sources at a
# time in one translation unit. Each source instantiated and optimised the
# same GoogleTest, standard library and fixture templates again; in one unit
# that is done once, about a fifth of every build's compile time, five builds
# over. Six keeps a large program's parts apart for the cores of a big
# machine. The price is that each source's own helpers, in its anonymous
# namespace, share a unit with five others: a name a source gives its own
# helper must not be one a neighbour or a support header already uses
# (move a helper two sources share to a support header).

# The optimised presets' flags for test code.
# With the headers precompiled, GCC no longer takes the standard library's
# code for a system header's once it is inlined into a test: GCC 12's
# false positives of its object-size warnings inside std::string's
# concatenation (GCC bugs 105329 and 105651) then fail test sources that
# build one string from literals, and the ARM compilers' notes that passing
# some arguments changed in GCC 7.1 (of no matter to programs built with
# one compiler) fill the logs. Those are off for test code; the module, the
# tools and ptzd keep every warning.
#
# Under AddressSanitizer with UndefinedBehaviorSanitizer the test code is
# left out of the undefined-behaviour checks, with line tables for its
# reports: those checks are there for the module, the tools and ptzd, which
# keep them, and at -O0 they were a third of every test source's compile
# time. AddressSanitizer still sees every access the test code makes.
function(vazedada_test_flags target)
  if(NOT VAZEDADA_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g0>)
  elseif(VAZEDADA_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined $<$<CONFIG:Debug>:-g1>)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds
                           -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread>)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    target_compile_options(${target} PRIVATE -Wno-psabi)
  endif()
endfunction()

if(NOT TARGET vazedada_test_pch)
  # An executable, as the test programs are, so its code is compiled exactly
  # as theirs (position-independent or not) and the header fits them.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vazedada_test_pch.cpp
       CONTENT "// Builds the test programs' precompiled header.\nint main() { return 0; }\n")
  add_executable(vazedada_test_pch ${CMAKE_BINARY_DIR}/vazedada_test_pch.cpp)
  target_link_libraries(vazedada_test_pch PRIVATE gtest vazedada_warnings)
  target_precompile_headers(vazedada_test_pch PRIVATE
    <gtest/gtest.h>
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream>
    <functional> <map> <mutex> <optional> <sstream> <string> <thread> <tuple> <utility>
    <vector>
    <fcntl.h> <poll.h> <sys/stat.h> <termios.h> <unistd.h>)
  vazedada_test_flags(vazedada_test_pch)
endif()

function(vazedada_test_code)
  foreach(target IN LISTS ARGN)
    vazedada_test_flags(${target})
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc)$")
    if(sources AND NOT target STREQUAL "vazedada_test_pch")
      target_precompile_headers(${target} REUSE_FROM vazedada_test_pch)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
    endif()
  endforeach()
endfunction()

# The same for every executable and static library defined in the calling
# directory so far.
function(vazedada_test_code_here)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(compiled)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
      list(APPEND compiled ${target})
    endif()
  endforeach()
  vazedada_test_code(${compiled})
endfunction()
