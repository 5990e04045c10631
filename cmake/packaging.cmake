# Installing and packaging: the program, its manual page and the README, and
# the Debian package that CPack builds from the same install rules
# (`cpack -G DEB` in the build folder gives tavlo_<version>_<arch>.deb).
include(GNUInstallDirs)

if(TARGET tavlo)
  install(TARGETS tavlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/tavlo.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TAVLO developers")
set(CPACK_PACKAGE_CONTACT "TAVLO developers <tavlo@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sequence-memory game for the colour text terminal")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Four coloured pads, each with its own note. Every round adds one pad to a\n"
    "growing sequence that the game plays back; repeat it with the keys 1 to 4.\n"
    "Needs a colour terminal of at least 80 x 25; plays its notes through ALSA\n"
    "or keeps the same pace in silence.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the library dependencies (libasound2, the C and
# C++ runtimes) from the binary itself, with the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Source packages are not made here; keep the build folders out of them anyway.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
