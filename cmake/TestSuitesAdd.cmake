# Run by ctest for each program vazedada_test_suites() names (see
# TestSuites.cmake): program, emulator, extra_args, properties, prefix,
# target, listing and directory are set by the including file.
if(NOT EXISTS "${program}")
  add_test("${prefix}${target}_NOT_LISTED" "${program}")
  return()
endif()
if(NOT EXISTS "${listing}" OR "${program}" IS_NEWER_THAN "${listing}")
  execute_process(
    COMMAND ${emulator} "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${directory}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(WARNING "${program} --gtest_list_tests failed (${status}): ${errors}")
    add_test("${prefix}${target}_NOT_LISTED" ${emulator} "${program}" --gtest_list_tests)
    return()
  endif()
  file(WRITE "${listing}" "${output}")
endif()
file(STRINGS "${listing}" lines)
foreach(line IN LISTS lines)
  # Suites start in the first column and end in '.'; a typed suite adds
  # "  # TypeParam = ...". The cases below them are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${prefix}${suite}" ${emulator} "${program}" "--gtest_filter=${suite}.*" ${extra_args})
    set_tests_properties("${prefix}${suite}" PROPERTIES WORKING_DIRECTORY "${directory}" ${properties})
  endif()
endforeach()
