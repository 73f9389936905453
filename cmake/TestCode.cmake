# How the tests' own code is compiled.
#
#   vazedada_test_code(TARGET...)
#
# In the optimised presets (RelWithDebInfo without a sanitizer: native,
# armhf, armel) the test programs' own sources and GoogleTest are compiled
# at -O1 without debugging information. Their large tables of cases took
# most of every build's time at -O2 -g (ptzcam_line_test.cpp: 15 s, at
# -O1 -g0 7 s), four builds over in the test command. The module, the
# tools and ptzd the tests drive keep the preset's flags; a failing case
# names its file and line either way. The sanitizer presets are left
# alone, since their reports want the debugging information.
function(vazedada_test_code)
  if(VAZEDADA_SANITIZE)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g0>)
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
