# The window's preview: the toolkit-free application core, the 13 MP test photo.
target_link_libraries(bench_window_preview PRIVATE app_core)
target_compile_definitions(bench_window_preview PRIVATE
  PHOTOSTAMP_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
