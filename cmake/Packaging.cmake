# What an integrator installs: a CMake package configuration beside the
# pkg-config file, and a Debian package per target (cpack -G DEB in a build
# directory) holding the stripped library, the header and both.

include(CMakePackageConfigHelpers)

set(VAZEDADA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vazedada)

install(EXPORT vazedadaTargets
  NAMESPACE vazedada::
  DESTINATION ${VAZEDADA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vazedadaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vazedadaConfig.cmake
  INSTALL_DESTINATION ${VAZEDADA_CMAKE_DIR})
# The version file also refuses a build of the other word size (a 32-bit
# ARM package seen by a 64-bit build, say).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vazedadaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vazedadaConfig.cmake
              ${PROJECT_BINARY_DIR}/vazedadaConfigVersion.cmake
  DESTINATION ${VAZEDADA_CMAKE_DIR})

# The Debian architecture follows the target: the ARM toolchain files name
# the float ABI, and a native build takes this machine's.
if(VAZEDADA_ARM_FLOAT_ABI STREQUAL "hard")
  set(VAZEDADA_DEB_ARCH armhf)
elseif(VAZEDADA_ARM_FLOAT_ABI STREQUAL "soft")
  set(VAZEDADA_DEB_ARCH armel)
else()
  find_program(VAZEDADA_DPKG dpkg)
  if(VAZEDADA_DPKG)
    execute_process(COMMAND ${VAZEDADA_DPKG} --print-architecture
      OUTPUT_VARIABLE VAZEDADA_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT VAZEDADA_DEB_ARCH)
    set(VAZEDADA_DEB_ARCH amd64)
  endif()
endif()

set(CPACK_GENERATOR DEB)
# The package is the module alone: the tools install with `cmake --install`
# (component tools) but are not what an integrator puts on a target.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_PACKAGE_NAME vazedada)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Camera control module for one Pelco D pan/tilt/zoom camera")
set(CPACK_PACKAGE_DESCRIPTION
    "vazedada.so is loaded (or linked) by a host application to drive one\n\
pan/tilt/zoom camera over a serial line: each call writes Pelco D frames to\n\
the host's port. The package holds the library, its header, a pkg-config\n\
file and a CMake package configuration (find_package(vazedada CONFIG) gives\n\
vazedada::vazedada).")
set(CPACK_PACKAGE_CONTACT "vazedada developers <vazedada@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VAZEDADA_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The module's only dependency; none of its symbols is newer than GLIBC_2.4.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.4)")
include(CPack)
