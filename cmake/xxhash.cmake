# The hash of the integrity trailer: XXH3 from xxhash.h (Debian's libxxhash-dev), compiled into the
# codec (XXH_INLINE_ALL), so that neither the program nor the library needs xxhash at run time and
# the installed header does not mention it.
#
# The header is architecture-independent C. It is copied into the build tree and only that folder
# is added to the include path: a cross build finds it in the host's /usr/include without taking
# the host's other headers along.
find_file(TOVIX_XXHASH_HEADER xxhash.h NO_CMAKE_FIND_ROOT_PATH
          PATHS /usr/include /usr/local/include DOC "xxhash.h, used header-only for the trailer's hash")
if(NOT TOVIX_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found: install Debian's libxxhash-dev (apt-get install -y libxxhash-dev), "
                      "or give its path with -DTOVIX_XXHASH_HEADER=/path/to/xxhash.h")
endif()
set(TOVIX_XXHASH_INCLUDE_DIR ${CMAKE_BINARY_DIR}/xxhash)
configure_file(${TOVIX_XXHASH_HEADER} ${TOVIX_XXHASH_INCLUDE_DIR}/xxhash.h COPYONLY)
