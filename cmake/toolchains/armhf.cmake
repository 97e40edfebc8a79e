# armhf (little-endian, 32-bit), built with Debian's arm-linux-gnueabihf-g++ and run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOVIX_CROSS_TRIPLE arm-linux-gnueabihf)
set(TOVIX_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
