# Shared part of the cross toolchains: Debian's cross compiler for TOVIX_CROSS_TRIPLE, its
# libraries under /usr/<triple>, and qemu-user to run what it builds. Each file beside this one
# sets the triple, the processor and the emulator (none when the host runs the target's programs
# itself), then includes it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${TOVIX_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TOVIX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and the test discovery run the target's programs through qemu-user, which finds the
# target's shared libraries under the prefix given with -L; the tests start tovix through it too.
# No emulator for a target the host's kernel runs itself.
if(TOVIX_CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${TOVIX_CROSS_QEMU} -L /usr/${TOVIX_CROSS_TRIPLE})
endif()
