# Tavrel-VERSION-setup.exe (`make windows`), the installer made by NSIS from
# res/windows/tavrel-setup.nsi and the files cmake/WindowsFiles.cmake gathers.
find_program(MAKENSIS makensis REQUIRED)

set(TAVREL_WINDOWS_SETUP ${PROJECT_BINARY_DIR}/Tavrel-${PROJECT_VERSION}-setup.exe)
set(setup_script ${PROJECT_SOURCE_DIR}/res/windows/tavrel-setup.nsi)
set(setup_defines -DVERSION=${PROJECT_VERSION} -DFILES=${TAVREL_WINDOWS_FILES} -DOUTFILE=${TAVREL_WINDOWS_SETUP})
# Every warning fails the build: each one NSIS gives is a mistake in the script.
add_custom_command(OUTPUT ${TAVREL_WINDOWS_SETUP}
  COMMAND ${MAKENSIS} -V2 -WX -NOCD ${setup_defines} ${setup_script}
  DEPENDS ${setup_script} ${TAVREL_WINDOWS_SHIPPED}
  COMMENT "Making ${TAVREL_WINDOWS_SETUP}"
  VERBATIM)
add_custom_target(windows_setup ALL DEPENDS ${TAVREL_WINDOWS_SETUP})
