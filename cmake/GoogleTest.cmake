# GoogleTest for every test program (the module's, the tools', ptzd's) and
# the benchmarks that borrow its checks: Debian's source package, built once
# with this project's compiler and flags (also when cross-compiling or
# sanitizing). Its headers are the system's, so our warnings stay on our
# code. Without the source package, an installed GoogleTest.
include(${CMAKE_CURRENT_LIST_DIR}/TestCode.cmake)

if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  vazedada_test_flags(gtest)
  vazedada_test_flags(gtest_main)
else()
  find_package(GTest REQUIRED)
  add_library(gtest ALIAS GTest::gtest)
  add_library(gtest_main ALIAS GTest::gtest_main)
endif()
