# What `cmake --install` puts under the prefix, in two components:
#   program:     bin/tovix, its manual page (gzip-compressed) and the copyright file;
#   development: the library (libtovix.a, or libtovix.so.MAJOR with BUILD_SHARED_LIBS=ON) with its
#                one header, a CMake package giving tovix::tovix, a pkg-config file and the
#                copyright file.
# CPack packs them as two Debian packages, tovix and libtovix-dev, and as one .tar.gz of both.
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
# The pkg-config file sits in lib/pkgconfig, not in a multiarch folder, since the prefix is chosen
# at install time; lintian is told that this is known.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides-dev DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME libtovix-dev COMPONENT development)
# The program is linked statically on purpose (cmake/static_link.cmake); lintian is told so.
if(TOVIX_LINK_STATIC)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME tovix COMPONENT program)
endif()

install(TARGETS tovix_library EXPORT tovixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development NAMELINK_COMPONENT development)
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

# The pkg-config file finds the prefix from its own place, so the tree can be installed with
# --prefix or unpacked anywhere.
file(RELATIVE_PATH TOVIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tovix.pc.in ${CMAKE_BINARY_DIR}/tovix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tovix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(CPACK_PACKAGE_NAME tovix)
set(CPACK_PACKAGE_VENDOR "the tovix authors")
set(CPACK_PACKAGE_CONTACT "tovix developers <tovix@tovix.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RESOURCE_FILE_LICENSE ${TOVIX_LICENSE_FILE})
# The packages land in the build tree, never in the folder cpack is run from.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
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
include(CPack)
