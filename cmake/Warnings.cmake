# Warnings are on and fatal for everything this project compiles.
add_library(vazedada_warnings INTERFACE)
target_compile_options(vazedada_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wconversion -Wsign-conversion -Wcast-align -Wformat=2
  -Wundef -Wnull-dereference -Wdouble-promotion
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>
  $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes -Wmissing-prototypes>)
# GCC 12 at -O3 (Release) warns of overlapping copies and null pointers
# deep inside libstdc++'s own string and vector code wherever a string is
# built from pieces or elements are moved (GCC bug 105329 and its kin: the
# ranges it names are impossible). Fixing each spot by hand chased the
# inliner; both warnings stay on for the other builds and compilers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vazedada_warnings INTERFACE
    $<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:CXX>>:-Wno-restrict -Wno-null-dereference>)
endif()
