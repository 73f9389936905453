# Run by `cmake --install` (and cpack): writes lib/pkgconfig/vazedada.pc for
# the prefix being installed to. A host linked with it must also find the
# module when it runs, and the loader looks only in its own directories
# (/lib, /usr/lib and their multiarch subdirectories) and in a program's run
# path: its cache skips names without the lib prefix, so /usr/local/lib is
# not searched for vazedada.so. Any other library directory goes into Libs
# as -Wl,-rpath.
# Set before: VAZEDADA_PC_NAME (the file's name without .pc; vazedada when
# unset, and unset again after), VAZEDADA_PC_TEMPLATE, VAZEDADA_PC_VERSION, VAZEDADA_PC_LIBDIR,
# VAZEDADA_PC_INCLUDEDIR, VAZEDADA_PC_MULTIARCH, VAZEDADA_PC_SCRATCH.
if(NOT VAZEDADA_PC_NAME)
  set(VAZEDADA_PC_NAME vazedada)
endif()
if(IS_ABSOLUTE "${VAZEDADA_PC_LIBDIR}")
  set(_libdir "${VAZEDADA_PC_LIBDIR}")
else()
  set(_libdir "${CMAKE_INSTALL_PREFIX}/${VAZEDADA_PC_LIBDIR}")
endif()
cmake_path(NORMAL_PATH _libdir)
string(REGEX REPLACE "/+$" "" _libdir "${_libdir}")

set(_loader_dirs /lib /usr/lib)
if(VAZEDADA_PC_MULTIARCH)
  list(APPEND _loader_dirs /lib/${VAZEDADA_PC_MULTIARCH} /usr/lib/${VAZEDADA_PC_MULTIARCH})
endif()
list(FIND _loader_dirs "${_libdir}" _loader_dir)
if(_loader_dir GREATER -1)
  set(VAZEDADA_PC_RUN_PATH "")
else()
  set(VAZEDADA_PC_RUN_PATH " -Wl,-rpath,\${libdir}")
endif()

string(RANDOM LENGTH 12 _scratch)
set(_scratch "${VAZEDADA_PC_SCRATCH}/${_scratch}")
configure_file("${VAZEDADA_PC_TEMPLATE}" "${_scratch}/${VAZEDADA_PC_NAME}.pc" @ONLY)
file(INSTALL "${_scratch}/${VAZEDADA_PC_NAME}.pc" DESTINATION "${_libdir}/pkgconfig")
file(REMOVE_RECURSE "${_scratch}")
unset(VAZEDADA_PC_NAME)
