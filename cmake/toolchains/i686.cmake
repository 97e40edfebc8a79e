# i686 (little-endian, 32-bit), built with Debian's i686-linux-gnu-g++ and run by the x86-64 kernel
# itself, as a 32-bit process: its system calls (file offsets, a 4 GiB address space) are those of
# a real 32-bit host, which an emulator would hide; qemu-i386 7.2 also hangs in fork.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOVIX_CROSS_TRIPLE i686-linux-gnu)
set(TOVIX_CROSS_QEMU "")
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
