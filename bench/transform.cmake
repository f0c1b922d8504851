# The transform benchmark sets pixman's affine transform beside ours; pixman is
# a benchmark-only dependency. Without it the comparison figures are left out.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
if(PIXMAN_FOUND)
  target_link_libraries(bench_${name} PRIVATE PkgConfig::PIXMAN)
  target_compile_definitions(bench_${name} PRIVATE PHOTOSTAMP_HAVE_PIXMAN)
else()
  message(STATUS "pixman-1 not found: bench_transform runs without the pixman comparison")
endif()
target_compile_definitions(bench_${name} PRIVATE
  PHOTOSTAMP_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
