# The picture benchmarks run libjpeg directly beside our load and save paths.
target_link_libraries(bench_pictures PRIVATE JPEG::JPEG)
target_compile_definitions(bench_pictures PRIVATE
  PHOTOSTAMP_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
