# merovane_help_page(PAGE MACRO): resources/help/PAGE.txt becomes the header help/PAGE_help.h
# (defining MACRO as the --help text) and the manual page man/PAGE.1 (and PAGE.1.gz, installed)
# under the generated folder. MEROVANE_HELP_PAGE_OUTPUTS collects every output.
file(MAKE_DIRECTORY ${MEROVANE_GENERATED_DIR}/help ${MEROVANE_GENERATED_DIR}/man)
set(MEROVANE_HELP_PAGE_OUTPUTS "")
function(merovane_help_page page macro)
  set(source ${PROJECT_SOURCE_DIR}/resources/help/${page}.txt)
  set(header ${MEROVANE_GENERATED_DIR}/help/${page}_help.h)
  set(man ${MEROVANE_GENERATED_DIR}/man/${page}.1)
  add_custom_command(
    OUTPUT ${header} ${man} ${man}.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DHEADER=${header} -DMACRO=${macro} -DMAN=${man}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/HelpPage.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/HelpPage.cmake
    COMMENT "Help text and manual page of ${page}"
    VERBATIM)
  set(MEROVANE_HELP_PAGE_OUTPUTS ${MEROVANE_HELP_PAGE_OUTPUTS} ${header} ${man} ${man}.gz PARENT_SCOPE)
endfunction()
