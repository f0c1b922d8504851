# Manual pages photostamp(1) and photostamp-cli(1), made at build time by
# help2man from each program's --help, so they never drift from the programs.
# The version comes from project() (--version-string): help2man then never
# runs --version. Installed compressed in share/man/man1 (component runtime).
find_program(PHOTOSTAMP_HELP2MAN help2man)
if(NOT PHOTOSTAMP_HELP2MAN)
  message(WARNING "help2man is not installed (scripts/install-deps.sh installs it): no manual pages")
  return()
endif()

set(photostamp_man_dir ${CMAKE_BINARY_DIR}/man)
set(photostamp_man_pages)
foreach(entry
    "photostamp|the photostamp window: stamp a caption and an overlay picture onto a photo"
    "photostamp-cli|stamp a caption and an overlay picture onto photos without a window")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  set(page ${photostamp_man_dir}/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${photostamp_man_dir}
    # Both run without a display: the window program answers --help before
    # it starts the toolkit.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
      ${PHOTOSTAMP_HELP2MAN} --no-info --section=1 --name=${summary}
      --version-string=${PROJECT_VERSION} --help-option=--help
      --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${PHOTOSTAMP_GZIP} -9 -n -f ${page}
    DEPENDS ${program} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Manual page ${program}(1)" VERBATIM)
  list(APPEND photostamp_man_pages ${page}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${photostamp_man_pages})
install(FILES ${photostamp_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
