# The Debian packages, one per install component, all from one cpack run in
# a build directory (cpack -G DEB):
#   vazedada          the module, vazedada.so, for a target's /usr/lib
#   libvazedada-kit1  the host kit's C interface, libvazedada-kit.so.1
#   vazedada-dev      the headers, pkg-config files and CMake package of both
#   vazedada-tools    ptzctl and ptzcam, their manual pages and completion
#   ptzd              the service, its systemd unit, user and manual page
# Whatever a CMakeLists installs with one of these component names lands in
# that package. Each package carries the licence and the Debian changelog
# in its own doc directory, as Debian asks of every package; the changelog
# only goes where a component is asked for by name (cpack does), so a plain
# `cmake --install` leaves it out.

set(VAZEDADA_PACKAGE_CONTACT "the vazedada authors <vazedada@example.org>" CACHE STRING
    "Maintainer of the Debian packages (name <address>)")
# The packages' version is the module's with a packaging revision, as
# Debian numbers a package made apart from its source (its changelog is
# then changelog.Debian.gz).
set(VAZEDADA_DEB_RELEASE 1)
set(VAZEDADA_DEB_VERSION ${PROJECT_VERSION}-${VAZEDADA_DEB_RELEASE})
set(VAZEDADA_DEB_PACKAGES vazedada libvazedada-kit1 vazedada-dev vazedada-tools)
# A cross build without ptzd's libraries in its sysroot has no ptzd.
if(TARGET ptzd)
  list(APPEND VAZEDADA_DEB_PACKAGES ptzd)
endif()

# What lintian warns of that is so by design, each with its reason
# (cmake/debian/lintian/PACKAGE), where lintian looks for it.
foreach(package IN LISTS VAZEDADA_DEB_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian/${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    COMPONENT ${package} EXCLUDE_FROM_ALL)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/debian/changelog
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND_ERROR_IS_FATAL ANY)
foreach(package IN LISTS VAZEDADA_DEB_PACKAGES)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${package})
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${package} EXCLUDE_FROM_ALL)
endforeach()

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
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VAZEDADA_DEB_PACKAGES})
set(CPACK_PACKAGE_NAME vazedada)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VAZEDADA_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE vazedada)
set(CPACK_PACKAGE_CONTACT "${VAZEDADA_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VAZEDADA_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/compress-man-pages.cmake)
# Each package's first description line is its own summary: CPack would
# put CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of every one, so that is
# left unset.
set(CPACK_DEBIAN_VAZEDADA_PACKAGE_NAME vazedada)
set(CPACK_DEBIAN_VAZEDADA_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_VAZEDADA_DESCRIPTION "Camera control module for one Pelco D pan/tilt/zoom camera
vazedada.so is loaded (or linked) by a host application to drive one
pan/tilt/zoom camera over a serial line: each call writes Pelco D frames to
the host's port. Hosts build against it with vazedada-dev.")
# A shared library in /usr/lib: dpkg runs ldconfig after installing it, as
# Debian asks of every such package. (The loader finds vazedada.so in
# /usr/lib by its default path; ldconfig caches only lib*.so* names.)
# CPack also writes postinst and postrm scripts calling ldconfig, which
# lintian warns of; this CPack cannot be told not to.
set(CPACK_DEBIAN_VAZEDADA_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

# The kit is C++ inside: its package is apart from the module's, whose
# Depends stays the C library alone, and is named after its soname, as
# Debian names a shared library's package. Its shlibs file tells
# dpkg-shlibdeps what a program linked with it depends on: the kit at the
# version that brought its interface (1.0.0), not this very build.
set(CPACK_DEBIAN_LIBVAZEDADA-KIT1_PACKAGE_NAME libvazedada-kit1)
set(CPACK_DEBIAN_LIBVAZEDADA-KIT1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVAZEDADA-KIT1_DESCRIPTION "Several Pelco D cameras on one serial line, from C
libvazedada-kit.so.1 gives a C host one owner and one lock per serial line
and a private copy of the camera control module per camera: the host opens
the line, names the module's file, and drives each camera by its address.
Hosts build against it with vazedada-dev.")
set(VAZEDADA_KIT_ABI_VERSION 1.0.0)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/libvazedada-kit1.shlibs.in
  ${PROJECT_BINARY_DIR}/debian/libvazedada-kit1/shlibs @ONLY)
set(CPACK_DEBIAN_LIBVAZEDADA-KIT1_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
                                                        ${PROJECT_BINARY_DIR}/debian/libvazedada-kit1/shlibs)

# A host builds against the module, the kit or both: the development
# files of each need their runtime at this very build.
set(CPACK_DEBIAN_VAZEDADA-DEV_PACKAGE_NAME vazedada-dev)
set(CPACK_DEBIAN_VAZEDADA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_VAZEDADA-DEV_PACKAGE_DEPENDS
    "vazedada (= ${VAZEDADA_DEB_VERSION}), libvazedada-kit1 (= ${VAZEDADA_DEB_VERSION})")
set(CPACK_DEBIAN_VAZEDADA-DEV_DESCRIPTION "Camera control module for Pelco D cameras (development files)
The headers of vazedada.so and of the host kit's C interface
(libvazedada-kit.so.1), their pkg-config files and a CMake package
configuration (find_package(vazedada CONFIG) gives vazedada::vazedada, and
vazedada::kit with COMPONENTS kit), for a host application that links or
loads the module or links the kit.")

# The tools and the service load the module at run time (dlopen): no ELF
# entry names it, so their Depends says it outright, at this very build.
set(CPACK_DEBIAN_VAZEDADA-TOOLS_PACKAGE_NAME vazedada-tools)
set(CPACK_DEBIAN_VAZEDADA-TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_VAZEDADA-TOOLS_PACKAGE_DEPENDS "vazedada (= ${VAZEDADA_DEB_VERSION})")
set(CPACK_DEBIAN_VAZEDADA-TOOLS_DESCRIPTION "Drive and watch Pelco D cameras from a terminal
ptzctl loads the camera control module and drives a camera from commands,
a script or the keyboard; ptzcam is a virtual Pelco D camera and a bus
monitor for a serial line.")

set(CPACK_DEBIAN_PTZD_PACKAGE_NAME ptzd)
set(CPACK_DEBIAN_PTZD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PTZD_PACKAGE_DEPENDS "vazedada (= ${VAZEDADA_DEB_VERSION})")
set(CPACK_DEBIAN_PTZD_DESCRIPTION "Camera line service: ONVIF, a JSON API and a web keypad
ptzd serves the Pelco D cameras of one serial line to video software that
speaks ONVIF and to browsers, one systemd instance per line
(ptzd@.service), as a system user of its own.")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/ptzd.postinst ${PROJECT_BINARY_DIR}/debian/ptzd/postinst
  COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/ptzd.postrm ${PROJECT_BINARY_DIR}/debian/ptzd/postrm
  COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PTZD_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/ptzd/postinst
                                            ${PROJECT_BINARY_DIR}/debian/ptzd/postrm)

# Depends comes from the ELF files of each package: dpkg-shlibdeps on a
# native build; on a cross build, which has no dpkg database of the target,
# the stand-in in cmake/debian/cross-shlibdeps.sh (cmake/DebianDepends.cmake
# hands it to CPack).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_VAZEDADA_CROSS_SHLIBDEPS ${PROJECT_SOURCE_DIR}/cmake/debian/cross-shlibdeps.sh)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)
endif()
include(CPack)
