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
