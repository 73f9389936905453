# A pkg-config file for the package: cmake/NAME.pc.in, written at install
# time by cmake/InstallPkgConfig.cmake (which works out the prefix the
# install really goes to) into the development component.
function(vazedada_install_pkg_config name)
  install(CODE "
    set(VAZEDADA_PC_NAME ${name})
    set(VAZEDADA_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in\")
    set(VAZEDADA_PC_VERSION \"${PROJECT_VERSION}\")
    set(VAZEDADA_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(VAZEDADA_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(VAZEDADA_PC_MULTIARCH \"${CMAKE_LIBRARY_ARCHITECTURE}\")
    set(VAZEDADA_PC_SCRATCH \"${PROJECT_BINARY_DIR}/pkgconfig-install\")
    " COMPONENT vazedada-dev)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallPkgConfig.cmake COMPONENT vazedada-dev)
endfunction()
