# s390x (big-endian, 64-bit), built with Debian's s390x-linux-gnu-g++ and run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TOVIX_CROSS_TRIPLE s390x-linux-gnu)
set(TOVIX_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
