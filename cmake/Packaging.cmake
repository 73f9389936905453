# What an integrator installs: a CMake package configuration beside the
# pkg-config file, and (cpack -G DEB in a build directory) one Debian package
# per install component: vazedada (the module's runtime files), vazedada-dev
# (header, pkg-config file, CMake package), vazedada-tools (ptzctl, ptzcam)
# and ptzd (the service). The Debian side is in cmake/DebianPackages.cmake.

include(CMakePackageConfigHelpers)

set(VAZEDADA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vazedada)

install(EXPORT vazedadaTargets
  NAMESPACE vazedada::
  DESTINATION ${VAZEDADA_CMAKE_DIR}
  COMPONENT vazedada-dev)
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
  COMPONENT vazedada-dev)
