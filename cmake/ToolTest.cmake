# A test program of the tools and its ctest entries.
#
#   tool_test(NAME SOURCES source...
#             [TARGET target]        the program's target (default NAME_test)
#             [LIBRARIES lib...]     linked besides GoogleTest, the warnings and the
#                                    line library (the test support's pseudo-terminals)
#             [RUNS target...]       programs and modules it runs or loads
#             [DEFINITIONS def...]   further compile definitions
#             [INCLUDES dir...]      further include directories
#             [SUITES | NO_TEST]     entries: see below
#             [TIMEOUT seconds] [PROPERTIES prop value...])
#
# Each target in RUNS is built before the program and handed to it as
# <TARGET>_PATH (the module, vazedada, as MODULE_PATH); TOOLS_EMULATOR is the
# cross build's emulator, whose words the tests put before a program they
# start (tools/tests/support/child.hpp). The entries: one ctest entry
# tools.NAME by default; with SUITES one entry tools.NAME.<suite> for each
# GoogleTest suite, which ctest -j spreads; with NO_TEST none, and the
# caller adds its own. TIMEOUT and PROPERTIES go to the entry, or to each
# suite's.
include(${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)

# The emulator's words joined by '|', empty for a native build: a C string
# with no list separators in it.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" VAZEDADA_TOOLS_EMULATOR)

function(tool_test name)
  cmake_parse_arguments(PARSE_ARGV 1 tool "SUITES;NO_TEST" "TARGET;TIMEOUT"
                        "SOURCES;LIBRARIES;RUNS;DEFINITIONS;INCLUDES;PROPERTIES")
  if(tool_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tool_test(${name}): unknown arguments ${tool_UNPARSED_ARGUMENTS}")
  endif()
  if(tool_SUITES AND tool_NO_TEST)
    message(FATAL_ERROR "tool_test(${name}): SUITES or NO_TEST, not both")
  endif()
  set(target ${name}_test)
  if(tool_TARGET)
    set(target ${tool_TARGET})
  endif()

  add_executable(${target} ${tool_SOURCES})
  target_link_libraries(${target} PRIVATE ${tool_LIBRARIES} line gtest_main vazedada_warnings)
  if(tool_INCLUDES)
    target_include_directories(${target} PRIVATE ${tool_INCLUDES})
  endif()
  set(definitions TOOLS_EMULATOR="${VAZEDADA_TOOLS_EMULATOR}")
  foreach(ran IN LISTS tool_RUNS)
    if(ran STREQUAL "vazedada")
      set(variable MODULE_PATH)
    else()
      string(TOUPPER "${ran}_PATH" variable)
    endif()
    list(APPEND definitions ${variable}="$<TARGET_FILE:${ran}>")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${definitions} ${tool_DEFINITIONS})
  if(tool_RUNS)
    add_dependencies(${target} ${tool_RUNS})
  endif()

  if(tool_NO_TEST)
    return()
  endif()
  set(properties ${tool_PROPERTIES})
  if(tool_TIMEOUT)
    list(APPEND properties TIMEOUT ${tool_TIMEOUT})
  endif()
  if(tool_SUITES)
    vazedada_test_suites(${target} PREFIX tools.${name}. PROPERTIES ${properties})
    return()
  endif()
  add_test(NAME tools.${name} COMMAND ${target})
  if(properties)
    set_tests_properties(tools.${name} PROPERTIES ${properties})
  endif()
endfunction()
