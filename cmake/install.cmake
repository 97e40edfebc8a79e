# What `cmake --install` puts under the prefix: the program, its manual page, the library with its
# headers, and the files other builds use to find the library (a CMake package giving
# tovix::tovix, and a pkg-config file). CPack packs the same tree as a .deb and a .tar.gz.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TOVIX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovix)

# Other programs see one header, tovix/tovix.h, and one library, libtovix.a; the headers of src/
# are the library's own business.
set_target_properties(tovix_core PROPERTIES EXPORT_NAME tovix OUTPUT_NAME tovix)
target_include_directories(tovix_core PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(tovix::tovix ALIAS tovix_core)

install(TARGETS tovix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/tovix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS tovix_core EXPORT tovixTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/tovix/tovix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tovix)

install(EXPORT tovixTargets NAMESPACE tovix:: DESTINATION ${TOVIX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tovixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tovixConfig.cmake INSTALL_DESTINATION ${TOVIX_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor version may change the library's interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tovixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tovixConfig.cmake ${CMAKE_BINARY_DIR}/tovixConfigVersion.cmake
        DESTINATION ${TOVIX_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so the tree can be installed with
# --prefix or unpacked anywhere.
file(RELATIVE_PATH TOVIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tovix.pc.in ${CMAKE_BINARY_DIR}/tovix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tovix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME tovix)
set(CPACK_PACKAGE_VENDOR "the tovix project")
set(CPACK_PACKAGE_CONTACT "the tovix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file compressor that ranks symbols by their longest matching context")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# A static program needs no shared libraries; a dynamic one gets its dependencies worked out.
if(TOVIX_LINK_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
