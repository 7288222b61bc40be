# tavrel-filter-VERSION-windows-x64.zip (`make windows`): the program, its manual as plain
# UTF-8 text and the copyright, the text files with Windows line ends for Notepad and the like.
find_program(GROFF groff REQUIRED)
find_program(ZIP zip REQUIRED)

set(TAVREL_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/tavrel-filter-${PROJECT_VERSION}-windows-x64.zip)
set(zip_folder ${PROJECT_BINARY_DIR}/windows-zip)
# Built afresh each time, so that nothing of an earlier build is left in it.
add_custom_command(OUTPUT ${TAVREL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_folder} ${TAVREL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavrel-filter> ${zip_folder}/tavrel-filter.exe
  # The debugging information stays in the build's copy.
  COMMAND ${CMAKE_STRIP} ${zip_folder}/tavrel-filter.exe
  # No escape sequences, no overstriking: text any viewer shows as it is.
  COMMAND sh -c "\"$0\" -man -Tutf8 -P-cbou \"$1\" > \"$2\"" ${GROFF} ${PROJECT_BINARY_DIR}/man/tavrel-filter.1
          ${zip_folder}/tavrel-filter.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/res/debian/copyright ${zip_folder}/copyright.txt
  # The files at the top of the zip, without the folder they were gathered in.
  COMMAND ${ZIP} -X -q -j ${TAVREL_WINDOWS_ZIP} ${zip_folder}/tavrel-filter.exe
  COMMAND ${ZIP} -X -q -j -l ${TAVREL_WINDOWS_ZIP} ${zip_folder}/tavrel-filter.txt ${zip_folder}/copyright.txt
  DEPENDS tavrel-filter man_pages ${PROJECT_BINARY_DIR}/man/tavrel-filter.1 ${PROJECT_SOURCE_DIR}/res/debian/copyright
  COMMENT "Making ${TAVREL_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${TAVREL_WINDOWS_ZIP})
