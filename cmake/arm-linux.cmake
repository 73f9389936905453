# Shared part of the 32-bit ARM Linux toolchain files. The including file
# sets VAZEDADA_ARM_ARCH (the Debian architecture), VAZEDADA_ARM_TRIPLE (the
# Debian cross toolchain's prefix) and VAZEDADA_ARM_FLAGS (architecture and float ABI) first, and
# VAZEDADA_ARM_FLOAT_ABI (hard or soft), which the target checks hold the
# built module to.
#
# The Debian cross compilers find their own headers and libraries under
# /usr/<triple>, so no --sysroot is passed; find_* looks there only, which
# keeps this machine's libraries and CMake packages (Google Benchmark, for
# one) out of the ARM build. Programs built here run under qemu-arm, with the
# same directory (or the sysroot below) as the root of the target's dynamic
# loader and libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER ${VAZEDADA_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VAZEDADA_ARM_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "${VAZEDADA_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VAZEDADA_ARM_FLAGS}")

set(VAZEDADA_ARM_ROOT /usr/${VAZEDADA_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${VAZEDADA_ARM_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ptzctl's terminal libraries for the target (ncurses, libedit and theirs),
# unpacked from Debian's ARM packages by scripts/arm-sysroot.sh; without
# them ptzctl is built with its command and script modes only (tools/
# links them). The directory also links the toolchain's runtime, so it is
# the target's whole root for qemu-arm.
get_filename_component(VAZEDADA_ARM_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-${VAZEDADA_ARM_ARCH}
                       ABSOLUTE)
# pkg-config (pkgconf) puts its sysroot in front of every path it prints,
# and a sysroot whose path has a space ("/tmp/a checkout/...") comes out
# cut at the space and put in twice: such a sysroot is reached through a
# link without one.
if(EXISTS ${VAZEDADA_ARM_SYSROOT}/.from AND VAZEDADA_ARM_SYSROOT MATCHES " ")
  string(MD5 VAZEDADA_ARM_SYSROOT_KEY "${VAZEDADA_ARM_SYSROOT}")
  set(VAZEDADA_ARM_SYSROOT_LINK /tmp/vazedada-sysroot-${VAZEDADA_ARM_SYSROOT_KEY})
  file(CREATE_LINK "${VAZEDADA_ARM_SYSROOT}" ${VAZEDADA_ARM_SYSROOT_LINK} SYMBOLIC)
  set(VAZEDADA_ARM_SYSROOT ${VAZEDADA_ARM_SYSROOT_LINK})
endif()
# pkg-config answers for this machine unless told where the target's .pc
# files are: it looks in the sysroot alone (whose .pc files name /usr), and
# finds nothing, rather than this machine's libraries, while there is none.
# (An empty PKG_CONFIG_LIBDIR would be no setting at all: CMake unsets it.)
set(ENV{PKG_CONFIG_LIBDIR}
    "${VAZEDADA_ARM_SYSROOT}/usr/lib/${VAZEDADA_ARM_TRIPLE}/pkgconfig:${VAZEDADA_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VAZEDADA_ARM_SYSROOT}")
unset(ENV{PKG_CONFIG_PATH})
if(EXISTS ${VAZEDADA_ARM_SYSROOT}/.from)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VAZEDADA_ARM_SYSROOT})
  # Its library directories are the target's own, which its loader searches
  # (under qemu-arm -L too), so programs need no run path to them. Left
  # out, CMake gives the installed programs that link them (ptzd, ptzctl) a
  # build-tree run path padded for its install-time edit with a trailing
  # separator: an empty entry, the current directory.
  list(APPEND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES
       ${VAZEDADA_ARM_SYSROOT}/lib/${VAZEDADA_ARM_TRIPLE}
       ${VAZEDADA_ARM_SYSROOT}/usr/lib/${VAZEDADA_ARM_TRIPLE})
  set(VAZEDADA_ARM_ROOT ${VAZEDADA_ARM_SYSROOT})
else()
  set(VAZEDADA_ARM_SYSROOT "")
endif()

find_program(VAZEDADA_QEMU_ARM qemu-arm)
if(VAZEDADA_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VAZEDADA_QEMU_ARM} -L ${VAZEDADA_ARM_ROOT})
endif()
