# What an integrator installs: a CMake package configuration beside the
# pkg-config file, and a Debian package per target (cpack -G DEB in a build
# directory) holding the stripped library, the header and both, with the
# licence. All of it is the install component "module"; the tools are the
# component "tools".

include(CMakePackageConfigHelpers)

set(VAZEDADA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vazedada)

install(EXPORT vazedadaTargets
  NAMESPACE vazedada::
  DESTINATION ${VAZEDADA_CMAKE_DIR}
  COMPONENT module)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vazedadaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vazedadaConfig.cmake
  INSTALL_DESTINATION ${VAZEDADA_CMAKE_DIR})
# The version file refuses a build of the other word size (a 32-bit ARM
# package seen by a 64-bit build, say) and, for an ARM tree, a build of the
# other float ABI.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vazedadaConfigVersionBasic.cmake
  COMPATIBILITY SameMajorVersion)
file(READ ${PROJECT_BINARY_DIR}/vazedadaConfigVersionBasic.cmake VAZEDADA_VERSION_CHECK)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vazedadaConfigVersionAbi.cmake.in
  ${PROJECT_BINARY_DIR}/vazedadaConfigVersionAbi.cmake @ONLY)
file(READ ${PROJECT_BINARY_DIR}/vazedadaConfigVersionAbi.cmake VAZEDADA_ABI_CHECK)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vazedadaConfigVersion.cmake
  CONTENT "${VAZEDADA_VERSION_CHECK}${VAZEDADA_ABI_CHECK}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vazedadaConfig.cmake
              ${PROJECT_BINARY_DIR}/vazedadaConfigVersion.cmake
  DESTINATION ${VAZEDADA_CMAKE_DIR}
  COMPONENT module)

# The licence goes wherever the module goes. The Debian changelog only
# into the package (component debian, left out of a plain install).
set(VAZEDADA_PACKAGE_CONTACT "the vazedada authors <vazedada@example.org>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
# The package's version is the module's with a packaging revision, as
# Debian numbers a package made apart from its source (its changelog is
# then changelog.Debian.gz).
set(VAZEDADA_DEB_RELEASE 1)
set(VAZEDADA_DEB_VERSION ${PROJECT_VERSION}-${VAZEDADA_DEB_RELEASE})
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/debian/changelog
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT module)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)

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
set(CPACK_COMPONENTS_ALL module debian)
set(CPACK_PACKAGE_NAME vazedada)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VAZEDADA_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Camera control module for one Pelco D pan/tilt/zoom camera")
set(CPACK_PACKAGE_DESCRIPTION
    "vazedada.so is loaded (or linked) by a host application to drive one\n\
pan/tilt/zoom camera over a serial line: each call writes Pelco D frames to\n\
the host's port. The package holds the library, its header, a pkg-config\n\
file and a CMake package configuration (find_package(vazedada CONFIG) gives\n\
vazedada::vazedada).")
set(CPACK_PACKAGE_CONTACT "${VAZEDADA_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VAZEDADA_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# A shared library in /usr/lib: dpkg runs ldconfig after installing it, as
# Debian asks of every such package. (The loader finds vazedada.so in
# /usr/lib by its default path; ldconfig caches only lib*.so* names.)
# CPack also writes postinst and postrm scripts calling ldconfig, which
# lintian warns of; this CPack cannot be told not to.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends comes from the library: dpkg-shlibdeps on a native build, the
# library's own symbol versions on a cross build (cmake/DebianDepends.cmake).
if(CMAKE_CROSSCOMPILING)
  set(CPACK_VAZEDADA_DERIVE_DEPENDS ON)
  set(CPACK_VAZEDADA_LIBRARY ${PROJECT_BINARY_DIR}/vazedada.so)
  set(CPACK_VAZEDADA_OBJDUMP ${CMAKE_OBJDUMP})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
