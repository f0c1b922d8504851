# Install rules for the engine and the Debian package settings; included at the
# end of the top-level CMakeLists.txt, after app/ has added its own rules.
#
# Components: "runtime" (the programs, their run-time files, the desktop entry,
# icons and manual pages; app/CMakeLists.txt and cmake/manpages.cmake) and
# "development" (headers, static libraries, the CMake package, photostamp.pc,
# the engine guide and the examples' sources). cmake --install installs both;
# cpack -G DEB makes one Debian package of each: photostamp and
# libphotostamp-dev.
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

# Public headers: every header of platform/'s wings and the engine folders except
# PHOTOSTAMP_INTERNAL_HEADERS, under include/photostamp/<folder>/, so that the
# same #include "bitmap/bitmap32.h" works in the tree and installed.
set(photostamp_platform_dirs)
foreach(wing ${PLATFORM_WINGS})
  list(APPEND photostamp_platform_dirs platform/${wing})
endforeach()
foreach(dir ${photostamp_platform_dirs} ${ENGINE_DIRS})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  list(REMOVE_ITEM headers ${PHOTOSTAMP_INTERNAL_HEADERS})
  if(headers)
    install(FILES ${headers} DESTINATION ${PHOTOSTAMP_INSTALL_INCLUDEDIR}/${dir} COMPONENT development)
  endif()
endforeach()

# What the public headers and the static libraries need from other libraries,
# one per line: pkg-config modules (photostamp.pc's Requires), CMake packages
# (photostampConfig.cmake's find_dependency) and the Debian -dev packages
# (libphotostamp-dev's Depends).
set(PHOTOSTAMP_PC_REQUIRES
  libjpeg
  freetype2
  fontconfig
  libpng
  libexif
  harfbuzz
  fribidi
  libheif
  libwebp
  libwebpdemux
  libtiff-4
  lcms2
)
set(PHOTOSTAMP_DEV_DEPENDS
  libjpeg-dev
  libfreetype-dev
  libfontconfig-dev
  libpng-dev
  libexif-dev
  libharfbuzz-dev
  libfribidi-dev
  libheif-dev
  libwebp-dev
  libtiff-dev
  liblcms2-dev
)
list(JOIN PHOTOSTAMP_PC_REQUIRES " " PHOTOSTAMP_PC_REQUIRES_LINE)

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

# Documents of each component, under share/doc/<Debian package name>: the
# machine-readable copyright file and the changelog (debian/changelog,
# compressed; a native package's is called changelog.gz). The runtime
# component adds the README, the development component the engine guide and
# the examples' sources.
find_program(PHOTOSTAMP_GZIP gzip REQUIRED)
set(PHOTOSTAMP_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${PHOTOSTAMP_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  # -n: no name or time stamp in the file, so the same changelog gives the same bytes.
  COMMAND ${PHOTOSTAMP_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/debian/changelog > ${PHOTOSTAMP_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(photostamp_changelog ALL DEPENDS ${PHOTOSTAMP_CHANGELOG_GZ})
# The changelog's latest entry names the version the packages carry.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog photostamp_changelog_top LIMIT_COUNT 1)
if(NOT photostamp_changelog_top MATCHES "^photostamp \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog: the latest entry is not version ${PROJECT_VERSION}: ${photostamp_changelog_top}")
endif()

set(PHOTOSTAMP_RUNTIME_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/photostamp)
set(PHOTOSTAMP_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libphotostamp-dev)
foreach(component_dir runtime:${PHOTOSTAMP_RUNTIME_DOCDIR} development:${PHOTOSTAMP_DEV_DOCDIR})
  string(REPLACE ":" ";" component_dir ${component_dir})
  list(GET component_dir 0 component)
  list(GET component_dir 1 dir)
  install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright ${PHOTOSTAMP_CHANGELOG_GZ}
    DESTINATION ${dir} COMPONENT ${component})
endforeach()
# The user's documents keep the tree's layout (README.md beside docs/), so the
# links between them hold where they are installed.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${PHOTOSTAMP_RUNTIME_DOCDIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/docs/cli.md ${CMAKE_SOURCE_DIR}/docs/reliability.md
  DESTINATION ${PHOTOSTAMP_RUNTIME_DOCDIR}/docs COMPONENT runtime)
# The developer's: the engine guide, the design and the performance notes.
install(FILES ${CMAKE_SOURCE_DIR}/docs/engine.md ${CMAKE_SOURCE_DIR}/docs/design.md
  ${CMAKE_SOURCE_DIR}/docs/performance.md DESTINATION ${PHOTOSTAMP_DEV_DOCDIR} COMPONENT development)
file(GLOB photostamp_example_files CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/examples/*.cpp ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt)
install(FILES ${photostamp_example_files} DESTINATION ${PHOTOSTAMP_DEV_DOCDIR}/examples COMPONENT development)

# Manual pages of the programs, generated from their --help (help2man).
if(TARGET photostamp AND TARGET photostamp-cli)
  include(${CMAKE_CURRENT_LIST_DIR}/manpages.cmake)
endif()

# cpack -G DEB in the build folder: one package per component,
#   photostamp_<version>_<arch>.deb          the runtime component
#   libphotostamp-dev_<version>_<arch>.deb   the development component
# both under /usr. The programs' dependencies are what dpkg-shlibdeps finds
# them linked against, plus the fonts the commands draw with and Qt's
# window-system plugins; the -dev package's are the -dev packages of the
# libraries its headers and static libraries need.
set(PHOTOSTAMP_MAINTAINER "photostamp developers <photostamp@users.noreply.invalid>" CACHE STRING
  "Maintainer field of the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME photostamp)
set(CPACK_PACKAGE_VENDOR "photostamp developers")
set(CPACK_PACKAGE_CONTACT "${PHOTOSTAMP_MAINTAINER}")
# Each package's description starts with its own summary line. CPack would
# put the project's summary above it unless the summary is CPack's default
# text, so it is set to exactly that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};photostamp;ALL;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PHOTOSTAMP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE photostamp)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME photostamp)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, out of dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation2, fonts-nanum, fonts-lato, fonts-noto-core, fonts-noto-color-emoji, fonts-droid-fallback, qt6-qpa-plugins")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION [=[stamp a caption and an overlay picture onto photos
photostamp loads a photo (JPEG, PNG, HEIC, AVIF, WebP, TIFF, BMP),
stamps a half-transparent antialiased caption on it, blends an overlay
picture onto it (plain, or with the overlay's black background keyed
out) and saves it as JPEG (photostamp-cli also as PNG or WebP). It comes
as a window program with a desktop menu entry and as photostamp-cli for
scripts and batch work.]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libphotostamp-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
list(JOIN PHOTOSTAMP_DEV_DEPENDS ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[photostamp picture engine (static libraries and headers)
The 32-bit picture engine under photostamp for C++20 programs: ARGB
bitmaps, exact blending in plain and SIMD forms, drawing one bitmap onto
another, antialiased text through FreeType and fontconfig, lines and
shapes, resampling and transformations, and picture files chosen by
their contents: JPEG, PNG, HEIC/HEIF, AVIF, WebP, TIFF, BMP and icons
read; JPEG, PNG, WebP and BMP written. Static libraries, headers, a
CMake package (find_package) and photostamp.pc (pkg-config), with a
guide and example programs.]=])
include(CPack)
