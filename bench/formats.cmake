# The new readers beside their codec libraries alone: libheif and libwebp.
pkg_check_modules(BENCH_CODECS REQUIRED IMPORTED_TARGET libheif libwebp)
target_link_libraries(bench_formats PRIVATE PkgConfig::BENCH_CODECS)
target_compile_definitions(bench_formats PRIVATE
  PHOTOSTAMP_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
