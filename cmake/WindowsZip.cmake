# tavrel-filter-VERSION-windows-x64.zip (`make windows`): the command line, its manual, the
# copyright and its catalogues, as cmake/WindowsFiles.cmake gathers them.
find_program(ZIP zip REQUIRED)

set(TAVREL_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/tavrel-filter-${PROJECT_VERSION}-windows-x64.zip)
set(zipped tavrel-filter.exe tavrel-filter.txt copyright.txt)
# Its messages in the user's language, from the catalogues where it looks for them.
foreach(language IN LISTS TAVREL_LANGUAGES)
  list(APPEND zipped locale/${language}/LC_MESSAGES/tavrel.mo)
endforeach()
list(TRANSFORM zipped PREPEND ${TAVREL_WINDOWS_FILES}/ OUTPUT_VARIABLE zipped_paths)
# Each file under the name it has among the gathered files, with no entries of its own for
# the folders.
add_custom_command(OUTPUT ${TAVREL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TAVREL_WINDOWS_ZIP}
  COMMAND ${ZIP} -X -D -q ${TAVREL_WINDOWS_ZIP} ${zipped}
  WORKING_DIRECTORY ${TAVREL_WINDOWS_FILES}
  DEPENDS ${zipped_paths}
  COMMENT "Making ${TAVREL_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${TAVREL_WINDOWS_ZIP})
