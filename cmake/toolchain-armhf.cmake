# 32-bit ARM Linux, hard-float ABI (Debian armhf): ARMv7-A with VFP,
# floating-point arguments in VFP registers.
set(VAZEDADA_ARM_ARCH armhf)
set(VAZEDADA_ARM_TRIPLE arm-linux-gnueabihf)
set(VAZEDADA_ARM_FLAGS "-march=armv7-a+fp -mfloat-abi=hard")
set(VAZEDADA_ARM_FLOAT_ABI hard)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
