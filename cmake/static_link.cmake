# Whether the release programs are linked statically (TOVIX_LINK_STATIC). A static program maps
# no shared libraries, whose pages would add about 2 MiB to every run's resident memory, more than
# a small file's model takes. Where no static C or C++ library exists the link would fail, so the
# programs are then linked dynamically, with a warning; TOVIX_STATIC=OFF asks for that outright.
option(TOVIX_STATIC "Link the release programs statically (needs static C and C++ libraries)" ON)

set(TOVIX_LINK_STATIC OFF)
if(TOVIX_STATIC AND CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("#include <cstdio>\nint main() { std::puts(\"\"); }" TOVIX_STATIC_LINK_WORKS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(TOVIX_STATIC_LINK_WORKS)
    set(TOVIX_LINK_STATIC ON)
  else()
    message(WARNING "A static link fails here (no static C or C++ library?): tovix is linked "
                    "dynamically. Configure with -DTOVIX_STATIC=OFF to ask for that and silence this.")
  endif()
endif()
