# Read by cpack (CPACK_PROJECT_CONFIG_FILE) when it packs a cross build.
# CPack's DEB generator runs dpkg-shlibdeps on the ELF files of each
# package; on this machine that tool finds no dpkg database of the target's
# architecture (the ARM libraries are unpacked into a sysroot, never
# installed), so CPack is handed a stand-in that reads each file's needed
# libraries and symbol versions and answers as dpkg-shlibdeps would
# (cmake/debian/cross-shlibdeps.sh).
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_VAZEDADA_CROSS_SHLIBDEPS)
  return()
endif()
set(SHLIBDEPS_EXECUTABLE "${CPACK_VAZEDADA_CROSS_SHLIBDEPS}" CACHE FILEPATH
    "dpkg-shlibdeps for the cross build's packages" FORCE)
