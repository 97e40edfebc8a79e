# aarch64 (little-endian, 64-bit), built with Debian's aarch64-linux-gnu-g++ and run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOVIX_CROSS_TRIPLE aarch64-linux-gnu)
set(TOVIX_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
