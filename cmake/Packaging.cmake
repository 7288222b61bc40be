# `make package`: a Debian package of everything `cmake --install` puts in place, installed
# under /usr. Its library dependencies are read from the programs by dpkg-shlibdeps; Qt's
# platform plugins are loaded at run time, so no library names them and they are listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "Tavrel maintainers <maintainers@users.noreply.c-seed-e8853e8a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recolour 24-bit BMP images in place against a 16-colour palette")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tavrel reduces every pixel of 24-bit uncompressed BMP images to 16 coarse
levels per channel and maps it onto the first 16 colours of a 768-byte ACT
palette, rewriting each file where it stands without losing its links, owner,
permissions, attributes or ACL.

The package holds the dialog, tavrel, and the command-line tool,
tavrel-filter, with a dry run, per-file reports and progress for scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Qt's own dialogs in the user's language, where Tavrel has a catalogue for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# A stripped install (the package's, or `cmake --install --strip`) also drops the compilers'
# notes, which only say what built the programs.
install(CODE "set(tavrel_strip \"${CMAKE_STRIP}\")\nset(tavrel_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tavrel tavrel-filter)
      execute_process(
        COMMAND "${tavrel_strip}" --remove-section=.comment --remove-section=.note
                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${tavrel_bindir}/${program}"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]])
include(CPack)
