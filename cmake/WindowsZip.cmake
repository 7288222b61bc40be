# tavrel-filter-VERSION-windows-x64.zip (`make windows`): the command line, its manual and the
# copyright, as cmake/WindowsFiles.cmake gathers them.
find_program(ZIP zip REQUIRED)

set(TAVREL_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/tavrel-filter-${PROJECT_VERSION}-windows-x64.zip)
set(zipped tavrel-filter.exe tavrel-filter.txt copyright.txt)
list(TRANSFORM zipped PREPEND ${TAVREL_WINDOWS_FILES}/)
# The files at the top of the zip, without the folder they were gathered in.
add_custom_command(OUTPUT ${TAVREL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TAVREL_WINDOWS_ZIP}
  COMMAND ${ZIP} -X -q -j ${TAVREL_WINDOWS_ZIP} ${zipped}
  DEPENDS ${zipped}
  COMMENT "Making ${TAVREL_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${TAVREL_WINDOWS_ZIP})
