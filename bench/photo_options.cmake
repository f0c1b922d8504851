# The photo-options benchmark runs libpng directly beside our PNG reader.
find_package(PNG REQUIRED)
target_link_libraries(bench_photo_options PRIVATE PNG::PNG)
target_compile_definitions(bench_photo_options PRIVATE
  PHOTOSTAMP_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
