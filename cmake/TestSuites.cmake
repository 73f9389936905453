# One ctest entry per GoogleTest suite of a test program.
#
#   vazedada_test_suites(TARGET [PREFIX prefix] [EXTRA_ARGS arg...]
#                        [PROPERTIES prop value...])
#
# When ctest starts, the program (behind the cross build's emulator) lists
# its suites, and each becomes an entry PREFIX<suite> running
# --gtest_filter=<suite>.*, so ctest -j spreads a long program over its
# jobs. A suite, not a case: under qemu-arm and the sanitizers every entry
# pays for starting the program, which a thousand one-case entries paid a
# thousand times. The listing is kept beside the program until it is
# rebuilt. A program that cannot list its suites shows as one failing entry
# PREFIX<target>_NOT_LISTED. PROPERTIES (a timeout, fixtures) go to every
# entry.
set(VAZEDADA_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesAdd.cmake)

function(vazedada_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 suites "" "PREFIX" "EXTRA_ARGS;PROPERTIES")
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt)
  # Lists become bracket arguments, so spaces and semicolons in paths hold.
  string(REPLACE ";" "]=] [=[" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  string(REPLACE ";" "]=] [=[" extra_args "${suites_EXTRA_ARGS}")
  string(REPLACE ";" "]=] [=[" properties "${suites_PROPERTIES}")
  file(GENERATE OUTPUT ${include_file} CONTENT "\
set(program [=[$<TARGET_FILE:${target}>]=])
set(emulator [=[${emulator}]=])
set(extra_args [=[${extra_args}]=])
set(properties [=[${properties}]=])
set(prefix [=[${suites_PREFIX}]=])
set(target [=[${target}]=])
set(listing [=[${listing}]=])
set(directory [=[${CMAKE_CURRENT_BINARY_DIR}]=])
include([=[${VAZEDADA_TEST_SUITES_SCRIPT}]=])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
