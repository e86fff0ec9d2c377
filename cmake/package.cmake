# The Debian package: `cpack -G DEB` in the build folder, or scripts/package.
# It holds what `cmake --install` installs under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Varnok maintainers <varnok@varnok.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "identity assistant for the counters of an all-in-one card system")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnok reads the campus or enterprise card on the counter's card reader,\nverifies the customer against the card system's database, shows the\ncustomer in a small window and types the chosen identifier into the\nprogram that has the keyboard focus.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The libraries linked from the build (Qt, X11, XTest, ALSA, libpq, ODBC) come
# from dpkg-shlibdeps; what is loaded at run time is declared here: the SQL
# drivers, Qt's own translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n")
# SQL Server through FreeTDS and the ODBC data sources, a font with Chinese
# glyphs, the accessibility bus the charging-program monitor watches, and the
# PC/SC daemon that serves a real card reader (SysMode Reader).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-odbc, tdsodbc, unixodbc, fonts-wqy-microhei, at-spi2-core, pcscd")
# PostgreSQL through ODBC, and Wine for a Windows charging program (the
# monitor's watcher varnok-winwatch.exe runs in the program's prefix).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, wine, wine64")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
