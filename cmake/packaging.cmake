# Installing and packaging: the program, its manual page, the desktop entry
# with its icons and AppStream metadata, the players' README, and the Debian package
# that CPack builds from the same install rules.
#
# The Debian package is built in a folder of its own, configured with the
# program's place under /usr/games:
#   cmake -S . -B build-deb -G Ninja -DTAVLO_PROGRAM_DIR=games
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
include(GNUInstallDirs)

# bin/ is where a user's install (--prefix ~/.local) finds its PATH; Debian
# puts games in /usr/games.
set(TAVLO_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Folder under the install prefix for the program (games for the Debian package)")

# Debian wants a maintainer with a mail address; without one given
# (cmake/contact.cmake), the package names one that reaches nobody, and only
# in its control file and changelog.
if(TAVLO_MAINTAINER)
  set(maintainer "${TAVLO_MAINTAINER}")
else()
  set(maintainer "TAVLO developers <tavlo@example.invalid>")
endif()

set(source ${PROJECT_SOURCE_DIR})
set(made ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${made})
# The generated files are made again whenever one of their sources changes
# (configure_file follows its own input; these are read by hand).
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${source}/CHANGELOG.md ${source}/LICENSE ${source}/cmake/changelog.awk
    ${source}/doc/playing.md)

# gzip -9n: the best compression, and no name or time stamp in the header,
# so that the same input always gives the same file.
function(tavlo_gzip input output)
  execute_process(COMMAND gzip -9n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${input} failed")
  endif()
endfunction()

# A build between releases has the changes under Unreleased as its own entry.
function(tavlo_changelog format output)
  set(snapshot "")
  if(NOT TAVLO_VERSION STREQUAL PROJECT_VERSION)
    set(snapshot -v snapshot=${TAVLO_VERSION} -v snapshot_time=${TAVLO_SOURCE_DATE_EPOCH})
  endif()
  execute_process(
    COMMAND awk -v format=${format} -v package=tavlo -v maintainer=${maintainer} ${snapshot}
            -f ${source}/cmake/changelog.awk ${source}/CHANGELOG.md
    OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not read the releases of CHANGELOG.md")
  endif()
endfunction()

# The newest release in CHANGELOG.md must be the project's version, so that
# the package, its changelog and --version never disagree.
file(READ ${source}/CHANGELOG.md changelog)
string(REGEX MATCH "\n## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9-]+)\\)" newest_heading "${changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR
    "The newest release in CHANGELOG.md is '${CMAKE_MATCH_1}', the project's version "
    "${PROJECT_VERSION}: give the release its heading, or the project its version.")
endif()

# The manual page's bug address and home page: mdoc lines, or a comment
# line when there is none.
if(TAVLO_BUG_MAIL)
  set(TAVLO_MANUAL_BUGS "Report bugs to\n.Mt ${TAVLO_BUG_MAIL} ,\nwith")
elseif(TAVLO_BUG_URL)
  set(TAVLO_MANUAL_BUGS "Report bugs at\n.Lk ${TAVLO_BUG_URL} ,\nwith")
else()
  set(TAVLO_MANUAL_BUGS "A bug report is most useful with")
endif()
if(TAVLO_HOMEPAGE)
  set(TAVLO_MANUAL_HOMEPAGE "The game's home page is\n.Lk ${TAVLO_HOMEPAGE} .")
else()
  set(TAVLO_MANUAL_HOMEPAGE ".\\\" TAVLO_HOMEPAGE was not set.")
endif()

# The manual page, with the version on its footer line and the day of the
# commit it is built from (cmake/version.cmake) as its date.
execute_process(COMMAND env LC_ALL=C date -u -d @${TAVLO_SOURCE_DATE_EPOCH} "+%B %-d, %Y"
                OUTPUT_VARIABLE TAVLO_MANUAL_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not read the time ${TAVLO_SOURCE_DATE_EPOCH}")
endif()
configure_file(${source}/doc/tavlo.6.in ${made}/tavlo.6 @ONLY)
tavlo_gzip(${made}/tavlo.6 ${made}/tavlo.6.gz)

# The README of an installed game is the players' one, compressed as Debian
# wants documents larger than 4 KiB.
tavlo_gzip(${source}/doc/playing.md ${made}/README.md.gz)

# The Debian changelog of this native package.
tavlo_changelog(debian ${made}/changelog)
tavlo_gzip(${made}/changelog ${made}/changelog.gz)

# The copyright file in Debian's machine-readable format, from LICENSE: the
# copyright line, then the licence's text as the Expat licence (Debian's name
# for this MIT licence), every line indented, empty ones as " .".
file(READ ${source}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" terms_start)
if(copyright_holder STREQUAL "" OR terms_start LESS 0)
  message(FATAL_ERROR "LICENSE lacks its copyright line or the licence's terms")
endif()
string(SUBSTRING "${license}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
set(upstream_contact "")
if(TAVLO_BUG_ADDRESS OR TAVLO_HOMEPAGE)
  string(JOIN "\n " upstream_contact ${TAVLO_BUG_ADDRESS} ${TAVLO_HOMEPAGE})
  set(upstream_contact "Upstream-Contact: ${upstream_contact}\n")
endif()
file(WRITE ${made}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tavlo\n"
  "${upstream_contact}"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  " ${terms}\n")

# AppStream metadata with the releases of CHANGELOG.md, and the home page and
# bug tracker when there are (AppStream takes web addresses only).
set(TAVLO_APPSTREAM_URLS "")
function(tavlo_appstream_url kind url)
  if(url)
    string(REPLACE "&" "&amp;" url "${url}")
    string(APPEND TAVLO_APPSTREAM_URLS "  <url type=\"${kind}\">${url}</url>\n")
    set(TAVLO_APPSTREAM_URLS "${TAVLO_APPSTREAM_URLS}" PARENT_SCOPE)
  endif()
endfunction()
tavlo_appstream_url(homepage "${TAVLO_HOMEPAGE}")
tavlo_appstream_url(bugtracker "${TAVLO_BUG_URL}")
tavlo_changelog(appstream ${made}/releases.xml)
file(READ ${made}/releases.xml TAVLO_APPSTREAM_RELEASES)
configure_file(${source}/data/tavlo.metainfo.xml.in
               ${made}/${TAVLO_APPSTREAM_ID}.metainfo.xml @ONLY)

# What an install puts on this system is recorded in the build folder for
# the uninstall target (cmake/install_record.cmake): first the folders of the
# files below that are missing, last what was written.
set(install_record ${PROJECT_BINARY_DIR}/install_record.txt)
set(install_folders ${TAVLO_PROGRAM_DIR} ${CMAKE_INSTALL_MANDIR}/man6
    ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo
    ${CMAKE_INSTALL_DOCDIR})
foreach(size scalable 16x16 24x24 32x32 48x48)
  list(APPEND install_folders ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(CODE "
  set(TAVLO_RECORD_STEP begin)
  set(TAVLO_RECORD_FOLDERS \"${install_folders}\")
  include(\"${source}/cmake/install_record.cmake\")")

if(TARGET tavlo)
  install(TARGETS tavlo RUNTIME DESTINATION ${TAVLO_PROGRAM_DIR})
  # A stripped install (the package's) also drops the compiler's notes, as
  # Debian's own packaging tools do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAVLO_PROGRAM_DIR}/tavlo\")
    endif()")
endif()
install(FILES ${made}/tavlo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${source}/data/tavlo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${source}/data/tavlo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The small sizes are drawn for their size (data/icons/draw_icons.py), 48 x 48
# the icon theme's smallest required one.
foreach(size 16 24 32 48)
  install(FILES ${source}/data/icons/${size}x${size}/tavlo.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${made}/${TAVLO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${made}/README.md.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog and the licence: as they are in a plain install (and in a
# distribution's own package, whose tools make the files of their format),
# and in Debian's formats in the package that CPack builds, which installs
# the component debian_docs in place of plain_docs.
install(FILES ${source}/CHANGELOG.md ${source}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT plain_docs)
install(FILES ${made}/copyright ${made}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian_docs EXCLUDE_FROM_ALL)

install(CODE "
  set(TAVLO_RECORD_STEP end)
  set(TAVLO_RECORD \"${install_record}\")
  include(\"${source}/cmake/install_record.cmake\")")

# `cmake --build BUILD --target uninstall` removes what the last install
# from this build folder put on this system, and the folders it created.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DRECORD=${install_record} -P ${source}/cmake/uninstall.cmake
  VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo)
set(CPACK_PACKAGE_VERSION ${TAVLO_VERSION})
set(CPACK_PACKAGE_VENDOR "The TAVLO authors")
set(CPACK_PACKAGE_CONTACT ${maintainer})
if(TAVLO_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TAVLO_HOMEPAGE})
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sequence-memory game for the colour text terminal")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Four coloured pads, each with its own note. Every round adds one pad to a\n"
    "growing sequence that the game plays back; repeat it with the keys 1 to 4.\n"
    "Needs a colour terminal of at least 80 x 24; plays its notes through ALSA,\n"
    "or in silence where there is no sound device.")
set(CPACK_STRIP_FILES ON)
# One package of these components (see debian_docs above).
set(CPACK_COMPONENTS_ALL Unspecified debian_docs)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the library dependencies (libasound2, the C and
# C++ runtimes) from the binary itself, with the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ALSA's default device reaches a desktop's sound server only through one of
# these plugins.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-alsa | libasound2-plugins")

# A Debian package with the program anywhere but /usr/games breaks Debian
# policy for games: refuse to build it from a folder configured otherwise.
# The same file gives the archive's time stamps their default.
configure_file(${source}/cmake/cpack_checks.cmake.in ${made}/cpack_checks.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${made}/cpack_checks.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${source}/cmake/deb_finish.cmake)

# The source archive of the commit checked out, with its VERSION file, in
# the build folder: tavlo-VERSION.tar.gz (cpack_checks refuses package_source,
# which would pack the working tree as it is).
add_custom_target(dist
  COMMAND ${source}/scripts/release.sh --tarball ${PROJECT_BINARY_DIR}
  VERBATIM)
set(CPACK_SOURCE_GENERATOR TGZ)

include(CPack)
