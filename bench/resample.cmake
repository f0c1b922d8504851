# The resampling benchmark runs libvips beside our resamplers when libvips is
# installed (bench/resample.sh installs it); without it those cases are left out.
target_compile_definitions(bench_resample PRIVATE
  PHOTOSTAMP_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
pkg_check_modules(VIPS QUIET IMPORTED_TARGET vips)
if(VIPS_FOUND)
  target_link_libraries(bench_resample PRIVATE PkgConfig::VIPS)
  target_compile_definitions(bench_resample PRIVATE PHOTOSTAMP_HAVE_VIPS=1)
endif()
