# The vector benchmark compares against pixman (fill, solid OVER, 90-degree
# transform); pixman is a benchmark-only dependency.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
if(PIXMAN_FOUND)
  target_link_libraries(bench_${name} PRIVATE PkgConfig::PIXMAN)
  target_compile_definitions(bench_${name} PRIVATE PHOTOSTAMP_HAVE_PIXMAN)
else()
  message(STATUS "pixman-1 not found: bench_vector runs without the pixman comparison")
endif()
