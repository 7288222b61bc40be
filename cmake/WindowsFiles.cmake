# The files as the Windows zip and the setup ship them, gathered in windows-files/: the programs
# stripped (the debugging information stays in the build's copies), the manual as plain UTF-8
# text and the copyright, the text files with Windows line ends for Notepad and the like. The
# dialog, Tavrel.exe, is among them, so this comes after its folder.
find_program(GROFF groff REQUIRED)
find_program(SED sed REQUIRED)

set(TAVREL_WINDOWS_FILES ${PROJECT_BINARY_DIR}/windows-files)
set(programs tavrel-filter tavrel)
set(names tavrel-filter.exe Tavrel.exe)
set(program_steps)
foreach(program name IN ZIP_LISTS programs names)
  list(APPEND program_steps
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${TAVREL_WINDOWS_FILES}/${name}
    COMMAND ${CMAKE_STRIP} ${TAVREL_WINDOWS_FILES}/${name})
endforeach()
list(APPEND names tavrel-filter.txt copyright.txt)
# The catalogues, in locale\LANG\LC_MESSAGES beside the programs, where they look for them.
set(catalogue_steps)
set(catalogues)
foreach(language IN LISTS TAVREL_LANGUAGES)
  set(catalogue locale/${language}/LC_MESSAGES/tavrel.mo)
  list(APPEND names ${catalogue})
  list(APPEND catalogues ${PROJECT_BINARY_DIR}/share/${catalogue})
  list(APPEND catalogue_steps
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/share/${catalogue} ${TAVREL_WINDOWS_FILES}/${catalogue})
endforeach()
list(TRANSFORM names PREPEND ${TAVREL_WINDOWS_FILES}/ OUTPUT_VARIABLE TAVREL_WINDOWS_SHIPPED)

# Gathered afresh each time, so that nothing of an earlier build is left among them. No escape
# sequences, no overstriking in the manual: text any viewer shows as it is.
add_custom_command(OUTPUT ${TAVREL_WINDOWS_SHIPPED}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TAVREL_WINDOWS_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVREL_WINDOWS_FILES}
  ${program_steps}
  ${catalogue_steps}
  COMMAND sh -c "\"$0\" -man -Tutf8 -P-cbou \"$1\" | \"$2\" 's/\\r*$/\\r/' > \"$3\""
          ${GROFF} ${PROJECT_BINARY_DIR}/man/tavrel-filter.1 ${SED} ${TAVREL_WINDOWS_FILES}/tavrel-filter.txt
  COMMAND sh -c "\"$0\" 's/\\r*$/\\r/' \"$1\" > \"$2\""
          ${SED} ${PROJECT_SOURCE_DIR}/res/debian/copyright ${TAVREL_WINDOWS_FILES}/copyright.txt
  DEPENDS ${programs} tavrel_catalogues ${catalogues} man_pages ${PROJECT_BINARY_DIR}/man/tavrel-filter.1 ${PROJECT_SOURCE_DIR}/res/debian/copyright
  COMMENT "Gathering the files Windows users get in ${TAVREL_WINDOWS_FILES}"
  VERBATIM)
