# What `cmake --install` puts under the prefix, in two components, three in a shared build:
#   program:     bin/tovix, its manual page (gzip-compressed), the copyright file and changelog;
#   library:     with BUILD_SHARED_LIBS=ON only: libtovix.so.MAJOR.MINOR.PATCH and its soname link
#                libtovix.so.MAJOR, with the copyright file and changelog;
#   development: the header, the static library (libtovix.a) or the shared one's unversioned link
#                libtovix.so, a CMake package giving tovix::tovix, a pkg-config file, the copyright
#                file and changelog.
# CPack packs them as Debian packages, tovix, libtovix0 (shared build) and libtovix-dev, and as one
# .tar.gz of them all.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TOVIX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovix)

# Other programs see one header, tovix/tovix.h, and one library; the headers of src/ are the
# library's own business.
target_include_directories(tovix_library PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(tovix::tovix ALIAS tovix_library)

# The manual page is installed compressed, as Debian's policy asks; -n keeps the name and time out
# of the gzip header, so that the file is the same on every build.
find_program(TOVIX_GZIP gzip REQUIRED)
set(TOVIX_MAN_PAGE ${CMAKE_BINARY_DIR}/tovix.1.gz)
add_custom_command(OUTPUT ${TOVIX_MAN_PAGE}
  COMMAND ${TOVIX_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/tovix.1 > ${TOVIX_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tovix.1 VERBATIM)
add_custom_target(tovix_man_page ALL DEPENDS ${TOVIX_MAN_PAGE})

# The copyright file of both packages, in Debian's machine-readable form, with the licence's text.
file(READ ${TOVIX_LICENSE_FILE} TOVIX_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" TOVIX_LICENSE_TEXT "${TOVIX_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" TOVIX_LICENSE_TEXT "${TOVIX_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" TOVIX_LICENSE_TEXT "${TOVIX_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " TOVIX_LICENSE_TEXT " ${TOVIX_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

install(TARGETS tovix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${TOVIX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
# Each package's folder under share/doc holds the copyright file and the changelog.
set(TOVIX_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${TOVIX_CHANGELOG}
  COMMAND ${TOVIX_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/changelog > ${TOVIX_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog VERBATIM)
add_custom_target(tovix_changelog ALL DEPENDS ${TOVIX_CHANGELOG})
install(FILES ${CMAKE_BINARY_DIR}/copyright ${TOVIX_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tovix
        COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${TOVIX_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libtovix-dev
        COMPONENT development)
# The shared library's package is named after its soname, as Debian names a library's packages.
set(TOVIX_LIBRARY_PACKAGE libtovix${PROJECT_VERSION_MAJOR})
if(BUILD_SHARED_LIBS)
  install(FILES ${CMAKE_BINARY_DIR}/copyright ${TOVIX_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOVIX_LIBRARY_PACKAGE} COMPONENT library)
endif()
# The pkg-config file sits in lib/pkgconfig, not in a multiarch folder, since the prefix is chosen
# at install time; lintian is told that this is known.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides-dev DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME libtovix-dev COMPONENT development)
# The program is linked statically on purpose (cmake/static_link.cmake); lintian is told so.
if(TOVIX_LINK_STATIC)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME tovix COMPONENT program)
endif()

# A shared build's library and its soname link go to the library component, which programs linked
# against it need at run time; the unversioned link, for the linker, goes with the header.
install(TARGETS tovix_library EXPORT tovixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/tovix/tovix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tovix
        COMPONENT development)

install(EXPORT tovixTargets NAMESPACE tovix:: DESTINATION ${TOVIX_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tovixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tovixConfig.cmake INSTALL_DESTINATION ${TOVIX_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor version may change the library's interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tovixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tovixConfig.cmake ${CMAKE_BINARY_DIR}/tovixConfigVersion.cmake
        DESTINATION ${TOVIX_CMAKE_PACKAGE_DIR} COMPONENT development)

# The packages land in the build tree, never in the folder cpack is run from.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

# The pkg-config file names the prefix it is installed under, as it is at install time (cpack's
# /usr for the Debian packages, or the one given to cmake --install --prefix), so that pkg-config
# sees /usr/include and /usr/lib as the system folders they are and leaves them out. A tree moved
# elsewhere afterwards is found with pkg-config --define-prefix, which takes the prefix from the
# file's own place. The .tar.gz has no prefix of its own (it is unpacked anywhere, and cpack
# installs it into its staging folder, _CPack_Packages, with no DESTDIR), so there the file finds
# the prefix from its place. The file is made in two steps: everything but the prefix now, the prefix when installed.
set(TOVIX_PC_PREFIX "@TOVIX_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tovix.pc.in ${CMAKE_BINARY_DIR}/tovix.pc.in @ONLY)
file(RELATIVE_PATH TOVIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TOVIX_PC_TO_PREFIX "${TOVIX_PC_TO_PREFIX}")
install(CODE "
  get_filename_component(TOVIX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  string(FIND \"\${TOVIX_PC_PREFIX}/\" \"/_CPack_Packages/\" TOVIX_PC_IN_PACKAGES)
  if(NOT TOVIX_PC_IN_PACKAGES EQUAL -1)
    set(TOVIX_PC_PREFIX \"\\\${pcfiledir}/${TOVIX_PC_TO_PREFIX}\")
  endif()
  configure_file(\"${CMAKE_BINARY_DIR}/tovix.pc.in\" \"${CMAKE_BINARY_DIR}/pkgconfig/tovix.pc\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/pkgconfig/tovix.pc\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")" COMPONENT development)

set(CPACK_PACKAGE_NAME tovix)
set(CPACK_PACKAGE_VENDOR "the tovix authors")
set(CPACK_PACKAGE_CONTACT "tovix developers <tovix@tovix.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RESOURCE_FILE_LICENSE ${TOVIX_LICENSE_FILE})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
if(BUILD_SHARED_LIBS)
  list(INSERT CPACK_COMPONENTS_ALL 1 library)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tovix)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
# Each description's first line is its package's synopsis. CPack puts the package summary in
# front of a component's description unless the summary is its own default, so it is left at that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${PROJECT_DESCRIPTION}
tovix compresses one file into another and restores it bit for bit. For every
byte it finds the earlier places in a history window whose preceding bytes
agree longest with the bytes just seen, takes the bytes that followed them as
three ranked predictions, and stores how the byte relates to them.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${TOVIX_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "shared library of the tovix file compressor
The tovix library writes and reads tovix's compressed files from a program:
between open streams, between memory buffers, or fed and drained in pieces of
any size. This package holds the shared library that programs linked against
it need at run time.")
# The shlibs file tells the packages of programs linked against the library which versions they
# can run with: the same major and minor version, as before 1.0 a minor version may change the
# interface while the soname stays. The trigger has ldconfig run once the package's files are in
# place or gone. CPack's own shlibs and dependency scan would add maintainer scripts that call
# ldconfig themselves, which Debian replaced by the trigger, so the package's dependencies are
# worked out here instead, at packing time, from what the built library links (the C and C++
# runtimes), by dpkg-shlibdeps as CPack runs it for the program.
math(EXPR TOVIX_NEXT_MINOR "${PROJECT_VERSION_MINOR} + 1")
set(TOVIX_SHLIBS_DEPENDS
    "${TOVIX_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION}), ${TOVIX_LIBRARY_PACKAGE} (<< ${PROJECT_VERSION_MAJOR}.${TOVIX_NEXT_MINOR}~)")
file(WRITE ${CMAKE_BINARY_DIR}/deb-library/shlibs "libtovix ${PROJECT_VERSION_MAJOR} ${TOVIX_SHLIBS_DEPENDS}\n")
file(WRITE ${CMAKE_BINARY_DIR}/deb-library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/deb-library/shlibs ${CMAKE_BINARY_DIR}/deb-library/triggers)
if(BUILD_SHARED_LIBS)
  set(TOVIX_CPACK_CONFIG [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work "@CMAKE_BINARY_DIR@/deb-library/shlibdeps")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/debian")
  file(TOUCH "${work}/debian/control")
  execute_process(COMMAND dpkg-shlibdeps -O "-e$<TARGET_FILE:tovix_library>" WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE substitutions ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT substitutions MATCHES "shlibs:Depends=([^
]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of the library (${status}): ${errors}")
  endif()
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
]])
  string(CONFIGURE "${TOVIX_CPACK_CONFIG}" TOVIX_CPACK_CONFIG @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deb-library/cpack-config.cmake CONTENT "${TOVIX_CPACK_CONFIG}")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/deb-library/cpack-config.cmake)
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtovix-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "library and header of the tovix file compressor
The tovix library writes and reads tovix's compressed files from a program:
between open streams, between memory buffers, or fed and drained in pieces of
any size. This package holds the header, the library, a CMake package and a
pkg-config file.")
# The program's dependencies are worked out from what it links (none when it is static); the
# library's users need a C++ compiler and its runtime.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
# The C++ runtime's development package of the compiler that built the library, as the library's
# users link the same runtime.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so OUTPUT_VARIABLE TOVIX_LIBSTDCXX
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev, libstdc++-dev")
if(TOVIX_LIBSTDCXX MATCHES "/gcc/[^/]+/([0-9]+)/libstdc\\+\\+\\.so$")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev, libstdc++-${CMAKE_MATCH_1}-dev | libstdc++-dev")
endif()
# A shared build's libtovix.so leads to the library of the same build.
if(BUILD_SHARED_LIBS)
  string(PREPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${TOVIX_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}), ")
endif()
include(CPack)
