# Read by cpack (CPACK_PROJECT_CONFIG_FILE) when it packs a cross build:
# the package's Depends comes from the library it holds. dpkg-shlibdeps
# cannot do that here, since this machine has no C library package of the
# target's architecture whose symbols it could read (the cross toolchain's
# copy only states its own version, newer than the module needs). The
# module's one dependency is the C library, and each of its symbols is
# bound to the version that brought it in, so the newest of those versions
# is the oldest C library it loads with: what dpkg-shlibdeps reads off the
# C library's symbols file on a native build.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_VAZEDADA_DERIVE_DEPENDS)
  return()
endif()

execute_process(COMMAND "${CPACK_VAZEDADA_OBJDUMP}" -T "${CPACK_VAZEDADA_LIBRARY}"
  OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${CPACK_VAZEDADA_LIBRARY}")
endif()
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" _versions "${_symbols}")
set(_newest "")
foreach(_version IN LISTS _versions)
  string(REPLACE "GLIBC_" "" _version "${_version}")
  if(NOT _newest OR _version VERSION_GREATER _newest)
    set(_newest ${_version})
  endif()
endforeach()
if(_newest)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${_newest})")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
