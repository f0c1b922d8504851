# Install rules for the engine and the Debian package settings; included at the
# end of the top-level CMakeLists.txt, after app/ has added its own rules.
#
# Components: "runtime" (the programs, their run-time files, the desktop entry
# and icons; app/CMakeLists.txt) and "development" (headers, static libraries,
# the CMake package, photostamp.pc). cmake --install installs both; the Debian
# package holds the runtime component.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PHOTOSTAMP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/photostamp)
set(PHOTOSTAMP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/photostamp)

# Installed library files get names that cannot clash in a shared lib folder;
# the imported targets are photostamp::engine and photostamp::platform.
set_target_properties(engine PROPERTIES OUTPUT_NAME photostamp-engine EXPORT_NAME engine)
set_target_properties(platform PROPERTIES OUTPUT_NAME photostamp-platform EXPORT_NAME platform)
# The headers need C++20; programs built against them get it from the targets.
target_compile_features(engine PUBLIC cxx_std_20)
target_compile_features(platform PUBLIC cxx_std_20)

install(TARGETS engine platform EXPORT photostampTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${PHOTOSTAMP_INSTALL_INCLUDEDIR})

# Public headers: every header of platform/ and the engine folders except
# PHOTOSTAMP_INTERNAL_HEADERS, under include/photostamp/<folder>/, so that the
# same #include "bitmap/bitmap32.h" works in the tree and installed.
foreach(dir platform ${ENGINE_DIRS})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  list(REMOVE_ITEM headers ${PHOTOSTAMP_INTERNAL_HEADERS})
  if(headers)
    install(FILES ${headers} DESTINATION ${PHOTOSTAMP_INSTALL_INCLUDEDIR}/${dir} COMPONENT development)
  endif()
endforeach()

install(EXPORT photostampTargets NAMESPACE photostamp::
  DESTINATION ${PHOTOSTAMP_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/photostampConfig.cmake.in
  ${CMAKE_BINARY_DIR}/photostampConfig.cmake INSTALL_DESTINATION ${PHOTOSTAMP_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/photostampConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/photostampConfig.cmake ${CMAKE_BINARY_DIR}/photostampConfigVersion.cmake
  DESTINATION ${PHOTOSTAMP_INSTALL_CMAKEDIR} COMPONENT development)

# photostamp.pc names its prefix relative to its own folder, so the file stays
# right wherever the tree is installed (--prefix, DESTDIR, an unpacked archive).
file(RELATIVE_PATH PHOTOSTAMP_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" PHOTOSTAMP_PC_UP "${PHOTOSTAMP_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/photostamp.pc.in ${CMAKE_BINARY_DIR}/photostamp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/photostamp.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# cpack -G DEB in the build folder: photostamp_<version>_<arch>.deb with the
# runtime component under /usr. Its dependencies are what dpkg-shlibdeps finds
# the programs linked against, plus the fonts the commands draw with.
set(PHOTOSTAMP_MAINTAINER "photostamp developers <photostamp@users.noreply.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME photostamp)
set(CPACK_PACKAGE_VENDOR "photostamp developers")
set(CPACK_PACKAGE_CONTACT "${PHOTOSTAMP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stamp a caption and an overlay picture onto photos")
# The long description: lines of Debian's width, the first is its summary.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "photostamp loads a JPEG photo, stamps a half-transparent antialiased"
  "caption on it, blends an overlay picture onto it (plain, or with the"
  "overlay's black background keyed out) and saves it as JPEG. It comes as"
  "a window program with a desktop menu entry and as photostamp-cli for"
  "scripts and batch work.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};photostamp;runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PHOTOSTAMP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, out of dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation2, fonts-nanum, fonts-lato, fonts-noto-core, fonts-noto-color-emoji, qt6-qpa-plugins")
include(CPack)
