# 32-bit ARM Linux, soft-float ABI (Debian armel): ARMv5TE, floating point
# in core registers and library calls.
set(VAZEDADA_ARM_ARCH armel)
set(VAZEDADA_ARM_TRIPLE arm-linux-gnueabi)
set(VAZEDADA_ARM_FLAGS "-march=armv5te -mfloat-abi=soft")
set(VAZEDADA_ARM_FLOAT_ABI soft)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
