# The files installed beside the programs: the desktop entry and its icon
# (the floating window's picture), the manual pages, and the documentation
# with its pictures.
install(FILES ${PROJECT_SOURCE_DIR}/res/varnok.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Desktop entries that start the charging page in a browser the way the
# monitor needs it (the administrator's guide, section 9), to copy and edit.
install(FILES ${PROJECT_SOURCE_DIR}/res/charging-page-chromium.desktop ${PROJECT_SOURCE_DIR}/res/charging-page-firefox.desktop
        DESTINATION ${VARNOK_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/res/bitmap110.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME varnok.png)
install(FILES ${PROJECT_SOURCE_DIR}/res/icon128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps
        RENAME varnok.png)

file(GLOB VARNOK_MANPAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
foreach(page ${VARNOK_MANPAGES})
  varnok_install_manpage(${page})
endforeach()

# Debian wants the copyright and a compressed change log in the package's
# documentation folder.
set(_varnok_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_varnok_changelog}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${_varnok_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(varnok_changelog ALL DEPENDS ${_varnok_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_varnok_changelog} ${PROJECT_SOURCE_DIR}/docs/admin-guide.md
        DESTINATION ${VARNOK_DOCDIR})
# The guide's pictures of the information window (tools/doc-pictures).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/pictures DESTINATION ${VARNOK_DOCDIR} FILES_MATCHING PATTERN "*.png")
